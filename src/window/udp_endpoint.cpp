#include "window/udp_endpoint.h"

#include <QHostInfo>
#include <QNetworkDatagram>

namespace pellinor {
namespace {

constexpr int kReceiveBufferSize = 1 << 20;
constexpr int kBatchLimit = 128;

}  // namespace

Peer toPeer(const QHostAddress& address, quint16 port) {
  Peer peer;
  const Q_IPV6ADDR v6 = address.toIPv6Address();
  for (int i = 0; i < 16; ++i) peer.address[static_cast<std::size_t>(i)] = v6[i];
  peer.port = port;
  return peer;
}

QHostAddress addressOf(const Peer& peer) {
  Q_IPV6ADDR address;
  std::copy(peer.address.begin(), peer.address.end(), address.c);
  QHostAddress host(address);
  bool isIpv4 = false;
  const quint32 ipv4 = host.toIPv4Address(&isIpv4);
  return isIpv4 ? QHostAddress(ipv4) : host;
}

UdpEndpoint::UdpEndpoint(QObject* parent) : QObject(parent) {
  // Dual-stack, so one socket reaches IPv4 and IPv6 agents; IPv4 alone where IPv6 is off.
  if (!socket_.bind(QHostAddress::Any, 0)) socket_.bind(QHostAddress::AnyIPv4, 0);
  // Room for a burst of stray datagrams, so that the kernel does not drop the real answer behind
  // them while the window is busy. The system may grant less.
  socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferSize);
  connect(&socket_, &QUdpSocket::readyRead, this, &UdpEndpoint::readPendingDatagrams);
}

void UdpEndpoint::sendData(const QByteArray& datagram) {
  const quint64 generation = ++sendGeneration_;
  QString host = remoteHost_;
  if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
  if (host.isEmpty()) {
    emit sendFailed(tr("Enter the agent's address."));
    return;
  }
  QHostAddress literal;
  if (literal.setAddress(host)) {
    sendTo(literal, datagram);
    return;
  }
  QHostInfo::lookupHost(host, this, [this, generation, datagram, host](const QHostInfo& info) {
    if (generation != sendGeneration_) return;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
      emit sendFailed(tr("Cannot find the agent \"%1\": %2").arg(host, info.errorString()));
      return;
    }
    // Agents listen on IPv4 far more often than on IPv6.
    QHostAddress chosen = info.addresses().constFirst();
    for (const QHostAddress& address : info.addresses()) {
      if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        chosen = address;
        break;
      }
    }
    sendTo(chosen, datagram);
  });
}

void UdpEndpoint::sendTo(const QHostAddress& address, const QByteArray& datagram) {
  if (socket_.state() != QAbstractSocket::BoundState) {
    emit sendFailed(tr("The UDP socket could not be opened: %1").arg(socket_.errorString()));
    return;
  }
  if (socket_.writeDatagram(datagram, address, remotePort_) != datagram.size()) {
    emit sendFailed(tr("Sending to %1 failed: %2").arg(address.toString(), socket_.errorString()));
    return;
  }
  emit sent(address, remotePort_);
}

void UdpEndpoint::readPendingDatagrams() {
  // One readyRead can stand for many datagrams. Take them a batch at a time: what is left stays
  // queued in the socket and is taken on the next pass of the event loop, so that a flood into
  // a large receive buffer cannot freeze the window.
  for (int taken = 0; taken < kBatchLimit && socket_.hasPendingDatagrams(); ++taken) {
    const QNetworkDatagram datagram = socket_.receiveDatagram();
    if (!datagram.isValid()) break;
    emit datagramArrived(datagram.data(), datagram.senderAddress(), static_cast<quint16>(datagram.senderPort()));
  }
  emit batchEnded();
}

}  // namespace pellinor

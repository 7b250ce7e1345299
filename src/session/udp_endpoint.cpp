#include "session/udp_endpoint.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostInfo>
#include <cerrno>
#include <cstring>
#include <system_error>


namespace pellinor {
namespace {

constexpr int kReceiveBufferSize = 1 << 20;
constexpr int kBatchLimit = 128;
// The most a UDP datagram carries without IPv6 jumbograms.
constexpr qsizetype kLargestDatagram = 65535;

QString systemError(int error) { return QString::fromStdString(std::generic_category().message(error)); }

// A socket bound to every address of `family` on a port the system picks, or -1 with errno set.
int openBound(int family) {
  const int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_storage local{};
  socklen_t size = 0;
  // An address the user types may be a subnet's broadcast address, as Qt's own sockets allow.
  const int broadcast = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast);
  if (family == AF_INET6) {
    const int v6Only = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only);
    auto& any = reinterpret_cast<sockaddr_in6&>(local);
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    size = sizeof(sockaddr_in6);
  } else {
    auto& any = reinterpret_cast<sockaddr_in&>(local);
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    size = sizeof(sockaddr_in);
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), size) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// An IPv4 address seen in its mapped IPv6 form, as the IPv4 address it is; others as they are.
QHostAddress plainAddress(const QHostAddress& address) {
  bool isIpv4 = false;
  const quint32 ipv4 = address.toIPv4Address(&isIpv4);
  return isIpv4 ? QHostAddress(ipv4) : address;
}

}  // namespace

Peer toPeer(const QHostAddress& address, quint16 port) {
  Peer peer;
  const Q_IPV6ADDR v6 = address.toIPv6Address();
  for (int i = 0; i < 16; ++i) peer.address[static_cast<std::size_t>(i)] = v6[i];
  peer.port = port;
  return peer;
}

QString shownAddress(const QHostAddress& address) {
  bool isIpv4 = false;
  const quint32 ipv4 = address.toIPv4Address(&isIpv4);
  return isIpv4 ? QHostAddress(ipv4).toString() : address.toString();
}

QHostAddress addressOf(const Peer& peer) {
  Q_IPV6ADDR address;
  std::copy(peer.address.begin(), peer.address.end(), address.c);
  return plainAddress(QHostAddress(address));
}

UdpEndpoint::UdpEndpoint(QObject* parent) : QObject(parent) {
  // Dual-stack, so one socket reaches IPv4 and IPv6 agents; IPv4 alone where IPv6 is off.
  socket_ = openBound(AF_INET6);
  dualStack_ = socket_ >= 0;
  if (socket_ < 0) socket_ = openBound(AF_INET);
  if (socket_ < 0) {
    openError_ = tr("The UDP socket could not be opened: %1").arg(systemError(errno));
    return;
  }
  // Room for a burst of stray datagrams, so that the kernel does not drop the real answer behind
  // them while the window is busy. The system may grant less.
  ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferSize, sizeof kReceiveBufferSize);
  readable_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
  connect(readable_, &QSocketNotifier::activated, this, &UdpEndpoint::readPendingDatagrams);
}

UdpEndpoint::~UdpEndpoint() {
  // The event loop stops watching before the descriptor can be reused.
  delete readable_;
  if (socket_ >= 0) ::close(socket_);
}

quint16 UdpEndpoint::localPort() const {
  sockaddr_storage local{};
  socklen_t size = sizeof local;
  if (socket_ < 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(local).sin6_port
                                           : reinterpret_cast<const sockaddr_in&>(local).sin_port);
}

int UdpEndpoint::receiveBufferSize() const {
  int size = 0;
  socklen_t length = sizeof size;
  if (socket_ < 0 || ::getsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0) return 0;
  return size;
}

void UdpEndpoint::sendData(const QByteArray& datagram) {
  const quint64 generation = ++sendGeneration_;
  QString host = remoteHost_;
  if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
  if (host.isEmpty()) {
    emit sendFailed(tr("Enter the agent's address."));
    return;
  }
  const Bytes octets(reinterpret_cast<const std::uint8_t*>(datagram.constData()), static_cast<std::size_t>(datagram.size()));
  QHostAddress literal;
  if (literal.setAddress(host)) {
    sendTo(literal, remotePort_, octets);
    return;
  }
  QHostInfo::lookupHost(host, this, [this, generation, datagram, host, port = remotePort_](const QHostInfo& info) {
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
    sendTo(chosen, port,
           Bytes(reinterpret_cast<const std::uint8_t*>(datagram.constData()), static_cast<std::size_t>(datagram.size())));
  });
}

void UdpEndpoint::sendDataTo(const QHostAddress& address, quint16 port, Bytes datagram) {
  ++sendGeneration_;
  sendTo(address, port, datagram);
}

void UdpEndpoint::sendTo(const QHostAddress& address, quint16 port, Bytes datagram) {
  if (socket_ < 0) {
    emit sendFailed(openError_);
    return;
  }
  sockaddr_storage to{};
  socklen_t size = 0;
  bool isIpv4 = false;
  const quint32 ipv4 = address.toIPv4Address(&isIpv4);
  if (isIpv4 && !dualStack_) {
    auto& agent = reinterpret_cast<sockaddr_in&>(to);
    agent.sin_family = AF_INET;
    agent.sin_port = htons(port);
    agent.sin_addr.s_addr = htonl(ipv4);
    size = sizeof(sockaddr_in);
  } else if (dualStack_) {
    // IPv4 goes out of the dual-stack socket in its mapped form.
    auto& agent = reinterpret_cast<sockaddr_in6&>(to);
    agent.sin6_family = AF_INET6;
    agent.sin6_port = htons(port);
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    std::memcpy(&agent.sin6_addr, v6.c, sizeof v6.c);
    // A link-local address names the interface it is reached through.
    if (!isIpv4 && !address.scopeId().isEmpty()) {
      bool numeric = false;
      const uint index = address.scopeId().toUInt(&numeric);
      agent.sin6_scope_id = numeric ? index : ::if_nametoindex(address.scopeId().toLocal8Bit().constData());
    }
    size = sizeof(sockaddr_in6);
  } else {
    emit sendFailed(tr("Sending to %1 failed: IPv6 is not available on this computer.").arg(address.toString()));
    return;
  }
  const ssize_t written =
      ::sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), size);
  if (written != static_cast<ssize_t>(datagram.size())) {
    const int error = written < 0 ? errno : EMSGSIZE;
    emit sendFailed(tr("Sending to %1 failed: %2").arg(address.toString(), systemError(error)));
    return;
  }
  emit sent(address, port);
}

void UdpEndpoint::readPendingDatagrams() {
  if (delivering_) {
    // A receiver runs an event loop of its own: the datagram it holds is still being delivered
    // from the buffer. The pass under way reads the rest; until then, nothing is read.
    readable_->setEnabled(false);
    return;
  }
  delivering_ = true;
  // One wake-up can stand for many datagrams. Take them a batch at a time: what is left stays
  // queued in the socket and is taken on the next pass of the event loop, so that a flood into
  // a large receive buffer cannot freeze the window.
  for (int taken = 0; taken < kBatchLimit; ++taken) {
    // A receiver that kept the last datagram has its own copy: the buffer is taken anew then.
    received_.resize(kLargestDatagram);
    sockaddr_storage from{};
    socklen_t fromSize = sizeof from;
    const ssize_t size = ::recvfrom(socket_, received_.data(), static_cast<std::size_t>(received_.size()), 0,
                                    reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (size < 0) {
      if (errno == EINTR) continue;
      // Nothing more waits (EAGAIN), or the system had an error queued for the socket (from an
      // ICMP message, say); either way the next datagram is read when the socket is readable.
      break;
    }
    received_.resize(size);
    const QHostAddress sender = plainAddress(QHostAddress(reinterpret_cast<const sockaddr*>(&from)));
    const quint16 senderPort = ntohs(from.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(from).sin6_port
                                                                : reinterpret_cast<const sockaddr_in&>(from).sin_port);
    emit datagramArrived(received_, sender, senderPort);
  }
  delivering_ = false;
  readable_->setEnabled(true);
  emit batchEnded();
}

}  // namespace pellinor

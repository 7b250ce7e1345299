// One engine's UDP endpoint (the press's, or one walk's): one socket that sends each request and
// receives every answer, on a local port the system picks. Host names are resolved without
// blocking the event loop.
// The socket is the system's own, watched by the event loop: a walk sends and reads thousands of
// datagrams, and each is read straight into one buffer by one call.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include "response/snmp_response.h"

namespace pellinor {

// The decoder's view of an address: IPv4 in its mapped IPv6 form, so that 127.0.0.1 and
// ::ffff:127.0.0.1 (the same sender seen through a dual-stack socket) compare equal.
Peer toPeer(const QHostAddress& address, quint16 port);
// And back: an IPv4 address as IPv4.
QHostAddress addressOf(const Peer& peer);
// An IPv4 sender seen through the dual-stack socket is shown as the IPv4 address it is.
QString shownAddress(const QHostAddress& address);

class UdpEndpoint : public QObject {
  Q_OBJECT

 public:
  explicit UdpEndpoint(QObject* parent = nullptr);
  ~UdpEndpoint() override;
  UdpEndpoint(const UdpEndpoint&) = delete;
  UdpEndpoint& operator=(const UdpEndpoint&) = delete;

  void setRemotePort(quint16 port) { remotePort_ = port; }
  // An IPv4 or IPv6 literal (brackets allowed) or a host name.
  void setRemoteHost(const QString& host) { remoteHost_ = host; }

  // Sends one datagram to the remote host and port. The outcome arrives as sent() or
  // sendFailed(), at once for an address literal and after the lookup for a host name. A
  // further call supersedes a lookup still under way: only the latest datagram goes out.
  void sendData(const QByteArray& datagram);
  // Sends one datagram to an address already known (where the last one went): nothing is read
  // from text or looked up, and the outcome arrives at once, as for a literal.
  void sendDataTo(const QHostAddress& address, quint16 port, Bytes datagram);

  // Forgets a lookup still under way: its datagram will not be sent.
  void cancelPendingSend() { ++sendGeneration_; }

  quint16 localPort() const;
  // What the system granted of the receive buffer asked for, in octets.
  int receiveBufferSize() const;

 signals:
  void sent(const QHostAddress& agent, quint16 port);
  void sendFailed(const QString& message);
  // `datagram` is valid for the call; a receiver that keeps it keeps a copy.
  void datagramArrived(const QByteArray& datagram, const QHostAddress& sender, quint16 senderPort);
  // After the datagrams that were waiting have each been delivered: a burst is one batch.
  void batchEnded();

 private slots:
  void readPendingDatagrams();

 private:
  void sendTo(const QHostAddress& address, quint16 port, Bytes datagram);

  int socket_ = -1;
  bool dualStack_ = false;  // IPv6 with IPv4 mapped in; false: IPv4 alone, where IPv6 is off
  QString openError_;       // why no socket could be opened, said by every send
  QSocketNotifier* readable_ = nullptr;
  QByteArray received_;     // every datagram is read into it, while no receiver holds a copy
  bool delivering_ = false;  // a datagram from `received_` is with its receivers
  QString remoteHost_;
  quint16 remotePort_ = 0;
  quint64 sendGeneration_ = 0;  // lets a late lookup result know it has been superseded
};

}  // namespace pellinor

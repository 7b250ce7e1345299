// An agent stand-in on loopback that only counts the datagrams that reach it: what a test needs to
// show that something was sent, or that nothing was.
#pragma once

#include <QHostAddress>
#include <QTest>
#include <QUdpSocket>

namespace pellinor::testing {

class CountingAgent {
 public:
  CountingAgent() { socket_.bind(QHostAddress::LocalHost, 0); }
  quint16 port() const { return socket_.localPort(); }
  // Datagrams that came since the last call, after `waitMs` for any on their way.
  int received(int waitMs = 150) {
    QTest::qWait(waitMs);
    int count = 0;
    while (socket_.hasPendingDatagrams()) {
      socket_.receiveDatagram();
      ++count;
    }
    return count;
  }

 private:
  QUdpSocket socket_;
};

}  // namespace pellinor::testing

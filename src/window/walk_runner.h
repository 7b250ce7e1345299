// Runs one walk for its window: the walk's own UDP endpoint (its answers never mix with the
// press's), the wait for each answer, and what the walk found handed to the window.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

#include "walk/walk.h"
#include "window/udp_endpoint.h"
#include "window/walk_window.h"

namespace pellinor {

class WalkRunner : public QObject {
  Q_OBJECT

 public:
  // `window` shows the walk and owns the runner; `v3` (the SNMPv3 module, or null) outlives both.
  WalkRunner(WalkWindow* window, Target target, Arcs root, Snmpv3Module* v3, std::shared_ptr<const MibIndex> names);

  void start();
  const Walk& walk() const { return walk_; }
  // Tests shorten the wait for each answer.
  void setTimeout(std::chrono::milliseconds timeout) { timer_.setInterval(timeout); }

 public slots:
  // Every SNMPv3 key was wiped: a walk under them ends.
  void passphrasesForgotten();

 private slots:
  void socket_DataArrival(const QByteArray& datagram, const QHostAddress& sender, quint16 senderPort);
  void socket_Sent(const QHostAddress& agent, quint16 port);
  void socket_SendFailed(const QString& message);
  void timer_Timeout();
  void window_StopRequested();

 private:
  void apply(Walk::Step step);

  WalkWindow* window_;
  Walk walk_;
  Target target_;
  std::shared_ptr<const MibIndex> names_;
  UdpEndpoint* socket_;
  // Where the first request went: the rest go there without looking the name up again.
  std::optional<Peer> agent_;
  QTimer timer_;
};

}  // namespace pellinor

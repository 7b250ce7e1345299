#include "window/walk_runner.h"

namespace pellinor {

WalkRunner::WalkRunner(WalkWindow* window, Target target, Arcs root, Snmpv3Module* v3,
                       std::shared_ptr<const MibIndex> names)
    : QObject(window), window_(window), walk_(target, std::move(root), v3), target_(std::move(target)), names_(std::move(names)) {
  socket_ = new UdpEndpoint(this);
  connect(socket_, &UdpEndpoint::datagramArrived, this, &WalkRunner::socket_DataArrival);
  connect(socket_, &UdpEndpoint::sent, this, &WalkRunner::socket_Sent);
  connect(socket_, &UdpEndpoint::sendFailed, this, &WalkRunner::socket_SendFailed);
  connect(window_, &WalkWindow::stopRequested, this, &WalkRunner::window_StopRequested);
  timer_.setSingleShot(true);
  timer_.setInterval(Walk::kTimeout);
  connect(&timer_, &QTimer::timeout, this, &WalkRunner::timer_Timeout);
}

void WalkRunner::start() { apply(walk_.start(Walk::Clock::now())); }

void WalkRunner::apply(Walk::Step step) {
  if (step.end) {
    if (!step.rows.empty()) window_->addBindings(std::move(step.rows));
    timer_.stop();
    socket_->cancelPendingSend();
    window_->setProgress(walk_.requestsSent(), QString());
    const auto how = *step.end == Walk::End::Done      ? WalkWindow::End::Done
                     : *step.end == Walk::End::Stopped ? WalkWindow::End::Stopped
                                                       : WalkWindow::End::Ended;
    window_->finish(how, QString::fromStdString(step.reason));
    return;
  }
  if (step.send) {
    if (step.toAsked || agent_) {
      // Within one walk the agent's address is looked up once.
      const Peer asked = step.toAsked ? walk_.exchange().askedAgent() : *agent_;
      socket_->sendDataTo(addressOf(asked), asked.port, Bytes(*step.send));
    } else {
      socket_->setRemoteHost(QString::fromStdString(target_.host));
      socket_->setRemotePort(target_.port);
      socket_->sendData(QByteArray(reinterpret_cast<const char*>(step.send->data()), static_cast<qsizetype>(step.send->size())));
    }
  }
  // After the next request is out: the agent builds its answer while these rows are stored.
  if (!step.rows.empty()) window_->addBindings(std::move(step.rows));
  window_->setProgress(walk_.requestsSent(), QString::fromStdString(step.reason));
}

void WalkRunner::socket_Sent(const QHostAddress& agent, quint16 port) {
  const Peer peer = toPeer(agent, port);
  if (!agent_) agent_ = peer;
  if (walk_.sent(peer)) timer_.start();
}

void WalkRunner::socket_SendFailed(const QString& message) {
  if (walk_.over()) return;
  walk_.stop();
  timer_.stop();
  window_->finish(WalkWindow::End::Ended, message);
}

void WalkRunner::socket_DataArrival(const QByteArray& datagram, const QHostAddress& sender, quint16 senderPort) {
  const Bytes octets(reinterpret_cast<const std::uint8_t*>(datagram.constData()), static_cast<std::size_t>(datagram.size()));
  Walk::Step step = walk_.arrived(octets, toPeer(sender, senderPort), *names_, Walk::Clock::now());
  if (step.rows.empty() && !step.send && !step.end) return;
  // SNMPv3's datagrams within one request share its wait.
  if (!step.toAsked) timer_.stop();
  apply(std::move(step));
}

void WalkRunner::timer_Timeout() { apply(walk_.waitRanOut(Walk::Clock::now())); }

void WalkRunner::passphrasesForgotten() {
  Walk::Step step = walk_.passphrasesForgotten();
  if (step.end) apply(std::move(step));
}

void WalkRunner::window_StopRequested() {
  walk_.stop();
  timer_.stop();
  socket_->cancelPendingSend();
}

}  // namespace pellinor

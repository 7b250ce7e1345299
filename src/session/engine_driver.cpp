/*
 * Turns the endpoint's signals and one single-shot timer into calls on the engine hooks, each
 * stamped with the current time. wakeAt_ mirrors the timer and is empty when no wake is due. Once
 * stop() has cleared running_, the slots drop whatever still comes in.
 */
#include "session/engine_driver.h"

#include <QHostAddress>
#include <algorithm>
#include <chrono>

namespace pellinor {

DriverCore::DriverCore(UdpEndpoint* endpoint, QObject* parent) : QObject(parent), endpoint_(endpoint) {
  connect(endpoint_, &UdpEndpoint::datagramArrived, this, &DriverCore::endpoint_DataArrival);
  connect(endpoint_, &UdpEndpoint::sent, this, &DriverCore::endpoint_Sent);
  connect(endpoint_, &UdpEndpoint::sendFailed, this, &DriverCore::endpoint_SendFailed);
  timer_.setSingleShot(true);
  // A coarse timer may fire a little early, and the engine would only ask again.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &DriverCore::timer_Timeout);
}

void DriverCore::cancel() {
  timer_.stop();
  // Cleared along with the timer, or schedule() would take a later request for the same time as
  // already armed.
  wakeAt_.reset();
  endpoint_->cancelPendingSend();
}

void DriverCore::stop() {
  cancel();
  running_ = false;
}

void DriverCore::schedule(std::optional<EngineClock::time_point> at) {
  if (at == wakeAt_) return;
  wakeAt_ = at;
  if (!at) {
    timer_.stop();
    return;
  }
  // Rounded up so as not to wake early: 2.3 ms left becomes 3 ms. A time already past gives a
  // negative wait, raised to 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*at - EngineClock::now());
  timer_.start(std::max(left, std::chrono::milliseconds{0}));
}

void DriverCore::send(const Outgoing& outgoing) {
  const Octets& datagram = outgoing.datagram;
  // The endpoint can report sent or failed before this call returns, so the hooks may run inside
  // send().
  if (outgoing.to.peer) return endpoint_->sendDataTo(addressOf(*outgoing.to.peer), outgoing.to.peer->port, Bytes(datagram));
  endpoint_->setRemoteHost(QString::fromStdString(outgoing.to.host));
  endpoint_->setRemotePort(outgoing.to.port);
  endpoint_->sendData(QByteArray(reinterpret_cast<const char*>(datagram.data()), static_cast<qsizetype>(datagram.size())));
}

void DriverCore::endpoint_DataArrival(const QByteArray& datagram, const QHostAddress& sender, quint16 senderPort) {
  if (!running_) return;
  const Bytes octets(reinterpret_cast<const std::uint8_t*>(datagram.constData()), static_cast<std::size_t>(datagram.size()));
  onArrived(octets, toPeer(sender, senderPort), EngineClock::now());
}

void DriverCore::endpoint_Sent(const QHostAddress& agent, quint16 port) {
  if (running_) onSent(toPeer(agent, port), EngineClock::now());
}

void DriverCore::endpoint_SendFailed(const QString& message) {
  if (running_) onSendFailed(message.toStdString(), EngineClock::now());
}

void DriverCore::timer_Timeout() {
  // Emptied before onWake(), so that asking for the same time again arms the timer anew.
  wakeAt_.reset();
  if (running_) onWake(EngineClock::now());
}

}  // namespace pellinor

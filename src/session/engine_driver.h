// Runs one engine (a press, a walk, a watch) on Qt's event loop: sends each datagram where the
// engine says, through the engine's own UDP endpoint, wakes it when it asks, tells it what came
// back, and hands what it found to whoever started it. Written once; the engines own every wait
// and retry.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

#include "exchange/engine.h"
#include "session/udp_endpoint.h"

namespace pellinor {

// The part of the driver that does not depend on what the engine finds.
class DriverCore : public QObject {
  Q_OBJECT

 public:
  // `endpoint` is this engine's alone, so that no other engine's answers reach it; the caller
  // keeps it alive for as long as the driver.
  DriverCore(UdpEndpoint* endpoint, QObject* parent);

  UdpEndpoint* endpoint() const { return endpoint_; }
  // No wake is due and no datagram still waits for its host name; what arrives still reaches
  // the engine.
  void cancel();
  // The same, and the engine hears nothing more until it is started again.
  void stop();
  bool running() const { return running_; }

 protected:
  void setRunning() { running_ = true; }
  void schedule(std::optional<EngineClock::time_point> at);
  void send(const Outgoing& outgoing);

  virtual void onArrived(Bytes datagram, const Peer& sender, EngineClock::time_point now) = 0;
  virtual void onSent(const Peer& agent, EngineClock::time_point now) = 0;
  virtual void onSendFailed(const std::string& why, EngineClock::time_point now) = 0;
  virtual void onWake(EngineClock::time_point now) = 0;

 private slots:
  void endpoint_DataArrival(const QByteArray& datagram, const QHostAddress& sender, quint16 senderPort);
  void endpoint_Sent(const QHostAddress& agent, quint16 port);
  void endpoint_SendFailed(const QString& message);
  void timer_Timeout();

 private:
  UdpEndpoint* endpoint_;
  QTimer timer_;
  std::optional<EngineClock::time_point> wakeAt_;
  bool running_ = false;
};

template <class Result>
class EngineDriver final : public DriverCore {
 public:
  using Handler = std::function<void(Result&&)>;

  // `engine` outlives the driver; `handler` is given each result, after the datagram of the same
  // turn has gone out (the agent builds its answer while the result is dealt with).
  EngineDriver(Engine<Result>& engine, UdpEndpoint* endpoint, Handler handler, QObject* parent = nullptr)
      : DriverCore(endpoint, parent), engine_(engine), handler_(std::move(handler)) {}

  void start() {
    cancel();
    setRunning();
    apply(engine_.start(EngineClock::now()));
  }

  // A turn the engine made on its owner's word rather than on an event of the network (its keys
  // were forgotten, the user paused it), carried out like any other.
  void apply(Turn<Result> turn) {
    // The wake first: a datagram to a literal address is reported sent at once, and the wait
    // that starts then must not be undone by this older turn.
    if (turn.over)
      stop();
    else
      schedule(turn.wakeAt);
    if (turn.send && running()) send(*turn.send);
    for (Result& result : turn.results) handler_(std::move(result));
  }

 private:
  void onArrived(Bytes datagram, const Peer& sender, EngineClock::time_point now) override {
    apply(engine_.arrived(datagram, sender, now));
  }
  void onSent(const Peer& agent, EngineClock::time_point now) override { apply(engine_.sent(agent, now)); }
  void onSendFailed(const std::string& why, EngineClock::time_point now) override {
    apply(engine_.sendFailed(why, now));
  }
  void onWake(EngineClock::time_point now) override { apply(engine_.wake(now)); }

  Engine<Result>& engine_;
  Handler handler_;
};

}  // namespace pellinor

#include "window/watch_runner.h"

#include <QDateTime>

namespace pellinor {
namespace {

// The wall-clock time of a steady-clock moment in the past, for the words a user reads.
std::int64_t wallMsOf(EngineClock::time_point at) {
  const auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(EngineClock::now() - at);
  return QDateTime::currentMSecsSinceEpoch() - std::max<std::int64_t>(0, ago.count());
}

}  // namespace

WatchRunner::WatchRunner(WatchWindow* window, Target target, std::vector<WatchEngine::Object> objects, Snmpv3Module* v3,
                         std::shared_ptr<const MibIndex> names)
    : QObject(window),
      window_(window),
      names_(std::move(names)),
      engine_(std::move(target), std::move(objects), *names_, v3, QDateTime::currentMSecsSinceEpoch()) {
  engine_.setInterval(std::chrono::seconds(window_->intervalSeconds()));
  endpoint_ = std::make_unique<UdpEndpoint>();
  driver_ = std::make_unique<EngineDriver<WatchNews>>(engine_, endpoint_.get(),
                                                      [this](WatchNews&& news) { show(std::move(news)); });
  connect(window_, &WatchWindow::intervalChanged, this, &WatchRunner::window_IntervalChanged);
  connect(window_, &WatchWindow::pauseChanged, this, &WatchRunner::window_PauseChanged);
  connect(window_, &WatchWindow::closing, this, &WatchRunner::window_Closing);
}

// The window lets go of the engine's store in its own destructor, before its children (this
// runner among them) go: by now its views may be gone already.
WatchRunner::~WatchRunner() = default;

void WatchRunner::start() {
  window_->setStore(&engine_.store());
  driver_->start();
}

void WatchRunner::show(WatchNews&& news) {
  switch (news.kind) {
    case WatchNews::Kind::Polled: return window_->polled();
    case WatchNews::Kind::Gap: return window_->gap(wallMsOf(news.since));
    case WatchNews::Kind::Waiting: return window_->waiting(wallMsOf(news.since));
    case WatchNews::Kind::LineStopped: return window_->lineStopped(news.line, QString::fromStdString(news.why));
    case WatchNews::Kind::LineSpeed: return window_->lineSpeedKnown();
    case WatchNews::Kind::Ended: return window_->finish(QString::fromStdString(news.why));
  }
}

void WatchRunner::passphrasesForgotten() { driver_->apply(engine_.passphrasesForgotten()); }

void WatchRunner::window_IntervalChanged(int seconds) {
  // A shorter interval brings the next poll forward.
  driver_->apply(engine_.setInterval(std::chrono::seconds(seconds), EngineClock::now()));
}

void WatchRunner::window_PauseChanged(bool paused) {
  const auto now = EngineClock::now();
  driver_->apply(paused ? engine_.pause(now) : engine_.resume(now));
}

void WatchRunner::window_Closing() {
  // Nothing more goes out, not even a datagram still waiting for its host name.
  driver_->stop();
  endpoint_.reset();
}

}  // namespace pellinor

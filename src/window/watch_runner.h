// Runs one watch for its window through the driver: the watch's own UDP endpoint (its answers
// never mix with a press's, a walk's or another watch's), and what each poll brought handed to
// the window. Owned by the window: closing it ends the sending at once, and its going destroys
// the endpoint.
#pragma once

#include <QObject>
#include <memory>

#include "session/engine_driver.h"
#include "watch/watch_engine.h"
#include "window/watch_window.h"

namespace pellinor {

class WatchRunner : public QObject {
  Q_OBJECT

 public:
  // `window` shows the watch and owns the runner; `v3` (the SNMPv3 module, or null) outlives both.
  WatchRunner(WatchWindow* window, Target target, std::vector<WatchEngine::Object> objects, Snmpv3Module* v3,
              std::shared_ptr<const MibIndex> names);
  ~WatchRunner() override;

  void start();
  const WatchEngine& engine() const { return engine_; }

 public slots:
  // Every SNMPv3 key was wiped: a watch under them ends.
  void passphrasesForgotten();

 private:
  void show(WatchNews&& news);
  void window_IntervalChanged(int seconds);
  void window_PauseChanged(bool paused);
  void window_Closing();

  WatchWindow* window_;
  // The names the engine reads, kept for as long as it lives.
  std::shared_ptr<const MibIndex> names_;
  WatchEngine engine_;
  // Declared after the engine, so that they go first.
  std::unique_ptr<UdpEndpoint> endpoint_;
  std::unique_ptr<EngineDriver<WatchNews>> driver_;
};

}  // namespace pellinor

// Runs one walk for its window through the driver: the walk's own UDP endpoint (its answers never
// mix with the press's), and what the walk found handed to the window.
#pragma once

#include <QObject>
#include <memory>

#include "session/engine_driver.h"
#include "walk/walk_engine.h"
#include "window/walk_window.h"

namespace pellinor {

class WalkRunner : public QObject {
  Q_OBJECT

 public:
  // `window` shows the walk and owns the runner; `v3` (the SNMPv3 module, or null) outlives both.
  WalkRunner(WalkWindow* window, Target target, Arcs root, Snmpv3Module* v3, std::shared_ptr<const MibIndex> names);

  void start() { driver_->start(); }
  const Walk& walk() const { return engine_.walk(); }

 public slots:
  // Every SNMPv3 key was wiped: a walk under them ends.
  void passphrasesForgotten();

 private slots:
  void window_StopRequested();

 private:
  void show(WalkProgress&& progress);

  WalkWindow* window_;
  WalkEngine engine_;
  // Declared after the engine, so that they go first.
  std::unique_ptr<UdpEndpoint> endpoint_;
  std::unique_ptr<EngineDriver<WalkProgress>> driver_;
};

}  // namespace pellinor

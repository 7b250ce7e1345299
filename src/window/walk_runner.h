// Runs one walk through the driver: the walk's own UDP endpoint (its answers never mix with the
// press's), and what the walk found handed to whoever shows it (a walk window, the MIB tree).
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "session/engine_driver.h"
#include "walk/walk_engine.h"

namespace pellinor {

class WalkRunner : public QObject {
  Q_OBJECT

 public:
  using Show = std::function<void(WalkProgress&&)>;
  // `owner` shows the walk through `show` and owns the runner; `v3` (the SNMPv3 module, or null)
  // outlives both.
  WalkRunner(QObject* owner, Target target, Arcs root, Snmpv3Module* v3, std::shared_ptr<const MibIndex> names,
             Show show);

  void start() { driver_->start(); }
  const Walk& walk() const { return engine_.walk(); }

 public slots:
  // Every SNMPv3 key was wiped: a walk under them ends.
  void passphrasesForgotten();
  // The user stopped it: nothing more is sent or waited for.
  void stop();

 private:
  Show show_;
  WalkEngine engine_;
  // Declared after the engine, so that they go first.
  std::unique_ptr<UdpEndpoint> endpoint_;
  std::unique_ptr<EngineDriver<WalkProgress>> driver_;
};

}  // namespace pellinor

// One walk as an engine: the walk, the wait for each of its answers (Walk::kTimeout, sent again at
// most Walk::kRetries times), and where each request goes: the agent's name is looked up for the
// first request alone, the rest go where it went. Plain C++.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exchange/engine.h"
#include "walk/walk.h"

namespace pellinor {

// What the walk's window is told after each step.
struct WalkProgress {
  std::vector<VarBind> rows{};  // found now, in the agent's order
  std::size_t requestsSent = 0;
  std::string note{};            // why it ended, once `end` is set; a note on the way otherwise
  std::optional<Walk::End> end{};
};

class WalkEngine final : public Engine<WalkProgress> {
 public:
  // `v3` (the SNMPv3 module, or null) outlives the engine.
  WalkEngine(Target target, Arcs root, Snmpv3Module* v3, std::shared_ptr<const MibIndex> names);

  // The user stopped it: nothing more is sent or waited for.
  void stop() {
    walk_.stop();
    deadline_.reset();
  }
  const Walk& walk() const { return walk_; }
  // "Forget passphrases" wiped the keys: a walk under them ends in words, others go on.
  Turn<WalkProgress> passphrasesForgotten();

  Turn<WalkProgress> start(Clock::time_point now) override;
  Turn<WalkProgress> arrived(Bytes datagram, const Peer& sender, Clock::time_point now) override;
  Turn<WalkProgress> sent(const Peer& agent, Clock::time_point now) override;
  Turn<WalkProgress> sendFailed(const std::string& why, Clock::time_point now) override;
  Turn<WalkProgress> wake(Clock::time_point now) override;

 private:
  Turn<WalkProgress> turn(Walk::Step step);

  Walk walk_;
  Target target_;
  std::shared_ptr<const MibIndex> names_;
  // Where the first request went.
  std::optional<Peer> agent_;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace pellinor

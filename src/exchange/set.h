// Setting one value as an engine: the object read when the dialog opens, the one SetRequest, and
// the read that follows it to show what the agent now holds. Nothing is ever sent again on its own:
// a Set resent after a silence could be applied twice. Plain C++.
#pragma once

#include <optional>

#include "exchange/press.h"
#include "value/snmp_value.h"

namespace pellinor {

struct SetOutcome {
  enum class Stage {
    Current,   // the value read before anything is set
    Set,       // the SetRequest's answer, or the silence after it
    ReadBack,  // the value read after the Set (or after its silence, to tell whether it was applied)
  };
  Stage stage = Stage::Current;
  PressOutcome press{};
};

class SetEngine final : public Engine<SetOutcome> {
 public:
  void setWait(std::chrono::milliseconds wait) { press_.setWait(wait); }
  void setSnmpv3(Snmpv3Module* module) { press_.setSnmpv3(module); }
  void setNames(const MibIndex* names) { press_.setNames(names); }

  // The next start reads `oid` under `target`.
  void read(Target target, Arcs oid);
  // The next start sets `oid` to `value` under `writeTarget`, then reads it under `readTarget`.
  void set(Target writeTarget, Target readTarget, Arcs oid, const SnmpValue& value);
  // Nothing more of what was asked may show.
  void end() {
    press_.end();
    readBack_.reset();
  }
  SetOutcome::Stage stage() const { return stage_; }
  const Exchange& exchange() const { return press_.exchange(); }

  Turn<SetOutcome> start(Clock::time_point now) override;
  Turn<SetOutcome> arrived(Bytes datagram, const Peer& sender, Clock::time_point now) override;
  Turn<SetOutcome> sent(const Peer& agent, Clock::time_point now) override;
  Turn<SetOutcome> sendFailed(const std::string& why, Clock::time_point now) override;
  Turn<SetOutcome> wake(Clock::time_point now) override;

 private:
  // The press's turn as this engine's; after the Set's outcome, the read that follows it starts.
  Turn<SetOutcome> carry(Turn<PressOutcome> turn, Clock::time_point now);

  PressEngine press_;
  SetOutcome::Stage stage_ = SetOutcome::Stage::Current;
  // The read that follows the Set: its target and object, until it starts.
  struct ReadBack {
    Target target;
    Arcs oid;
  };
  std::optional<ReadBack> readBack_;
};

}  // namespace pellinor

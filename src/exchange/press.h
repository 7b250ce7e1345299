// One press of "Conn" as an engine: the exchange, and the press's own wait for an answer. The
// wait is a notice, not a time-out: the request stays open for a late answer, and nothing is sent
// again but SNMPv3's one try of the other AES key extension, which waits once more. Plain C++.
#pragma once

#include <chrono>
#include <string>

#include "exchange/engine.h"
#include "exchange/exchange.h"

namespace pellinor {

struct PressOutcome {
  enum class Kind {
    Refused,     // no request could be built: `text` says why
    Shown,       // `verdict` (an answer, the agent's error, another sender's answer) came from `sender`
    NoAnswer,    // the wait ran out: `text` ends the notice, `waited` is how long the user waited
    SendFailed,  // `text` says why the datagram could not go out
  };
  Kind kind = Kind::Refused;
  Exchange::Verdict verdict{};
  Peer sender{};
  std::string text{};
  std::chrono::milliseconds waited{};
};

class PressEngine final : public Engine<PressOutcome> {
 public:
  // How long after a request went out the user is told that no answer came.
  static constexpr std::chrono::milliseconds kNoAnswerNotice{3000};

  // Tests shorten the wait rather than wait three seconds each.
  void setWait(std::chrono::milliseconds wait) { wait_ = wait; }
  void setSnmpv3(Snmpv3Module* module) { exchange_.setSnmpv3(module); }
  // The names the answers are read with; they outlive the engine, or until the next call. None
  // (until the user's MIB files are read): the built-in ones, made on the first press rather than
  // at start-up.
  void setNames(const MibIndex* names) { names_ = names; }

  // What the next start asks.
  void ask(Target target, RequestPdu pdu) {
    target_ = std::move(target);
    pdu_ = std::move(pdu);
  }
  // Whatever was asked before is no longer the question: its late answer and its notice are not
  // to come.
  void end() {
    exchange_.end();
    deadline_.reset();
  }
  const Exchange& exchange() const { return exchange_; }

  Turn<PressOutcome> start(Clock::time_point now) override;
  Turn<PressOutcome> arrived(Bytes datagram, const Peer& sender, Clock::time_point now) override;
  Turn<PressOutcome> sent(const Peer& agent, Clock::time_point now) override;
  Turn<PressOutcome> sendFailed(const std::string& why, Clock::time_point now) override;
  Turn<PressOutcome> wake(Clock::time_point now) override;

 private:
  const MibIndex& names() const { return names_ ? *names_ : standardMibIndex(); }
  Turn<PressOutcome> turn() const { return Turn<PressOutcome>{.wakeAt = deadline_}; }
  Turn<PressOutcome> turn(PressOutcome outcome) const;
  // A datagram that continues the request goes where its first one went, without a new lookup.
  Turn<PressOutcome> goOn(Octets datagram) const;

  Exchange exchange_;
  std::chrono::milliseconds wait_ = kNoAnswerNotice;
  const MibIndex* names_ = nullptr;
  Target target_{};
  RequestPdu pdu_{};
  std::optional<Clock::time_point> deadline_;
};

}  // namespace pellinor

// One walk of a subtree: GetNext under SNMPv1, GetBulk under SNMPv2c and SNMPv3, with the size of
// each GetBulk fitted to what the agent manages, lost datagrams sent again, and every answer
// judged by the same exchange as a press. It ends at the subtree's end, on the agent's error, on
// an identifier that does not increase, when the agent stops answering, or when stopped.
// Plain C++: whoever runs it sends, waits and shows.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "exchange/exchange.h"

namespace pellinor {

class Walk {
 public:
  using Clock = Exchange::Clock;

  // GetBulk's max-repetitions: where it starts (RFC 3416's usual), and how far it grows back
  // while answers come.
  static constexpr std::int32_t kFirstRepetitions = 10;
  static constexpr std::int32_t kMostRepetitions = 50;
  // Sent again after this long without an answer, at most this many times, as the command-line
  // walkers do.
  static constexpr std::chrono::milliseconds kTimeout{1000};
  static constexpr int kRetries = 2;

  // `v3` is the SNMPv3 module, where it is loaded; it outlives the walk.
  Walk(Target target, Arcs root, Snmpv3Module* v3);

  enum class End { Done, Stopped, Ended };
  struct Step {
    std::vector<VarBind> rows{};   // found now, in the agent's order
    std::optional<Octets> send{};  // the next datagram, to the target's host and port ...
    bool toAsked = false;          // ... or, when true, to the address the request went to
    std::optional<End> end{};      // the walk is over
    std::string reason{};          // why it ended, for Ended; a note on the way otherwise
  };

  // The first request, or why none can be sent (the walk is then over).
  Step start(Clock::time_point now);
  // A datagram of the walk went out to `agent`; true when the wait for its answer starts now.
  bool sent(const Peer& agent) { return exchange_.sent(agent); }
  Step arrived(Bytes datagram, const Peer& sender, const MibIndex& names, Clock::time_point now);
  // The wait for an answer ran out.
  Step waitRanOut(Clock::time_point now);
  // The passphrases may have been forgotten: a walk whose keys were wiped ends, and says so.
  Step passphrasesForgotten();
  void stop() {
    exchange_.end();
    over_ = true;
  }

  bool over() const { return over_; }
  std::size_t requestsSent() const { return requests_; }
  std::size_t objectsFound() const { return found_; }
  std::int32_t repetitions() const { return repetitions_; }
  const Exchange& exchange() const { return exchange_; }

 private:
  Step request(Clock::time_point now);
  Step finish(Step step, End end, std::string reason = {});
  Step answered(Decoded decoded, Clock::time_point now);
  bool keysWiped() const { return target_.version == kSnmpV3 && target_.usm.forgotten(); }

  Exchange exchange_;
  Target target_;
  Arcs root_;
  Arcs last_;                 // the identifier the next request starts after
  bool bulk_;                 // GetBulk (SNMPv2c, SNMPv3) or GetNext (SNMPv1)
  bool askingRoot_ = false;  // nothing lies under the root: it is asked for itself, with a Get
  std::int32_t repetitions_ = kFirstRepetitions;
  // What the agent proved it cannot answer in one datagram (tooBig): growing back stops below it.
  std::int32_t ceiling_ = kMostRepetitions;
  int retries_ = 0;
  std::size_t requests_ = 0;
  std::size_t found_ = 0;
  bool over_ = false;
};

// Whether `oid` lies under `root` (or is it).
bool isUnder(const Arcs& oid, const Arcs& root);

}  // namespace pellinor

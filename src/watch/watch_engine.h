// A watch: the same objects asked every few seconds, in one GetRequest with sysUpTime.0, never
// more than one request in flight, each answer judged as a press's, and what came turned into
// rates and kept. Plain C++: the session layer's driver does the sending and the waking.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exchange/engine.h"
#include "exchange/exchange.h"
#include "mib/mib_index.h"
#include "watch/poll_schedule.h"
#include "watch/rate.h"
#include "watch/samples.h"

namespace pellinor {

// What a watch tells its window after an event; the store already holds what it says.
struct WatchNews {
  enum class Kind {
    Polled,       // a poll was answered: the store has a new row
    Gap,          // a poll got no answer within its wait: the store has a row without values
    Waiting,      // a poll is due while the one before it is still unanswered: it waits, not queues
    LineStopped,  // `line` is no longer asked: `why` says why (the agent's error for it, in words)
    LineSpeed,    // `line`'s interface speed became known (asked once at the start)
    Ended,        // nothing more is sent: `why` says why
  };
  Kind kind = Kind::Polled;
  std::size_t line = 0;
  std::string why{};
  // When the poll behind this news was sent (Waiting: the one still unanswered), steady clock.
  EngineClock::time_point since{};
};

class WatchEngine final : public Engine<WatchNews> {
 public:
  static constexpr std::size_t kMostObjects = 8;

  struct Object {
    Arcs oid;
    std::string name;  // as the MIB index names it: "IF-MIB::ifInOctets.1"
  };

  // Why `oid` cannot be watched, in words, or empty: a table or subtree node rather than an
  // object ("ifTable is a table: walk it, or watch one of its objects, such as ifInOctets.1").
  static std::string refusal(const Arcs& oid, const MibIndex& names);

  // `target` (with its credentials) is fixed for the watch's life. `v3`, where loaded, and
  // `names` outlive the engine. `originWallMs`: the wall clock (ms since the Unix epoch, UTC) at
  // `start`'s `now`, for the store's times.
  WatchEngine(Target target, std::vector<Object> objects, const MibIndex& names, Snmpv3Module* v3,
              std::int64_t originWallMs);

  // Seconds, 1 to 3600; takes effect at the next poll.
  void setInterval(std::chrono::seconds interval);
  std::chrono::seconds interval() const;
  // Nothing is sent while paused; an answer to the poll in flight is still taken.
  Turn<WatchNews> pause(Clock::time_point now);
  Turn<WatchNews> resume(Clock::time_point now);
  bool paused() const;

  const SampleStore& store() const;
  const std::vector<Object>& objects() const;
  const Target& target() const;
  // How many polls were sent, answered and left without an answer.
  std::size_t pollsSent() const;

  Turn<WatchNews> start(Clock::time_point now) override;
  Turn<WatchNews> arrived(Bytes datagram, const Peer& sender, Clock::time_point now) override;
  Turn<WatchNews> sent(const Peer& agent, Clock::time_point now) override;
  Turn<WatchNews> sendFailed(const std::string& why, Clock::time_point now) override;
  Turn<WatchNews> wake(Clock::time_point now) override;

 private:
  // (the implementation's own)
};

}  // namespace pellinor

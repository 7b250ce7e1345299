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
#include "watch/series.h"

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

  // Why these objects cannot make one watch, in words, or empty: none at all, more than
  // kMostObjects, or one of them a table or subtree node rather than an object ("ifTable is a
  // table: walk it, or watch one of its objects, such as ifInOctets.1"). The one judge of what a
  // watch may ask: whoever makes one asks it first, and a watch made regardless ends in its words.
  static std::string refusal(const std::vector<Arcs>& oids, const MibIndex& names);

  // `target` (with its credentials) is fixed for the watch's life. `v3`, where loaded, and
  // `names` outlive the engine. `originWallMs`: the wall clock (ms since the Unix epoch, UTC) at
  // `start`'s `now`, for the store's times.
  WatchEngine(Target target, std::vector<Object> objects, const MibIndex& names, Snmpv3Module* v3,
              std::int64_t originWallMs);

  // Seconds, 1 to 3600; takes effect at the next poll. The form with `now` also says when the
  // engine next wants waking, which a shortened interval brings forward.
  void setInterval(std::chrono::seconds interval);
  Turn<WatchNews> setInterval(std::chrono::seconds interval, Clock::time_point now);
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
  std::size_t pollsAnswered() const;
  std::size_t pollsUnanswered() const;
  // Whether the line is still asked.
  bool lineAsked(std::size_t line) const;
  // "Forget passphrases" wiped the keys: a watch under them ends in words, others go on.
  Turn<WatchNews> passphrasesForgotten();

  Turn<WatchNews> start(Clock::time_point now) override;
  Turn<WatchNews> arrived(Bytes datagram, const Peer& sender, Clock::time_point now) override;
  Turn<WatchNews> sent(const Peer& agent, Clock::time_point now) override;
  Turn<WatchNews> sendFailed(const std::string& why, Clock::time_point now) override;
  Turn<WatchNews> wake(Clock::time_point now) override;

 private:
  // A binding of the request in flight: sysUpTime.0, or a line's object.
  static constexpr std::size_t kUpTime = static_cast<std::size_t>(-1);
  enum class Asking { Nothing, Speeds, Poll };
  // A speed object asked once at the start for an interface whose octets are watched.
  struct SpeedAsk {
    std::uint32_t ifIndex = 0;
    Arcs oid;
    bool high = false;  // ifHighSpeed (Mbit/s) rather than ifSpeed (bit/s)
  };

  Turn<WatchNews> advance(Clock::time_point now, Turn<WatchNews> turn = {});
  // Why nothing could be sent, or empty with the datagram in `turn`.
  std::string begin(const RequestPdu& pdu, Clock::time_point now, Turn<WatchNews>& turn);
  Turn<WatchNews> beginPoll(Clock::time_point now, Turn<WatchNews> turn, bool again);
  Turn<WatchNews> beginSpeeds(Clock::time_point now, Turn<WatchNews> turn);
  Turn<WatchNews> speedsDone(Clock::time_point now, Turn<WatchNews> turn);
  Turn<WatchNews> speedsAnswered(const Decoded& decoded, Clock::time_point now);
  Turn<WatchNews> polled(const Decoded& decoded, Clock::time_point now);
  Turn<WatchNews> pollFailed(std::string why, Clock::time_point now, Turn<WatchNews> turn);
  Turn<WatchNews> end(std::string why, Turn<WatchNews> turn);
  void recordGap(Clock::time_point now);
  void stopLine(std::size_t line, std::string why, Turn<WatchNews>& turn);
  void decideUnit(std::size_t line, ValueType type);
  std::optional<Clock::time_point> nextWake() const;
  double secondsSinceOrigin(Clock::time_point now) const;
  bool keysWiped() const;
  bool anyLineAsked() const;

  Target target_;
  std::vector<Object> objects_;
  const MibIndex& names_;
  std::int64_t originWallMs_;
  Exchange exchange_;
  PollSchedule schedule_;
  RateTracker rates_;
  SampleStore store_;
  std::vector<bool> asked_;        // per line: still asked
  std::vector<bool> unitDecided_;  // per line: its unit came from the MIB or an answer
  Clock::time_point origin_{};
  std::optional<Peer> agent_;  // where the first datagram went, looked up once
  bool over_ = false;
  Asking asking_ = Asking::Nothing;
  std::vector<std::size_t> bindingLines_;  // per binding of the request in flight
  std::vector<SpeedAsk> speedAsks_;
  std::optional<Clock::time_point> speedsDeadline_;
  Clock::time_point pollSentAt_{};
  bool waitingTold_ = false;
  bool upTimeAsked_ = true;  // an SNMPv1 agent without sysUpTime.0 is timed by arrival
  std::size_t pollsSent_ = 0;
  std::size_t pollsAnswered_ = 0;
  std::size_t pollsUnanswered_ = 0;
};

}  // namespace pellinor

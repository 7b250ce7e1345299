// What a watch draws for each answer: a counter's rate per second, or any other number's value.
// Plain C++: the watch engine feeds it what each poll brought, the sample store records what it
// gives back.
//
// Time between two answers is the agent's own (sysUpTime.0), which does not drift with the
// network's delays; only where the agent's clock stood still do the arrival times stand in.
//
// Many agents refresh their counters every few seconds rather than at each request, so a counter
// polled faster than that repeats its value and then jumps. Drawing the repeat as 0 and the jump
// as a spike would show traffic that never was: instead the last rate is held, and when the value
// moves its change is spread over the whole time since it last moved, and the held points are
// revised to that rate. The refresh period is learned from the agent-time spans between changes;
// a counter that stays still for longer than that (plus a poll) is still, and reads 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "value/snmp_value.h"

namespace pellinor {

// The types a watch tells apart; everything else is `Other`.
enum class ValueType : std::uint8_t { None, Counter32, Counter64, Gauge32, Integer, TimeTicks, Other };

// The type a watch tells a value as; a value kept undecoded is Other.
ValueType valueTypeOf(const SnmpValue& value);
bool isCounter(ValueType type);

// One object's part of one answered poll.
struct Reading {
  std::uint32_t upTime = 0;  // the agent's sysUpTime.0, hundredths of a second
  double arrival = 0;        // when the answer arrived, seconds on a steady clock
  ValueType type = ValueType::Other;
  std::uint64_t unsignedValue = 0;  // Counter32, Counter64, Gauge32, TimeTicks
  std::int64_t signedValue = 0;     // INTEGER
};

// What to draw and record for one fed sample.
struct RatePoint {
  // Per second for counters, the value for Gauge32 and INTEGER, seconds for TimeTicks; none for
  // a gap, a discontinuity, a counter's first samples and anything not a number.
  std::optional<double> drawn{};
  bool breakBefore = false;  // the line does not join the previous point
  bool held = false;         // the counter did not move: the last rate, held
  // The line's last `revise` points with a value were held: they take this point's rate too.
  std::size_t revise = 0;
};

// The agent's counter refresh period, learned from the spans between observed changes: the lower
// quartile of the latest spans, so that a few rarely moving counters, or one odd span, do not
// move it much.
class RefreshPeriod {
 public:
  static constexpr std::size_t kSpansKept = 16;
  static constexpr double kLongest = 60;  // seconds; no agent caches longer than this
  static constexpr double kUnknown = 10;  // assumed before any span is seen

  void observe(double span);
  bool known() const { return count_ > 0; }
  double seconds() const;

 private:
  std::array<double, kSpansKept> spans_{};
  std::size_t count_ = 0;
  std::size_t next_ = 0;
};

// The rates of one watch's objects, all answered by the same agent.
class RateTracker {
 public:
  explicit RateTracker(std::size_t objects);

  // The object's value in a poll that was answered. An object out of range gets nothing drawn.
  RatePoint feed(std::size_t object, const Reading& reading);
  // The poll got no answer.
  RatePoint gap(std::size_t object);

  // The most the object can count in a second, where known (an interface's octets: its speed over
  // eight). A Counter32 "wrap" that would mean more than that is a reset the agent's clock did not
  // show, such as counters cleared by hand: a discontinuity, not a spike.
  void setMostPerSecond(std::size_t object, std::optional<double> most);

  const RefreshPeriod& refreshPeriod() const { return refresh_; }

 private:
  // How far back a counter's rate can be taken from.
  enum class Anchor {
    None,      // no sample yet, or the last one was a discontinuity that left nothing to go from
    Baseline,  // a value whose age at the agent is unknown: the next change only marks a move
    Moved,     // the value changed at `movedAt`: the next change is spread from there
    Still,     // the counter was still for longer than the refresh period
  };
  struct Object {
    bool seen = false;
    Reading last{};
    double time = 0;        // on the object's own timeline, seconds
    bool gapSince = false;  // a poll went unanswered since `last`
    Anchor anchor = Anchor::None;
    double movedAt = 0;
    bool spanClean = true;  // no gap since `movedAt`, so the span to the next move is the agent's
    std::optional<double> rate{};
    std::size_t held = 0;
    std::optional<double> mostPerSecond{};
  };

  RatePoint counter(Object& object, const Reading& reading, std::optional<double> elapsed);

  std::vector<Object> objects_;
  RefreshPeriod refresh_;
};

}  // namespace pellinor

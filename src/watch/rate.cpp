#include "watch/rate.h"

#include <algorithm>
#include <utility>

namespace pellinor {

namespace {

// Agent-time spans jitter by the agent's own processing and sysUpTime's hundredths.
constexpr double kRelativeSlack = 0.1;
constexpr double kAbsoluteSlack = 0.1;

}  // namespace

ValueType valueTypeOf(const SnmpValue& value) {
  switch (value.kind) {
    case SnmpValue::Kind::Integer32: return ValueType::Integer;
    case SnmpValue::Kind::Counter32: return ValueType::Counter32;
    case SnmpValue::Kind::Unsigned32: return ValueType::Gauge32;
    case SnmpValue::Kind::TimeTicks: return ValueType::TimeTicks;
    case SnmpValue::Kind::Counter64: return ValueType::Counter64;
    default: return ValueType::Other;
  }
}

bool isCounter(ValueType type) { return type == ValueType::Counter32 || type == ValueType::Counter64; }

void RefreshPeriod::observe(double span) {
  if (!(span > 0)) return;
  spans_[next_] = std::min(span, kLongest);
  next_ = (next_ + 1) % kSpansKept;
  count_ = std::min(count_ + 1, kSpansKept);
}

double RefreshPeriod::seconds() const {
  if (count_ == 0) return kUnknown;
  std::array<double, kSpansKept> sorted = spans_;
  std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(count_));
  // With few spans any of them may be the odd one: the longest errs towards holding, not towards
  // a false 0.
  return count_ < 4 ? sorted[count_ - 1] : sorted[count_ / 4];
}

RateTracker::RateTracker(std::size_t objects) : objects_(objects) {}

void RateTracker::setMostPerSecond(std::size_t object, std::optional<double> most) {
  if (object < objects_.size()) objects_[object].mostPerSecond = most;
}

RatePoint RateTracker::gap(std::size_t object) {
  if (object >= objects_.size()) return {};
  Object& o = objects_[object];
  o.gapSince = true;
  o.spanClean = false;
  return {};
}

RatePoint RateTracker::feed(std::size_t object, const Reading& reading) {
  if (object >= objects_.size()) return {};
  Object& o = objects_[object];
  const bool afterGap = std::exchange(o.gapSince, false);
  if (!o.seen) {
    o.seen = true;
    o.last = reading;
    o.time = 0;
    o.anchor = Anchor::Baseline;
    o.movedAt = 0;
    o.spanClean = true;
    if (isCounter(reading.type)) return {};
  }
  // The agent's clock where it advanced; where it stood still, the arrival times; where it went
  // back, the agent restarted and nothing measured across it counts.
  std::optional<double> elapsed;
  if (reading.upTime > o.last.upTime)
    elapsed = (reading.upTime - o.last.upTime) / 100.0;
  else if (reading.upTime == o.last.upTime)
    elapsed = std::max(0.0, reading.arrival - o.last.arrival);
  o.time += elapsed.value_or(std::max(0.0, reading.arrival - o.last.arrival));

  RatePoint point;
  if (isCounter(reading.type)) {
    if (reading.type != o.last.type) elapsed.reset();  // another kind of counter: nothing to go from
    point = counter(o, reading, elapsed);
  } else {
    o.anchor = Anchor::Baseline;
    o.rate.reset();
    o.held = 0;
    switch (reading.type) {
      case ValueType::Gauge32: point.drawn = static_cast<double>(reading.unsignedValue); break;
      case ValueType::Integer: point.drawn = static_cast<double>(reading.signedValue); break;
      case ValueType::TimeTicks: point.drawn = static_cast<double>(reading.unsignedValue) / 100.0; break;
      default: break;
    }
  }
  o.last = reading;
  point.breakBefore = point.breakBefore || afterGap;
  return point;
}

RatePoint RateTracker::counter(Object& o, const Reading& reading, std::optional<double> elapsed) {
  const auto startAgain = [&o] {
    o.anchor = Anchor::Baseline;
    o.movedAt = o.time;
    o.spanClean = true;
    o.rate.reset();
    o.held = 0;
    RatePoint point;
    point.breakBefore = true;
    return point;
  };
  if (!elapsed) return startAgain();
  const std::uint64_t before = o.last.unsignedValue;
  const std::uint64_t now = reading.unsignedValue;
  std::uint64_t delta = now - before;
  if (now < before) {
    if (reading.type == ValueType::Counter64) return startAgain();
    // One wrap of a 32-bit counter: what it counted is what it lacked of 2^32, and what it has.
    delta = (std::uint64_t{1} << 32) - (before & 0xFFFFFFFFu) + (now & 0xFFFFFFFFu);
    // Everything it counted, it counted since the last answer.
    if (o.mostPerSecond && static_cast<double>(delta) > *o.mostPerSecond * (1 + kRelativeSlack) * *elapsed)
      return startAgain();
  }
  const double dt = *elapsed;
  const double period = refresh_.seconds();

  RatePoint point;
  if (delta == 0) {
    const double stillFor = o.time - o.movedAt;
    const bool longerThanRefresh = stillFor > period * (1 + kRelativeSlack) + kAbsoluteSlack;
    if (o.anchor == Anchor::Still || longerThanRefresh) {
      // Still for longer than the agent takes to refresh: truly still, and so were the held points.
      point.drawn = 0.0;
      point.revise = o.held;
      o.held = 0;
      o.rate = 0.0;
      o.anchor = Anchor::Still;
    } else if (o.anchor == Anchor::Moved && o.rate) {
      point.drawn = o.rate;
      point.held = true;
      ++o.held;
    }
    return point;
  }
  if (!(dt > 0)) return point;  // a change with no time to it: wait for the next answer

  std::optional<double> rate;
  switch (o.anchor) {
    case Anchor::Moved: {
      const double span = o.time - o.movedAt;
      if (span > 0) rate = static_cast<double>(delta) / span;
      if (o.spanClean) refresh_.observe(span);
      point.revise = o.held;
      break;
    }
    case Anchor::Baseline:
      // The baseline's value may have been refreshed any time up to a period before it was read:
      // only where the agent refreshes at every poll is the time since then the counting time.
      if (refresh_.known() && period <= dt * (1 + kRelativeSlack) + kAbsoluteSlack)
        rate = static_cast<double>(delta) / (o.time - o.movedAt);
      break;
    case Anchor::Still:
      // It was still until the refresh before this one: it counted for one refresh period, or
      // since the last poll where the agent refreshes more often than that.
      rate = static_cast<double>(delta) / (refresh_.known() ? std::max(period, dt) : dt);
      break;
    case Anchor::None: break;
  }
  o.anchor = Anchor::Moved;
  o.movedAt = o.time;
  o.spanClean = true;
  o.held = 0;
  o.rate = rate;
  point.drawn = rate;
  if (!rate) point.revise = 0;
  return point;
}

}  // namespace pellinor

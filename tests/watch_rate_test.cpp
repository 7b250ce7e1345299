// A watch's rates on sequences of answers: each case is what one object's polls brought (the
// agent's sysUpTime.0, the arrival time, the value) or a poll without an answer, and what must be
// drawn for each: the number, whether the line breaks before it, whether it is a held rate, and how
// many held points it revises.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "watch/rate.h"

namespace pellinor {
namespace {

struct Expect {
  std::optional<double> drawn{};
  bool breakBefore = false;
  bool held = false;
  std::size_t revise = 0;
};

struct Step {
  std::optional<Reading> reading;  // none: the poll got no answer
  Expect expect;
};

constexpr std::uint64_t k2to32 = std::uint64_t{1} << 32;

// An answer at `seconds` of the agent's time, arriving at the same time on the watch's clock.
Step at(double seconds, ValueType type, std::uint64_t value, Expect expect) {
  Reading reading;
  reading.upTime = static_cast<std::uint32_t>(std::llround(seconds * 100));
  reading.arrival = seconds;
  reading.type = type;
  reading.unsignedValue = value;
  return {reading, expect};
}
Step integer(double seconds, std::int64_t value, Expect expect) {
  Step step = at(seconds, ValueType::Integer, 0, expect);
  step.reading->signedValue = value;
  return step;
}
// An answer whose sysUpTime.0 is `upTime`, whatever the arrival time.
Step clocked(std::uint32_t upTime, double arrival, ValueType type, std::uint64_t value, Expect expect) {
  Step step = at(arrival, type, value, expect);
  step.reading->upTime = upTime;
  return step;
}
Step silence() { return {std::nullopt, {}}; }

constexpr auto C32 = ValueType::Counter32;
constexpr auto C64 = ValueType::Counter64;
constexpr auto G32 = ValueType::Gauge32;

struct Case {
  std::string name;
  std::vector<Step> steps;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RateSequence : public ::testing::TestWithParam<Case> {};

TEST_P(RateSequence, DrawsWhatEachAnswerMeans) {
  RateTracker tracker(1);
  const std::vector<Step>& steps = GetParam().steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Step& step = steps[i];
    const RatePoint point = step.reading ? tracker.feed(0, *step.reading) : tracker.gap(0);
    ASSERT_EQ(point.drawn.has_value(), step.expect.drawn.has_value());
    if (point.drawn) {
      EXPECT_NEAR(*point.drawn, *step.expect.drawn, std::abs(*step.expect.drawn) * 1e-9);
    }
    EXPECT_EQ(point.breakBefore, step.expect.breakBefore);
    EXPECT_EQ(point.held, step.expect.held);
    EXPECT_EQ(point.revise, step.expect.revise);
  }
}

// The agent refreshes its counters every 3 s (at 0, 3, 6 ...), counting 100 a second; it is polled
// every second, half a second after each whole second.
std::vector<Step> refreshedEvery3sPolledEverySecond() {
  const auto value = [](double t) { return static_cast<std::uint64_t>(100 * 3 * std::floor(t / 3)) + 5000; };
  return {
      at(0.5, C32, value(0.5), {}),
      at(1.5, C32, value(1.5), {}),  // not moved, and nothing to hold yet
      at(2.5, C32, value(2.5), {}),
      at(3.5, C32, value(3.5), {}),  // moved, but since when is unknown: no spike
      at(4.5, C32, value(4.5), {}),
      at(5.5, C32, value(5.5), {}),
      at(6.5, C32, value(6.5), {.drawn = 100}),  // 300 over the 3 s since it moved
      at(7.5, C32, value(7.5), {.drawn = 100, .held = true}),
      at(8.5, C32, value(8.5), {.drawn = 100, .held = true}),
      at(9.5, C32, value(9.5), {.drawn = 100, .revise = 2}),
      at(10.5, C32, value(10.5), {.drawn = 100, .held = true}),
  };
}

std::vector<Step> then(std::vector<Step> first, const std::vector<Step>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

const std::uint64_t kBig = 18'446'744'000'000'000'000ull;  // near 2^64

const std::vector<Case>& allCases() {
  static const std::vector<Case> cases = {
        Case{"Steady",
             {at(10, C32, 1000, {}), at(11, C32, 1100, {}), at(12, C32, 1200, {.drawn = 100}),
              at(13, C32, 1300, {.drawn = 100}), at(15, C32, 1500, {.drawn = 100})}},
        Case{"Counter32WrapsOnce",
             {at(1, C32, k2to32 - 300, {}), at(2, C32, k2to32 - 200, {}), at(3, C32, k2to32 - 100, {.drawn = 100}),
              at(4, C32, 0, {.drawn = 100}), at(5, C32, 150, {.drawn = 150})}},
        Case{"Counter64LargeValues",
             {at(1, C64, kBig, {}), at(2, C64, kBig + 1'000'000'000, {}),
              at(3, C64, kBig + 2'000'000'000, {.drawn = 1e9}), at(4, C64, kBig + 3'000'000'007, {.drawn = 1'000'000'007})}},
        Case{"Counter64GoingDownIsNoSpike",
             {at(1, C64, 500, {}), at(2, C64, 600, {}), at(3, C64, 700, {.drawn = 100}),
              at(4, C64, 50, {.breakBefore = true}),  // not a wrap: 64 bits do not wrap in a second
              at(5, C64, 150, {.drawn = 100})}},      // the agent refreshes at each poll: known at once
        Case{"AgentRestarted",
             {clocked(100, 1, C32, 1000, {}), clocked(200, 2, C32, 1100, {}), clocked(300, 3, C32, 1200, {.drawn = 100}),
              clocked(40, 4, C32, 90, {.breakBefore = true}),  // sysUpTime went back
              clocked(140, 5, C32, 140, {.drawn = 50})}},
        Case{"SilenceOfThreePollsThenAnAnswer",
             {at(1, C32, 1000, {}), at(2, C32, 1100, {}), at(3, C32, 1200, {.drawn = 100}), silence(), silence(),
              silence(), at(7, C32, 1600, {.drawn = 100, .breakBefore = true}),  // over the whole silence
              at(8, C32, 1700, {.drawn = 100})}},
        Case{"RestartInsideASilence",
             {clocked(100, 1, C32, 1000, {}), clocked(200, 2, C32, 1100, {}), clocked(300, 3, C32, 1200, {.drawn = 100}),
              silence(), silence(), clocked(150, 6, C32, 80, {.breakBefore = true})}},
        Case{"RefreshedEvery3sPolledEverySecond", refreshedEvery3sPolledEverySecond()},
        Case{"TrulyStillReadsZeroAfterTheRefreshPeriod",
             then(refreshedEvery3sPolledEverySecond(),
                  {at(11.5, C32, 5900, {.drawn = 100, .held = true}),
                   at(12.5, C32, 5900, {.drawn = 100, .held = true}),    // 3 s still: still one period
                   at(13.5, C32, 5900, {.drawn = 0, .revise = 3}),      // 4 s: still, and so it was
                   at(14.5, C32, 5900, {.drawn = 0}), at(15.5, C32, 6200, {.drawn = 100})})},  // one period's count
        Case{"StillFromTheStartReadsZeroOnceLongerThanAnyRefresh",
             {at(1, C32, 7, {}), at(2, C32, 7, {}), at(11, C32, 7, {}), at(13, C32, 7, {.drawn = 0}),
              at(14, C32, 7, {.drawn = 0})}},
        Case{"AgentThatRefreshesEachPollStopsCounting",
             {at(1, C32, 100, {}), at(2, C32, 200, {}), at(3, C32, 300, {.drawn = 100}),
              at(4, C32, 300, {.drawn = 100, .held = true}),  // one poll: could still be a late refresh
              at(5, C32, 300, {.drawn = 0, .revise = 1})}},
        Case{"Gauge", {at(1, G32, 10, {.drawn = 10}), at(2, G32, 20, {.drawn = 20}), at(3, G32, 20, {.drawn = 20})}},
        Case{"GaugeGoingBackIsNoBreak",
             {at(1, G32, 4'000'000'000u, {.drawn = 4e9}), at(2, G32, 5, {.drawn = 5}),
              clocked(10, 3, G32, 7, {.drawn = 7})}},  // not even across a restart
        Case{"IntegerAndTimeTicks",
             {integer(1, -5, {.drawn = -5}), integer(2, 3, {.drawn = 3}),
              at(3, ValueType::TimeTicks, 12345, {.drawn = 123.45}), at(4, ValueType::Other, 0, {})}},
        Case{"SysUpTimeStandingStillUsesArrivalTimes",
             {clocked(5000, 10.0, C32, 0, {}), clocked(5000, 12.0, C32, 100, {}),
              clocked(5000, 14.0, C32, 200, {.drawn = 50}), clocked(5000, 14.5, C32, 300, {.drawn = 200})}},
        Case{"AgentClockRatherThanArrival",
             {clocked(100, 1.0, C32, 0, {}), clocked(200, 2.0, C32, 100, {}),
              clocked(300, 3.9, C32, 200, {.drawn = 100}),  // the answer was slow, the agent's count not
              clocked(400, 4.0, C32, 300, {.drawn = 100})}},
        Case{"CounterBecomingAnotherTypeStartsAgain",
             {at(1, C32, 100, {}), at(2, C32, 200, {}), at(3, C32, 300, {.drawn = 100}), at(4, C64, 400, {.breakBefore = true}),
              at(5, C64, 500, {.drawn = 100})}}};
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Watch, RateSequence, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Several counters of one agent teach it one refresh period.
TEST(RateTracker, LearnsTheRefreshPeriodFromAnyCounter) {
  RateTracker tracker(2);
  const auto reading = [](double t, std::uint64_t value) {
    Reading r;
    r.upTime = static_cast<std::uint32_t>(std::llround(t * 100));
    r.arrival = t;
    r.type = ValueType::Counter32;
    r.unsignedValue = value;
    return r;
  };
  // Object 0 changes every 2 s; object 1 has stood still since the watch began.
  for (int i = 0; i <= 6; ++i) {
    const double t = 1 + i;
    tracker.feed(0, reading(t, 1000 + 200 * static_cast<std::uint64_t>(i / 2)));
    tracker.feed(1, reading(t, 42));
  }
  EXPECT_NEAR(tracker.refreshPeriod().seconds(), 2.0, 1e-9);
  // Object 1 was still 6 s: longer than the 2 s the agent takes to refresh.
  const RatePoint still = tracker.feed(1, reading(8, 42));
  ASSERT_TRUE(still.drawn);
  EXPECT_EQ(*still.drawn, 0);
}

// A 10 Mbit/s interface counts at most 1.25 million octets a second.
TEST(RateTracker, AWrapFasterThanTheObjectCanCountIsAReset) {
  struct Row {
    std::uint64_t last;   // counting 1,000,000 a second up to here
    std::uint64_t after;  // a second later
    std::optional<double> drawn;
  };
  const std::vector<Row> rows = {
      {4'000'000'000u, 4'001'000'000u, 1'000'000},  // no wrap
      {4'294'500'000u, 532'704, 1'000'000},         // the same across a wrap
      {4'000'000'000u, 100, std::nullopt},          // a wrap would be 295 million in a second: cleared
  };
  for (const Row& row : rows) {
    RateTracker tracker(1);
    tracker.setMostPerSecond(0, 10e6 / 8);
    const auto feed = [&tracker](double t, std::uint64_t value) {
      Reading r;
      r.upTime = static_cast<std::uint32_t>(t * 100);
      r.arrival = t;
      r.type = ValueType::Counter32;
      r.unsignedValue = value;
      return tracker.feed(0, r);
    };
    feed(1, row.last - 2'000'000);
    feed(2, row.last - 1'000'000);
    ASSERT_EQ(feed(3, row.last).drawn, 1'000'000);
    const RatePoint point = feed(4, row.after);
    EXPECT_EQ(point.drawn, row.drawn) << row.after;
    EXPECT_EQ(point.breakBefore, !row.drawn) << row.after;
  }
}

TEST(RefreshPeriod, TakesTheLowerQuartileAndErrsLongWithFewSpans) {
  struct Row {
    std::vector<double> spans;
    double expected;
  };
  const std::vector<Row> rows = {
      {{}, RefreshPeriod::kUnknown},
      {{3}, 3},
      {{3, 0.5}, 3},                           // one odd short span among few
      {{3, 3, 3, 0.5, 3, 3, 3, 3}, 3},         // one odd short span among many
      {{3, 3, 45, 3, 30, 3, 3, 3}, 3},         // counters that move rarely
      {{90}, RefreshPeriod::kLongest},         // no agent caches that long
      {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 2},  // newest
  };
  for (const Row& row : rows) {
    RefreshPeriod period;
    for (double span : row.spans) period.observe(span);
    EXPECT_DOUBLE_EQ(period.seconds(), row.expected) << row.spans.size() << " spans";
  }
}

}  // namespace
}  // namespace pellinor

// The watch's poll schedule on sequences of events: each row is a time and what happened then
// (a step of the clock, an answer, a pause, a new interval), what the schedule says to do at a
// step, and when it next wants to be woken.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "watch/poll_schedule.h"

namespace pellinor {
namespace {

using Clock = PollSchedule::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Step is the one kind that asks the schedule what is due; the others tell it what happened. Only
// a Step's expect is compared, while a wake time is compared after any kind of event that gives
// one.
enum class Kind { Start, Step, Answer, Pause, Resume, Interval };

constexpr int kNoWake = -1;     // nothing is due until something happens
// The row makes no claim about wakeAt. Both markers are negative, so they cannot be taken for a
// row's time, which counts up from 0.
constexpr int kUnchecked = -2;

struct Event {
  int ms;
  Kind kind;
  std::string expect{};  // at a step: "", "send", "gap" or "gap+send"
  int wakeMs = kUnchecked;
  int intervalSeconds = 0;  // for Interval
};

// These helpers keep the rows short and leave unset what an event does not use. An interval's wake
// time cannot be given here; the steps that follow it show its effect.
Event step(int ms, std::string expect, int wakeMs = kUnchecked) { return {ms, Kind::Step, std::move(expect), wakeMs}; }
Event start(int ms) { return {ms, Kind::Start}; }
Event answer(int ms, int wakeMs = kUnchecked) { return {ms, Kind::Answer, "", wakeMs}; }
Event pause(int ms, int wakeMs = kUnchecked) { return {ms, Kind::Pause, "", wakeMs}; }
Event resume(int ms) { return {ms, Kind::Resume}; }
Event interval(int ms, int secondsEach) { return {ms, Kind::Interval, "", kUnchecked, secondsEach}; }

struct Case {
  std::string name;
  int intervalSeconds;
  std::vector<Event> events;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PollScheduleSequence : public ::testing::TestWithParam<Case> {};

// Plays one row against a fresh schedule. The clock is simulated, so nothing sleeps and a row can
// span an hour. The test keeps its own count of open requests and compares it with the schedule's
// after each event.
TEST_P(PollScheduleSequence, DoesWhatIsDue) {
  const Clock::time_point zero{};
  PollSchedule schedule{seconds(GetParam().intervalSeconds)};
  int inFlight = 0;
  for (const Event& event : GetParam().events) {
    SCOPED_TRACE("at " + std::to_string(event.ms) + " ms");
    const Clock::time_point now = zero + milliseconds(event.ms);
    switch (event.kind) {
      case Kind::Start: schedule.start(now); break;
      case Kind::Answer:
        // An answer makes sense only for an open request, so a row that breaks this stops here
        // rather than upsetting the count.
        ASSERT_TRUE(schedule.inFlight());
        schedule.answered();
        --inFlight;
        break;
      case Kind::Pause: schedule.pause(); break;
      case Kind::Resume: schedule.resume(); break;
      case Kind::Interval: schedule.setInterval(seconds(event.intervalSeconds)); break;
      case Kind::Step: {
        const PollSchedule::Actions actions = schedule.step(now);
        const std::string did = std::string(actions.gap ? "gap" : "") + (actions.gap && actions.send ? "+" : "") +
                                (actions.send ? "send" : "");
        EXPECT_EQ(did, event.expect);
        // A gap closes the request that went unanswered and a send opens one. For "gap+send" the
        // count goes 1 + 1 - 1 and stays at 1.
        inFlight += (actions.send ? 1 : 0) - (actions.gap ? 1 : 0);
        break;
      }
    }
    // The schedule may never have two requests open at once.
    ASSERT_LE(inFlight, 1);
    EXPECT_EQ(schedule.inFlight(), inFlight == 1);
    if (event.wakeMs != kUnchecked) {
      const std::optional<Clock::time_point> wake = schedule.wakeAt();
      if (event.wakeMs == kNoWake)
        EXPECT_FALSE(wake);
      else
        EXPECT_EQ(wake, zero + milliseconds(event.wakeMs));
    }
  }
}

// Times trace back to the last send. A poll sent late at 7000 with a 5 s interval puts the next at
// 12000, not 10000. The wait for an answer is the interval but at most 5 s: at 10 s the gap comes
// at 5000 and the next send at 10000. An interval of 0 acts as 1 s and one of 100000 as 3600 s, so
// after a send at 1000 the next is due at 3601000. Pausing stops new sends but an open request
// still gets its gap.
const std::vector<Case>& allCases() {
  static const std::vector<Case> cases = {
        Case{"NothingBeforeStart", 5, {step(0, "", kNoWake), start(100), step(100, "send", 5100)}},
        Case{"AnsweredPollsOneIntervalApart",
             5,
             {start(0), step(0, "send"), answer(120, 5000), step(4999, ""), step(5000, "send"), answer(5300),
              step(9000, ""), step(10000, "send")}},
        Case{"ALatePollDoesNotBringTheNextForward",
             5,
             {start(0), step(0, "send"), answer(100), step(7000, "send", 12000), answer(7100), step(11000, ""),
              step(12000, "send")}},
        Case{"SilentAgentAtOneSecond",  // the wait is the interval: the gap and the next poll together
             1,
             {start(0), step(0, "send", 1000), step(999, ""), step(1000, "gap+send", 2000), step(2000, "gap+send"),
              answer(2500), step(3000, "send")}},
        Case{"SilentAgentWaitsAtMostFiveSeconds",
             10,
             {start(0), step(0, "send", 5000), step(4999, ""), step(5000, "gap", 10000), step(9999, ""),
              step(10000, "send")}},
        Case{"NothingIsSentWhilePaused",
             5,
             {start(0), step(0, "send"), answer(50), pause(1000, kNoWake), step(5000, ""), step(60000, ""), resume(61000),
              step(61000, "send", 66000)}},
        Case{"PausedWithARequestInFlight",
             5,
             {start(0), step(0, "send"), pause(100, 5000), step(5000, "gap", kNoWake), step(10000, ""), resume(12000),
              step(12000, "send")}},
        Case{"ShorterIntervalTimesTheNextPoll",
             60,
             {start(0), step(0, "send"), answer(30), interval(1000, 5), step(4999, ""), step(5000, "send", 10000)}},
        Case{"LongerIntervalTimesTheNextPoll",
             5,
             {start(0), step(0, "send"), answer(30), interval(1000, 60), step(5000, ""), step(60000, "send")}},
        Case{"IntervalChangedWhileWaitingKeepsThatRequestsWait",
             1,
             {start(0), step(0, "send"), interval(500, 10), step(1000, "gap"), step(9999, ""), step(10000, "send", 15000)}},
        Case{"IntervalsAreBounded",
             5,
             {start(0), step(0, "send"), answer(10), interval(20, 0), step(999, ""), step(1000, "send"), answer(1010),
              interval(1020, 100000), step(3600999, ""), step(3601000, "send")}}};
  return cases;
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Watch, PollScheduleSequence, ::testing::ValuesIn(allCases()),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace pellinor

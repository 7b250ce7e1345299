// The watch engine on sequences of events at made-up times, against a scripted agent that reads
// each request the engine sends and answers it (or not) as the case says: what is sent when, what
// the store keeps, and what the window is told.
#include "watch/watch_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ber/ber_reader.h"
#include "mib/mib_index.h"
#include "security/snmpv3_module.h"
#include "support/answers.h"
#include "support/arcs.h"
#include "support/peers.h"

namespace pellinor {
namespace {

using testing::bytesOf;
using testing::integerContent;
using testing::operator+;
using testing::tlv;
using Kind = WatchNews::Kind;
using Clock = EngineClock;
using std::chrono::milliseconds;
using std::chrono::seconds;
using TestOctets = testing::Octets;

// sysUpTime.0, the agent's own clock, which the engine puts ahead of the watched objects in a
// poll. The tests compare whole OID lists with it in front, so its place in the request matters as
// well as its presence.
const Arcs kUpTime = arcsOf("1.3.6.1.2.1.1.3.0");
const Peer kAgent = testing::loopbackPeer(1161);
// The origin of the made-up time. The engine reads no clock itself in these tests: each call is
// handed a time built as an offset from here, so a case runs without sleeping and expected wake
// times can be compared exactly.
const Clock::time_point kZero{};

Clock::time_point at(int ms) { return kZero + milliseconds(ms); }

// What one of our requests asks, read back from its octets.
struct Asked {
  // The -1 values mark what could not be read. A test comparing a version or request-id with a
  // real one then fails, rather than matching a zero that happens to be left over.
  std::int64_t version = -1;
  std::int64_t requestId = -1;
  std::vector<Arcs> oids;
};

// Takes the message apart from the outside in and stops at the first part that does not fit,
// keeping what it had read by then. An SNMPv3 message has no community string after its version,
// so such a request yields the version and neither request-id nor objects.
Asked readRequest(const Octets& datagram) {
  Asked asked;
  BerReader outer(datagram);
  Tlv message, community, pdu, list;
  if (!outer.expect(kSequence, "message", message)) return asked;
  BerReader fields(message.content);
  // next() takes the PDU whatever its tag, so this reader does not tell a Get from another request
  // type.
  if (!fields.integer("version", asked.version) || !fields.expect(kOctetString, "community", community) ||
      !fields.next(pdu))
    return asked;
  BerReader pduFields(pdu.content);
  std::int64_t status = 0, index = 0;
  if (!pduFields.integer("id", asked.requestId) || !pduFields.integer("status", status) ||
      !pduFields.integer("index", index) || !pduFields.expect(kSequence, "list", list))
    return asked;
  // The values in the bindings are passed over; the OIDs keep their order, which the scripted
  // agent needs both to line up its values and to count an error-index.
  Expected<std::vector<VarBind>> bindings = readBindings(list.content);
  if (bindings.ok())
    for (const VarBind& binding : bindings.value()) asked.oids.push_back(binding.oid);
  return asked;
}

// Builds the shortest BER content for an unsigned value: eight octets, high one first, then
// leading zeros dropped. A zero stays if the next octet has its top bit set, since BER would read
// that as negative. So 5000 gives 13 88, 200 gives 00 C8, and 0 keeps its single 00.
TestOctets unsignedContent(std::uint64_t value) {
  TestOctets out;
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
  while (out.size() > 1 && out[0] == 0 && !(out[1] & 0x80)) out.erase(out.begin());
  // Reached with the top bit set just for values of 2^63 and above, where the eight octets had no
  // leading zero to keep; the result is then nine octets long.
  if (out[0] & 0x80) out.insert(out.begin(), 0);
  return out;
}

TestOctets counter32(std::uint64_t v) { return tlv(kCounter, unsignedContent(v)); }
TestOctets gauge32(std::uint64_t v) { return tlv(kGauge, unsignedContent(v)); }
TestOctets timeTicks(std::uint64_t v) { return tlv(kTimeTicks, unsignedContent(v)); }
TestOctets counter64(std::uint64_t v) { return tlv(kCounter64, unsignedContent(v)); }
// A complete element, tag and zero length, that SNMPv2c puts where the value would be. It
// therefore goes into a binding as it is, without tlv() around it.
const TestOctets kNoSuchObject = {0x80, 0x00};

// Returns the content octets alone; the caller adds the tag and length. EXPECT is used because
// ASSERT cannot stand in a function that returns a value, so a failed encoding marks the test
// failed but lets it run on.
TestOctets oidContent(const Arcs& arcs) {
  OctetArray content;
  EXPECT_EQ(encodeOid(arcs, content), "");
  return TestOctets(content.begin(), content.end());
}

// An answer to `asked`: each object's value in order, or an error-status naming one.
Octets answerTo(const Asked& asked, const std::vector<TestOctets>& values, std::int64_t status = 0,
                std::int64_t index = 0) {
  // An object with no entry in `values` is bound to NULL (05 00). Passing an empty list thus gives
  // the form of an error answer: the objects asked for, none with a value.
  TestOctets bindings;
  for (std::size_t i = 0; i < asked.oids.size(); ++i)
    bindings = bindings + tlv(kSequence, tlv(kObjectIdentifier, oidContent(asked.oids[i])) +
                                        (i < values.size() ? values[i] : TestOctets{0x05, 0x00}));
  // The request-id is echoed from the request, because the engine matches an answer to the poll
  // that is out by it. Changing it in `asked` first is how a test makes an answer the engine must
  // ignore.
  const TestOctets pdu = tlv(kGetResponse, tlv(kInteger, integerContent(asked.requestId)) + tlv(kInteger, integerContent(status)) +
                                       tlv(kInteger, integerContent(index)) + tlv(kSequence, bindings));
  // The version is echoed too, while the community is the fixed "public" that Watch gives its
  // target. A test with another community would have to change both.
  const TestOctets message = tlv(kSequence, tlv(kInteger, integerContent(asked.version)) + tlv(kOctetString, bytesOf("public")) + pdu);
  return Octets(message.begin(), message.end());
}

// A scripted agent: per object its value as the next answer gives it. sysUpTime.0 is its clock.
struct Agent {
  // In hundredths of a second, as TimeTicks count. It does not move by itself: a test that polls
  // again must advance it, or the engine sees no time pass at the agent.
  std::uint32_t upTime = 0;
  // Values are stored fully encoded, tag included, so a test can give an object whichever type it
  // likes, whatever the MIB says of it.
  std::map<Arcs, TestOctets> values{};
  bool hasUpTime = true;
  // What it lacks: under SNMPv1 a noSuchName naming the first such object, else noSuchObject.
  Octets answer(const Asked& asked) const {
    // Goes through the objects in the order asked. Under SNMPv1 one missing object costs the whole
    // answer, while under SNMPv2c it costs just its own binding; the tests on missing objects turn
    // on this difference.
    std::vector<TestOctets> bound;
    for (std::size_t i = 0; i < asked.oids.size(); ++i) {
      const Arcs& oid = asked.oids[i];
      // The clock comes before the map, so an entry for sysUpTime.0 in `values` has no effect
      // while hasUpTime is set. With hasUpTime false and no such entry, sysUpTime.0 is treated
      // like any other missing object.
      if (oid == kUpTime && hasUpTime) {
        bound.push_back(timeTicks(upTime));
      } else if (auto found = values.find(oid); found != values.end()) {
        bound.push_back(found->second);
      } else if (asked.version == kSnmpV1) {
        // Error-status 2 is noSuchName, and error-index counts from 1. Asked for sysUpTime.0, a
        // present counter and a missing one, the agent returns index 3. Values already gathered
        // are thrown away, and a second missing object goes unmentioned until the next request.
        return answerTo(asked, {}, 2, static_cast<std::int64_t>(i + 1));
      } else {
        bound.push_back(kNoSuchObject);
      }
    }
    return answerTo(asked, bound);
  }
};

// The engine as the driver runs it: each datagram it asks for goes out at once to the agent.
class Watch {
 public:
  // The target's port and address must agree with kAgent, which apply() reports as the place each
  // datagram went and arrive() uses as the default sender. The last constructor argument is the
  // watch's start on the wall clock, in milliseconds, fixed so that runs are alike.
  Watch(std::vector<std::string> oids, std::uint8_t version = kSnmpV1, int intervalSeconds = 1,
        Snmpv3Module* v3 = nullptr, UsmCredentials usm = {})
      : engine_(Target{"127.0.0.1", 1161, version, "public", std::move(usm)}, objectsOf(oids), standardMibIndex(), v3,
                1'700'000'000'000) {
    // This form of setInterval, without a time, is for a watch not yet started. Once it runs,
    // tests use the form that takes the time and returns a turn, since the change may move the
    // next wake or bring news.
    engine_.setInterval(seconds(intervalSeconds));
  }

  // Static because the constructor calls it while initialising engine_, before the rest of the
  // object can be relied on. The order of `oids` becomes the line numbering used by the store and
  // the news.
  static std::vector<WatchEngine::Object> objectsOf(const std::vector<std::string>& oids) {
    std::vector<WatchEngine::Object> objects;
    for (const std::string& oid : oids) objects.push_back({arcsOf(oid), standardMibIndex().nameOf(arcsOf(oid))});
    return objects;
  }

  WatchEngine& engine() { return engine_; }
  const SampleStore& store() const { return engine_.store(); }

  // What the turn sent (none: empty), its news kept in `news`.
  Turn<WatchNews> apply(Turn<WatchNews> turn, Clock::time_point now) {
    // Does the driver's part for one turn: notes the wake time, gathers news, and reports a
    // datagram as sent. Calls made straight on engine() skip all this, so a test must pass their
    // turn through here if it later reads wakeAt, news or sent.
    wakeAt = turn.wakeAt;
    // Once over, it stays over, so a test can check at its end that no turn along the way finished
    // the watch.
    over = over || turn.over;
    for (const WatchNews& n : turn.results) news.push_back(n);
    if (turn.send) {
      sent.push_back(turn.send->datagram);
      // The engine learns the agent's resolved address here. It accepts answers from that peer and
      // sends later polls there without another lookup, so leaving this call out would break both.
      Turn<WatchNews> after = engine_.sent(kAgent, now);
      // The wake time after the send replaces the one from the turn. The turn returned below is
      // still the original, so a caller checking its wakeAt sees the value from before the send.
      wakeAt = after.wakeAt;
      for (const WatchNews& n : after.results) news.push_back(n);
    }
    return turn;
  }
  Turn<WatchNews> start(int ms) { return apply(engine_.start(at(ms)), at(ms)); }
  Turn<WatchNews> wake(int ms) { return apply(engine_.wake(at(ms)), at(ms)); }
  Turn<WatchNews> arrive(int ms, const Octets& datagram, const Peer& from = kAgent) {
    return apply(engine_.arrived(datagram, from, at(ms)), at(ms));
  }
  // The agent answers the latest request.
  Turn<WatchNews> answer(int ms, const Agent& agent) { return arrive(ms, agent.answer(lastAsked())); }

  // Decodes the newest datagram afresh on each call. A test that wants to answer an older request
  // must keep its own copy of the Asked before the next one goes out.
  Asked lastAsked() const { return sent.empty() ? Asked{} : readRequest(sent.back()); }
  std::vector<Kind> kinds() const {
    std::vector<Kind> out;
    for (const WatchNews& n : news) out.push_back(n.kind);
    return out;
  }
  std::optional<double> drawn(std::size_t row, std::size_t line) const { return store().sample(row, line).drawn; }

  // Grows by one for each datagram, speed questions and repeated requests included, so its size
  // can exceed the engine's pollsSent().
  std::vector<Octets> sent;
  std::vector<WatchNews> news;
  std::optional<Clock::time_point> wakeAt;
  bool over = false;

 private:
  WatchEngine engine_;
};

// ---- Rates over polls at one a second ----

struct RatePoll {
  std::optional<std::uint64_t> value;  // none: the agent stays silent
  std::uint32_t upTime = 0;            // the agent's clock, hundredths
  std::optional<double> drawn{};       // what the store draws for the poll (a silent one: a gap)
};

struct RateCase {
  std::string name;
  std::string oid;
  std::vector<RatePoll> polls;
  // The encoder sets the type the agent answers with. Counters are drawn as rates and gauges as
  // they stand, so a case for another type must name its encoder here.
  std::function<TestOctets(std::uint64_t)> valueOf = counter32;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name for a parameter,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class WatchRates : public ::testing::TestWithParam<RateCase> {};

// Poll i goes out at i seconds and is answered 20 ms later, or not at all. All of the sequence is
// played before the store is read, so the rows are checked as they stand at the end.
TEST_P(WatchRates, StoreDrawsWhatTheAgentCounted) {
  const RateCase& c = GetParam();
  Watch watch({c.oid});
  Agent agent;
  const Arcs oid = arcsOf(c.oid);
  watch.start(0);
  std::size_t silent = 0;
  for (std::size_t i = 0; i < c.polls.size(); ++i) {
    SCOPED_TRACE("poll " + std::to_string(i));
    const int ms = static_cast<int>(i) * 1000;
    // start() has already sent poll 0; later ones need a wake. The wake time is checked before it
    // is used, which shows that neither the 20 ms of answering nor a silent poll makes the
    // schedule drift.
    if (i > 0) {
      ASSERT_TRUE(watch.wakeAt.has_value());
      EXPECT_EQ(*watch.wakeAt, at(ms));
      watch.wake(ms);
    }
    ASSERT_EQ(watch.sent.size(), i + 1) << "one poll a second, silence or not";
    const RatePoll& poll = c.polls[i];
    // Nothing is told to the engine about the silence. It finds out at the next wake, when the
    // interval has run out with the poll still open, and records the gap then.
    if (!poll.value) {
      ++silent;
      continue;
    }
    agent.upTime = poll.upTime;
    agent.values[oid] = c.valueOf(*poll.value);
    watch.answer(ms + 20, agent);
  }
  // A silent last poll has no later wake to close it, so it has no row yet and is not counted as
  // unanswered. In the sequence with three silent polls the last of eight is answered: eight rows,
  // three unanswered.
  ASSERT_EQ(watch.store().pollCount(), c.polls.size() - (c.polls.back().value ? 0 : 1));
  EXPECT_EQ(watch.engine().pollsUnanswered(), silent - (c.polls.back().value ? 0 : 1));
  for (std::size_t row = 0; row < watch.store().pollCount(); ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const StoredSample sample = watch.store().sample(row, 0);
    if (!c.polls[row].value) {
      EXPECT_EQ(sample.type, ValueType::None);
      continue;
    }
    // ASSERT, not EXPECT, since the comparison after it dereferences both optionals. This also
    // checks that nothing is drawn where the case expects nothing, such as after the first answer
    // of a counter.
    ASSERT_EQ(sample.drawn.has_value(), c.polls[row].drawn.has_value());
    if (sample.drawn) {
      EXPECT_NEAR(*sample.drawn, *c.polls[row].drawn, 1e-6);
    }
  }
}

const std::string kUcast = "1.3.6.1.2.1.2.2.1.11.1";  // ifInUcastPkts.1: a Counter32, per second
// 600 short of 2^32, so a step to 400 is 600 up to the wrap and 400 beyond it: 1000 in all, the
// same rate as the steps around it.
constexpr std::uint64_t kNearWrap = 4294967296ull - 600;

// Rates are the counter's difference over the agent's clock. After three silent polls, 7000 to
// 11000 over 300 to 700 hundredths is 4000 in 4 s, hence 1000. After the restart, 10 to 1010 over
// 50 to 150 gives 1000 at once: that line already knows when its counter moves, so its first step
// is drawn, unlike the first step of a new watch.
INSTANTIATE_TEST_SUITE_P(
    Sequences, WatchRates,
    ::testing::Values(
        // The first move only marks when the counter moved (its first value may be of any age).
        RateCase{"SteadyCounter", kUcast, {{5000, 100}, {6000, 200}, {7000, 300, 1000.0}, {8000, 400, 1000.0}}},
        RateCase{"Counter32Wraps",
                 kUcast,
                 {{kNearWrap - 2000, 100},
                  {kNearWrap - 1000, 200},
                  {kNearWrap, 300, 1000.0},
                  {400, 400, 1000.0},
                  {1400, 500, 1000.0}}},
        // The agent's clock went back: nothing is measured across the restart.
        RateCase{"RestartBreaksTheLine",
                 kUcast,
                 {{5000, 100}, {6000, 200}, {7000, 300, 1000.0}, {10, 50}, {1010, 150, 1000.0}}},
        // Three polls without an answer are gaps; the next answer's rate covers the whole silence.
        RateCase{
            "SilenceOfThreePolls",
            kUcast,
            {{5000, 100}, {6000, 200}, {7000, 300, 1000.0}, {}, {}, {}, {11000, 700, 1000.0}, {12000, 800, 1000.0}}},
        RateCase{"Counter64",
                 "1.3.6.1.2.1.31.1.1.1.7.1",
                 {{1ull << 40, 100}, {(1ull << 40) + 500, 200}, {(1ull << 40) + 1000, 300, 500.0}},
                 counter64},
        // sysUpTime.0 itself, a TimeTicks, is drawn in seconds.
        RateCase{"TimeTicksInSeconds", "1.3.6.1.2.1.1.3.0", {{1234, 1234, 12.34}, {1334, 1334, 13.34}}, timeTicks},
        RateCase{"GaugeAsItIs", "1.3.6.1.2.1.2.2.1.5.1", {{100, 100, 100.0}, {250, 200, 250.0}}, gauge32}));

// ---- When polls go out ----

TEST(WatchEngine, ASlowAgentGetsNoSecondRequestWhileOneIsOut) {
  Watch watch({kUcast}, kSnmpV1, 5);
  Agent agent{.upTime = 100, .values = {{arcsOf(kUcast), counter32(1)}}};
  watch.start(0);
  ASSERT_EQ(watch.sent.size(), 1u);
  // Kept because lastAsked() will describe the second poll once that is out, and this test answers
  // the first one late.
  const Asked first = watch.lastAsked();
  EXPECT_EQ(first.oids, (std::vector<Arcs>{kUpTime, arcsOf(kUcast)})) << "sysUpTime.0 rides with every poll";
  // These wakes come earlier than the engine asked for. It must bear them without sending, as a
  // wake by itself does not mean that a poll is due.
  for (int ms = 1000; ms < 5000; ms += 1000) watch.wake(ms);
  EXPECT_EQ(watch.sent.size(), 1u) << "nothing more before the wait runs out";
  ASSERT_TRUE(watch.wakeAt.has_value());
  EXPECT_EQ(*watch.wakeAt, at(5000));

  // Unanswered at the interval: a gap, and the next poll, alone in flight.
  watch.wake(5000);
  EXPECT_EQ(watch.kinds(), (std::vector<Kind>{Kind::Gap}));
  EXPECT_EQ(watch.news.back().since, at(0));
  EXPECT_EQ(watch.news.back().why,
            "Check the address and the community string, and that the agent accepts SNMPv1, or choose SNMPv2c in the "
            "version list.");
  ASSERT_EQ(watch.sent.size(), 2u);
  EXPECT_EQ(watch.store().pollCount(), 1u);

  // The first poll's answer comes at 7 s: stale, it changes nothing.
  watch.arrive(7000, agent.answer(first));
  EXPECT_EQ(watch.kinds(), (std::vector<Kind>{Kind::Gap}));
  EXPECT_EQ(watch.store().pollCount(), 1u);
  EXPECT_EQ(watch.sent.size(), 2u);

  // Answers the second poll, sent at 5 s and still within its wait. The late answer before it
  // carried the first request-id, so it neither closed this poll nor counted as answered: two
  // sent, one answered, one not.
  watch.answer(7100, agent);
  EXPECT_EQ(watch.kinds(), (std::vector<Kind>{Kind::Gap, Kind::Polled}));
  EXPECT_EQ(watch.engine().pollsSent(), 2u);
  EXPECT_EQ(watch.engine().pollsAnswered(), 1u);
  EXPECT_EQ(watch.engine().pollsUnanswered(), 1u);
}

// The change comes 1.5 s into a 5 s wait, when by the new interval a poll would already be
// overdue. Keeping one request in flight takes precedence, and the user is told since when the
// engine has been waiting.
TEST(WatchEngine, AShortenedIntervalWithAPollOutWaitsAndSaysSo) {
  Watch watch({kUcast}, kSnmpV1, 5);
  watch.start(0);
  const Turn<WatchNews> turn = watch.apply(watch.engine().setInterval(seconds(1), at(1500)), at(1500));
  EXPECT_FALSE(turn.send.has_value()) << "the poll out is not joined by another";
  ASSERT_EQ(watch.kinds(), (std::vector<Kind>{Kind::Waiting}));
  EXPECT_EQ(watch.news.back().since, at(0)) << "when the one still out was sent";
  ASSERT_TRUE(watch.wakeAt.has_value());
  EXPECT_EQ(*watch.wakeAt, at(5000)) << "the poll out keeps the wait it was sent with";
  watch.wake(5000);
  EXPECT_EQ(watch.sent.size(), 2u);
  EXPECT_EQ(watch.engine().interval(), seconds(1));
}

TEST(WatchEngine, NothingIsSentWhilePaused) {
  Watch watch({kUcast}, kSnmpV1, 1);
  Agent agent{.upTime = 100, .values = {{arcsOf(kUcast), counter32(1)}}};
  watch.start(0);
  watch.answer(20, agent);
  // The first poll is already answered here, so the pause leaves nothing outstanding and no wake
  // time. The wakes that follow are ones the engine did not ask for and must ignore.
  watch.apply(watch.engine().pause(at(500)), at(500));
  EXPECT_TRUE(watch.engine().paused());
  EXPECT_FALSE(watch.wakeAt.has_value()) << "nothing to wake for";
  for (int ms = 1000; ms <= 6000; ms += 1000) watch.wake(ms);
  EXPECT_EQ(watch.sent.size(), 1u);

  // The next poll fell due at 1000 ms, during the pause. Resuming sends one poll, not one for each
  // interval missed.
  const Turn<WatchNews> resumed = watch.apply(watch.engine().resume(at(6500)), at(6500));
  EXPECT_TRUE(resumed.send.has_value()) << "overdue: at once";
  EXPECT_EQ(watch.sent.size(), 2u);
}

// Pause stops sending, not listening: a request already out is still matched and stored.
// Afterwards there is no wake time, where an unpaused watch would plan the next poll.
TEST(WatchEngine, APauseStillTakesTheAnswerOut) {
  Watch watch({kUcast}, kSnmpV1, 1);
  Agent agent{.upTime = 100, .values = {{arcsOf(kUcast), counter32(1)}}};
  watch.start(0);
  watch.apply(watch.engine().pause(at(10)), at(10));
  watch.answer(30, agent);
  EXPECT_EQ(watch.kinds(), (std::vector<Kind>{Kind::Polled}));
  EXPECT_EQ(watch.store().pollCount(), 1u);
  EXPECT_FALSE(watch.wakeAt.has_value());
}

TEST(WatchEngine, AnIntervalChangeTimesTheNextPoll) {
  struct Row {
    int newSeconds;
    int nextPollMs;
  };
  // The next poll counts from when the last one was sent, at 0, not from the change at 800 ms.
  // With 2 s it is due at 2000, not 2800. The three rows cover an interval shortened, lengthened,
  // and shortened to just after the present moment.
  for (const Row row : {Row{2, 2000}, Row{10, 10000}, Row{1, 1000}}) {
    SCOPED_TRACE(row.newSeconds);
    Watch watch({kUcast}, kSnmpV1, 5);
    Agent agent{.upTime = 100, .values = {{arcsOf(kUcast), counter32(1)}}};
    watch.start(0);
    watch.answer(20, agent);
    watch.apply(watch.engine().setInterval(seconds(row.newSeconds), at(800)), at(800));
    EXPECT_EQ(watch.sent.size(), 1u);
    ASSERT_TRUE(watch.wakeAt.has_value());
    EXPECT_EQ(*watch.wakeAt, at(row.nextPollMs));
    watch.wake(row.nextPollMs);
    EXPECT_EQ(watch.sent.size(), 2u);
  }
}

// ---- The agent's errors ----

TEST(WatchEngine, AnObjectTheAgentLacksStopsItsLineAlone) {
  const std::string sysUpTime = "1.3.6.1.2.1.1.3.0";
  const std::string missing = "1.3.6.1.2.1.2.2.1.11.99";
  Watch watch({missing, kUcast}, kSnmpV2c);
  Agent agent{.upTime = 100, .values = {{arcsOf(kUcast), counter32(10)}}};
  watch.start(0);
  watch.answer(20, agent);
  // Both pieces of news come from one answer: the missing object is reported first, then the poll
  // counts as answered for the line that did get a value.
  ASSERT_EQ(watch.kinds(), (std::vector<Kind>{Kind::LineStopped, Kind::Polled}));
  EXPECT_EQ(watch.news[0].line, 0u);
  EXPECT_EQ(watch.news[0].why, "No such object at this agent (noSuchObject).");
  EXPECT_FALSE(watch.engine().lineAsked(0));
  EXPECT_TRUE(watch.engine().lineAsked(1));

  watch.wake(1000);
  EXPECT_EQ(watch.lastAsked().oids, (std::vector<Arcs>{arcsOf(sysUpTime), arcsOf(kUcast)}));
  agent.upTime = 200;
  agent.values[arcsOf(kUcast)] = counter32(110);
  watch.answer(1020, agent);
  EXPECT_FALSE(watch.over);
  ASSERT_EQ(watch.store().pollCount(), 2u);
  EXPECT_EQ(watch.store().sample(1, 1).type, ValueType::Counter32);
  EXPECT_EQ(watch.store().sample(1, 1).unsignedValue, 110u);
  EXPECT_EQ(watch.store().sample(1, 0).type, ValueType::None);
}

TEST(WatchEngine, AnSnmpV1NoSuchNameDropsTheObjectItNamesAndAsksTheRestAtOnce) {
  const std::string missing = "1.3.6.1.2.1.2.2.1.11.99";
  Watch watch({kUcast, missing}, kSnmpV1);
  Agent agent{.upTime = 100, .values = {{arcsOf(kUcast), counter32(10)}}};
  watch.start(0);
  const Turn<WatchNews> refused = watch.answer(20, agent);
  ASSERT_EQ(watch.kinds(), (std::vector<Kind>{Kind::LineStopped}));
  EXPECT_EQ(watch.news[0].line, 1u);
  EXPECT_NE(watch.news[0].why.find("noSuchName"), std::string::npos) << watch.news[0].why;
  ASSERT_TRUE(refused.send.has_value()) << "the rest is asked again at once";
  EXPECT_EQ(watch.lastAsked().oids, (std::vector<Arcs>{kUpTime, arcsOf(kUcast)}));
  EXPECT_EQ(watch.engine().pollsSent(), 1u) << "still the same poll";

  watch.answer(40, agent);
  EXPECT_EQ(watch.kinds(), (std::vector<Kind>{Kind::LineStopped, Kind::Polled}));
  EXPECT_EQ(watch.store().pollCount(), 1u);
  ASSERT_TRUE(watch.wakeAt.has_value());
  EXPECT_EQ(*watch.wakeAt, at(1000)) << "timed from when the poll first went out";
}

// An error that names one object, answered after Pause: that object stops, and nothing is sent
// until Resume, which asks the rest.
TEST(WatchEngine, AnErrorAnsweredAfterPauseSendsNothingUntilResume) {
  const std::string missing = "1.3.6.1.2.1.2.2.1.11.99";
  Watch watch({kUcast, missing}, kSnmpV1);
  Agent agent{.upTime = 100, .values = {{arcsOf(kUcast), counter32(10)}}};
  watch.start(0);
  watch.apply(watch.engine().pause(at(10)), at(10));
  // The request had gone out before the pause, so its error is still read and the line stopped.
  // The repeat that would follow at once in a running watch is held back.
  const Turn<WatchNews> refused = watch.answer(20, agent);
  ASSERT_EQ(watch.kinds(), (std::vector<Kind>{Kind::LineStopped}));
  EXPECT_FALSE(refused.send.has_value()) << "paused: the rest is not asked again";
  for (int ms = 1000; ms <= 6000; ms += 1000) watch.wake(ms);
  EXPECT_EQ(watch.sent.size(), 1u);

  const Turn<WatchNews> resumed = watch.apply(watch.engine().resume(at(6500)), at(6500));
  ASSERT_TRUE(resumed.send.has_value());
  EXPECT_EQ(watch.lastAsked().oids, (std::vector<Arcs>{kUpTime, arcsOf(kUcast)}));
}

TEST(WatchEngine, AnErrorAboutTheWholeRequestIsAGap) {
  Watch watch({kUcast});
  watch.start(0);
  // Error-index 0 names no object, so there is no line to blame and none is stopped. The poll
  // still takes a row, with no value in it, and the next one goes out on schedule.
  watch.arrive(20, answerTo(watch.lastAsked(), {}, 5, 0));  // genErr
  ASSERT_EQ(watch.kinds(), (std::vector<Kind>{Kind::Gap}));
  EXPECT_NE(watch.news[0].why.find("genErr"), std::string::npos) << watch.news[0].why;
  EXPECT_EQ(watch.store().pollCount(), 1u);
  EXPECT_EQ(watch.store().sample(0, 0).type, ValueType::None);
  EXPECT_FALSE(watch.over);
  watch.wake(1000);
  EXPECT_EQ(watch.sent.size(), 2u) << "the watch goes on";
}

// The agent has a clock but neither object. Its answer is still a valid poll, so Polled comes
// before Ended, and the turn leaves no wake time because sysUpTime.0 alone is not worth polling.
TEST(WatchEngine, EveryObjectStoppedEndsTheWatch) {
  Watch watch({"1.3.6.1.2.1.2.2.1.11.98", "1.3.6.1.2.1.2.2.1.11.99"}, kSnmpV2c);
  watch.start(0);
  const Turn<WatchNews> last = watch.answer(20, Agent{.upTime = 100});
  EXPECT_EQ(watch.kinds(), (std::vector<Kind>{Kind::LineStopped, Kind::LineStopped, Kind::Polled, Kind::Ended}));
  EXPECT_TRUE(last.over);
  EXPECT_FALSE(last.wakeAt.has_value());
}

TEST(WatchEngine, AnSnmpV1AgentWithoutSysUpTimeIsTimedByArrival) {
  Watch watch({kUcast}, kSnmpV1);
  Agent agent{.values = {{arcsOf(kUcast), counter32(1000)}}, .hasUpTime = false};
  watch.start(0);
  // The agent refuses sysUpTime.0 itself with noSuchName at index 1. That is no line of the watch,
  // so the engine drops it silently and repeats the request with the counter alone.
  watch.answer(20, agent);
  EXPECT_TRUE(watch.news.empty()) << "nothing the user has to know";
  EXPECT_EQ(watch.lastAsked().oids, std::vector<Arcs>{arcsOf(kUcast)});
  watch.answer(30, agent);
  // Without the agent's clock the span is taken between arrivals: 1500 at 1030 ms and 2000 at 2030
  // ms make 500 a second. Row 1 is left unchecked here, as the first move of a counter draws
  // nothing.
  for (int i = 1; i <= 2; ++i) {
    agent.values[arcsOf(kUcast)] = counter32(1000 + 500 * i);
    watch.wake(1000 * i);
    watch.answer(1000 * i + 30, agent);
  }
  ASSERT_EQ(watch.store().pollCount(), 3u);
  ASSERT_TRUE(watch.drawn(2, 0).has_value());
  EXPECT_NEAR(*watch.drawn(2, 0), 500.0, 1e-6);
}

// ---- What must change nothing ----

TEST(WatchEngine, ForgedAndStaleDatagramsChangeNothing) {
  Watch watch({kUcast});
  Agent agent{.upTime = 100, .values = {{arcsOf(kUcast), counter32(10)}}};
  watch.start(0);
  const Asked asked = watch.lastAsked();
  Asked wrongId = asked;
  wrongId.requestId += 7;
  struct Forgery {
    const char* name;
    Octets datagram;
    Peer from;
  };
  // The first two are correct answers in every octet and differ just in their sender; the third
  // comes from the right peer with a wrong request-id. The last claims three octets of content and
  // has two, so it cannot be parsed.
  const std::vector<Forgery> forgeries{
      {"another port", agent.answer(asked), testing::loopbackPeer(1162)},
      {"another address", agent.answer(asked), testing::loopbackPeer(1161, 2)},
      {"another request-id", agent.answer(wrongId), kAgent},
      {"garbage", Octets{0x30, 0x03, 0x02, 0x01}, kAgent},
  };
  for (const Forgery& forgery : forgeries) {
    SCOPED_TRACE(forgery.name);
    const Turn<WatchNews> turn = watch.arrive(10, forgery.datagram, forgery.from);
    EXPECT_TRUE(turn.results.empty());
    EXPECT_FALSE(turn.send.has_value());
    // The wait must stay as it was. If a stray datagram could move it, a stream of them could put
    // off the next poll or the report of a gap.
    ASSERT_TRUE(turn.wakeAt.has_value());
    EXPECT_EQ(*turn.wakeAt, at(1000));
  }
  EXPECT_EQ(watch.store().pollCount(), 0u);
  // The real answer is still accepted, which shows that none of the forgeries closed the open
  // request.
  watch.answer(30, agent);
  EXPECT_EQ(watch.kinds(), (std::vector<Kind>{Kind::Polled}));
}

// ---- Versions, units, speeds ----

TEST(WatchEngine, ACounter64UnderSnmpV1IsAskedWithSnmpV2c) {
  Watch watch({"1.3.6.1.2.1.31.1.1.1.7.1"}, kSnmpV1);
  watch.start(0);
  // SNMPv1 has no Counter64 type. The very first request already goes out as SNMPv2c, so the
  // choice rests on what the MIB says of the object and not on a failed try.
  EXPECT_EQ(watch.lastAsked().version, kSnmpV2c);
  watch.answer(20, Agent{.upTime = 100, .values = {{arcsOf("1.3.6.1.2.1.31.1.1.1.7.1"), counter64(5)}}});
  EXPECT_EQ(watch.kinds(), (std::vector<Kind>{Kind::Polled}));

  // The change of version belongs to the object, not to the agent or the MIB index: a watch of a
  // Counter32 keeps the version it was given.
  Watch plain({kUcast}, kSnmpV1);
  plain.start(0);
  EXPECT_EQ(plain.lastAsked().version, kSnmpV1);
}

TEST(WatchEngine, LineUnitsComeFromTheMibOrTheFirstAnswer) {
  struct Row {
    std::string oid;
    TestOctets value;
    LineUnit unit;
  };
  const std::vector<Row> rows{
      {kUcast, counter32(1), LineUnit::PerSecond},
      {"1.3.6.1.2.1.1.3.0", timeTicks(1), LineUnit::Seconds},
      {"1.3.6.1.2.1.2.2.1.5.1", gauge32(1), LineUnit::Plain},
      {"1.3.6.1.4.1.99999.1.0", counter32(1), LineUnit::PerSecond},  // unknown to the MIB
      {"1.3.6.1.4.1.99999.2.0", timeTicks(1), LineUnit::Seconds},
      {"1.3.6.1.4.1.99999.3.0", gauge32(1), LineUnit::Plain},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.oid);
    Watch watch({row.oid}, kSnmpV2c);
    watch.start(0);
    // For the sysUpTime.0 row the agent answers with its own clock, 100, and not with row.value.
    // The unit comes out the same, since both are TimeTicks.
    watch.answer(20, Agent{.upTime = 100, .values = {{arcsOf(row.oid), row.value}}});
    EXPECT_EQ(watch.store().lineUnit(0), row.unit);
  }
}

TEST(WatchEngine, AnInterfaceOctetCounterLearnsItsSpeedFirst) {
  struct Row {
    const char* name;
    std::uint8_t version;
    std::map<Arcs, TestOctets> speeds;
    std::optional<double> bitsPerSecond;
    std::size_t speedRequests;
  };
  const Arcs ifHighSpeed = arcsOf("1.3.6.1.2.1.31.1.1.1.15.2");
  const Arcs ifSpeed = arcsOf("1.3.6.1.2.1.2.2.1.5.2");
  // The two lines are on one interface and share one speed question. ifHighSpeed counts in
  // millions, so 1000 becomes 1e9, while ifSpeed at 4294967295 is at the top of its 32 bits and
  // tells no more than that. The SNMPv1 row needs two requests, as the refusal of ifHighSpeed
  // takes the ifSpeed value with it.
  const std::vector<Row> rows{
      {"ifHighSpeed in Mbit/s wins", kSnmpV2c, {{ifHighSpeed, gauge32(1000)}, {ifSpeed, gauge32(4294967295u)}}, 1e9, 1},
      {"ifHighSpeed 0: ifSpeed", kSnmpV2c, {{ifHighSpeed, gauge32(0)}, {ifSpeed, gauge32(10'000'000)}}, 1e7, 1},
      {"SNMPv1 agent without IF-MIB: ifSpeed asked again alone", kSnmpV1, {{ifSpeed, gauge32(100'000'000)}}, 1e8, 2},
      {"neither", kSnmpV2c, {}, std::nullopt, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Watch watch({"1.3.6.1.2.1.2.2.1.10.2", "1.3.6.1.2.1.2.2.1.16.2"}, row.version);
    Agent agent{.upTime = 100, .values = row.speeds};
    watch.start(0);
    EXPECT_EQ(watch.lastAsked().oids, (std::vector<Arcs>{ifHighSpeed, ifSpeed})) << "once per interface";
    for (std::size_t i = 1; i < row.speedRequests; ++i) watch.answer(10, agent);
    watch.answer(20, agent);
    // The poll follows in the same turn that settles the speed, found or not. The speed requests
    // are counted apart from it, which is why the sum has one more.
    EXPECT_EQ(watch.sent.size(), row.speedRequests + 1) << "then the first poll, at once";
    EXPECT_EQ(watch.lastAsked().oids.front(), kUpTime);
    for (std::size_t line : {0u, 1u}) {
      EXPECT_EQ(watch.store().lineSpeed(line), row.bitsPerSecond);
      EXPECT_EQ(watch.store().lineUnit(line), LineUnit::BitsPerSecond);
    }
    // Each line gets its own news although they share an interface, hence two or none. No Polled
    // appears because the first poll has not been answered yet.
    EXPECT_EQ(watch.kinds().size(), row.bitsPerSecond ? 2u : 0u);
    for (const WatchNews& n : watch.news) EXPECT_EQ(n.kind, Kind::LineSpeed);
  }
}

TEST(WatchEngine, AnOctetCounterIsDrawnInBitsAndAnImplausibleWrapIsAReset) {
  Watch watch({"1.3.6.1.2.1.2.2.1.10.2"}, kSnmpV2c);
  const Arcs octets = arcsOf("1.3.6.1.2.1.2.2.1.10.2");
  watch.start(0);
  // Answers the speed question, not a poll. ifHighSpeed is absent, so the 10 Mbit/s comes from
  // ifSpeed; the reset at the end can be told from a wrap just because this speed is known.
  watch.answer(10, Agent{.upTime = 100, .values = {{arcsOf("1.3.6.1.2.1.2.2.1.5.2"), gauge32(10'000'000)}}});
  Agent agent{.upTime = 100, .values = {{octets, counter32(4'000'000'000u)}}};
  watch.answer(20, agent);
  for (int i = 1; i <= 2; ++i) {
    agent.upTime = 100 + 100 * i;
    agent.values[octets] = counter32(4'000'000'000u + 100'000u * i);
    watch.wake(1000 * i + 10);  // the polls start once the speed is known, at 10 ms
    watch.answer(1000 * i + 20, agent);
  }
  EXPECT_EQ(watch.drawn(2, 0), std::optional(800'000.0)) << "100000 octets a second, in bits";
  // Back to nearly nothing: as a wrap, 295 MB in a second on a 10 Mbit/s link.
  agent.upTime = 400;
  // A wrap would mean 294,772,296 octets in one second, about 2.36 Gbit/s on a 10 Mbit/s link. The
  // agent's clock has gone on as usual, so it gives no hint of a restart; the speed alone rules
  // the wrap out, and nothing is drawn.
  agent.values[octets] = counter32(5000);
  watch.wake(3010);
  watch.answer(3020, agent);
  ASSERT_EQ(watch.store().pollCount(), 4u);
  EXPECT_FALSE(watch.drawn(3, 0).has_value());
}

TEST(WatchEngine, ASilentSpeedQuestionDoesNotHoldUpThePolls) {
  Watch watch({"1.3.6.1.2.1.2.2.1.10.2"}, kSnmpV2c, 1);
  watch.start(0);
  ASSERT_TRUE(watch.wakeAt.has_value());
  EXPECT_EQ(*watch.wakeAt, at(1000));
  // The speed question waits no longer than one interval, then the first poll goes out without it.
  // The speed stays unknown and the line is still watched.
  watch.wake(1000);
  EXPECT_EQ(watch.sent.size(), 2u);
  EXPECT_EQ(watch.lastAsked().oids, (std::vector<Arcs>{kUpTime, arcsOf("1.3.6.1.2.1.2.2.1.10.2")}));
  EXPECT_TRUE(watch.news.empty()) << "no gap: no poll was lost";
  EXPECT_FALSE(watch.store().lineSpeed(0).has_value());
}

// ---- Failures to send, and forgotten keys ----

TEST(WatchEngine, AHostThatCannotBeFoundEndsTheWatch) {
  Watch watch({kUcast});
  // Called on the engine directly, because apply() would report the datagram as sent. Here it must
  // still be pending so that sendFailed() can follow.
  const Turn<WatchNews> first = watch.engine().start(at(0));
  ASSERT_TRUE(first.send.has_value());
  EXPECT_FALSE(first.send->to.peer.has_value()) << "the name is looked up";
  const Turn<WatchNews> failed = watch.engine().sendFailed("Cannot find the agent \"nowhere\": Host not found", at(5));
  EXPECT_TRUE(failed.over);
  ASSERT_EQ(failed.results.size(), 1u);
  EXPECT_EQ(failed.results[0].kind, Kind::Ended);
  EXPECT_EQ(failed.results[0].why, "Cannot find the agent \"nowhere\": Host not found");
}

TEST(WatchEngine, AFailedSendLaterIsAGapAndTheWatchGoesOn) {
  Watch watch({kUcast});
  Agent agent{.upTime = 100, .values = {{arcsOf(kUcast), counter32(10)}}};
  watch.start(0);
  watch.answer(20, agent);
  // Again past apply(), leaving this send unreported. The first poll did go out, so the agent's
  // address is known, and that is what makes the coming failure a gap instead of the end.
  const Turn<WatchNews> second = watch.engine().wake(at(1000));
  ASSERT_TRUE(second.send.has_value());
  ASSERT_TRUE(second.send->to.peer.has_value()) << "where the first went, without a lookup";
  EXPECT_EQ(*second.send->to.peer, kAgent);
  watch.apply(watch.engine().sendFailed("Sending to 127.0.0.1 failed: Network is unreachable", at(1000)), at(1000));
  ASSERT_EQ(watch.kinds(), (std::vector<Kind>{Kind::Polled, Kind::Gap}));
  EXPECT_EQ(watch.news.back().why, "Sending to 127.0.0.1 failed: Network is unreachable");
  EXPECT_FALSE(watch.over);
  // The failed poll takes a row of its own, so the gap has its place in time. The next poll is due
  // one interval after the failed one, with no hurried retry.
  EXPECT_EQ(watch.store().pollCount(), 2u);
  ASSERT_TRUE(watch.wakeAt.has_value());
  EXPECT_EQ(*watch.wakeAt, at(2000));
}

TEST(WatchEngine, ForgottenPassphrasesEndAWatchUnderThem) {
  // Declared before the watches so that it outlives them: they hold a plain pointer to it, and
  // locals are destroyed in reverse order.
  const std::unique_ptr<Snmpv3Module> module = makeSnmpv3Module(5);
  UsmCredentials keys;
  keys.auth = AuthProtocol::Sha1;
  keys.authKey = module->passphraseKey(AuthProtocol::Sha1, "watcher auth passphrase");
  Watch keyed({kUcast}, kSnmpV3, 1, module.get(), keys);
  Watch keyless({kUcast}, kSnmpV3, 1, module.get(), {});
  keyed.start(0);
  keyless.start(0);
  ASSERT_EQ(keyed.sent.size(), 1u);
  // The call by itself ends nothing. The same call ends the watch once the module has dropped its
  // passphrases, so the result depends on the state of the key and not on being told.
  EXPECT_FALSE(keyed.engine().passphrasesForgotten().over) << "not yet forgotten";

  module->forgetPassphrases();
  const Turn<WatchNews> ended = keyed.engine().passphrasesForgotten();
  EXPECT_TRUE(ended.over);
  ASSERT_EQ(ended.results.size(), 1u);
  EXPECT_EQ(ended.results[0].kind, Kind::Ended);
  EXPECT_EQ(ended.results[0].why, "the passphrases were forgotten");
  EXPECT_FALSE(ended.send.has_value());

  // This watch uses SNMPv3 too but was given no keys, so forgetting the passphrases takes nothing
  // from it.
  const Turn<WatchNews> goesOn = keyless.engine().passphrasesForgotten();
  EXPECT_FALSE(goesOn.over);
  EXPECT_TRUE(goesOn.results.empty());
}

// ---- What cannot be watched ----

// Nine interface counters: one more than a watch asks for.
std::vector<std::string> nineCounters() {
  std::vector<std::string> oids;
  for (int ifIndex = 1; ifIndex <= 9; ++ifIndex) oids.push_back("1.3.6.1.2.1.2.2.1.14." + std::to_string(ifIndex));
  return oids;
}

TEST(WatchEngine, RefusesTablesSubtreesNoneAndTooManyInWords) {
  struct Row {
    std::vector<std::string> oids;
    std::string refusal;
  };
  // Eight is the largest number allowed, so this list and the one of nine stand on either side of
  // the limit.
  std::vector<std::string> eight = nineCounters();
  eight.pop_back();
  // Refusal text is matched word for word, as the user reads it. One unsuitable object refuses the
  // list even after a good one, and an object the MIB does not know is let through, since nothing
  // shows it to be a table or subtree.
  const std::vector<Row> rows{
      {{"1.3.6.1.2.1.2.2"}, "ifTable is a table: walk it, or watch one of its objects, such as ifInOctets.1"},
      {{"1.3.6.1.2.1.2.2.1"}, "ifEntry is a table's row: walk it, or watch one of its objects, such as ifInOctets.1"},
      {{"1.3.6.1.2.1.1"}, "system is a subtree: walk it, or watch one of its objects, such as sysUpTime.0"},
      {{"1.3.6.1.2.1.2"}, "interfaces is a subtree: walk it, or watch one of its objects, such as ifInOctets.1"},
      {{"1.3.6.1.2.1.2.2.1.10.1", "1.3.6.1.2.1.1"},
       "system is a subtree: walk it, or watch one of its objects, such as sysUpTime.0"},
      {{}, "there is nothing to watch"},
      {nineCounters(), "a watch asks for at most 8 objects, and 9 were chosen"},
      {eight, ""},
      {{"1.3.6.1.2.1.2.2.1.10.1"}, ""},
      {{"1.3.6.1.2.1.1.3.0"}, ""},
      {{"1.3.6.1.4.1.99999.1.0"}, ""},
  };
  for (const Row& row : rows) {
    std::vector<Arcs> oids;
    for (const std::string& oid : row.oids) oids.push_back(arcsOf(oid));
    EXPECT_EQ(WatchEngine::refusal(oids, standardMibIndex()), row.refusal) << row.oids.size() << " objects";
  }
}

// A watch made regardless of its judge sends nothing and says why, rather than cut the list.
TEST(WatchEngine, AWatchOfWhatCannotBeWatchedEndsInWordsAndSendsNothing) {
  struct Case {
    std::vector<std::string> oids;
    std::string why;
  };
  const Case cases[] = {
      {nineCounters(), "a watch asks for at most 8 objects, and 9 were chosen"},
      {{"1.3.6.1.2.1.2.2"}, "ifTable is a table: walk it, or watch one of its objects, such as ifInOctets.1"},
      {{}, "there is nothing to watch"},
  };
  for (const Case& c : cases) {
    Watch watch(c.oids);
    // Construction raises no complaint; the refusal comes with start(), as the same words
    // refusal() gives. The turn is over at once with a single piece of news, so a driver needs no
    // special path for it.
    const Turn<WatchNews> started = watch.engine().start(at(0));
    EXPECT_FALSE(started.send.has_value()) << c.why;
    EXPECT_TRUE(started.over);
    ASSERT_EQ(started.results.size(), 1u);
    EXPECT_EQ(started.results[0].kind, Kind::Ended);
    EXPECT_EQ(started.results[0].why, c.why);
  }
}

}  // namespace
}  // namespace pellinor

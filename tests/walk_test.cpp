// Whole walks, request after request, against a scripted agent that serves a sorted table of
// objects and reads each request the walk sends (its request-id, PDU, identifier and
// max-repetitions) as a real agent would. Each case is a sequence of what the agent does with one
// request after another: answer it, stay silent, refuse it, answer late or from elsewhere, or
// answer wrongly; and what the walk must have found, asked and said when it ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ber/ber_reader.h"
#include "mib/mib_index.h"
#include "support/answers.h"
#include "support/peers.h"
#include "support/arcs.h"
#include "security/snmpv3_module.h"
#include "walk/walk.h"
#include "walk/walk_engine.h"

namespace pellinor {
namespace {

using Clock = Walk::Clock;
using End = Walk::End;
using testing::operator+;
using testing::tlv;

Peer agentPeer(std::uint16_t port = 1161) { return testing::loopbackPeer(port); }

struct Value {
  std::uint8_t tag;
  Octets content;
};

Value text(const std::string& s) { return {kOctetString, testing::bytesOf(s)}; }
Value number(std::int64_t n) { return {kInteger, testing::integerContent(n)}; }

// The agent's whole view, in order: system, two interfaces' table, and ip last.
const std::map<Arcs, Value>& agentObjects() {
  static const std::map<Arcs, Value> objects = [] {
    std::map<Arcs, Value> o;
    o[arcsOf("1.3.6.1.2.1.1.1.0")] = text("Linux router 6.1");
    o[arcsOf("1.3.6.1.2.1.1.3.0")] = {kTimeTicks, testing::integerContent(123456)};
    o[arcsOf("1.3.6.1.2.1.1.5.0")] = text("router");
    o[arcsOf("1.3.6.1.2.1.2.1.0")] = number(8);
    // ifTable: ifIndex, ifDescr and ifOperStatus of 8 interfaces, 24 objects, more than one GetBulk holds.
    for (std::uint32_t column : {1u, 2u, 8u}) {
      for (std::uint32_t index = 1; index <= 8; ++index) {
        Arcs oid = arcsOf("1.3.6.1.2.1.2.2.1");
        oid.push_back(column);
        oid.push_back(index);
        o[oid] = column == 2 ? text("eth" + std::to_string(index)) : number(column == 1 ? index : 1 + index % 2);
      }
    }
    o[arcsOf("1.3.6.1.2.1.4.1.0")] = number(1);
    o[arcsOf("1.3.6.1.2.1.4.2.0")] = number(64);
    return o;
  }();
  return objects;
}

// What one request of the walk says, read back with the checked reader.
struct SentRequest {
  std::int64_t version = -1;
  std::uint8_t pduTag = 0;
  std::int64_t requestId = -1;
  std::int64_t maxRepetitions = -1;  // a GetBulk's error-index place
  Arcs oid;
};

SentRequest readRequest(const Octets& datagram) {
  SentRequest read;
  BerReader outer(datagram);
  Tlv message, community, pdu, list, binding, name;
  EXPECT_TRUE(outer.expect(kSequence, "the message", message)) << outer.error();
  BerReader fields(message.content);
  EXPECT_TRUE(fields.integer("the version", read.version) && fields.expect(kOctetString, "the community", community) &&
              fields.next(pdu))
      << fields.error();
  read.pduTag = pdu.tag;
  BerReader pduFields(pdu.content);
  std::int64_t nonRepeaters = -1;
  EXPECT_TRUE(pduFields.integer("the request-id", read.requestId) && pduFields.integer("the error-status", nonRepeaters) &&
              pduFields.integer("the error-index", read.maxRepetitions) &&
              pduFields.expect(kSequence, "the variable-bindings", list))
      << pduFields.error();
  if (read.pduTag == kGetBulkRequest) {
    EXPECT_EQ(nonRepeaters, 0) << "a walk has no non-repeaters";
  }
  BerReader bindings(list.content);
  EXPECT_TRUE(bindings.expect(kSequence, "the binding", binding)) << bindings.error();
  BerReader nameReader(binding.content);
  EXPECT_TRUE(nameReader.expect(kObjectIdentifier, "the name", name)) << nameReader.error();
  Expected<Arcs> arcs = decodeOid(name.content);
  EXPECT_TRUE(arcs.ok());
  if (arcs.ok()) read.oid = std::move(arcs).value();
  return read;
}

// An identifier just under `oid`: a row of its subtree, were it believed.
Arcs firstBelow(Arcs oid) {
  oid.push_back(1);
  return oid;
}

struct Binding {
  Arcs oid;
  Value value;
};

Octets message(std::int64_t version, std::int64_t requestId, const std::vector<Binding>& bindings, std::int64_t status = 0,
               std::int64_t index = 0) {
  Octets list;
  for (const Binding& b : bindings) list = list + tlv(kSequence, tlv(kObjectIdentifier, oidContent(b.oid)) + tlv(b.value.tag, b.value.content));
  const Octets pdu = tlv(kGetResponse, tlv(kInteger, testing::integerContent(requestId)) + tlv(kInteger, testing::integerContent(status)) +
                                           tlv(kInteger, testing::integerContent(index)) + tlv(kSequence, list));
  return tlv(kSequence, tlv(kInteger, testing::integerContent(version)) + tlv(kOctetString, testing::bytesOf("public")) + pdu);
}

// What a truthful agent answers: the object itself to a Get, the next one to a GetNext, up to
// max-repetitions of them to a GetBulk; at the end of its view noSuchName (SNMPv1) or
// endOfMibView (SNMPv2c). `most`, when not 0, is the largest GetBulk it can answer: above it, tooBig.
Octets truthfulAnswer(const SentRequest& asked, std::int64_t most = 0) {
  const auto& objects = agentObjects();
  const bool v1 = asked.version == kSnmpV1;
  if (asked.pduTag == kGetBulkRequest && most != 0 && asked.maxRepetitions > most)
    return message(asked.version, asked.requestId, {{asked.oid, {kNull, {}}}}, kTooBig);
  if (asked.pduTag == kGetRequest) {
    const auto found = objects.find(asked.oid);
    if (found != objects.end()) return message(asked.version, asked.requestId, {{asked.oid, found->second}});
    if (v1) return message(asked.version, asked.requestId, {{asked.oid, {kNull, {}}}}, kNoSuchName, 1);
    return message(asked.version, asked.requestId, {{asked.oid, {kNoSuchObject, {}}}});
  }
  const std::int64_t count = asked.pduTag == kGetBulkRequest ? asked.maxRepetitions : 1;
  std::vector<Binding> bindings;
  auto next = objects.upper_bound(asked.oid);
  for (std::int64_t i = 0; i < count; ++i) {
    if (next == objects.end()) {
      if (v1) return message(asked.version, asked.requestId, {{asked.oid, {kNull, {}}}}, kNoSuchName, 1);
      bindings.push_back({bindings.empty() ? asked.oid : bindings.back().oid, {kEndOfMibView, {}}});
      continue;
    }
    bindings.push_back({next->first, next->second});
    ++next;
  }
  return message(asked.version, asked.requestId, bindings);
}

// What the agent does with one request.
enum class Reply {
  Answer,                // truthfully
  Silence,               // nothing: the walk's wait runs out
  GenErr,                // error-status genErr
  GoesBack,              // an identifier before the one asked
  StaleFirst,            // first a forged answer under the previous request's id, then the truth
  OtherSenderFirst,      // first a forged answer with the right id from another port, then the truth
};

struct Case {
  const char* what;
  std::uint8_t version;
  const char* root;
  std::vector<Reply> replies{};  // to the first requests; every later one is answered truthfully
  std::int64_t most = 0;         // the largest GetBulk the agent can answer (0: any)
  const char* stuckOn = nullptr; // the agent answers this identifier to everything
  // What the walk must find: the first `rows` objects under the root (-1: all of them).
  int rows = -1;
  End end = End::Done;
  std::vector<std::string> reasonHolds{};  // words the reason must contain
  bool getsRootLast = false;               // nothing under the root: the last request is a Get of it
  std::vector<std::pair<std::size_t, std::int64_t>> repetitionsAt{};  // request number, its max-repetitions
};

std::vector<Binding> objectsUnder(const Arcs& root) {
  std::vector<Binding> under;
  for (const auto& [oid, value] : agentObjects())
    if (isUnder(oid, root)) under.push_back({oid, value});
  return under;
}

TEST(Walk, SequencesAgainstAScriptedAgent) {
  const char* ifTable = "1.3.6.1.2.1.2.2";
  const char* ifIndex1 = "1.3.6.1.2.1.2.2.1.1.1";
  const Case cases[] = {
      {.what = "GetBulk to the end of the subtree", .version = kSnmpV2c, .root = ifTable},
      {.what = "GetNext to the end of the subtree", .version = kSnmpV1, .root = ifTable},
      {.what = "GetBulk to endOfMibView at the end of the view", .version = kSnmpV2c, .root = "1.3.6.1.2.1.4"},
      {.what = "GetNext to noSuchName at the end of the view", .version = kSnmpV1, .root = "1.3.6.1.2.1.4"},
      {.what = "GetBulk of the whole view", .version = kSnmpV2c, .root = "1.3"},
      {.what = "GetNext past the end of the view: a Get of the root, and nothing",
       .version = kSnmpV1, .root = "1.3.6.1.2.1.5", .rows = 0, .getsRootLast = true},
      {.what = "GetBulk past the end of the view: a Get of the root, and nothing",
       .version = kSnmpV2c, .root = "1.3.6.1.2.1.5", .rows = 0, .getsRootLast = true},
      {.what = "a single object under GetBulk", .version = kSnmpV2c, .root = "1.3.6.1.2.1.1.1.0", .rows = 1, .getsRootLast = true},
      {.what = "a single object under GetNext", .version = kSnmpV1, .root = "1.3.6.1.2.1.1.5.0", .rows = 1, .getsRootLast = true},
      {.what = "a single object whose Get meets genErr",
       .version = kSnmpV2c, .root = "1.3.6.1.2.1.1.1.0", .replies = {Reply::Answer, Reply::GenErr}, .rows = 0,
       .end = End::Ended, .reasonHolds = {"genErr"}, .getsRootLast = true},
      {.what = "GetNext: a single object whose Get meets genErr",
       .version = kSnmpV1, .root = "1.3.6.1.2.1.1.1.0", .replies = {Reply::Answer, Reply::GenErr}, .rows = 0,
       .end = End::Ended, .reasonHolds = {"genErr"}, .getsRootLast = true},
      {.what = "GetBulk: an identifier not increasing",
       .version = kSnmpV2c, .root = ifTable, .replies = {Reply::Answer, Reply::GoesBack}, .rows = 10, .end = End::Ended,
       .reasonHolds = {"not increasing", ifIndex1, "1.3.6.1.2.1.2.2.1.2.2"}},
      {.what = "GetNext: an identifier not increasing",
       .version = kSnmpV1, .root = ifTable, .replies = {Reply::Answer, Reply::Answer, Reply::GoesBack}, .rows = 2,
       .end = End::Ended, .reasonHolds = {"not increasing", ifIndex1, "1.3.6.1.2.1.2.2.1.1.2"}},
      {.what = "GetNext: an agent that repeats the same identifier forever",
       .version = kSnmpV1, .root = ifTable, .stuckOn = ifIndex1, .rows = 1, .end = End::Ended,
       .reasonHolds = {"not increasing", ifIndex1}},
      {.what = "GetBulk: an agent that repeats the same identifier forever",
       .version = kSnmpV2c, .root = ifTable, .stuckOn = ifIndex1, .rows = 1, .end = End::Ended,
       .reasonHolds = {"not increasing", ifIndex1}},
      {.what = "tooBig, then answers at half the size",
       .version = kSnmpV2c, .root = ifTable, .most = 5, .repetitionsAt = {{0, Walk::kFirstRepetitions}, {1, 5}}},
      {.what = "a lost datagram, then the retry answered",
       .version = kSnmpV2c, .root = ifTable, .replies = {Reply::Answer, Reply::Silence}},
      {.what = "a lost GetNext, then the retry answered", .version = kSnmpV1, .root = ifTable, .replies = {Reply::Silence}},
      {.what = "two lost datagrams, then the second retry answered",
       .version = kSnmpV2c, .root = ifTable, .replies = {Reply::Silence, Reply::Silence},
       .repetitionsAt = {{0, Walk::kFirstRepetitions}, {1, 5}, {2, 2}}},
      {.what = "three silences in a row",
       .version = kSnmpV2c, .root = ifTable, .replies = {Reply::Answer, Reply::Silence, Reply::Silence, Reply::Silence},
       .rows = 10, .end = End::Ended, .reasonHolds = {"no answer"}},
      {.what = "silences apart are each retried",
       .version = kSnmpV1, .root = "1.3.6.1.2.1.1",
       .replies = {Reply::Silence, Reply::Silence, Reply::Answer, Reply::Silence, Reply::Silence}},
      {.what = "GetBulk: genErr mid-walk",
       .version = kSnmpV2c, .root = ifTable, .replies = {Reply::Answer, Reply::GenErr}, .rows = 10, .end = End::Ended,
       .reasonHolds = {"genErr", "error-status 5"}},
      {.what = "GetNext: genErr mid-walk",
       .version = kSnmpV1, .root = ifTable, .replies = {Reply::Answer, Reply::Answer, Reply::GenErr}, .rows = 2,
       .end = End::Ended, .reasonHolds = {"genErr"}},
      {.what = "a stale answer and one from another sender",
       .version = kSnmpV2c, .root = ifTable, .replies = {Reply::Answer, Reply::StaleFirst, Reply::OtherSenderFirst}},
      {.what = "GetNext: a stale answer and one from another sender",
       .version = kSnmpV1, .root = "1.3.6.1.2.1.1", .replies = {Reply::OtherSenderFirst, Reply::StaleFirst}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Arcs root = arcsOf(c.root);
    const std::vector<Binding> under = objectsUnder(root);
    const std::size_t expectedRows = c.rows < 0 ? under.size() : static_cast<std::size_t>(c.rows);
    ASSERT_LE(expectedRows, under.size()) << "the case asks for more than the agent holds";

    Walk walk(Target{"127.0.0.1", 1161, c.version, "public"}, root, nullptr);
    Clock::time_point now = Clock::now();
    std::vector<VarBind> rows;
    std::vector<SentRequest> requests;
    std::vector<Reply> repliesGiven;
    std::vector<std::size_t> rowsBefore;  // rows found when each request went out
    Walk::Step step = walk.start(now);
    // However the agent behaves, the walk ends: far fewer requests than this would walk the table.
    constexpr int kBound = 200;
    int turns = 0;
    for (; turns < kBound; ++turns) {
      rows.insert(rows.end(), step.rows.begin(), step.rows.end());
      if (step.end) break;
      ASSERT_TRUE(step.send.has_value()) << "neither a request nor an end";
      EXPECT_FALSE(step.toAsked);
      requests.push_back(readRequest(*step.send));
      rowsBefore.push_back(rows.size());
      const SentRequest& asked = requests.back();
      EXPECT_EQ(asked.version, c.version);
      EXPECT_TRUE(walk.sent(agentPeer())) << "each request starts its own wait";

      const std::size_t at = requests.size() - 1;
      const Reply reply = at < c.replies.size() ? c.replies[at] : Reply::Answer;
      repliesGiven.push_back(reply);
      now += Walk::kTimeout / 10;
      if (reply == Reply::Silence) {
        now += Walk::kTimeout;
        step = walk.waitRanOut(now);
        continue;
      }
      // A forged binding that would be a row if it were believed.
      const std::vector<Binding> forged = {{asked.oid.size() > root.size() ? asked.oid : firstBelow(root), text("forged")}};
      if (reply == Reply::StaleFirst) {
        ASSERT_GE(requests.size(), 2u);
        const Walk::Step ignored = walk.arrived(message(asked.version, requests[at - 1].requestId, forged), agentPeer(),
                                                standardMibIndex(), now);
        EXPECT_TRUE(ignored.rows.empty() && !ignored.send && !ignored.end) << "a stale answer changes nothing";
      }
      if (reply == Reply::OtherSenderFirst) {
        const Walk::Step ignored =
            walk.arrived(message(asked.version, asked.requestId, forged), agentPeer(1162), standardMibIndex(), now);
        EXPECT_TRUE(ignored.rows.empty() && !ignored.send && !ignored.end) << "another sender's answer changes nothing";
      }
      Octets answer;
      if (c.stuckOn) {
        const std::int64_t count = asked.pduTag == kGetBulkRequest ? asked.maxRepetitions : 1;
        const Arcs stuck = arcsOf(c.stuckOn);
        answer = message(asked.version, asked.requestId, std::vector<Binding>(count, {stuck, agentObjects().at(stuck)}));
      } else if (reply == Reply::GenErr) {
        answer = message(asked.version, asked.requestId, {{asked.oid, {kNull, {}}}}, kGenErr, 1);
      } else if (reply == Reply::GoesBack) {
        answer = message(asked.version, asked.requestId, {under.front()});
      } else {
        answer = truthfulAnswer(asked, c.most);
      }
      step = walk.arrived(answer, agentPeer(), standardMibIndex(), now);
    }
    ASSERT_LT(turns, kBound) << "the walk never ended";

    ASSERT_TRUE(step.end.has_value());
    EXPECT_EQ(*step.end, c.end) << step.reason;
    EXPECT_FALSE(step.send.has_value());
    EXPECT_TRUE(walk.over());
    for (const std::string& words : c.reasonHolds) EXPECT_NE(step.reason.find(words), std::string::npos) << step.reason;

    // The rows are exactly the objects expected, in order, with the agent's values: nothing forged.
    ASSERT_EQ(rows.size(), expectedRows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      EXPECT_EQ(dottedText(rows[i].oid), dottedText(under[i].oid));
      EXPECT_EQ(rows[i].value, decodeValue(under[i].value.tag, under[i].value.content).value());
    }
    EXPECT_EQ(walk.objectsFound(), rows.size());
    EXPECT_EQ(walk.requestsSent(), requests.size());

    // What was asked: the walk's PDU each time, from the last row found; a Get of the root only
    // when nothing lies under it; after a silence the same place asked again, under a new id.
    const std::uint8_t stepping = c.version == kSnmpV1 ? kGetNextRequest : kGetBulkRequest;
    ASSERT_FALSE(requests.empty());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE("request " + std::to_string(i));
      const bool last = i + 1 == requests.size();
      const std::uint8_t expectedTag = c.getsRootLast && last ? kGetRequest : stepping;
      EXPECT_EQ(requests[i].pduTag, expectedTag);
      if (expectedTag == kGetRequest) {
        EXPECT_EQ(dottedText(requests[i].oid), dottedText(root));
      } else if (!c.stuckOn) {
        const Arcs& from = rowsBefore[i] == 0 ? root : rows[rowsBefore[i] - 1].oid;
        EXPECT_EQ(dottedText(requests[i].oid), dottedText(from)) << "asked after the last row found";
      }
      if (expectedTag == kGetBulkRequest) {
        EXPECT_GE(requests[i].maxRepetitions, 1);
        EXPECT_LE(requests[i].maxRepetitions, Walk::kMostRepetitions);
      }
      if (i > 0) {
        EXPECT_NE(requests[i].requestId, requests[i - 1].requestId);
      }
      if (i > 0 && repliesGiven[i - 1] == Reply::Silence) {
        EXPECT_EQ(dottedText(requests[i].oid), dottedText(requests[i - 1].oid)) << "the retry asks the same";
        if (stepping == kGetBulkRequest && expectedTag == kGetBulkRequest) {
          EXPECT_EQ(requests[i].maxRepetitions, std::max<std::int64_t>(1, requests[i - 1].maxRepetitions / 2))
              << "after a silence, fewer";
        }
      }
    }
    for (const auto& [number, repetitions] : c.repetitionsAt) {
      ASSERT_LT(number, requests.size());
      EXPECT_EQ(requests[number].maxRepetitions, repetitions) << "request " << number;
    }
  }
}

// Stopped, the walk sends nothing more and takes no row from the answer already on its way.
TEST(Walk, StoppedItTakesNothingMore) {
  Walk walk(Target{"127.0.0.1", 1161, kSnmpV2c, "public"}, arcsOf("1.3.6.1.2.1.2.2"), nullptr);
  const Clock::time_point now = Clock::now();
  const Walk::Step first = walk.start(now);
  ASSERT_TRUE(first.send.has_value());
  const SentRequest asked = readRequest(*first.send);
  walk.sent(agentPeer());
  walk.stop();
  EXPECT_TRUE(walk.over());
  const Walk::Step late = walk.arrived(truthfulAnswer(asked), agentPeer(), standardMibIndex(), now);
  EXPECT_TRUE(late.rows.empty());
  EXPECT_FALSE(late.send.has_value());
  const Walk::Step ranOut = walk.waitRanOut(now + Walk::kTimeout);
  EXPECT_FALSE(ranOut.send.has_value());
  EXPECT_EQ(walk.objectsFound(), 0u);
}

// --- The walk's wait, as its runner sees it -----------------------------------------------------

enum class WaitEvent { Start, Sent, Wake, Answer };
struct WaitStep {
  WaitEvent event;
  int at;  // ms since the walk started
  // What the engine must answer:
  std::optional<int> wakeAt{};  // ms; none: no wake due
  enum { Nothing, ToTypedHost, ToAgent } sends = Nothing;
  std::string note{};
  std::optional<End> end{};
};
struct WaitSequence {
  const char* what;
  std::vector<WaitStep> steps;
};

TEST(WalkEngine, WaitsOneSecondSendsAgainTwiceThenEnds) {
  using enum WaitEvent;
  const std::string stopped = "no answer after 3 tries, 1 s each: the agent stopped answering";
  const WaitSequence sequences[] = {
      {"a silent agent",
       {{Start, 0, {}, WaitStep::ToTypedHost},
        {Sent, 0, 1000},
        {Wake, 999, 1000},
        {Wake, 1000, {}, WaitStep::ToAgent, "no answer; sent again (1 of 2)"},
        {Sent, 1000, 2000},
        {Wake, 2000, {}, WaitStep::ToAgent, "no answer; sent again (2 of 2)"},
        {Sent, 2000, 3000},
        {Wake, 3000, {}, WaitStep::Nothing, stopped, End::Ended}}},
      {"an answer after a resend: the count starts again",
       {{Start, 0, {}, WaitStep::ToTypedHost},
        {Sent, 0, 1000},
        {Wake, 1000, {}, WaitStep::ToAgent, "no answer; sent again (1 of 2)"},
        {Sent, 1000, 2000},
        {Answer, 1500, {}, WaitStep::ToAgent},
        {Sent, 1500, 2500},
        {Wake, 2500, {}, WaitStep::ToAgent, "no answer; sent again (1 of 2)"},
        {Sent, 2500, 3500},
        {Wake, 3500, {}, WaitStep::ToAgent, "no answer; sent again (2 of 2)"}}},
  };
  for (const WaitSequence& sequence : sequences) {
    SCOPED_TRACE(sequence.what);
    WalkEngine engine(Target{"127.0.0.1", 1161, kSnmpV2c, "public"}, arcsOf("1.3.6.1.2.1.2.2"), nullptr,
                      std::shared_ptr<const MibIndex>(std::shared_ptr<void>(), &standardMibIndex()));
    const Clock::time_point start = Clock::now();
    Octets latest;
    for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
      const WaitStep& step = sequence.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Clock::time_point at = start + std::chrono::milliseconds(step.at);
      Turn<WalkProgress> turn;
      switch (step.event) {
        case Start: turn = engine.start(at); break;
        case Sent: turn = engine.sent(agentPeer(), at); break;
        case Wake: turn = engine.wake(at); break;
        case Answer: turn = engine.arrived(truthfulAnswer(readRequest(latest)), agentPeer(), at); break;
      }
      EXPECT_EQ(turn.wakeAt, step.wakeAt ? std::optional(start + std::chrono::milliseconds(*step.wakeAt)) : std::nullopt);
      EXPECT_EQ(turn.over, step.end.has_value());
      switch (step.sends) {
        case WaitStep::Nothing:
          EXPECT_FALSE(turn.send.has_value());
          break;
        case WaitStep::ToTypedHost:
          ASSERT_TRUE(turn.send.has_value());
          EXPECT_FALSE(turn.send->to.peer.has_value()) << "the first request looks the name up";
          EXPECT_EQ(turn.send->to.host, "127.0.0.1");
          EXPECT_EQ(turn.send->to.port, 1161);
          break;
        case WaitStep::ToAgent:
          ASSERT_TRUE(turn.send.has_value());
          EXPECT_EQ(turn.send->to.peer, std::optional(agentPeer())) << "the rest go where the first went";
          break;
      }
      if (turn.send) latest = turn.send->datagram;
      if (step.event == Sent || (step.event == Wake && !step.sends && !step.end)) {
        EXPECT_TRUE(turn.results.empty());
        continue;
      }
      ASSERT_EQ(turn.results.size(), 1u);
      EXPECT_EQ(turn.results[0].note, step.note);
      EXPECT_EQ(turn.results[0].end, step.end);
      EXPECT_EQ(turn.results[0].rows.empty(), step.event != Answer);
    }
  }
}

// A walk holds its own keys; forgetting the passphrases wipes them, and the walk ends in words
// rather than waiting on an agent it can no longer understand. One without keys goes on.
TEST(Walk, ForgottenPassphrasesEndAWalkUnderThem) {
  const std::unique_ptr<Snmpv3Module> module = makeSnmpv3Module(3);
  UsmCredentials keys;
  keys.auth = AuthProtocol::Sha1;
  keys.authKey = module->passphraseKey(AuthProtocol::Sha1, "walker auth passphrase");
  Walk keyed(Target{"127.0.0.1", 1161, kSnmpV3, "walker", keys}, arcsOf("1.3.6.1.2.1.2"), module.get());
  Walk keyless(Target{"127.0.0.1", 1161, kSnmpV3, "nobody", UsmCredentials{}}, arcsOf("1.3.6.1.2.1.2"), module.get());
  for (Walk* walk : {&keyed, &keyless}) {
    const Walk::Step first = walk->start(Clock::now());
    ASSERT_TRUE(first.send.has_value());
    walk->sent(testing::loopbackPeer(1161));
  }
  EXPECT_FALSE(keyed.passphrasesForgotten().end.has_value()) << "not yet forgotten";

  module->forgetPassphrases();
  const Walk::Step ended = keyed.passphrasesForgotten();
  ASSERT_TRUE(ended.end.has_value());
  EXPECT_EQ(*ended.end, End::Ended);
  EXPECT_EQ(ended.reason, "the passphrases were forgotten");
  EXPECT_FALSE(ended.send.has_value());
  EXPECT_TRUE(keyed.over());

  EXPECT_FALSE(keyless.passphrasesForgotten().end.has_value());
  EXPECT_FALSE(keyless.over());
}

}  // namespace
}  // namespace pellinor

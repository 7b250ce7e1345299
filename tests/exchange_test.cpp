// One press after another through the exchange, in every version, with scripted agents built from
// the same codec. SNMPv1 and SNMPv2c: an answer, and everything that must not pass for one (a stale
// or duplicate answer, another sender, another version, a malformed datagram), a silent agent, the
// Counter64 switch and GetBulk. SNMPv3, through the module's session linked in: discovery, the
// request, the resend on a stale clock or a changed engine, forged and late datagrams, and what is
// kept between presses.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "ber/ber_reader.h"
#include "exchange/exchange.h"
#include "mib/answer_text.h"
#include "exchange/press.h"
#include "exchange/set.h"
#include "mib/mib_index.h"
#include "request/snmp_request.h"
#include "security/snmpv3_module.h"
#include "support/answers.h"
#include "support/peers.h"
#include "support/usm_users.h"
#include "support/arcs.h"

namespace pellinor {
namespace {

using Clock = Exchange::Clock;
using Kind = Exchange::Verdict::Kind;
using std::chrono::seconds;
using testing::operator+;

const Octets kEngine = {0x80, 0x00, 0x1f, 0x88, 0x80, 0x01, 0x02, 0x03, 0x04};
const Octets kOtherEngine = {0x80, 0x00, 0x1f, 0x88, 0x80, 0x0a, 0x0b, 0x0c, 0x0d};
constexpr const char* kAuthPassphrase = "auth passphrase";
constexpr const char* kPrivPassphrase = "priv passphrase";
constexpr const char* kSysDescr = "1.3.6.1.2.1.1.1.0";
constexpr const char* kIfHCInOctets1 = "1.3.6.1.2.1.31.1.1.1.6.1";

Peer agentPeer(std::uint16_t port = 1161) { return testing::loopbackPeer(port); }

const char* versionName(std::uint8_t version) { return version == kSnmpV1 ? "SNMPv1" : "SNMPv2c"; }

// The notice's advice once the wait ran out; nothing when nothing is open. A retry is a failure
// here: only SNMPv3's other AES key extension is tried again.
std::optional<std::string> noticeOf(Exchange& exchange) {
  const Exchange::Silence silence = exchange.waitRanOut(Clock::now());
  EXPECT_NE(silence.kind, Exchange::Silence::Kind::Retry);
  if (silence.kind != Exchange::Silence::Kind::Notice) return std::nullopt;
  return silence.advice;
}

// --- SNMPv1 and SNMPv2c ---------------------------------------------------------------------

// What one of our requests says in its header and PDU, read back with the checked reader.
struct SentRequest {
  std::int64_t version = -1;
  std::uint8_t pduTag = 0;
  std::int64_t requestId = -1;
  std::int64_t errorStatus = -1;  // a GetBulk's non-repeaters
  std::int64_t errorIndex = -1;   // a GetBulk's max-repetitions
};

SentRequest readRequest(const Octets& datagram) {
  SentRequest read;
  BerReader outer(datagram);
  Tlv message, community, pdu;
  EXPECT_TRUE(outer.expect(kSequence, "the message", message)) << outer.error();
  BerReader fields(message.content);
  EXPECT_TRUE(fields.integer("the version", read.version) && fields.expect(kOctetString, "the community", community) &&
              fields.next(pdu))
      << fields.error();
  read.pduTag = pdu.tag;
  BerReader pduFields(pdu.content);
  EXPECT_TRUE(pduFields.integer("the request-id", read.requestId) && pduFields.integer("the error-status", read.errorStatus) &&
              pduFields.integer("the error-index", read.errorIndex))
      << pduFields.error();
  return read;
}

// An agent's answer to request `requestId`, in `version`, binding sysDescr.0 to a text that names
// the request, so that the answer shown can be told from another.
Octets sysDescrAnswer(std::int64_t requestId, std::uint8_t version) {
  return testing::answer({.requestId = testing::integerContent(requestId),
                          .value = testing::tlv(kOctetString, testing::bytesOf("answer to " + std::to_string(requestId))),
                          .version = {version}});
}

// Drives one exchange as the window does: what it gives is sent to the agent at once.
class Press {
 public:
  explicit Press(std::uint8_t version) : version_(version) {}

  void begin(const char* oid = kSysDescr) {
    const Expected<Exchange::Started> started = exchange.begin(
        Target{"127.0.0.1", 1161, version_, "public"}, RequestPdu{kGetRequest, arcsOf(oid)}, nullptr, Clock::now());
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(started.value().version, version_);
    const SentRequest sent = readRequest(started.value().datagram);
    EXPECT_EQ(sent.version, version_);
    requestIds.push_back(sent.requestId);
    EXPECT_TRUE(exchange.sent(agentPeer())) << "the first datagram of a press starts the wait";
  }
  Exchange::Verdict arrive(const Octets& datagram, const Peer& sender = agentPeer()) {
    return exchange.arrived(datagram, sender, standardMibIndex(), Clock::now());
  }

  Exchange exchange;
  std::vector<std::int64_t> requestIds;  // of every press, in order

 private:
  std::uint8_t version_;
};

// One thing that happens while a press is under way, and what the exchange must make of it.
enum class Event {
  Press,                  // a new press of the same request
  Answer,                 // the agent answers the latest press
  AnswerToFirstPress,     // the agent answers the first press, late
  AnswerFromAnotherPort,  // the latest press's answer, from the agent's address but another port
  AnswerInOtherVersion,   // the latest press's request-id, in the version not asked
  MalformedAnswer,        // the latest press's request-id, and a value that cannot be read
  ErrorAnswer,            // the agent says noSuchName
  WaitRunsOut,
};
enum class Expect {
  Nothing,       // for a press
  Ignored,       // nothing of it shows
  Shown,         // the latest press's answer fills the boxes and the meaning line
  OtherSender,   // said, and the request stays open
  Malformed,     // said, and the request stays open
  AgentError,    // said with its meaning, and the request ends
  Advice,        // the no-answer notice, naming the version asked
  NoAdvice,      // no notice: nothing is open
};
struct Step {
  Event event;
  Expect expect = Expect::Nothing;
};
struct Sequence {
  const char* what;
  std::vector<Step> steps;
};

TEST(ExchangeCommunity, EventSequences) {
  const Sequence sequences[] = {
      {"a press and its answer", {{Event::Press}, {Event::Answer, Expect::Shown}, {Event::WaitRunsOut, Expect::NoAdvice}}},
      {"a stale answer, to an earlier request",
       {{Event::Press}, {Event::Answer, Expect::Shown}, {Event::Press}, {Event::AnswerToFirstPress, Expect::Ignored},
        {Event::WaitRunsOut, Expect::Advice}, {Event::Answer, Expect::Shown}}},
      {"another sender", {{Event::Press}, {Event::AnswerFromAnotherPort, Expect::OtherSender}, {Event::Answer, Expect::Shown}}},
      {"the wrong version",
       {{Event::Press}, {Event::AnswerInOtherVersion, Expect::Ignored}, {Event::WaitRunsOut, Expect::Advice},
        {Event::Answer, Expect::Shown}}},
      {"a silent agent", {{Event::Press}, {Event::WaitRunsOut, Expect::Advice}}},
      {"a new press while one is pending",
       {{Event::Press}, {Event::Press}, {Event::AnswerToFirstPress, Expect::Ignored}, {Event::Answer, Expect::Shown}}},
      {"a malformed answer", {{Event::Press}, {Event::MalformedAnswer, Expect::Malformed}, {Event::Answer, Expect::Shown}}},
      {"a duplicate after the answer",
       {{Event::Press}, {Event::Answer, Expect::Shown}, {Event::Answer, Expect::Ignored}, {Event::WaitRunsOut, Expect::NoAdvice}}},
      {"an agent's error ends the request",
       {{Event::Press}, {Event::ErrorAnswer, Expect::AgentError}, {Event::Answer, Expect::Ignored},
        {Event::WaitRunsOut, Expect::NoAdvice}}},
  };
  for (const std::uint8_t version : {kSnmpV1, kSnmpV2c}) {
    const std::uint8_t otherVersion = version == kSnmpV1 ? kSnmpV2c : kSnmpV1;
    const std::string advice = std::string("Check the address and the community string, and that the agent accepts ") +
                               versionName(version) + ", or choose " + versionName(otherVersion) + " in the version list.";
    for (const Sequence& sequence : sequences) {
      SCOPED_TRACE(std::string(versionName(version)) + ": " + sequence.what);
      Press press(version);
      for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
        const Step& step = sequence.steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1));
        if (step.event == Event::Press) {
          press.begin();
          continue;
        }
        if (step.event == Event::WaitRunsOut) {
          const std::optional<std::string> notice = noticeOf(press.exchange);
          if (step.expect == Expect::Advice) {
            ASSERT_TRUE(notice.has_value());
            EXPECT_EQ(*notice, advice);
          } else {
            EXPECT_EQ(notice, std::nullopt);
          }
          continue;
        }
        const std::int64_t latest = press.requestIds.back();
        Octets datagram;
        Peer sender = agentPeer();
        switch (step.event) {
          case Event::Answer:
            datagram = sysDescrAnswer(latest, version);
            break;
          case Event::AnswerToFirstPress:
            datagram = sysDescrAnswer(press.requestIds.front(), version);
            break;
          case Event::AnswerFromAnotherPort:
            datagram = sysDescrAnswer(latest, version);
            sender = agentPeer(1162);
            break;
          case Event::AnswerInOtherVersion:
            datagram = sysDescrAnswer(latest, otherVersion);
            break;
          case Event::MalformedAnswer:
            datagram = testing::answer({.requestId = testing::integerContent(latest),
                                        .value = testing::tlv(kInteger, Octets(9, 0x01)),
                                        .version = {version}});
            break;
          case Event::ErrorAnswer:
            datagram = testing::answer(
                {.requestId = testing::integerContent(latest), .errorStatus = {0x02}, .errorIndex = {0x01}, .version = {version}});
            break;
          default:
            FAIL() << "not an arrival";
        }
        const Exchange::Verdict verdict = press.arrive(datagram, sender);
        switch (step.expect) {
          case Expect::Ignored:
            EXPECT_EQ(verdict.kind, Kind::Ignore);
            break;
          case Expect::Shown:
            ASSERT_EQ(verdict.kind, Kind::Show);
            ASSERT_EQ(verdict.decoded.kind, Decoded::Kind::Answer) << responsesText(verdict.decoded);
            EXPECT_EQ(verdict.decoded.oidText(), kSysDescr);
            EXPECT_EQ(responsesText(verdict.decoded), "answer to " + std::to_string(latest));
            EXPECT_EQ(verdict.meaning, "SNMPv2-MIB::sysDescr.0 = answer to " + std::to_string(latest));
            EXPECT_FALSE(press.exchange.waiting()) << "an answer ends the request";
            break;
          case Expect::OtherSender:
          case Expect::Malformed:
            ASSERT_EQ(verdict.kind, Kind::Show);
            EXPECT_EQ(verdict.decoded.kind,
                      step.expect == Expect::OtherSender ? Decoded::Kind::OtherSender : Decoded::Kind::Malformed);
            EXPECT_EQ(verdict.decoded.oidText(), "") << "the OID box keeps what was asked";
            EXPECT_EQ(verdict.meaning, "");
            EXPECT_TRUE(press.exchange.waiting()) << "the agent's real answer may still follow";
            break;
          case Expect::AgentError:
            ASSERT_EQ(verdict.kind, Kind::Show);
            EXPECT_EQ(verdict.decoded.kind, Decoded::Kind::AgentError);
            EXPECT_STREQ(errorStatusName(verdict.decoded.errorStatus), "noSuchName");
            EXPECT_EQ(verdict.meaning.rfind("SNMPv2-MIB::sysDescr.0: noSuchName", 0), 0u) << verdict.meaning;
            EXPECT_FALSE(press.exchange.waiting());
            break;
          default:
            FAIL() << "not an expectation for an arrival";
        }
      }
    }
  }
}

// SNMPv1 cannot carry a Counter64: with SNMPv1 chosen and the object known to be one, it is asked
// with SNMPv2c, and the meaning line and the no-answer notice say why.
TEST(ExchangeCommunity, ACounter64WithSnmpv1ChosenIsAskedWithSnmpv2c) {
  const struct {
    const char* what;
    std::uint8_t chosen;
    const MibIndex* names;
    std::uint8_t asked;
    bool raised;
  } cases[] = {
      {"SNMPv1 chosen, the object known", kSnmpV1, &standardMibIndex(), kSnmpV2c, true},
      {"SNMPv2c chosen", kSnmpV2c, &standardMibIndex(), kSnmpV2c, false},
      {"SNMPv1 chosen, no MIB to tell", kSnmpV1, nullptr, kSnmpV1, false},
  };
  const Octets value = testing::tlv(kCounter64, {0x01, 0x00, 0x00, 0x00, 0x00});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Exchange exchange;
    const Expected<Exchange::Started> started = exchange.begin(
        Target{"127.0.0.1", 1161, c.chosen, "public"}, RequestPdu{kGetRequest, arcsOf(kIfHCInOctets1)}, c.names, Clock::now());
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(started.value().version, c.asked);
    EXPECT_EQ(started.value().raisedForCounter64, c.raised);
    const SentRequest sent = readRequest(started.value().datagram);
    EXPECT_EQ(sent.version, c.asked);
    exchange.sent(agentPeer());

    if (c.raised) {
      const std::optional<std::string> notice = noticeOf(exchange);
      ASSERT_TRUE(notice.has_value());
      EXPECT_NE(notice->find("it was asked with SNMPv2c, as SNMPv1 cannot carry a Counter64"), std::string::npos) << *notice;
      const Octets inChosenVersion = testing::answer({.requestId = testing::integerContent(sent.requestId),
                                                      .name = oidContent(arcsOf(kIfHCInOctets1)),
                                                      .value = value,
                                                      .version = {c.chosen}});
      EXPECT_EQ(exchange.arrived(inChosenVersion, agentPeer(), standardMibIndex(), Clock::now()).kind, Kind::Ignore)
          << "its answer comes in the version it was asked in";
    }
    const Octets answer = testing::answer({.requestId = testing::integerContent(sent.requestId),
                                           .name = oidContent(arcsOf(kIfHCInOctets1)),
                                           .value = value,
                                           .version = {c.asked}});
    const Exchange::Verdict verdict = exchange.arrived(answer, agentPeer(), standardMibIndex(), Clock::now());
    ASSERT_EQ(verdict.kind, Kind::Show);
    ASSERT_EQ(verdict.decoded.kind, Decoded::Kind::Answer) << responsesText(verdict.decoded);
    EXPECT_EQ(verdict.decoded.oidText(), kIfHCInOctets1);
    EXPECT_EQ(verdict.meaning, std::string("IF-MIB::ifHCInOctets.1 = 4294967296") +
                                   (c.raised ? " (asked with SNMPv2c: SNMPv1 cannot carry a Counter64)" : ""));
  }
}

// A press given no names reads with the built-in ones, as the window does until the user's MIB
// files are read: the Counter64 is still asked with SNMPv2c and its answer still named.
TEST(PressEngine, WithNoNamesGivenTheBuiltInOnesAreUsed) {
  PressEngine press;
  press.ask(Target{"127.0.0.1", 1161, kSnmpV1, "public"}, RequestPdu{kGetRequest, arcsOf(kIfHCInOctets1)});
  const Turn<PressOutcome> first = press.start(Clock::now());
  ASSERT_TRUE(first.send.has_value());
  const SentRequest sent = readRequest(first.send->datagram);
  EXPECT_EQ(sent.version, kSnmpV2c);
  press.sent(agentPeer(), Clock::now());
  const Octets answer = testing::answer({.requestId = testing::integerContent(sent.requestId),
                                         .name = oidContent(arcsOf(kIfHCInOctets1)),
                                         .value = testing::tlv(kCounter64, {0x01, 0x00, 0x00, 0x00, 0x00}),
                                         .version = {kSnmpV2c}});
  const Turn<PressOutcome> answered = press.arrived(answer, agentPeer(), Clock::now());
  ASSERT_EQ(answered.results.size(), 1u);
  EXPECT_EQ(answered.results[0].verdict.meaning.rfind("IF-MIB::ifHCInOctets.1 = 4294967296", 0), 0u)
      << answered.results[0].verdict.meaning;
}

// A GetBulk carries non-repeaters and max-repetitions where a Get carries error-status and
// error-index, and every binding of its answer comes back, in the agent's order.
TEST(ExchangeCommunity, AGetBulkAsksForManyAndGetsEveryBinding) {
  Exchange exchange;
  const Expected<Exchange::Started> started =
      exchange.begin(Target{"127.0.0.1", 1161, kSnmpV2c, "public"},
                     RequestPdu{kGetBulkRequest, arcsOf("1.3.6.1.2.1.2.2.1.2"), 10}, &standardMibIndex(), Clock::now());
  ASSERT_TRUE(started.ok()) << started.error();
  const SentRequest sent = readRequest(started.value().datagram);
  EXPECT_EQ(sent.version, kSnmpV2c);
  EXPECT_EQ(sent.pduTag, kGetBulkRequest);
  EXPECT_EQ(sent.errorStatus, 0) << "non-repeaters";
  EXPECT_EQ(sent.errorIndex, 10) << "max-repetitions";
  exchange.sent(agentPeer());

  const std::vector<std::pair<std::string, std::string>> rows = {
      {"1.3.6.1.2.1.2.2.1.2.1", "lo"}, {"1.3.6.1.2.1.2.2.1.2.2", "eth0"}, {"1.3.6.1.2.1.2.2.1.3.1", "\x18"}};
  Octets bindings;
  for (const auto& [oid, text] : rows) {
    const std::uint8_t tag = oid.ends_with("3.1") ? kInteger : kOctetString;
    bindings = bindings + testing::tlv(kSequence, testing::tlv(kObjectIdentifier, oidContent(arcsOf(oid))) +
                                                      testing::tlv(tag, testing::bytesOf(text)));
  }
  const Octets pdu = testing::tlv(kGetResponse, testing::tlv(kInteger, testing::integerContent(sent.requestId)) +
                                                    testing::tlv(kInteger, {0}) + testing::tlv(kInteger, {0}) +
                                                    testing::tlv(kSequence, bindings));
  const Octets answer = testing::tlv(kSequence, testing::tlv(kInteger, {kSnmpV2c}) +
                                                    testing::tlv(kOctetString, testing::bytesOf("public")) + pdu);

  const Exchange::Verdict verdict = exchange.arrived(answer, agentPeer(), standardMibIndex(), Clock::now());
  ASSERT_EQ(verdict.kind, Kind::Show);
  ASSERT_EQ(verdict.decoded.kind, Decoded::Kind::Answer) << responsesText(verdict.decoded);
  ASSERT_EQ(verdict.decoded.bindings.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(dottedText(verdict.decoded.bindings[i].oid), rows[i].first);
    const SnmpValue sent = i == 2 ? SnmpValue::ofInteger(0x18)
                                  : SnmpValue::ofOctets(SnmpValue::Kind::OctetString, testing::bytesOf(rows[i].second));
    EXPECT_EQ(verdict.decoded.bindings[i].value, sent);
  }
  EXPECT_EQ(verdict.decoded.oidText(), rows[0].first) << "the window shows the first binding";
  EXPECT_EQ(responsesText(verdict.decoded), "lo");
}

// --- SNMPv3 ---------------------------------------------------------------------------------

// The settings of an authPriv user, with keys the module made (and would forget).
UsmCredentials authPrivSettings(const Snmpv3Module& module, const char* authPassphrase = kAuthPassphrase,
                                const char* privPassphrase = kPrivPassphrase) {
  UsmCredentials settings;
  settings.auth = AuthProtocol::Sha1;
  settings.authKey = module.passphraseKey(AuthProtocol::Sha1, authPassphrase);
  settings.priv = PrivProtocol::Aes128;
  settings.privKey = module.passphraseKey(AuthProtocol::Sha1, privPassphrase);
  return settings;
}

// The agent's copy of the user, keyed to its own engine.
UsmUser agentUser(const Octets& engineId, const char* authPassphrase = kAuthPassphrase,
                  std::optional<PrivProtocol> priv = PrivProtocol::Aes128) {
  return testing::localizedUser("operator", AuthProtocol::Sha1, authPassphrase, priv, kPrivPassphrase, engineId);
}

// What the agent sends back for message `msgId`: a report naming usmStats `counter`, or (counter
// 0) an answer binding the OID asked to NULL.
Octets agentSends(std::int32_t msgId, const EngineState& engine, const UsmUser& user, int counter) {
  const std::string oid = counter ? "1.3.6.1.6.3.15.1.1." + std::to_string(counter) + ".0" : std::string(kSysDescr);
  const Expected<Octets> built = buildV3Request(
      {.msgId = msgId, .requestId = msgId, .pdu = {counter ? kReport : kGetResponse, arcsOf(oid)}, .contextName = "", .salt = 5},
      engine, user, false);
  EXPECT_TRUE(built.ok());
  return built.ok() ? built.value() : Octets{};
}
constexpr int kNotInTimeWindow = 2;
constexpr int kUnknownEngineId = 4;

// The message read back; its data views `datagram`, which must outlive it.
V3Message readSent(const Octets& datagram) {
  const Expected<V3Message> read = readV3Message(datagram);
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
  return read.ok() ? read.value() : V3Message{};
}
std::int32_t msgIdOf(const Octets& datagram) { return readSent(datagram).msgId; }

Target v3Target(UsmCredentials settings, std::string user = "operator", std::string host = "127.0.0.1") {
  return Target{std::move(host), 1161, kSnmpV3, std::move(user), std::move(settings)};
}

class V3Presses : public ::testing::Test {
 protected:
  void SetUp() override { exchange.setSnmpv3(module.get()); }

  Octets press(Clock::time_point at) {
    const Expected<Exchange::Started> started =
        exchange.begin(v3Target(settings), RequestPdu{kGetRequest, arcsOf(kSysDescr)}, nullptr, at);
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error());
    if (!started.ok()) return {};
    EXPECT_EQ(started.value().version, kSnmpV3);
    EXPECT_TRUE(exchange.sent(agentPeer())) << "the first datagram of a press starts the wait";
    return started.value().datagram;
  }
  // One datagram in; what the exchange goes on with is sent to the agent at once.
  Exchange::Verdict receive(const Octets& datagram, Clock::time_point at, const Peer& sender = agentPeer()) {
    Exchange::Verdict verdict = exchange.arrived(datagram, sender, standardMibIndex(), at);
    if (verdict.kind == Kind::Send) {
      EXPECT_FALSE(exchange.sent(agentPeer())) << "a follow-up does not restart the wait";
    }
    return verdict;
  }

  std::unique_ptr<Snmpv3Module> module = makeSnmpv3Module(1000);
  const UsmCredentials settings = authPrivSettings(*module);
  Exchange exchange;
  const Clock::time_point start = Clock::now();
};

// A new agent costs a discovery; the report's engine and clock go into the request, which the
// agent's copy of the user can check and open. The next press goes straight to the request, with
// the clock moved on by the time between.
TEST_F(V3Presses, DiscoveryThenTheRequestThenStraightToTheRequest) {
  const Octets discovery = press(start);
  EXPECT_TRUE(exchange.discovering());
  EXPECT_TRUE(readSent(discovery).engine.engineId.empty());

  const EngineState engine{kEngine, 7, 500};
  const Exchange::Verdict reported = receive(agentSends(msgIdOf(discovery), engine, {}, kUnknownEngineId), start);
  ASSERT_EQ(reported.kind, Kind::Send) << "discovery shows nothing";
  EXPECT_FALSE(exchange.discovering());
  const V3Message request = readSent(reported.datagram);
  EXPECT_NE(request.msgId, msgIdOf(discovery));
  EXPECT_EQ(request.engine.engineId, kEngine);
  EXPECT_EQ(request.engine.boots, 7u);
  EXPECT_EQ(request.engine.time, 500u);
  EXPECT_EQ(request.userName, "operator");
  EXPECT_EQ(request.flags, kFlagAuth | kFlagPriv | kFlagReportable);
  const UsmUser agentSide = agentUser(kEngine);
  EXPECT_TRUE(authenticates(agentSide, reported.datagram, request));
  const Expected<ScopedPdu> opened = openScopedPdu(agentSide, request);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened.value().pdu.tag, kGetRequest);

  const Exchange::Verdict answered = receive(agentSends(request.msgId, {kEngine, 7, 501}, agentSide, 0), start);
  ASSERT_EQ(answered.kind, Kind::Show);
  EXPECT_EQ(answered.decoded.kind, Decoded::Kind::Answer);
  EXPECT_EQ(answered.decoded.oidText(), kSysDescr);

  const Octets second = press(start + seconds(30));
  EXPECT_FALSE(exchange.discovering());
  const V3Message secondRequest = readSent(second);
  EXPECT_EQ(secondRequest.engine.engineId, kEngine);
  EXPECT_EQ(secondRequest.engine.time, 531u) << "the signed answer's clock, moved on by 30 seconds";
  EXPECT_TRUE(authenticates(agentSide, second, secondRequest));
}

// A stale clock gets one resend with the agent's own time; refused again, it is said.
TEST_F(V3Presses, NotInTimeWindowGetsOneResendWithTheAgentsClock) {
  const Octets discovery = press(start);
  const Exchange::Verdict reported = receive(agentSends(msgIdOf(discovery), {kEngine, 1, 10}, {}, kUnknownEngineId), start);
  ASSERT_EQ(reported.kind, Kind::Send);
  const UsmUser agentSide = agentUser(kEngine);
  UsmUser reportSigner = agentSide;
  reportSigner.priv.reset();  // the agent signs this report, at authNoPriv

  const EngineState rebooted{kEngine, 2, 40};
  const Exchange::Verdict stale =
      receive(agentSends(msgIdOf(reported.datagram), rebooted, reportSigner, kNotInTimeWindow), start);
  ASSERT_EQ(stale.kind, Kind::Send) << "the resend is part of the press";
  const V3Message resent = readSent(stale.datagram);
  EXPECT_EQ(resent.engine.boots, 2u);
  EXPECT_EQ(resent.engine.time, 40u);
  EXPECT_TRUE(authenticates(agentSide, stale.datagram, resent));

  const Exchange::Verdict again = receive(agentSends(resent.msgId, rebooted, reportSigner, kNotInTimeWindow), start);
  ASSERT_EQ(again.kind, Kind::Show) << "only one resend";
  EXPECT_EQ(again.decoded.kind, Decoded::Kind::AgentError);
  EXPECT_NE(responsesText(again.decoded).find("notInTimeWindows"), std::string::npos);
  EXPECT_NE(responsesText(again.decoded).find("refused again"), std::string::npos);
}

// An agent whose engine changed (reinstalled, or another at the address) is asked again, once,
// with keys localized to the engine it names.
TEST_F(V3Presses, AChangedEngineIsAskedAgainWithKeysForIt) {
  const Octets discovery = press(start);
  const Exchange::Verdict reported = receive(agentSends(msgIdOf(discovery), {kEngine, 1, 10}, {}, kUnknownEngineId), start);
  ASSERT_EQ(reported.kind, Kind::Send);
  receive(agentSends(msgIdOf(reported.datagram), {kEngine, 1, 10}, agentUser(kEngine), 0), start);

  const Octets kept = press(start + seconds(1));
  const Exchange::Verdict unknown =
      receive(agentSends(msgIdOf(kept), {kOtherEngine, 1, 3}, {}, kUnknownEngineId), start + seconds(1));
  ASSERT_EQ(unknown.kind, Kind::Send);
  const V3Message resent = readSent(unknown.datagram);
  EXPECT_EQ(resent.engine.engineId, kOtherEngine);
  EXPECT_TRUE(authenticates(agentUser(kOtherEngine), unknown.datagram, resent));
  EXPECT_FALSE(authenticates(agentUser(kEngine), unknown.datagram, resent));

  const Exchange::Verdict persists =
      receive(agentSends(resent.msgId, {kEngine, 1, 3}, {}, kUnknownEngineId), start + seconds(1));
  ASSERT_EQ(persists.kind, Kind::Show);
  EXPECT_NE(responsesText(persists.decoded).find("unknownEngineIDs"), std::string::npos);
}

// Forged datagrams (a wrong digest, another msgID, another sender) show nothing and leave the
// press open for the real answer; once it has come, a duplicate is dropped.
TEST_F(V3Presses, ForgedAndLateDatagramsShowNothing) {
  const Octets discovery = press(start);
  const Exchange::Verdict reported = receive(agentSends(msgIdOf(discovery), {kEngine, 1, 10}, {}, kUnknownEngineId), start);
  ASSERT_EQ(reported.kind, Kind::Send);
  const std::int32_t request = msgIdOf(reported.datagram);
  const Octets real = agentSends(request, {kEngine, 1, 10}, agentUser(kEngine), 0);

  struct Case {
    const char* what;
    Octets datagram;
    Peer sender;
    Kind verdict;
    Decoded::Kind shown;  // when shown
  };
  const Case cases[] = {
      {"signed with another passphrase", agentSends(request, {kEngine, 1, 10}, agentUser(kEngine, "guessed passphrase"), 0),
       agentPeer(), Kind::Ignore, {}},
      {"unsigned", agentSends(request, {kEngine, 1, 10}, {}, 0), agentPeer(), Kind::Ignore, {}},
      {"another msgID", agentSends(request + 1, {kEngine, 1, 10}, agentUser(kEngine), 0), agentPeer(), Kind::Ignore, {}},
      {"another sender", real, agentPeer(1162), Kind::Show, Decoded::Kind::OtherSender},
  };
  for (const Case& c : cases) {
    const Exchange::Verdict verdict = receive(c.datagram, start, c.sender);
    EXPECT_EQ(verdict.kind, c.verdict) << c.what;
    if (verdict.kind == Kind::Show) {
      EXPECT_EQ(verdict.decoded.kind, c.shown) << c.what;
    }
    EXPECT_TRUE(exchange.waiting()) << c.what;
  }
  const Exchange::Verdict answered = receive(real, start);
  ASSERT_EQ(answered.kind, Kind::Show);
  EXPECT_EQ(answered.decoded.kind, Decoded::Kind::Answer);
  EXPECT_EQ(receive(real, start).kind, Kind::Ignore) << "the duplicate";
}

// What cannot be sent is refused in words before anything goes out.
TEST(V3Refusals, AUserNameIsNeededAndAtMost32Octets) {
  const std::unique_ptr<Snmpv3Module> module = makeSnmpv3Module(0);
  const UsmCredentials settings = authPrivSettings(*module);
  const struct {
    std::string name;
    const char* says;
  } cases[] = {{"", "User Name box"}, {"   ", "User Name box"}, {std::string(33, 'u'), "at most 32 octets"}};
  for (const auto& c : cases) {
    Exchange exchange;
    exchange.setSnmpv3(module.get());
    const Expected<Exchange::Started> started =
        exchange.begin(v3Target(settings, c.name, "agent"), RequestPdu{kGetRequest, arcsOf(kSysDescr)}, nullptr, Clock::now());
    ASSERT_FALSE(started.ok()) << c.name;
    EXPECT_NE(started.error().find(c.says), std::string::npos) << started.error();
    EXPECT_FALSE(exchange.discovering());
    EXPECT_FALSE(exchange.sent(agentPeer())) << "nothing is open";
  }
  Exchange exchange;
  exchange.setSnmpv3(module.get());
  EXPECT_TRUE(exchange.begin(v3Target(settings, std::string(32, 'u'), "agent"), RequestPdu{kGetRequest, arcsOf(kSysDescr)}, nullptr,
                             Clock::now())
                  .ok());
  // An identifier that no request can carry is refused before discovery goes out, not after.
  const Arcs tooLong(300, 1);
  EXPECT_FALSE(exchange.begin(v3Target(settings, "operator", "agent"), RequestPdu{kGetRequest, tooLong}, nullptr, Clock::now()).ok())
      << "an OID too long for a request";
  EXPECT_FALSE(exchange.discovering());

  Exchange withoutModule;
  const Expected<Exchange::Started> unavailable =
      withoutModule.begin(v3Target(settings), RequestPdu{kGetRequest, arcsOf(kSysDescr)}, nullptr, Clock::now());
  ASSERT_FALSE(unavailable.ok());
  EXPECT_NE(unavailable.error().find("SNMPv3 is not available"), std::string::npos);
}

// An agent that answers discovery without naming an engine is said to be unusable with SNMPv3.
TEST_F(V3Presses, DiscoveryWithoutAnEngineIsSaid) {
  const Octets discovery = press(start);
  const Exchange::Verdict outcome = receive(agentSends(msgIdOf(discovery), {}, {}, kUnknownEngineId), start);
  ASSERT_EQ(outcome.kind, Kind::Show);
  EXPECT_EQ(outcome.decoded.kind, Decoded::Kind::AgentError);
  EXPECT_NE(responsesText(outcome.decoded).find("engine discovery"), std::string::npos);
}

// A silent agent: the notice says which step went unanswered, as that tells what to check.
TEST_F(V3Presses, TheNoAnswerNoticeNamesTheStepThatWentUnanswered) {
  const Octets discovery = press(start);
  std::optional<std::string> notice = noticeOf(exchange);
  ASSERT_TRUE(notice.has_value());
  EXPECT_NE(notice->find("did not answer SNMPv3 engine discovery"), std::string::npos) << *notice;

  ASSERT_EQ(receive(agentSends(msgIdOf(discovery), {kEngine, 1, 10}, {}, kUnknownEngineId), start).kind, Kind::Send);
  notice = noticeOf(exchange);
  ASSERT_TRUE(notice.has_value());
  EXPECT_NE(notice->find("wrong privacy passphrase"), std::string::npos) << *notice;
}

// The clock is taken from authenticated messages only (RFC 3414 3.2): a notInTimeWindow report
// that does not carry the user's digest is said, and moves nothing.
TEST_F(V3Presses, OnlyAnAuthenticatedReportMovesTheClock) {
  const EngineState first{kEngine, 1, 10};
  const EngineState claimed{kEngine, 9, 90000};
  UsmUser signer = agentUser(kEngine);
  signer.priv.reset();  // reports go at authNoPriv
  UsmUser forger = agentUser(kEngine, "guessed passphrase");
  forger.priv.reset();
  const struct {
    const char* what;
    UsmUser reportSigner;
    bool resent;
  } cases[] = {
      {"signed by the agent", signer, true},
      {"unsigned", UsmUser{}, false},
      {"signed with another key", forger, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    module->forget("127.0.0.1 port 1161");
    const Octets discovery = press(start);
    const Exchange::Verdict reported = receive(agentSends(msgIdOf(discovery), first, {}, kUnknownEngineId), start);
    ASSERT_EQ(reported.kind, Kind::Send);
    const Exchange::Verdict stale =
        receive(agentSends(msgIdOf(reported.datagram), claimed, c.reportSigner, kNotInTimeWindow), start);
    if (c.resent) {
      ASSERT_EQ(stale.kind, Kind::Send);
      EXPECT_EQ(readSent(stale.datagram).engine.boots, 9u);
      EXPECT_EQ(readSent(stale.datagram).engine.time, 90000u);
      continue;
    }
    ASSERT_EQ(stale.kind, Kind::Show) << "no resend with the sender's clock";
    EXPECT_EQ(stale.decoded.kind, Decoded::Kind::AgentError);
    EXPECT_NE(responsesText(stale.decoded).find("notInTimeWindows"), std::string::npos) << "still said by its cause";
    EXPECT_NE(responsesText(stale.decoded).find("without authentication"), std::string::npos) << responsesText(stale.decoded);
    const V3Message next = readSent(press(start + seconds(5)));
    EXPECT_EQ(next.engine.engineId, kEngine);
    EXPECT_EQ(next.engine.boots, 1u) << "the clock is still discovery's";
    EXPECT_EQ(next.engine.time, 15u);
  }
}

// --- SNMPv3 silence: what the notice blames, and what is tried again ---------------------------

enum class V3Event {
  Press,        // a new press of the same request
  Discovery,    // the agent's discovery report names kEngine
  Answer,       // the agent answers the latest datagram, with its copy of the user
  UnknownUser,  // the agent reports the latest request's user unknown, unsigned
  WaitRunsOut,
  NewSettings,  // the same passphrases typed again (the dialog's OK)
  NewAuthPassphrase,     // another authentication passphrase typed (not the agent's)
  NewPrivacyPassphrase,  // another privacy passphrase typed (not the agent's)
  NewPrivacyProtocol,    // DES chosen for privacy (not the agent's)
  NewContextName,        // another context name typed
  ForgetPassphrases,     // "Forget passphrases", then both passphrases typed again as they were
};
enum class V3Expect {
  Nothing,
  Discovers,         // for a press: it starts with discovery
  AsksStraightAway,  // for a press: the engine is kept, the request goes out at once
  Requests,          // for the discovery report: the request follows
  Shown,             // for an answer: shown, its meaning line ending in `says`' one text
  Retry,             // the wait ran out: the other AES key extension is tried
  Notice,            // the wait ran out: a notice holding every text of `says` and none of `saysNot`
};
struct V3Step {
  V3Event event;
  V3Expect expect = V3Expect::Nothing;
  std::vector<std::string> says{};
  std::vector<std::string> saysNot{};
};
struct V3Sequence {
  const char* what;
  std::optional<PrivProtocol> priv;       // the settings' (with SHA-1), and none for authNoPriv
  std::optional<PrivProtocol> agentPriv;  // the agent's copy of the user
  std::string context;
  std::vector<V3Step> steps;
};

const std::string kPrivacyBlamed = "wrong privacy passphrase or privacy protocol";
const std::string kDiscoveryAnswered = "answered engine discovery";
const std::string kDown = "likely down or unreachable";
const std::string kForgotten = "Its engine ID is forgotten: the next press discovers it again.";

void runV3Sequence(const V3Sequence& sequence) {
  SCOPED_TRACE(sequence.what);
  const std::unique_ptr<Snmpv3Module> module = makeSnmpv3Module(1000);
  UsmCredentials settings = authPrivSettings(*module);
  settings.priv = sequence.priv;
  settings.contextName = sequence.context;
  Exchange exchange;
  exchange.setSnmpv3(module.get());
  const UsmUser agentSide = agentUser(kEngine, kAuthPassphrase, sequence.agentPriv);
  Octets latest;  // the last datagram sent to the agent
  // Whether the agent's copy of the user can open what the settings send.
  bool agentOpens = sequence.priv == sequence.agentPriv;
  for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
    const V3Step& step = sequence.steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    switch (step.event) {
      case V3Event::Press: {
        const Expected<Exchange::Started> started =
            exchange.begin(v3Target(settings), RequestPdu{kGetRequest, arcsOf(kSysDescr)}, nullptr, Clock::now());
        ASSERT_TRUE(started.ok()) << started.error();
        latest = started.value().datagram;
        exchange.sent(agentPeer());
        EXPECT_EQ(exchange.discovering(), step.expect == V3Expect::Discovers);
        EXPECT_EQ(readSent(latest).engine.engineId.empty(), step.expect == V3Expect::Discovers);
        if (step.expect == V3Expect::AsksStraightAway) {
          EXPECT_EQ(openScopedPdu(agentSide, readSent(latest)).ok(), agentOpens)
              << "the settings' own protocols, whatever answered before";
        }
        break;
      }
      case V3Event::Discovery:
      case V3Event::Answer: {
        const bool discovery = step.event == V3Event::Discovery;
        const Exchange::Verdict verdict =
            exchange.arrived(agentSends(msgIdOf(latest), {kEngine, 1, 10}, discovery ? UsmUser{} : agentSide,
                                        discovery ? kUnknownEngineId : 0),
                             agentPeer(), standardMibIndex(), Clock::now());
        if (step.expect == V3Expect::Requests) {
          ASSERT_EQ(verdict.kind, Kind::Send);
          latest = verdict.datagram;
          exchange.sent(agentPeer());
          EXPECT_EQ(openScopedPdu(agentSide, readSent(latest)).ok(), agentOpens)
              << "the request goes out under the settings' own protocols";
        } else {
          ASSERT_EQ(verdict.kind, Kind::Show);
          ASSERT_EQ(verdict.decoded.kind, Decoded::Kind::Answer) << responsesText(verdict.decoded);
          const std::string ending = step.says.empty() ? std::string(" = NULL") : step.says.front();
          EXPECT_TRUE(verdict.meaning.ends_with(ending)) << verdict.meaning;
        }
        break;
      }
      case V3Event::UnknownUser: {
        const Exchange::Verdict verdict = exchange.arrived(agentSends(msgIdOf(latest), {kEngine, 1, 10}, {}, 3), agentPeer(),
                                                           standardMibIndex(), Clock::now());
        ASSERT_EQ(verdict.kind, Kind::Show);
        EXPECT_EQ(verdict.decoded.kind, Decoded::Kind::AgentError);
        break;
      }
      case V3Event::WaitRunsOut: {
        const Exchange::Silence silence = exchange.waitRanOut(Clock::now());
        if (step.expect == V3Expect::Retry) {
          ASSERT_EQ(silence.kind, Exchange::Silence::Kind::Retry);
          latest = silence.datagram;
          EXPECT_FALSE(exchange.sent(agentPeer())) << "the retry is the same press";
          // The retry is what the agent's copy of the user opens.
          const V3Message retry = readSent(latest);
          EXPECT_EQ(retry.engine.engineId, kEngine);
          EXPECT_TRUE(authenticates(agentSide, latest, retry));
          const bool agentsExtension = sequence.priv && otherAesExtension(*sequence.priv) == sequence.agentPriv;
          EXPECT_EQ(openScopedPdu(agentSide, retry).ok(), agentsExtension) << "sent under the other key extension";
          break;
        }
        ASSERT_EQ(silence.kind, Exchange::Silence::Kind::Notice);
        for (const std::string& part : step.says) EXPECT_NE(silence.advice.find(part), std::string::npos) << part << "\n" << silence.advice;
        for (const std::string& part : step.saysNot) EXPECT_EQ(silence.advice.find(part), std::string::npos) << part << "\n" << silence.advice;
        break;
      }
      case V3Event::NewSettings: {
        const UsmCredentials typedAgain = authPrivSettings(*module);
        settings.authKey = typedAgain.authKey;
        settings.privKey = typedAgain.privKey;
        break;
      }
      case V3Event::NewAuthPassphrase:
        settings.authKey = module->passphraseKey(AuthProtocol::Sha1, "mistyped auth passphrase");
        break;
      case V3Event::NewPrivacyPassphrase:
        settings.privKey = module->passphraseKey(AuthProtocol::Sha1, "mistyped priv passphrase");
        agentOpens = false;
        break;
      case V3Event::NewPrivacyProtocol:
        settings.priv = PrivProtocol::Des;
        agentOpens = false;
        break;
      case V3Event::NewContextName:
        settings.contextName = "router-8";
        break;
      case V3Event::ForgetPassphrases: {
        module->forgetPassphrases();
        const UsmCredentials typedAgain = authPrivSettings(*module);
        settings.authKey = typedAgain.authKey;
        settings.privKey = typedAgain.privKey;
        break;
      }
    }
  }
}

// An agent that stops answering: the next press discovers its engine again; the notice blames the
// privacy passphrase only before any authPriv answer, and an agent once answered is said to be
// down; a discovery is claimed only where this press made one.
TEST(V3Silence, TheNoticeNamesTheLikelyCauseAndTheNextPressDiscoversAgain) {
  using enum V3Event;
  using enum V3Expect;
  const auto aes128 = std::optional(PrivProtocol::Aes128);
  const V3Sequence sequences[] = {
      {"never answered, authPriv",
       aes128, aes128, "",
       {{Press, Discovers}, {Discovery, Requests},
        {WaitRunsOut, Notice, {kDiscoveryAnswered, kPrivacyBlamed, "(AES-128 was used)", "A wrong context name (none was given)"},
         {kDown, kForgotten}},
        {Press, Discovers}, {Discovery, Requests}, {Answer, Shown}}},
      {"never answered, authNoPriv, a context name",
       std::nullopt, std::nullopt, "router-7",
       {{Press, Discovers}, {Discovery, Requests},
        {WaitRunsOut, Notice,
         {kDiscoveryAnswered, "check that it accepts SNMPv3 user \"operator\" at this security level",
          "context name (\"router-7\")"},
         {kPrivacyBlamed, kDown}}}},
      {"answered, then silent under the engine kept",
       aes128, aes128, "",
       {{Press, Discovers}, {Discovery, Requests}, {Answer, Shown}, {Press, AsksStraightAway},
        {WaitRunsOut, Notice, {"went to the engine the agent named before", kDown, kForgotten}, {kDiscoveryAnswered, kPrivacyBlamed}},
        {Press, Discovers}, {Discovery, Requests}, {Answer, Shown}, {Press, AsksStraightAway}}},
      {"answered, silent, then silent at discovery too",
       aes128, aes128, "",
       {{Press, Discovers}, {Discovery, Requests}, {Answer, Shown}, {Press, AsksStraightAway}, {WaitRunsOut, Notice, {kDown}},
        {Press, Discovers}, {WaitRunsOut, Notice, {"did not answer SNMPv3 engine discovery", kDown}}}},
      {"a late answer after the notice keeps the engine",
       aes128, aes128, "",
       {{Press, Discovers}, {Discovery, Requests}, {Answer, Shown}, {Press, AsksStraightAway}, {WaitRunsOut, Notice, {kDown}},
        {Answer, Shown}, {Press, AsksStraightAway}}},
      {"a report, then silent under the engine kept: no authPriv answer yet",
       aes128, aes128, "",
       {{Press, Discovers}, {Discovery, Requests}, {UnknownUser}, {Press, AsksStraightAway},
        {WaitRunsOut, Notice, {"named before; the likeliest cause is a " + kPrivacyBlamed, kForgotten}, {kDiscoveryAnswered, kDown}},
        {Press, Discovers}}},
      {"answered under settings given before: not blamed on privacy, not said to be down",
       aes128, aes128, "",
       {{Press, Discovers}, {Discovery, Requests}, {Answer, Shown}, {NewSettings}, {Press, AsksStraightAway},
        {WaitRunsOut, Notice, {"check that it accepts SNMPv3 user", kForgotten}, {kPrivacyBlamed, kDown, kDiscoveryAnswered}}}},
  };
  for (const V3Sequence& sequence : sequences) runV3Sequence(sequence);
}

// AES-192 and AES-256 under a hash shorter than their key have two key extensions; an agent set
// up with the other one drops the request unread. After an answered discovery the other one is
// tried once, under the same notice.
TEST(V3Silence, TheOtherAesKeyExtensionIsTriedOnce) {
  using enum V3Event;
  using enum V3Expect;
  const auto aes256 = std::optional(PrivProtocol::Aes256);
  const auto aes256c = std::optional(PrivProtocol::Aes256Cisco);
  const auto aes192 = std::optional(PrivProtocol::Aes192);
  const auto aes192c = std::optional(PrivProtocol::Aes192Cisco);
  const V3Sequence sequences[] = {
      {"AES-256 chosen, the agent's is AES-256-C",
       aes256, aes256c, "",
       {{Press, Discovers}, {Discovery, Requests}, {WaitRunsOut, Retry},
        {Answer, Shown, {" = NULL (answered with AES-256-C: choose it in the settings)"}},
        // The settings are still the user's: the next press goes out with them, and falls back again.
        {Press, AsksStraightAway}, {WaitRunsOut, Retry}, {Answer, Shown, {"(answered with AES-256-C: choose it in the settings)"}}}},
      {"AES-192-C chosen, the agent's is AES-192",
       aes192c, aes192, "",
       {{Press, Discovers}, {Discovery, Requests}, {WaitRunsOut, Retry},
        {Answer, Shown, {"(answered with AES-192: choose it in the settings)"}}}},
      {"neither answers",
       aes256, std::optional(PrivProtocol::Aes128), "",
       {{Press, Discovers}, {Discovery, Requests}, {WaitRunsOut, Retry},
        {WaitRunsOut, Notice, {kPrivacyBlamed, "AES-256 was used, and AES-256-C, the other key extension, was tried too"}}}},
      {"answered with these settings before: no retry",
       aes256, aes256, "",
       {{Press, Discovers}, {Discovery, Requests}, {Answer, Shown}, {Press, AsksStraightAway},
        {WaitRunsOut, Notice, {kDown}, {"AES-256-C"}}}},
      {"silent at discovery: no retry",
       aes256, aes256, "",
       {{Press, Discovers}, {WaitRunsOut, Notice, {"did not answer SNMPv3 engine discovery"}}}},
      {"AES-128 has one extension",
       std::optional(PrivProtocol::Aes128), std::optional(PrivProtocol::Aes128), "",
       {{Press, Discovers}, {Discovery, Requests}, {WaitRunsOut, Notice, {kPrivacyBlamed, "(AES-128 was used)"}}}},
  };
  for (const V3Sequence& sequence : sequences) runV3Sequence(sequence);

  // Where the hash is as long as the key, the two extensions are one protocol: nothing to retry.
  const std::unique_ptr<Snmpv3Module> module = makeSnmpv3Module(1);
  UsmCredentials settings = authPrivSettings(*module);
  settings.auth = AuthProtocol::Sha512;
  settings.authKey = module->passphraseKey(AuthProtocol::Sha512, kAuthPassphrase);
  settings.privKey = module->passphraseKey(AuthProtocol::Sha512, kPrivPassphrase);
  settings.priv = PrivProtocol::Aes256;
  EXPECT_EQ(module->otherAesKeyExtension(settings), std::nullopt);
  Exchange exchange;
  exchange.setSnmpv3(module.get());
  const Expected<Exchange::Started> started =
      exchange.begin(v3Target(settings), RequestPdu{kGetRequest, arcsOf(kSysDescr)}, nullptr, Clock::now());
  ASSERT_TRUE(started.ok());
  exchange.sent(agentPeer());
  ASSERT_EQ(exchange.arrived(agentSends(msgIdOf(started.value().datagram), {kEngine, 1, 10}, {}, kUnknownEngineId),
                             agentPeer(), standardMibIndex(), Clock::now())
                .kind,
            Kind::Send);
  EXPECT_EQ(exchange.waitRanOut(Clock::now()).kind, Exchange::Silence::Kind::Notice);
}

// --- The press's wait, as its driver sees it ------------------------------------------------------

enum class PressEvent { Start, Sent, Wake, Discovery, Answer };
struct PressStep {
  PressEvent event;
  int at;  // ms since the press
  // What the engine must answer:
  std::optional<int> wakeAt{};  // ms; none: no wake due
  bool sends = false;           // the first datagram to the host as typed, the rest to the agent asked
  std::optional<PressOutcome::Kind> outcome{};
  int waited = 0;  // ms, said by the no-answer notice
};
struct PressSequence {
  const char* what;
  std::uint8_t version;
  std::optional<PrivProtocol> priv;  // under SNMPv3
  std::vector<PressStep> steps;
  int wait = 3000;  // ms
};

TEST(PressEngine, TheNoticeComesAfterTheWaitAndAfterTwiceItWhenTheOtherKeyExtensionIsTried) {
  using enum PressEvent;
  constexpr auto kNoAnswer = PressOutcome::Kind::NoAnswer;
  const PressSequence sequences[] = {
      {"SNMPv2c, silent: the notice at 3 s",
       kSnmpV2c, std::nullopt,
       {{Start, 0, {}, true}, {Sent, 0, 3000}, {Wake, 2999, 3000}, {Wake, 3000, {}, false, kNoAnswer, 3000},
        {Wake, 6000, {}}}},
      {"SNMPv1, answered within the wait: no notice",
       kSnmpV1, std::nullopt,
       {{Start, 0, {}, true}, {Sent, 0, 3000}, {Answer, 1000, {}, false, PressOutcome::Kind::Shown}, {Wake, 3000, {}}}},
      {"SNMPv2c, the wait shortened",
       kSnmpV2c, std::nullopt,
       {{Start, 0, {}, true}, {Sent, 0, 200}, {Wake, 200, {}, false, kNoAnswer, 200}},
       200},
      {"SNMPv3, discovery and the request share one wait",
       kSnmpV3, PrivProtocol::Aes128,
       {{Start, 0, {}, true}, {Sent, 0, 3000}, {Discovery, 500, 3000, true}, {Sent, 500, 3000},
        {Wake, 3000, {}, false, kNoAnswer, 3000}}},
      {"SNMPv3 AES-256 unanswered: the other key extension under a second wait, the notice at 6 s",
       kSnmpV3, PrivProtocol::Aes256,
       {{Start, 0, {}, true}, {Sent, 0, 3000}, {Discovery, 100, 3000, true}, {Sent, 100, 3000}, {Wake, 3000, 6000, true},
        {Sent, 3000, 6000}, {Wake, 5999, 6000}, {Wake, 6000, {}, false, kNoAnswer, 6000}}},
  };
  for (const PressSequence& sequence : sequences) {
    SCOPED_TRACE(sequence.what);
    const std::unique_ptr<Snmpv3Module> module = makeSnmpv3Module(1000);
    UsmCredentials settings = authPrivSettings(*module);
    if (sequence.priv) settings.priv = *sequence.priv;
    PressEngine press;
    press.setSnmpv3(module.get());
    press.setWait(std::chrono::milliseconds(sequence.wait));
    const bool v3 = sequence.version == kSnmpV3;
    press.ask(v3 ? v3Target(settings) : Target{"127.0.0.1", 1161, sequence.version, "public"}, RequestPdu{kGetRequest, arcsOf(kSysDescr)});
    const Clock::time_point start = Clock::now();
    Octets latest;
    for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
      const PressStep& step = sequence.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Clock::time_point at = start + std::chrono::milliseconds(step.at);
      Turn<PressOutcome> turn;
      switch (step.event) {
        case Start: turn = press.start(at); break;
        case Sent: turn = press.sent(agentPeer(), at); break;
        case Wake: turn = press.wake(at); break;
        case Discovery:
          turn = press.arrived(agentSends(msgIdOf(latest), {kEngine, 1, 10}, {}, kUnknownEngineId), agentPeer(), at);
          break;
        case Answer:
          turn = press.arrived(sysDescrAnswer(readRequest(latest).requestId, sequence.version), agentPeer(), at);
          break;
      }
      EXPECT_EQ(turn.wakeAt, step.wakeAt ? std::optional(start + std::chrono::milliseconds(*step.wakeAt)) : std::nullopt);
      EXPECT_FALSE(turn.over) << "a press stays open for a late answer";
      ASSERT_EQ(turn.send.has_value(), step.sends);
      if (turn.send) {
        const Destination& to = turn.send->to;
        if (step.event == Start) {
          EXPECT_FALSE(to.peer.has_value()) << "the first datagram looks the name up";
          EXPECT_EQ(to.host, "127.0.0.1");
          EXPECT_EQ(to.port, 1161);
        } else {
          EXPECT_EQ(to.peer, std::optional(agentPeer())) << "the rest go where the first went";
        }
        latest = turn.send->datagram;
      }
      ASSERT_EQ(turn.results.size(), step.outcome ? 1u : 0u);
      if (!step.outcome) continue;
      EXPECT_EQ(turn.results[0].kind, *step.outcome);
      if (*step.outcome == kNoAnswer) {
        EXPECT_EQ(turn.results[0].waited, std::chrono::milliseconds(step.waited));
      }
    }
  }
}

// An answer under earlier keys vouches only for those keys: once the user changed one, silence is
// blamed on what changed; under the very keys answered before, the agent is said to be down.
TEST(V3Silence, AfterAnAnswerTheNoticeNamesWhatChangedSince) {
  using enum V3Event;
  using enum V3Expect;
  const auto aes128 = std::optional(PrivProtocol::Aes128);
  const std::vector<V3Step> answered = {{Press, Discovers}, {Discovery, Requests}, {Answer, Shown}};
  const auto after = [&](std::vector<V3Step> more) {
    std::vector<V3Step> steps = answered;
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
  };
  const std::string likeliest = "the likeliest cause is what changed since it last answered user \"operator\": ";
  const V3Sequence sequences[] = {
      {"the privacy passphrase changed", aes128, aes128, "",
       after({{NewPrivacyPassphrase}, {Press, AsksStraightAway},
              {WaitRunsOut, Notice, {likeliest + "the privacy passphrase (AES-128 was used;", "cannot decrypt", kForgotten},
               {kDown, "authentication passphrase"}},
              // Discovered again, still silent: the same cause.
              {Press, Discovers}, {Discovery, Requests},
              {WaitRunsOut, Notice, {kDiscoveryAnswered, likeliest + "the privacy passphrase"}, {kDown}}})},
      {"the authentication passphrase changed", aes128, aes128, "",
       after({{NewAuthPassphrase}, {Press, AsksStraightAway},
              {WaitRunsOut, Notice, {likeliest + "the authentication passphrase.", "Otherwise check that it accepts"},
               {kDown, "privacy passphrase", "cannot decrypt"}}})},
      {"the privacy protocol changed", aes128, aes128, "",
       after({{NewPrivacyProtocol}, {Press, AsksStraightAway},
              {WaitRunsOut, Notice, {likeliest + "the privacy protocol (DES was used;"}, {kDown}}})},
      {"both passphrases typed again as they were: nothing to blame on them", aes128, aes128, "",
       after({{NewSettings}, {Press, AsksStraightAway},
              {WaitRunsOut, Notice, {"check that it accepts SNMPv3 user"}, {kDown, "changed since", kPrivacyBlamed}}})},
      {"the privacy passphrase and the context name changed", aes128, aes128, "router-7",
       after({{NewPrivacyPassphrase}, {NewContextName}, {Press, AsksStraightAway},
              {WaitRunsOut, Notice, {likeliest + "the privacy passphrase and the context name (AES-128 was used;"}, {kDown}}})},
      {"the same keys: down", aes128, aes128, "",
       after({{Press, AsksStraightAway}, {WaitRunsOut, Notice, {kDown}, {"changed since", kPrivacyBlamed}}})},
      // The keys of the answer went with "Forget passphrases": nothing tells what was typed anew,
      // so the privacy key is the suspect, as for a user never answered.
      {"passphrases forgotten, then a wrong privacy passphrase", aes128, aes128, "",
       after({{ForgetPassphrases}, {NewPrivacyPassphrase}, {Press, AsksStraightAway},
              {WaitRunsOut, Notice, {"named before; the likeliest cause is a " + kPrivacyBlamed + " (AES-128 was used)"},
               {kDown, "changed since", "check that it accepts SNMPv3 user"}}})},
      {"passphrases forgotten, then the privacy protocol changed: named", aes128, aes128, "",
       after({{ForgetPassphrases}, {NewPrivacyProtocol}, {Press, AsksStraightAway},
              {WaitRunsOut, Notice, {likeliest + "the privacy protocol (DES was used;"}, {kDown}}})},
      {"passphrases forgotten, typed as they were and answered again: then down", aes128, aes128, "",
       after({{ForgetPassphrases}, {Press, AsksStraightAway}, {Answer, Shown}, {Press, AsksStraightAway},
              {WaitRunsOut, Notice, {kDown}, {"changed since", kPrivacyBlamed}}})},
  };
  for (const V3Sequence& sequence : sequences) runV3Sequence(sequence);
}

// One module for two exchanges, as the window's press and a walk share it: each request goes out
// as its own user, under its own keys, whatever the other started since.
TEST(V3Credentials, AWalkAndAPressKeepTheirOwnUserAndKeys) {
  const std::unique_ptr<Snmpv3Module> module = makeSnmpv3Module(7);
  const UsmCredentials userA = authPrivSettings(*module, "user-a auth passphrase", "user-a priv passphrase");
  const UsmCredentials userB = authPrivSettings(*module, "user-b auth passphrase", "user-b priv passphrase");
  const auto agentSide = [](const char* name, const char* which) {
    return testing::localizedUser(name, AuthProtocol::Sha1, std::string(which) + " auth passphrase", PrivProtocol::Aes128,
                                  std::string(which) + " priv passphrase", kEngine);
  };
  const UsmUser agentA = agentSide("user-a", "user-a");
  const UsmUser agentB = agentSide("user-b", "user-b");
  Exchange walk;
  Exchange press;
  walk.setSnmpv3(module.get());
  press.setSnmpv3(module.get());
  const RequestPdu bulk{kGetBulkRequest, arcsOf("1.3.6.1.2.1.2"), 10};
  const RequestPdu get{kGetRequest, arcsOf(kSysDescr)};

  // The walk starts at discovery; the press as user-b goes out before the agent's report.
  const Expected<Exchange::Started> walkStarted = walk.begin(v3Target(userA, "user-a"), bulk, nullptr, Clock::now());
  ASSERT_TRUE(walkStarted.ok());
  walk.sent(agentPeer());
  const Expected<Exchange::Started> pressStarted = press.begin(v3Target(userB, "user-b"), get, nullptr, Clock::now());
  ASSERT_TRUE(pressStarted.ok());
  press.sent(agentPeer());

  const struct {
    const char* what;
    Exchange& exchange;
    const Octets& discovery;
    const char* user;
    const UsmUser& own;
    const UsmUser& other;
  } cases[] = {
      {"the walk", walk, walkStarted.value().datagram, "user-a", agentA, agentB},
      {"the press", press, pressStarted.value().datagram, "user-b", agentB, agentA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Exchange::Verdict reported = c.exchange.arrived(agentSends(msgIdOf(c.discovery), {kEngine, 1, 10}, {}, kUnknownEngineId),
                                                          agentPeer(), standardMibIndex(), Clock::now());
    ASSERT_EQ(reported.kind, Kind::Send);
    const V3Message request = readSent(reported.datagram);
    EXPECT_EQ(request.userName, c.user);
    EXPECT_TRUE(authenticates(c.own, reported.datagram, request));
    EXPECT_FALSE(authenticates(c.other, reported.datagram, request));
    EXPECT_TRUE(openScopedPdu(c.own, request).ok());
  }
  // The walk's next request, after the press: straight to the engine, still user-a's.
  const Expected<Exchange::Started> next = walk.begin(v3Target(userA, "user-a"), bulk, nullptr, Clock::now());
  ASSERT_TRUE(next.ok());
  const V3Message again = readSent(next.value().datagram);
  EXPECT_EQ(again.userName, "user-a");
  EXPECT_TRUE(authenticates(agentA, next.value().datagram, again));
}

// Forgetting the passphrases wipes the keys that requests under way hold: such a request says so
// rather than sending, and nothing more of it is believed.
TEST(V3Credentials, ForgottenPassphrasesStopWhatUsesThem) {
  const std::unique_ptr<Snmpv3Module> module = makeSnmpv3Module(7);
  const UsmCredentials settings = authPrivSettings(*module);
  Exchange exchange;
  exchange.setSnmpv3(module.get());
  const Expected<Exchange::Started> started = exchange.begin(v3Target(settings), RequestPdu{kGetRequest, arcsOf(kSysDescr)}, nullptr, Clock::now());
  ASSERT_TRUE(started.ok());
  exchange.sent(agentPeer());
  module->forgetPassphrases();
  EXPECT_TRUE(settings.authKey->empty());
  EXPECT_TRUE(settings.privKey->empty());

  const Exchange::Verdict reported = exchange.arrived(agentSends(msgIdOf(started.value().datagram), {kEngine, 1, 10}, {}, kUnknownEngineId),
                                                      agentPeer(), standardMibIndex(), Clock::now());
  ASSERT_EQ(reported.kind, Kind::Show) << "no request under wiped keys";
  EXPECT_NE(responsesText(reported.decoded).find("passphrases were forgotten"), std::string::npos) << responsesText(reported.decoded);
  EXPECT_FALSE(exchange.waiting());

  const Expected<Exchange::Started> refused = exchange.begin(v3Target(settings), RequestPdu{kGetRequest, arcsOf(kSysDescr)}, nullptr, Clock::now());
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("passphrases were forgotten"), std::string::npos) << refused.error();

  // A user without authentication holds no key, and goes on.
  EXPECT_TRUE(exchange.begin(v3Target(UsmCredentials{}), RequestPdu{kGetRequest, arcsOf(kSysDescr)}, nullptr, Clock::now()).ok());
}

// A key localized to an engine is made again for a new passphrase under the same user name, never
// taken from the old one's.
TEST(V3Credentials, ANewPassphraseUnderTheSameNameGetsItsOwnKey) {
  const std::unique_ptr<Snmpv3Module> module = makeSnmpv3Module(7);
  const UsmCredentials first = authPrivSettings(*module);
  const UsmCredentials second = authPrivSettings(*module, "another auth passphrase");
  module->heard("127.0.0.1 port 1161", {kEngine, 1, 10}, Clock::now());
  const UsmUser agentFirst = agentUser(kEngine);
  const UsmUser agentSecond = agentUser(kEngine, "another auth passphrase");
  for (const auto& [credentials, own, other] :
       {std::tuple(&first, &agentFirst, &agentSecond), std::tuple(&second, &agentSecond, &agentFirst),
        std::tuple(&first, &agentFirst, &agentSecond)}) {
    const Expected<Octets> built = module->request("127.0.0.1 port 1161", "operator", *credentials,
                                                   RequestPdu{kGetRequest, arcsOf(kSysDescr)}, 5, Clock::now(), std::nullopt);
    ASSERT_TRUE(built.ok());
    const V3Message sent = readSent(built.value());
    EXPECT_TRUE(authenticates(*own, built.value(), sent));
    EXPECT_FALSE(authenticates(*other, built.value(), sent));
  }
}


// A Set, step by step: the SetRequest goes under the write community, whatever comes of it is
// followed by one Get under the read community, and nothing is ever sent twice on its own.
enum class SetEvent { Start, Sent, SendFailed, Wake, Answer, AgentError, LateSetAnswer };
struct SetStep {
  SetEvent event;
  int at;  // ms since the Set
  // What the engine must answer: a datagram (and its PDU) and the stages of its results, in order.
  std::optional<std::uint8_t> sendsPdu{};
  std::vector<SetOutcome::Stage> stages{};
};
struct SetSequence {
  const char* what;
  std::vector<SetStep> steps;
};

TEST(SetEngine, TheSetIsSentOnceAndWhateverComesOfItIsReadBack) {
  using enum SetEvent;
  constexpr auto kSet = SetOutcome::Stage::Set;
  constexpr auto kRead = SetOutcome::Stage::ReadBack;
  const SetSequence sequences[] = {
      {"answered: the Set's result, then the read",
       {{Start, 0, kSetRequest}, {Sent, 0}, {Answer, 100, kGetRequest, {kSet}}, {Sent, 100}, {Answer, 200, {}, {kRead}}}},
      {"refused by the agent: its error, then the read",
       {{Start, 0, kSetRequest}, {Sent, 0}, {AgentError, 100, kGetRequest, {kSet}}, {Sent, 100}, {Answer, 150, {}, {kRead}}}},
      {"silent: no second SetRequest; the notice, then the read",
       {{Start, 0, kSetRequest}, {Sent, 0}, {Wake, 2999}, {Wake, 3000, kGetRequest, {kSet}}, {Sent, 3000},
        {Wake, 5999}, {Answer, 5999, {}, {kRead}}}},
      {"the Set's answer after the read began is not shown",
       {{Start, 0, kSetRequest}, {Sent, 0}, {Wake, 3000, kGetRequest, {kSet}}, {Sent, 3000}, {LateSetAnswer, 3100},
        {Answer, 3200, {}, {kRead}}}},
      {"not sent at all: nothing to read back",
       {{Start, 0, kSetRequest}, {SendFailed, 0, {}, {kSet}}, {Wake, 3000}}},
  };
  for (const SetSequence& sequence : sequences) {
    SCOPED_TRACE(sequence.what);
    SetEngine engine;
    engine.setWait(std::chrono::milliseconds(3000));
    engine.set(Target{"127.0.0.1", 1161, kSnmpV2c, "private"}, Target{"127.0.0.1", 1161, kSnmpV2c, "public"},
               arcsOf("1.3.6.1.2.1.1.6.0"), SnmpValue::ofOctets(SnmpValue::Kind::OctetString, testing::bytesOf("Lab 3")));
    const Clock::time_point start = Clock::now();
    std::int64_t setId = -1, latestId = -1;
    for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
      const SetStep& step = sequence.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Clock::time_point at = start + std::chrono::milliseconds(step.at);
      const auto agentAnswers = [&](std::int64_t id, std::int64_t status) {
        return testing::answer({.requestId = testing::integerContent(id),
                                .errorStatus = testing::integerContent(status),
                                .errorIndex = testing::integerContent(status == 0 ? 0 : 1),
                                .name = oidContent(arcsOf("1.3.6.1.2.1.1.6.0")),
                                .value = testing::tlv(kOctetString, testing::bytesOf("Lab 3")),
                                .version = {kSnmpV2c}});
      };
      Turn<SetOutcome> turn;
      switch (step.event) {
        case Start: turn = engine.start(at); break;
        case Sent: turn = engine.sent(agentPeer(), at); break;
        case SendFailed: turn = engine.sendFailed("the network is unreachable", at); break;
        case Wake: turn = engine.wake(at); break;
        case Answer: turn = engine.arrived(agentAnswers(latestId, 0), agentPeer(), at); break;
        case AgentError: turn = engine.arrived(agentAnswers(latestId, 17), agentPeer(), at); break;
        case LateSetAnswer: turn = engine.arrived(agentAnswers(setId, 0), agentPeer(), at); break;
      }
      ASSERT_EQ(turn.send.has_value(), step.sendsPdu.has_value());
      if (turn.send) {
        BerReader outer(turn.send->datagram);
        Tlv message, version, community;
        ASSERT_TRUE(outer.expect(kSequence, "the message", message));
        BerReader fields(message.content);
        ASSERT_TRUE(fields.expect(kInteger, "the version", version) && fields.expect(kOctetString, "the community", community));
        const SentRequest sent = readRequest(turn.send->datagram);
        EXPECT_EQ(sent.pduTag, *step.sendsPdu);
        EXPECT_EQ(std::string(community.content.begin(), community.content.end()),
                  *step.sendsPdu == kSetRequest ? "private" : "public")
            << "a Set goes under the write community, every read under the read one";
        latestId = sent.requestId;
        if (*step.sendsPdu == kSetRequest) setId = sent.requestId;
      }
      std::vector<SetOutcome::Stage> stages;
      for (const SetOutcome& outcome : turn.results) stages.push_back(outcome.stage);
      EXPECT_EQ(stages, step.stages);
      if (step.event == AgentError) {
        EXPECT_EQ(turn.results.at(0).press.verdict.decoded.errorStatus, 17);
      }
    }
  }
}

// Under SNMPv3 a silent request is tried once more with the other AES key extension; a Set never
// is, as an agent that read the first would apply it twice.
TEST(SetEngine, ASilentSnmpv3SetIsNotTriedWithTheOtherKeyExtension) {
  const std::unique_ptr<Snmpv3Module> module = makeSnmpv3Module(1000);
  UsmCredentials settings = authPrivSettings(*module);
  settings.priv = PrivProtocol::Aes256;
  SetEngine engine;
  engine.setSnmpv3(module.get());
  engine.setWait(std::chrono::milliseconds(3000));
  engine.set(v3Target(settings), v3Target(settings), arcsOf("1.3.6.1.2.1.1.6.0"),
             SnmpValue::ofOctets(SnmpValue::Kind::OctetString, testing::bytesOf("Lab 3")));
  const Clock::time_point start = Clock::now();
  const Turn<SetOutcome> discovery = engine.start(start);
  ASSERT_TRUE(discovery.send.has_value());
  engine.sent(agentPeer(), start);
  const Turn<SetOutcome> request = engine.arrived(
      agentSends(msgIdOf(discovery.send->datagram), {kEngine, 1, 10}, {}, kUnknownEngineId), agentPeer(), start);
  ASSERT_TRUE(request.send.has_value());
  engine.sent(agentPeer(), start);
  const Turn<SetOutcome> silent = engine.wake(start + seconds(3));
  ASSERT_EQ(silent.results.size(), 1u);
  EXPECT_EQ(silent.results[0].stage, SetOutcome::Stage::Set);
  EXPECT_EQ(silent.results[0].press.kind, PressOutcome::Kind::NoAnswer);
  EXPECT_EQ(engine.stage(), SetOutcome::Stage::ReadBack) << "the read that tells whether it was applied has begun";
}

}  // namespace
}  // namespace pellinor

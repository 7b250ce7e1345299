// One press after another through the SNMPv3 session, with a scripted agent built from the same
// message codec: discovery, the request, the resend on a stale clock or a changed engine, forged
// and late datagrams, and what is kept between presses.
#include <gtest/gtest.h>

#include "request/snmp_request.h"
#include "support/arcs.h"
#include "security/usm_session.h"

namespace pellinor {
namespace {

using Clock = UsmSession::Clock;
using std::chrono::seconds;

const Octets kEngine = {0x80, 0x00, 0x1f, 0x88, 0x80, 0x01, 0x02, 0x03, 0x04};
const Octets kOtherEngine = {0x80, 0x00, 0x1f, 0x88, 0x80, 0x0a, 0x0b, 0x0c, 0x0d};
constexpr const char* kAuthPassphrase = "auth passphrase";
constexpr const char* kPrivPassphrase = "priv passphrase";
constexpr const char* kSysDescr = "1.3.6.1.2.1.1.1.0";

Peer agentPeer(std::uint16_t port = 1161) {
  Peer peer;
  peer.address[10] = peer.address[11] = 0xFF;
  peer.address[12] = 127;
  peer.address[15] = 1;
  peer.port = port;
  return peer;
}

UsmSettings authPrivSettings(std::string name = "operator") {
  UsmSettings settings;
  settings.userName = std::move(name);
  settings.auth = AuthProtocol::Sha1;
  settings.authKey = passwordToKey(AuthProtocol::Sha1, kAuthPassphrase);
  settings.priv = PrivProtocol::Aes128;
  settings.privKey = passwordToKey(AuthProtocol::Sha1, kPrivPassphrase);
  return settings;
}

// The agent's copy of the user, keyed to its own engine.
UsmUser agentUser(const Octets& engineId, const char* authPassphrase = kAuthPassphrase) {
  UsmUser user;
  user.name = "operator";
  user.auth = AuthProtocol::Sha1;
  user.priv = PrivProtocol::Aes128;
  user.authKey = localizeKey(AuthProtocol::Sha1, passwordToKey(AuthProtocol::Sha1, authPassphrase), engineId);
  user.privKey = privacyKey(AuthProtocol::Sha1, PrivProtocol::Aes128,
                            localizeKey(AuthProtocol::Sha1, passwordToKey(AuthProtocol::Sha1, kPrivPassphrase), engineId));
  return user;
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

PendingRequest askedFor(const UsmSession::Send& send) {
  return {.requestId = send.msgId, .agent = agentPeer(), .pduTag = kGetRequest, .oid = arcsOf(kSysDescr), .version = 3};
}

V3Message readSent(const UsmSession::Send& send) {
  const Expected<V3Message> read = readV3Message(send.datagram);
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
  return read.ok() ? read.value() : V3Message{};
}

class UsmPresses : public ::testing::Test {
 protected:
  void SetUp() override { session.setSettings(authPrivSettings()); }

  UsmSession::Send press(Clock::time_point at) {
    const Expected<UsmSession::Send> sent = session.begin("127.0.0.1:1161", kGetRequest, kSysDescr, at);
    EXPECT_TRUE(sent.ok()) << (sent.ok() ? "" : sent.error());
    return sent.ok() ? sent.value() : UsmSession::Send{};
  }
  UsmSession::Outcome receive(const UsmSession::Send& asked, const Octets& datagram, Clock::time_point at) {
    return session.receive(datagram, agentPeer(), askedFor(asked), at);
  }

  UsmSession session{1000};
  const Clock::time_point start = Clock::now();
};

// A new agent costs a discovery; the report's engine and clock go into the request, which the
// agent's copy of the user can check and open. The next press goes straight to the request, with
// the clock moved on by the time between.
TEST_F(UsmPresses, DiscoveryThenTheRequestThenStraightToTheRequest) {
  const UsmSession::Send discovery = press(start);
  EXPECT_TRUE(session.discovering());
  EXPECT_TRUE(readSent(discovery).engine.engineId.empty());

  const EngineState engine{kEngine, 7, 500};
  const UsmSession::Outcome reported = receive(discovery, agentSends(discovery.msgId, engine, {}, kUnknownEngineId), start);
  EXPECT_EQ(reported.answer.decoded.kind, Decoded::Kind::Dropped) << "discovery shows nothing";
  ASSERT_TRUE(reported.next.has_value());
  EXPECT_FALSE(session.discovering());
  const V3Message request = readSent(*reported.next);
  EXPECT_NE(reported.next->msgId, discovery.msgId);
  EXPECT_EQ(request.engine.engineId, kEngine);
  EXPECT_EQ(request.engine.boots, 7u);
  EXPECT_EQ(request.engine.time, 500u);
  EXPECT_EQ(request.userName, "operator");
  EXPECT_EQ(request.flags, kFlagAuth | kFlagPriv | kFlagReportable);
  const UsmUser agentSide = agentUser(kEngine);
  EXPECT_TRUE(authenticates(agentSide, reported.next->datagram, request));
  const Expected<ScopedPdu> opened = openScopedPdu(agentSide, request);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened.value().pdu.tag, kGetRequest);

  const UsmSession::Outcome answered =
      receive(*reported.next, agentSends(reported.next->msgId, {kEngine, 7, 501}, agentSide, 0), start);
  EXPECT_FALSE(answered.next.has_value());
  EXPECT_EQ(answered.answer.decoded.kind, Decoded::Kind::Answer);
  EXPECT_EQ(answered.answer.decoded.oidText, kSysDescr);

  const UsmSession::Send second = press(start + seconds(30));
  EXPECT_FALSE(session.discovering());
  const V3Message secondRequest = readSent(second);
  EXPECT_EQ(secondRequest.engine.engineId, kEngine);
  EXPECT_EQ(secondRequest.engine.time, 531u) << "the signed answer's clock, moved on by 30 seconds";
  EXPECT_TRUE(authenticates(agentSide, second.datagram, secondRequest));
}

// A stale clock gets one resend with the agent's own time; refused again, it is said.
TEST_F(UsmPresses, NotInTimeWindowGetsOneResendWithTheAgentsClock) {
  const UsmSession::Send discovery = press(start);
  const UsmSession::Outcome reported = receive(discovery, agentSends(discovery.msgId, {kEngine, 1, 10}, {}, kUnknownEngineId), start);
  ASSERT_TRUE(reported.next.has_value());
  const UsmUser agentSide = agentUser(kEngine);
  UsmUser reportSigner = agentSide;
  reportSigner.priv.reset();  // the agent signs this report, at authNoPriv

  const EngineState rebooted{kEngine, 2, 40};
  const UsmSession::Outcome stale =
      receive(*reported.next, agentSends(reported.next->msgId, rebooted, reportSigner, kNotInTimeWindow), start);
  EXPECT_EQ(stale.answer.decoded.kind, Decoded::Kind::Dropped) << "the resend is part of the press";
  ASSERT_TRUE(stale.next.has_value());
  const V3Message resent = readSent(*stale.next);
  EXPECT_EQ(resent.engine.boots, 2u);
  EXPECT_EQ(resent.engine.time, 40u);
  EXPECT_TRUE(authenticates(agentSide, stale.next->datagram, resent));

  const UsmSession::Outcome again =
      receive(*stale.next, agentSends(stale.next->msgId, rebooted, reportSigner, kNotInTimeWindow), start);
  EXPECT_FALSE(again.next.has_value()) << "only one resend";
  EXPECT_EQ(again.answer.decoded.kind, Decoded::Kind::AgentError);
  EXPECT_NE(again.answer.decoded.responses.find("notInTimeWindows"), std::string::npos);
  EXPECT_NE(again.answer.decoded.responses.find("refused again"), std::string::npos);
}

// An agent whose engine changed (reinstalled, or another at the address) is asked again, once,
// with keys localized to the engine it names.
TEST_F(UsmPresses, AChangedEngineIsAskedAgainWithKeysForIt) {
  const UsmSession::Send discovery = press(start);
  const UsmSession::Outcome reported = receive(discovery, agentSends(discovery.msgId, {kEngine, 1, 10}, {}, kUnknownEngineId), start);
  ASSERT_TRUE(reported.next.has_value());
  receive(*reported.next, agentSends(reported.next->msgId, {kEngine, 1, 10}, agentUser(kEngine), 0), start);

  const UsmSession::Send kept = press(start + seconds(1));
  const UsmSession::Outcome unknown =
      receive(kept, agentSends(kept.msgId, {kOtherEngine, 1, 3}, {}, kUnknownEngineId), start + seconds(1));
  ASSERT_TRUE(unknown.next.has_value());
  const V3Message resent = readSent(*unknown.next);
  EXPECT_EQ(resent.engine.engineId, kOtherEngine);
  EXPECT_TRUE(authenticates(agentUser(kOtherEngine), unknown.next->datagram, resent));
  EXPECT_FALSE(authenticates(agentUser(kEngine), unknown.next->datagram, resent));

  const UsmSession::Outcome persists = receive(
      *unknown.next, agentSends(unknown.next->msgId, {kEngine, 1, 3}, {}, kUnknownEngineId), start + seconds(1));
  EXPECT_FALSE(persists.next.has_value());
  EXPECT_NE(persists.answer.decoded.responses.find("unknownEngineIDs"), std::string::npos);
}

// Forged datagrams (a wrong digest, another msgID, another sender) show nothing and leave the
// press open for the real answer; once it has come, a duplicate is dropped.
TEST_F(UsmPresses, ForgedAndLateDatagramsShowNothing) {
  const UsmSession::Send discovery = press(start);
  const UsmSession::Outcome reported = receive(discovery, agentSends(discovery.msgId, {kEngine, 1, 10}, {}, kUnknownEngineId), start);
  ASSERT_TRUE(reported.next.has_value());
  const UsmSession::Send& request = *reported.next;
  const Octets real = agentSends(request.msgId, {kEngine, 1, 10}, agentUser(kEngine), 0);

  struct Case {
    const char* what;
    Octets datagram;
    Peer sender;
    Decoded::Kind kind;
  };
  const Case cases[] = {
      {"signed with another passphrase", agentSends(request.msgId, {kEngine, 1, 10}, agentUser(kEngine, "guessed passphrase"), 0),
       agentPeer(), Decoded::Kind::Dropped},
      {"unsigned", agentSends(request.msgId, {kEngine, 1, 10}, {}, 0), agentPeer(), Decoded::Kind::Dropped},
      {"another msgID", agentSends(request.msgId + 1, {kEngine, 1, 10}, agentUser(kEngine), 0), agentPeer(),
       Decoded::Kind::Dropped},
      {"another sender", real, agentPeer(1162), Decoded::Kind::OtherSender},
  };
  for (const Case& c : cases) {
    const UsmSession::Outcome outcome = session.receive(c.datagram, c.sender, askedFor(request), start);
    EXPECT_EQ(outcome.answer.decoded.kind, c.kind) << c.what;
    EXPECT_FALSE(outcome.next.has_value()) << c.what;
  }
  EXPECT_EQ(receive(request, real, start).answer.decoded.kind, Decoded::Kind::Answer);
  EXPECT_EQ(receive(request, real, start).answer.decoded.kind, Decoded::Kind::Dropped) << "the duplicate";
}

// What cannot be sent is refused in words before anything goes out.
TEST(UsmSessionRefusals, AUserNameIsNeededAndAtMost32Octets) {
  const struct {
    std::string name;
    const char* says;
  } cases[] = {{"", "User Name box"}, {std::string(33, 'u'), "at most 32 octets"}};
  for (const auto& c : cases) {
    UsmSession session;
    session.setSettings(authPrivSettings(c.name));
    const Expected<UsmSession::Send> sent = session.begin("agent:161", kGetRequest, kSysDescr, Clock::now());
    ASSERT_FALSE(sent.ok()) << c.name;
    EXPECT_NE(sent.error().find(c.says), std::string::npos) << sent.error();
    EXPECT_FALSE(session.discovering());
  }
  UsmSession session;
  session.setSettings(authPrivSettings(std::string(32, 'u')));
  EXPECT_TRUE(session.begin("agent:161", kGetRequest, kSysDescr, Clock::now()).ok());
  EXPECT_FALSE(session.begin("agent:161", kGetRequest, "1.3.6.x", Clock::now()).ok()) << "a bad OID";
}

// An agent that answers discovery without naming an engine is said to be unusable with SNMPv3.
TEST_F(UsmPresses, DiscoveryWithoutAnEngineIsSaid) {
  const UsmSession::Send discovery = press(start);
  const UsmSession::Outcome outcome = receive(discovery, agentSends(discovery.msgId, {}, {}, kUnknownEngineId), start);
  EXPECT_FALSE(outcome.next.has_value());
  EXPECT_EQ(outcome.answer.decoded.kind, Decoded::Kind::AgentError);
  EXPECT_NE(outcome.answer.decoded.responses.find("engine discovery"), std::string::npos);
}

}  // namespace
}  // namespace pellinor

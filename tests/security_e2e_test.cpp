// SNMPv3 messages against Debian's snmpd, with users made by its createUser lines: discovery, then
// one Get as each kind of user, checked and opened as the window will. No window here: a plain
// socket on loopback stands in for it, so that the codec and the keys are tried on their own.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "response/snmp_response.h"
#include "support/arcs.h"
#include "security/usm_message.h"
#include "security/usm_receive.h"
#include "support/test_agent.h"

namespace pellinor {
namespace {

using testing::TestAgent;

Peer loopbackPeer(std::uint16_t port) {
  Peer peer;
  peer.address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
  peer.port = port;
  return peer;
}

// One datagram to the agent and its answer, if one comes within a second.
std::optional<Octets> exchange(std::uint16_t port, const Octets& request) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(port);
  agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::optional<Octets> answer;
  if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&agent), sizeof agent) > 0) {
    pollfd waiting{fd, POLLIN, 0};
    Octets buffer(65536);
    if (::poll(&waiting, 1, 1000) == 1) {
      const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (got > 0) answer = Octets(buffer.begin(), buffer.begin() + got);
    }
  }
  ::close(fd);
  return answer;
}

struct UserCase {
  const char* name;
  std::optional<AuthProtocol> auth;
  const char* authPassphrase;
  std::optional<PrivProtocol> priv;
  const char* privPassphrase;
};

const UserCase kUsers[] = {
    {"md5des", AuthProtocol::Md5, "md5 passphrase", PrivProtocol::Des, "des passphrase"},
    {"sha1aes", AuthProtocol::Sha1, "sha1 passphrase", PrivProtocol::Aes128, "aes passphrase"},
    {"sha256aes256", AuthProtocol::Sha256, "sha256 passphrase", PrivProtocol::Aes256, "aes256 passphrase"},
    {"sha1aes256", AuthProtocol::Sha1, "sha1 passphrase", PrivProtocol::Aes256, "aes256 passphrase"},
    {"sha1aes192", AuthProtocol::Sha1, "sha1 passphrase", PrivProtocol::Aes192, "aes192 passphrase"},
    {"sha512only", AuthProtocol::Sha512, "sha512 passphrase", std::nullopt, ""},
    {"sha224only", AuthProtocol::Sha224, "sha224 passphrase", std::nullopt, ""},
    {"sha384only", AuthProtocol::Sha384, "sha384 passphrase", std::nullopt, ""},
    {"noauth", std::nullopt, "", std::nullopt, ""},
};

const char* authName(AuthProtocol protocol) {
  switch (protocol) {
    case AuthProtocol::Md5: return "MD5";
    case AuthProtocol::Sha1: return "SHA";
    case AuthProtocol::Sha224: return "SHA-224";
    case AuthProtocol::Sha256: return "SHA-256";
    case AuthProtocol::Sha384: return "SHA-384";
    case AuthProtocol::Sha512: return "SHA-512";
  }
  return "";
}

const char* privName(PrivProtocol protocol) {
  switch (protocol) {
    case PrivProtocol::Des: return "DES";
    case PrivProtocol::Aes128: return "AES";
    case PrivProtocol::Aes192: return "AES-192";
    case PrivProtocol::Aes256: return "AES-256";
  }
  return "";
}

std::vector<std::string> userLines() {
  std::vector<std::string> lines;
  for (const UserCase& user : kUsers) {
    std::string line = user.name;
    if (user.auth) line += std::string(" ") + authName(*user.auth) + " \"" + user.authPassphrase + "\"";
    if (user.priv) line += std::string(" ") + privName(*user.priv) + " \"" + user.privPassphrase + "\"";
    lines.push_back(line);
  }
  return lines;
}

class UsmAgainstAgent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { agent_ = new TestAgent({.sysDescr = "Pellinor SNMPv3 test agent", .usmUsers = userLines()}); }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }

  // Discovery: an empty engine, nobody's name, no protection; the report names the engine.
  static EngineState discover() {
    const Expected<Octets> request = buildV3Request({.msgId = 1, .requestId = 1, .pdu = {.oid = arcsOf("1.3.6.1.2.1.1.1.0")}, .contextName = "", .salt = 0}, {}, {}, true);
    EXPECT_TRUE(request.ok());
    const std::optional<Octets> answer = exchange(agent_->port(), request.value());
    EXPECT_TRUE(answer.has_value()) << "no report to discovery";
    if (!answer) return {};
    const Expected<V3Message> report = readV3Message(*answer);
    EXPECT_TRUE(report.ok()) << (report.ok() ? "" : report.error());
    if (!report.ok()) return {};
    EXPECT_EQ(report.value().msgId, 1);
    EXPECT_EQ(report.value().flags & (kFlagAuth | kFlagPriv), 0);
    const Expected<ScopedPdu> opened = openScopedPdu({}, report.value());
    EXPECT_TRUE(opened.ok());
    if (opened.ok()) {
      EXPECT_EQ(opened.value().pdu.tag, kReport);
    }
    return report.value().engine;
  }

  static inline TestAgent* agent_ = nullptr;
};

UsmUser userFor(const UserCase& c, const EngineState& engine, const char* authPassphrase, const char* privPassphrase) {
  UsmUser user;
  user.name = c.name;
  user.auth = c.auth;
  user.priv = c.priv;
  if (c.auth) {
    user.authKey = localizeKey(*c.auth, passwordToKey(*c.auth, authPassphrase), engine.engineId);
    if (c.priv)
      user.privKey = privacyKey(*c.auth, *c.priv,
                                localizeKey(*c.auth, passwordToKey(*c.auth, privPassphrase), engine.engineId));
  }
  return user;
}

TEST_F(UsmAgainstAgent, EachKindOfUserGetsTheValueAndItsAnswerIsCheckedAndOpened) {
  const EngineState engine = discover();
  ASSERT_FALSE(engine.engineId.empty());
  std::int32_t id = 100;
  for (const UserCase& c : kUsers) {
    const UsmUser user = userFor(c, engine, c.authPassphrase, c.privPassphrase);
    ++id;
    const Expected<Octets> request = buildV3Request(
        {.msgId = id, .requestId = id, .pdu = {.oid = arcsOf("1.3.6.1.2.1.1.1.0")}, .contextName = "", .salt = 0x1122334455667788ULL + id},
        engine, user, false);
    ASSERT_TRUE(request.ok()) << c.name;
    const std::optional<Octets> answer = exchange(agent_->port(), request.value());
    ASSERT_TRUE(answer.has_value()) << c.name << ": no answer";
    const Expected<V3Message> message = readV3Message(*answer);
    ASSERT_TRUE(message.ok()) << c.name << ": " << message.error();
    EXPECT_EQ(message.value().flags & kFlagAuth, c.auth ? kFlagAuth : 0) << c.name;
    EXPECT_EQ(message.value().flags & kFlagPriv, c.priv ? kFlagPriv : 0) << c.name;

    const PendingRequest asked{.requestId = id, .agent = loopbackPeer(agent_->port()), .pduTag = 0xA0,
                               .oid = arcsOf("1.3.6.1.2.1.1.1.0"), .version = 3};
    const V3Answer judged = snmpV3Parse(*answer, asked.agent, asked, user);
    ASSERT_EQ(judged.decoded.kind, Decoded::Kind::Answer) << c.name << ": " << judged.decoded.responses;
    EXPECT_EQ(judged.decoded.responses, "Pellinor SNMPv3 test agent") << c.name;
    EXPECT_EQ(judged.decoded.oidText(), "1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(judged.report, UsmReport::None);
    EXPECT_EQ(judged.engine.has_value(), c.auth.has_value()) << "the engine's clock is believed only when signed";

    // The same answer to another request, from another port, or with any octet changed, shows nothing.
    PendingRequest later = asked;
    later.requestId = id + 1000;
    EXPECT_EQ(snmpV3Parse(*answer, asked.agent, later, user).decoded.kind, Decoded::Kind::Dropped) << c.name;
    EXPECT_EQ(snmpV3Parse(*answer, loopbackPeer(agent_->port() + 1), asked, user).decoded.kind,
              Decoded::Kind::OtherSender);
    if (c.auth) {
      for (std::size_t at = 0; at < answer->size(); ++at) {
        Octets forged = *answer;
        forged[at] ^= 0x20;
        const Decoded::Kind kind = snmpV3Parse(forged, asked.agent, asked, user).decoded.kind;
        EXPECT_TRUE(kind == Decoded::Kind::Dropped || kind == Decoded::Kind::Malformed)
            << c.name << ": octet " << at << " changed, and it showed as " << static_cast<int>(kind);
      }
    }
  }
}

// What the agent says to a wrong passphrase, protocol or user: a report, said by its cause; to a
// wrong privacy passphrase, nothing, since snmpd drops what it cannot decrypt.
TEST_F(UsmAgainstAgent, WrongSecretsGetTheirCauseSaid) {
  const EngineState engine = discover();
  ASSERT_FALSE(engine.engineId.empty());
  const auto judge = [&](const UsmUser& user, std::int32_t id) -> std::optional<V3Answer> {
    const Expected<Octets> request = buildV3Request(
        {.msgId = id, .requestId = id, .pdu = {.oid = arcsOf("1.3.6.1.2.1.1.1.0")}, .contextName = "", .salt = 7}, engine, user, false);
    const std::optional<Octets> answer = exchange(agent_->port(), request.value());
    if (!answer) return std::nullopt;
    const PendingRequest asked{.requestId = id, .agent = loopbackPeer(agent_->port()), .pduTag = 0xA0,
                               .oid = arcsOf("1.3.6.1.2.1.1.1.0"), .version = 3};
    return snmpV3Parse(*answer, asked.agent, asked, user);
  };
  const UserCase& sha1aes = kUsers[1];
  UserCase unknown = sha1aes;
  unknown.name = "nobody";
  UserCase noPrivacy = kUsers[5];  // sha512only, asked at authPriv
  noPrivacy.priv = PrivProtocol::Aes128;
  noPrivacy.privPassphrase = "whatever passphrase";
  struct Case {
    const char* what;
    UsmUser user;
    UsmReport report;
    const char* said;
  };
  const Case cases[] = {
      {"wrong authentication passphrase", userFor(sha1aes, engine, "wrong passphrase", sha1aes.privPassphrase),
       UsmReport::WrongDigest, "the authentication passphrase or protocol is wrong"},
      {"unknown user", userFor(unknown, engine, sha1aes.authPassphrase, sha1aes.privPassphrase),
       UsmReport::UnknownUserName, "The agent knows no SNMPv3 user named \"nobody\"."},
      {"a level the user is not allowed", userFor(noPrivacy, engine, noPrivacy.authPassphrase, noPrivacy.privPassphrase),
       UsmReport::UnsupportedSecurityLevel, "security level"},
  };
  std::int32_t id = 200;
  for (const Case& c : cases) {
    const std::optional<V3Answer> judged = judge(c.user, ++id);
    ASSERT_TRUE(judged.has_value()) << c.what << ": no answer";
    EXPECT_EQ(judged->report, c.report) << c.what << ": " << judged->decoded.responses;
    EXPECT_EQ(judged->decoded.kind, Decoded::Kind::AgentError) << c.what;
    EXPECT_NE(judged->decoded.responses.find(c.said), std::string::npos) << c.what << ": " << judged->decoded.responses;
  }
  EXPECT_FALSE(judge(userFor(sha1aes, engine, sha1aes.authPassphrase, "wrong privacy passphrase"), ++id).has_value())
      << "snmpd drops what it cannot decrypt";
  // A stale clock: the agent reports notInTimeWindow, with its own boots and time to resend with.
  EngineState stale = engine;
  stale.time += 1000;
  const UsmUser user = userFor(sha1aes, engine, sha1aes.authPassphrase, sha1aes.privPassphrase);
  const Expected<Octets> request = buildV3Request(
      {.msgId = 300, .requestId = 300, .pdu = {.oid = arcsOf("1.3.6.1.2.1.1.1.0")}, .contextName = "", .salt = 9}, stale, user, false);
  const std::optional<Octets> answer = exchange(agent_->port(), request.value());
  ASSERT_TRUE(answer.has_value());
  const PendingRequest asked{.requestId = 300, .agent = loopbackPeer(agent_->port()), .pduTag = 0xA0,
                             .oid = arcsOf("1.3.6.1.2.1.1.1.0"), .version = 3};
  const V3Answer judged = snmpV3Parse(*answer, asked.agent, asked, user);
  EXPECT_EQ(judged.report, UsmReport::NotInTimeWindow) << judged.decoded.responses;
  ASSERT_TRUE(judged.engine.has_value());
  EXPECT_LE(judged.engine->time, engine.time + 5) << "the agent's own time, to resend with";
}

// SNMPv3 messages go at their own length. The same signed message at its own length is answered;
// padded with zeros to SNMPv1's 256-octet buffer, snmpd does not take it as sent.
TEST_F(UsmAgainstAgent, ASignedMessageIsAnsweredAtItsOwnLengthAndNotPadded) {
  const EngineState engine = discover();
  ASSERT_FALSE(engine.engineId.empty());
  const UsmUser user = userFor(kUsers[1], engine, kUsers[1].authPassphrase, kUsers[1].privPassphrase);
  const auto ask = [&](std::int32_t id, bool padded) -> std::optional<V3Answer> {
    Expected<Octets> request = buildV3Request(
        {.msgId = id, .requestId = id, .pdu = {.oid = arcsOf("1.3.6.1.2.1.1.1.0")}, .contextName = "", .salt = 11}, engine, user, false);
    Octets datagram = std::move(request).value();
    EXPECT_LT(datagram.size(), 256u);
    if (padded) datagram.resize(256, 0);
    const std::optional<Octets> answer = exchange(agent_->port(), datagram);
    if (!answer) return std::nullopt;
    const PendingRequest asked{.requestId = id, .agent = loopbackPeer(agent_->port()), .pduTag = 0xA0,
                               .oid = arcsOf("1.3.6.1.2.1.1.1.0"), .version = 3};
    return snmpV3Parse(*answer, asked.agent, asked, user);
  };
  const std::optional<V3Answer> own = ask(400, false);
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->decoded.kind, Decoded::Kind::Answer);
  const std::optional<V3Answer> padded = ask(401, true);
  EXPECT_FALSE(padded && padded->decoded.kind == Decoded::Kind::Answer)
      << "snmpd answered a padded message: " << (padded ? padded->decoded.responses : "");
  std::printf("snmpd and a signed message padded to 256 octets: %s\n",
              !padded ? "no answer" : padded->report == UsmReport::WrongDigest ? "a wrongDigests report" : padded->decoded.responses.c_str());
}

}  // namespace
}  // namespace pellinor

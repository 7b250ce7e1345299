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
#include "security/usm_message.h"
#include "support/test_agent.h"

namespace pellinor {
namespace {

using testing::TestAgent;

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
    const Expected<Octets> request = buildV3Request({.msgId = 1, .requestId = 1, .oid = "1.3.6.1.2.1.1.1.0", .contextName = "", .salt = 0}, {}, {}, true);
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
      EXPECT_EQ(opened.value().pdu.tag, kReportTag);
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
    const Expected<Octets> request =
        buildV3Request({.msgId = id, .requestId = id, .oid = "1.3.6.1.2.1.1.1.0", .contextName = "", .salt = 0x1122334455667788ULL + id},
                       engine, user, false);
    ASSERT_TRUE(request.ok()) << c.name;
    const std::optional<Octets> answer = exchange(agent_->port(), request.value());
    ASSERT_TRUE(answer.has_value()) << c.name << ": no answer";
    const Expected<V3Message> message = readV3Message(*answer);
    ASSERT_TRUE(message.ok()) << c.name << ": " << message.error();
    EXPECT_EQ(message.value().msgId, id) << c.name;
    EXPECT_EQ(message.value().flags & kFlagAuth, c.auth ? kFlagAuth : 0) << c.name;
    EXPECT_EQ(message.value().flags & kFlagPriv, c.priv ? kFlagPriv : 0) << c.name;
    if (c.auth) {
      EXPECT_TRUE(authenticates(user, *answer, message.value())) << c.name;
    }
    const Expected<ScopedPdu> opened = openScopedPdu(user, message.value());
    ASSERT_TRUE(opened.ok()) << c.name << ": " << opened.error();
    ASSERT_EQ(opened.value().pdu.tag, 0xA2) << c.name << ": not a response (a report means the agent refused it)";
    const std::string text(opened.value().plaintext.begin(), opened.value().plaintext.end());
    EXPECT_NE(text.find("Pellinor SNMPv3 test agent"), std::string::npos) << c.name;
  }
}

// What the agent says to a wrong passphrase, protocol or user: a report naming its counter, or,
// for a wrong privacy passphrase, nothing it could decrypt.
TEST_F(UsmAgainstAgent, WrongSecretsGetReportsOrNothing) {
  const EngineState engine = discover();
  ASSERT_FALSE(engine.engineId.empty());
  const auto reportOid = [&](const UsmUser& user, std::int32_t id) -> std::string {
    const Expected<Octets> request =
        buildV3Request({.msgId = id, .requestId = id, .oid = "1.3.6.1.2.1.1.1.0", .contextName = "", .salt = 7}, engine,
                       user, false);
    const std::optional<Octets> answer = exchange(agent_->port(), request.value());
    if (!answer) return "no answer";
    const Expected<V3Message> message = readV3Message(*answer);
    if (!message.ok()) return "unreadable: " + message.error();
    const Expected<ScopedPdu> opened = openScopedPdu(UsmUser{}, message.value());
    if (!opened.ok()) return "unopened: " + opened.error();
    if (opened.value().pdu.tag != kReportTag) return "a response";
    // The report's first binding names the usmStats counter: 1.3.6.1.6.3.15.1.1.N.0.
    const std::string text(opened.value().plaintext.begin(), opened.value().plaintext.end());
    const std::string prefix("\x2b\x06\x01\x06\x03\x0f\x01\x01", 8);
    const std::size_t at = text.find(prefix);
    return at == std::string::npos ? "a report of something else" : "usmStats." + std::to_string(text[at + 8]);
  };
  const UserCase& sha1aes = kUsers[1];
  EXPECT_EQ(reportOid(userFor(sha1aes, engine, "wrong passphrase", sha1aes.privPassphrase), 201), "usmStats.5")
      << "wrong digest";
  UserCase unknown = sha1aes;
  unknown.name = "nobody";
  EXPECT_EQ(reportOid(userFor(unknown, engine, sha1aes.authPassphrase, sha1aes.privPassphrase), 202), "usmStats.3")
      << "unknown user";
  EXPECT_EQ(reportOid(userFor(sha1aes, engine, sha1aes.authPassphrase, "wrong privacy passphrase"), 203), "no answer")
      << "snmpd drops what it cannot decrypt";
  UserCase noPrivacy = kUsers[5];  // sha512only asked at authPriv
  noPrivacy.priv = PrivProtocol::Aes128;
  noPrivacy.privPassphrase = "whatever passphrase";
  EXPECT_EQ(reportOid(userFor(noPrivacy, engine, noPrivacy.authPassphrase, noPrivacy.privPassphrase), 204), "usmStats.1")
      << "unsupported security level";
}

}  // namespace
}  // namespace pellinor

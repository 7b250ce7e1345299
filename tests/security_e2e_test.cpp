// SNMPv3 messages against two independent agents: Debian's snmpd, with users made by its
// createUser lines, and snmpsim (pysnmp), with a user for every authentication protocol and every
// privacy protocol. Discovery, then Gets as each kind of user, checked and opened as the window
// will. No window here: a plain socket on loopback stands in for it, so that the codec and the keys
// are tried on their own.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "mib/answer_text.h"
#include "response/snmp_response.h"
#include "support/arcs.h"
#include "support/peers.h"
#include "support/round_trip.h"
#include "support/usm_users.h"
#include "security/usm_message.h"
#include "security/usm_receive.h"
#include "support/snmpsim_agent.h"
#include "support/test_agent.h"

namespace pellinor {
namespace {

using testing::SnmpsimAgent;
using testing::SnmpsimContext;
using testing::SnmpsimUser;
using testing::TestAgent;
using testing::SnmpdUser;
using testing::kSnmpdUsers;
using testing::localizedUser;
using testing::userLines;
using testing::loopbackPeer;

// One datagram to the agent and its answer, if one comes within a second.
std::optional<Octets> exchange(std::uint16_t port, const Octets& request) { return testing::roundTrip(port, request, 1000); }

// Datagrams sent at once, each from a socket of its own, and what came back to each within two
// seconds: waiting out each silence one request at a time would take as long per request.
std::vector<std::optional<Octets>> exchangeAll(std::uint16_t port, const std::vector<Octets>& requests) {
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(port);
  agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<pollfd> waiting;
  for (const Octets& request : requests) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&agent), sizeof agent);
    waiting.push_back({fd, POLLIN, 0});
  }
  std::vector<std::optional<Octets>> answers(requests.size());
  std::size_t open = requests.size();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  Octets buffer(65536);
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(waiting.data(), waiting.size(), static_cast<int>(left.count())) <= 0) break;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if (waiting[i].fd < 0 || !(waiting[i].revents & POLLIN)) continue;
      const ssize_t got = ::recv(waiting[i].fd, buffer.data(), buffer.size(), 0);
      if (got > 0) answers[i] = Octets(buffer.begin(), buffer.begin() + got);
      ::close(waiting[i].fd);
      waiting[i].fd = -1;  // poll passes over it from now on
      --open;
    }
  }
  for (const pollfd& socket : waiting)
    if (socket.fd >= 0) ::close(socket.fd);
  return answers;
}

// Discovery: an empty engine, nobody's name, no protection; the report names the engine.
EngineState discoverEngine(std::uint16_t port) {
  const Expected<Octets> request = buildV3Request({.msgId = 1, .requestId = 1, .pdu = {.oid = arcsOf("1.3.6.1.2.1.1.1.0")}, .contextName = "", .salt = 0}, {}, {}, true);
  EXPECT_TRUE(request.ok());
  const std::optional<Octets> answer = exchange(port, request.value());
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

using UserCase = SnmpdUser;
constexpr auto& kUsers = kSnmpdUsers;

class UsmAgainstAgent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { agent_ = new TestAgent({.sysDescr = "Pellinor SNMPv3 test agent", .usmUsers = userLines()}); }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }

  static EngineState discover() { return discoverEngine(agent_->port()); }

  static inline TestAgent* agent_ = nullptr;
};

UsmUser userFor(const UserCase& c, const EngineState& engine, const char* authPassphrase, const char* privPassphrase) {
  return localizedUser(c.name, c.auth, authPassphrase, c.priv, privPassphrase, engine.engineId);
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
    ASSERT_EQ(judged.decoded.kind, Decoded::Kind::Answer) << c.name << ": " << responsesText(judged.decoded);
    EXPECT_EQ(responsesText(judged.decoded), "Pellinor SNMPv3 test agent") << c.name;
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
    EXPECT_EQ(judged->report, c.report) << c.what << ": " << responsesText(judged->decoded);
    EXPECT_EQ(judged->decoded.kind, Decoded::Kind::AgentError) << c.what;
    EXPECT_NE(responsesText(judged->decoded).find(c.said), std::string::npos) << c.what << ": " << responsesText(judged->decoded);
  }
  EXPECT_FALSE(judge(userFor(sha1aes, engine, sha1aes.authPassphrase, "wrong privacy passphrase"), ++id).has_value())
      << "snmpd drops what it cannot decrypt";
  UserCase otherExtension = kUsers[10];  // md5aes256c, asked with the Blumenthal extension
  ASSERT_EQ(std::string(otherExtension.name), "md5aes256c");
  otherExtension.priv = PrivProtocol::Aes256;
  EXPECT_FALSE(judge(userFor(otherExtension, engine, otherExtension.authPassphrase, otherExtension.privPassphrase), ++id)
                   .has_value())
      << "the other AES-256 key extension is a wrong key to snmpd";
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
  EXPECT_EQ(judged.report, UsmReport::NotInTimeWindow) << responsesText(judged.decoded);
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
      << "snmpd answered a padded message: " << (padded ? responsesText(padded->decoded) : "");
  std::printf("snmpd and a signed message padded to 256 octets: %s\n",
              !padded ? "no answer" : padded->report == UsmReport::WrongDigest ? "a wrongDigests report" : responsesText(padded->decoded).c_str());
}

// snmpsim: every authentication protocol with every privacy protocol, in snmpsimd's names.
const std::pair<AuthProtocol, const char*> kSnmpsimAuth[] = {
    {AuthProtocol::Md5, "MD5"},       {AuthProtocol::Sha1, "SHA"},       {AuthProtocol::Sha224, "SHA224"},
    {AuthProtocol::Sha256, "SHA256"}, {AuthProtocol::Sha384, "SHA384"}, {AuthProtocol::Sha512, "SHA512"}};
// pysnmp's plain AES192 and AES256 are the Reeder key extension, its *BLMT ones Blumenthal's.
const std::pair<PrivProtocol, const char*> kSnmpsimPriv[] = {
    {PrivProtocol::Des, "DES"},           {PrivProtocol::Aes128, "AES"},         {PrivProtocol::Aes192, "AES192BLMT"},
    {PrivProtocol::Aes256, "AES256BLMT"}, {PrivProtocol::Aes192Cisco, "AES192"}, {PrivProtocol::Aes256Cisco, "AES256"},
    {PrivProtocol::TripleDes, "3DES"}};

struct SnmpsimCase {
  std::string name;
  std::optional<AuthProtocol> auth;
  std::optional<PrivProtocol> priv;
  std::string authPassphrase;
  std::string privPassphrase;
};

std::vector<SnmpsimCase> snmpsimCases() {
  std::vector<SnmpsimCase> cases;
  for (const auto& [auth, authName] : kSnmpsimAuth)
    for (const auto& [priv, privName] : kSnmpsimPriv) {
      const std::string name = std::string(authName) + "-" + privName;
      cases.push_back({name, auth, priv, "auth " + name, "priv " + name});
    }
  cases.push_back({"SHA512-only", AuthProtocol::Sha512, std::nullopt, "auth SHA512-only", ""});
  cases.push_back({"nobody-at-all", std::nullopt, std::nullopt, "", ""});
  return cases;
}

SnmpsimUser snmpsimUser(const SnmpsimCase& c) {
  SnmpsimUser user{.name = c.name};
  for (const auto& [auth, name] : kSnmpsimAuth)
    if (c.auth == auth) user.authProtocol = name, user.authPassphrase = c.authPassphrase;
  for (const auto& [priv, name] : kSnmpsimPriv)
    if (c.priv == priv) user.privProtocol = name, user.privPassphrase = c.privPassphrase;
  return user;
}

// The keys for the case's user, or, given `privacy`, for the same passphrase under another protocol.
UsmUser usmUser(const SnmpsimCase& c, const EngineState& engine, std::optional<PrivProtocol> privacy = std::nullopt) {
  return localizedUser(c.name, c.auth, c.authPassphrase, privacy ? privacy : c.priv, c.privPassphrase, engine.engineId);
}

constexpr const char* kSysDescr = "1.3.6.1.2.1.1.1.0";
constexpr const char* kSysName = "1.3.6.1.2.1.1.5.0";

struct Asked {
  UsmUser user;
  PendingRequest pending;
  Octets message;
};

Asked ask(std::uint16_t port, const EngineState& engine, UsmUser user, std::int32_t id, const std::string& context,
          const char* oid = kSysDescr, std::uint8_t pduTag = 0xA0) {
  const Expected<Octets> built = buildV3Request(
      {.msgId = id, .requestId = id, .pdu = {pduTag, arcsOf(oid)}, .contextName = context, .salt = 0x0102030405060708ULL * id},
      engine, user, false);
  EXPECT_TRUE(built.ok()) << user.name << ": " << (built.ok() ? "" : built.error());
  return {std::move(user),
          {.requestId = id, .agent = loopbackPeer(port), .pduTag = pduTag, .oid = arcsOf(oid), .version = 3},
          built.ok() ? built.value() : Octets{}};
}

// What each request got: its judged answer, or nothing where the agent kept silent.
std::vector<std::optional<V3Answer>> judgeAll(std::uint16_t port, const std::vector<Asked>& requests) {
  std::vector<Octets> messages;
  for (const Asked& a : requests) messages.push_back(a.message);
  const std::vector<std::optional<Octets>> answers = exchangeAll(port, messages);
  std::vector<std::optional<V3Answer>> judged;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (answers[i]) judged.push_back(snmpV3Parse(*answers[i], requests[i].pending.agent, requests[i].pending, requests[i].user));
    else judged.push_back(std::nullopt);
  }
  return judged;
}

// One snmpsim for the suite (it takes about half a second to start), with every user, and two
// data files told apart by context name.
class UsmAgainstSnmpsim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<SnmpsimUser> users;
    for (const SnmpsimCase& c : snmpsimCases()) users.push_back(snmpsimUser(c));
    snmpsim_ = new SnmpsimAgent({.contexts = {{"pellinor", {"1.3.6.1.2.1.1.1.0|4|Pellinor snmpsim agent",
                                                            "1.3.6.1.2.1.1.5.0|4|pellinor-sim"}},
                                              {"other/room", {"1.3.6.1.2.1.1.1.0|4|The other room"}}},
                                 .users = users,
                                 .engineId = "80001f8880a1b2c3d4e5f60718"});
  }
  static void TearDownTestSuite() {
    delete snmpsim_;
    snmpsim_ = nullptr;
  }

  static inline SnmpsimAgent* snmpsim_ = nullptr;
};

TEST_F(UsmAgainstSnmpsim, EveryAuthenticationWithEveryPrivacyProtocolGetsTheRecordedValue) {
  const EngineState engine = discoverEngine(snmpsim_->port());
  ASSERT_EQ(engine.engineId, Octets({0x80, 0x00, 0x1f, 0x88, 0x80, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x07, 0x18}));
  const std::vector<SnmpsimCase> cases = snmpsimCases();
  std::vector<Asked> requests;
  std::int32_t id = 1000;
  for (const SnmpsimCase& c : cases) requests.push_back(ask(snmpsim_->port(), engine, usmUser(c, engine), ++id, "pellinor"));
  const std::vector<std::optional<V3Answer>> judged = judgeAll(snmpsim_->port(), requests);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const SnmpsimCase& c = cases[i];
    ASSERT_TRUE(judged[i].has_value()) << c.name << ": no answer";
    EXPECT_EQ(judged[i]->decoded.kind, Decoded::Kind::Answer) << c.name << ": " << responsesText(judged[i]->decoded);
    EXPECT_EQ(responsesText(judged[i]->decoded), "Pellinor snmpsim agent") << c.name;
    EXPECT_EQ(judged[i]->report, UsmReport::None) << c.name;
    const Expected<V3Message> message = readV3Message(requests[i].message);
    ASSERT_TRUE(message.ok());
    EXPECT_EQ(message.value().flags & (kFlagAuth | kFlagPriv),
              (c.auth ? kFlagAuth : 0) | (c.priv ? kFlagPriv : 0)) << c.name << ": asked at the user's own level";
  }
}

// The other AES key extension is a wrong key exactly where the two differ (a hash shorter than the
// key: MD5 and SHA-1, and SHA-224 for AES-256), and then snmpsim, like snmpd, drops the request
// without a report. Where they do not differ, the other one is answered as the same protocol.
TEST_F(UsmAgainstSnmpsim, TheOtherAesExtensionIsAnsweredExactlyWhereTheExtensionsGiveTheSameKey) {
  const EngineState engine = discoverEngine(snmpsim_->port());
  ASSERT_FALSE(engine.engineId.empty());
  std::vector<const SnmpsimCase*> asked;
  std::vector<Asked> requests;
  const std::vector<SnmpsimCase> cases = snmpsimCases();
  std::int32_t id = 2000;
  for (const SnmpsimCase& c : cases) {
    if (!c.priv || !otherAesExtension(*c.priv)) continue;
    asked.push_back(&c);
    requests.push_back(ask(snmpsim_->port(), engine, usmUser(c, engine, otherAesExtension(*c.priv)), ++id, "pellinor"));
  }
  ASSERT_EQ(requests.size(), 24u);
  const std::vector<std::optional<V3Answer>> judged = judgeAll(snmpsim_->port(), requests);
  int silent = 0;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const bool differ = aesExtensionsDiffer(*asked[i]->auth, *asked[i]->priv);
    silent += differ;
    if (differ) {
      EXPECT_FALSE(judged[i].has_value()) << asked[i]->name << " answered under the other extension";
    } else {
      ASSERT_TRUE(judged[i].has_value()) << asked[i]->name << ": no answer under the other, same, extension";
      EXPECT_EQ(responsesText(judged[i]->decoded), "Pellinor snmpsim agent") << asked[i]->name;
    }
  }
  EXPECT_EQ(silent, 10) << "MD5 and SHA-1 with both sizes, SHA-224 with AES-256, each way";
}

// snmpsim picks its data by context name: each data file answers under its own; a name it has no
// data for gets no answer at all. GetNext answers with the object that follows, in that context.
TEST_F(UsmAgainstSnmpsim, TheContextNamePicksTheDataAndGetNextStepsOn) {
  const EngineState engine = discoverEngine(snmpsim_->port());
  ASSERT_FALSE(engine.engineId.empty());
  const SnmpsimCase c = snmpsimCases()[1 * std::size(kSnmpsimPriv) + 5];  // SHA-1 with the Reeder AES-256
  ASSERT_EQ(c.name, "SHA-AES256");
  const std::vector<Asked> requests = {
      ask(snmpsim_->port(), engine, usmUser(c, engine), 3001, "pellinor"),
      ask(snmpsim_->port(), engine, usmUser(c, engine), 3002, "other/room"),
      ask(snmpsim_->port(), engine, usmUser(c, engine), 3003, "no-such-room"),
      ask(snmpsim_->port(), engine, usmUser(c, engine), 3004, "pellinor", kSysDescr, 0xA1),
  };
  const std::vector<std::optional<V3Answer>> judged = judgeAll(snmpsim_->port(), requests);
  ASSERT_TRUE(judged[0] && judged[1]);
  EXPECT_EQ(responsesText(judged[0]->decoded), "Pellinor snmpsim agent");
  EXPECT_EQ(responsesText(judged[1]->decoded), "The other room");
  EXPECT_FALSE(judged[2].has_value()) << "snmpsim answered for a context it has no data for: "
                                      << responsesText(judged[2]->decoded);
  ASSERT_TRUE(judged[3].has_value());
  EXPECT_EQ(judged[3]->decoded.kind, Decoded::Kind::Answer) << responsesText(judged[3]->decoded);
  EXPECT_EQ(judged[3]->decoded.oidText(), kSysName);
  EXPECT_EQ(responsesText(judged[3]->decoded), "pellinor-sim");
}

// An agent restarted as the same engine tells its new clock; restarted as another engine it drops
// requests made under the old one without a report, and a new discovery finds it.
// An agent of its own, since restarting the suite's would change it for the other tests.
TEST(UsmAgainstRestartedSnmpsim, TheSameEngineTellsItsClockAndAnotherOneIsFoundByANewDiscovery) {
  const SnmpsimCase c{"restarted", AuthProtocol::Sha1, PrivProtocol::Aes256Cisco, "auth restarted", "priv restarted"};
  SnmpsimAgent snmpsim({.contexts = {{"pellinor", {"1.3.6.1.2.1.1.1.0|4|Restarted agent"}}},
                        .users = {snmpsimUser(c)},
                        .engineId = "80001f8880010203040506"});
  const EngineState before = discoverEngine(snmpsim.port());
  ASSERT_FALSE(before.engineId.empty());
  const auto get = [&](const EngineState& engine, std::int32_t id) {
    return judgeAll(snmpsim.port(), {ask(snmpsim.port(), engine, usmUser(c, engine), id, "pellinor")}).front();
  };
  const std::optional<V3Answer> first = get(before, 4001);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(responsesText(first->decoded), "Restarted agent");

  // snmpsim keeps its engine's boots across restarts and counts them up, so the old clock is
  // refused with a signed notInTimeWindows report that carries the new one; the resend with it,
  // which the session makes, is answered.
  snmpsim.restart("80001f8880010203040506");
  const Asked stale = ask(snmpsim.port(), before, usmUser(c, before), 4002, "pellinor");
  const std::optional<Octets> report = exchangeAll(snmpsim.port(), {stale.message}).front();
  ASSERT_TRUE(report.has_value()) << "no answer from the same engine after a restart";
  const Expected<V3Message> reportRead = readV3Message(*report);
  ASSERT_TRUE(reportRead.ok());
  EXPECT_TRUE(authenticates(stale.user, *report, reportRead.value())) << "the new clock comes signed";
  const V3Answer judgedReport = snmpV3Parse(*report, stale.pending.agent, stale.pending, stale.user);
  EXPECT_EQ(judgedReport.report, UsmReport::NotInTimeWindow) << responsesText(judgedReport.decoded);
  ASSERT_TRUE(judgedReport.engine.has_value());
  EXPECT_EQ(judgedReport.engine->engineId, before.engineId);
  EXPECT_EQ(judgedReport.engine->boots, before.boots + 1);
  const std::optional<V3Answer> resent = get(*judgedReport.engine, 4003);
  ASSERT_TRUE(resent.has_value());
  EXPECT_EQ(responsesText(resent->decoded), "Restarted agent");

  snmpsim.restart("80001f88800a0b0c0d0e0f");
  const std::optional<V3Answer> oldEngine = get(*judgedReport.engine, 4004);
  EXPECT_FALSE(oldEngine.has_value()) << "asked under the old engine, snmpsim said: " << responsesText(oldEngine->decoded);
  const EngineState after = discoverEngine(snmpsim.port());
  EXPECT_EQ(after.engineId, Octets({0x80, 0x00, 0x1f, 0x88, 0x80, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}));
  const std::optional<V3Answer> again = get(after, 4005);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(responsesText(again->decoded), "Restarted agent");
}

}  // namespace
}  // namespace pellinor

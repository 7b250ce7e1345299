// A Get of several objects in one request, against Debian's snmpd in each version: the answer
// binds every object asked, in the order asked, and SNMPv1's refusal names the missing one.
// A plain socket on loopback stands in for the window.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "request/snmp_request.h"
#include "mib/answer_text.h"
#include "response/snmp_response.h"
#include "security/usm_message.h"
#include "security/usm_receive.h"
#include "support/arcs.h"
#include "support/round_trip.h"
#include "support/peers.h"
#include "support/test_agent.h"
#include "support/usm_users.h"

namespace pellinor {
namespace {

using testing::loopbackPeer;

// One datagram to the agent and its answer, if one comes within two seconds.
std::optional<Octets> roundTrip(std::uint16_t port, Bytes request) { return testing::roundTrip(port, request, 2000); }

const Arcs kSysDescr = arcsOf("1.3.6.1.2.1.1.1.0");
const Arcs kSysUpTime = arcsOf("1.3.6.1.2.1.1.3.0");
const Arcs kIfInOctets1 = arcsOf("1.3.6.1.2.1.2.2.1.10.1");
const Arcs kAbsent = arcsOf("1.3.6.1.2.1.1.99.0");
constexpr const char* kDescription = "Pellinor several-objects agent";

class SeveralObjectsAgainstAgent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    agent_ = new testing::TestAgent({.sysDescr = kDescription, .usmUsers = testing::userLines()});
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }

  static PendingRequest pendingFor(const RequestPdu& pdu, std::int32_t id, std::uint8_t version) {
    return {id, loopbackPeer(agent_->port()), pdu.tag, pdu.oid, version, pdu.moreOids()};
  }

  // The request in SNMPv1 or SNMPv2c, as the window sends it: the whole send buffer.
  static Decoded askWithCommunity(const RequestPdu& pdu, std::uint8_t version) {
    static std::int32_t id = 500;
    ++id;
    SendBuffer buffer{};
    const EncodeResult encoded = snmpEncode("public", pdu, id, buffer, version);
    EXPECT_TRUE(encoded.ok()) << encoded.refusal;
    const std::optional<Octets> answer = roundTrip(agent_->port(), buffer);
    if (!answer) return said(Decoded::Kind::Dropped, "no answer");
    return snmpParse(*answer, loopbackPeer(agent_->port()), pendingFor(pdu, id, version));
  }

  // Discovery, then the request as an authPriv user.
  static Decoded askAsAuthPrivUser(const RequestPdu& pdu) {
    const Expected<Octets> discovery =
        buildV3Request({.msgId = 1, .requestId = 1, .pdu = {}, .contextName = "", .salt = 0}, {}, {}, true);
    const std::optional<Octets> report = discovery.ok() ? roundTrip(agent_->port(), discovery.value()) : std::nullopt;
    if (!report) return said(Decoded::Kind::Dropped, "no report to discovery");
    const Expected<V3Message> reported = readV3Message(*report);
    if (!reported.ok()) return said(Decoded::Kind::Malformed, reported.error());
    const EngineState engine = reported.value().engine;

    const testing::SnmpdUser& c = testing::kSnmpdUsers[1];  // SHA-1 and AES-128
    const UsmUser user = testing::localizedUser(c.name, c.auth, c.authPassphrase, c.priv, c.privPassphrase, engine.engineId);
    const Expected<Octets> request =
        buildV3Request({.msgId = 2, .requestId = 2, .pdu = pdu, .contextName = "", .salt = 0x0A0B0C0D}, engine, user, false);
    if (!request.ok()) return said(Decoded::Kind::Malformed, request.error());
    const std::optional<Octets> answer = roundTrip(agent_->port(), request.value());
    if (!answer) return said(Decoded::Kind::Dropped, "no answer");
    return snmpV3Parse(*answer, loopbackPeer(agent_->port()), pendingFor(pdu, 2, kSnmpV3), user).decoded;
  }

  static Decoded ask(const RequestPdu& pdu, std::uint8_t version) {
    return version == kSnmpV3 ? askAsAuthPrivUser(pdu) : askWithCommunity(pdu, version);
  }

  static inline testing::TestAgent* agent_ = nullptr;
};

TEST_F(SeveralObjectsAgainstAgent, EachVersionAnswersEveryObjectInTheOrderAsked) {
  const RequestPdu pdu = getRequestOf({kSysDescr, kSysUpTime, kIfInOctets1});
  for (const std::uint8_t version : {kSnmpV1, kSnmpV2c, kSnmpV3}) {
    const Decoded d = ask(pdu, version);
    ASSERT_EQ(d.kind, Decoded::Kind::Answer) << "version " << int{version} << ": " << responsesText(d);
    ASSERT_EQ(d.bindings.size(), 3u) << "version " << int{version};
    EXPECT_EQ(d.bindings[0].oid, kSysDescr);
    EXPECT_EQ(d.bindings[1].oid, kSysUpTime);
    EXPECT_EQ(d.bindings[2].oid, kIfInOctets1);
    EXPECT_EQ(responsesText(d), kDescription);
    EXPECT_EQ(d.bindings[1].value.kind, SnmpValue::Kind::TimeTicks);
    EXPECT_EQ(d.bindings[2].value.kind, SnmpValue::Kind::Counter32);
  }
}

// SNMPv1 refuses the whole request for one missing object, and error-index names it; SNMPv2c
// answers the others and marks the missing one in its place.
TEST_F(SeveralObjectsAgainstAgent, AMissingObjectIsNamedByItsPlace) {
  const RequestPdu pdu = getRequestOf({kSysDescr, kAbsent, kSysUpTime});
  const Decoded v1 = ask(pdu, kSnmpV1);
  EXPECT_EQ(v1.kind, Decoded::Kind::AgentError) << responsesText(v1);
  EXPECT_EQ(v1.errorStatus, kNoSuchName);
  EXPECT_EQ(v1.errorIndex, 2);
  EXPECT_EQ(responsesText(v1), "The agent answered noSuchName (error-status 2, error-index 2).\r\n");

  for (const std::uint8_t version : {kSnmpV2c, kSnmpV3}) {
    const Decoded d = ask(pdu, version);
    ASSERT_EQ(d.kind, Decoded::Kind::Answer) << "version " << int{version} << ": " << responsesText(d);
    ASSERT_EQ(d.bindings.size(), 3u);
    EXPECT_EQ(d.bindings[1].oid, kAbsent);
    EXPECT_EQ(d.bindings[1].value.kind, SnmpValue::Kind::NoSuchObject);
    EXPECT_EQ(d.bindings[2].value.kind, SnmpValue::Kind::TimeTicks);
  }
}

}  // namespace
}  // namespace pellinor

// Real answers from Debian's snmpd, received through the window's endpoint and decoded.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "request/snmp_request.h"
#include "support/arcs.h"
#include "mib/answer_text.h"
#include "response/snmp_response.h"
#include "support/test_agent.h"
#include "session/udp_endpoint.h"

namespace pellinor {
namespace {

// One agent serves the whole suite. Tests reach it through ask(), which makes a new endpoint for
// each request, so no datagram left over from one request can arrive at the next.
class DecodeAgainstAgent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    agent_ = new testing::TestAgent({.sysDescr = kDescription, .sysLocation = "Third floor, rack 12"});
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }

  Decoded ask(const std::string& oid, const QString& host = "127.0.0.1") {
    // Static, so the numbers run on across tests: the first request is 101, the next 102, and an
    // answer to an earlier one cannot match.
    static std::int32_t requestId = 100;
    ++requestId;
    SendBuffer buffer{};
    const EncodeResult encoded = snmpEncode("public", arcsOf(oid), kGetRequest, requestId, buffer);
    EXPECT_TRUE(encoded.ok()) << encoded.refusal;
    UdpEndpoint endpoint;
    // Both spies are connected before the send, because the sent signal is expected while sendData
    // still runs.
    QSignalSpy sent(&endpoint, &UdpEndpoint::sent);
    QSignalSpy arrived(&endpoint, &UdpEndpoint::datagramArrived);
    endpoint.setRemotePort(agent_->port());
    endpoint.setRemoteHost(host);
    endpoint.sendData(QByteArray(reinterpret_cast<const char*>(buffer.data()), kSendBufferSize));
    // There is no wait for sent, so only literal addresses work here; a name looked up in the
    // background would come back as Dropped.
    if (sent.count() != 1 || !arrived.wait(5000)) return {Decoded::Kind::Dropped, "no answer"};
    // The peer to match is the one the endpoint says it sent to, put through toPeer like the
    // sender below, so both sides compare in one form.
    const PendingRequest asked{requestId, toPeer(sent.at(0).at(0).value<QHostAddress>(), sent.at(0).at(1).value<quint16>())};
    const QByteArray datagram = arrived.at(0).at(0).toByteArray();
    return snmpParse(Bytes(reinterpret_cast<const std::uint8_t*>(datagram.data()), static_cast<std::size_t>(datagram.size())),
                     toPeer(arrived.at(0).at(1).value<QHostAddress>(), arrived.at(0).at(2).value<quint16>()), asked);
  }

  // At 146 characters its BER length does not fit the one-octet short form, which ends at 127.
  static inline const std::string kDescription =
      "Pellinor bench switch, software 15.2(7)E4, a system description well over one hundred and "
      "twenty-eight characters long, as real switches send them";
  static inline testing::TestAgent* agent_ = nullptr;
};

TEST_F(DecodeAgainstAgent, SysDescrOverOneHundredTwentyEightCharacters) {
  // Fails if someone shortens the text, rather than letting the test pass without its long value.
  ASSERT_GT(kDescription.size(), 128u);
  for (const QString& host : {QString("127.0.0.1"), QString("::1")}) {
    const Decoded d = ask("1.3.6.1.2.1.1.1.0", host);
    ASSERT_EQ(d.kind, Decoded::Kind::Answer) << responsesText(d);
    EXPECT_EQ(d.oidText(), "1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(responsesText(d), kDescription);
  }
}

TEST_F(DecodeAgainstAgent, SysObjectIdIsDotted) {
  const Decoded d = ask(".1.3.6.1.2.1.1.2.0");
  ASSERT_EQ(d.kind, Decoded::Kind::Answer) << responsesText(d);
  EXPECT_EQ(d.oidText(), "1.3.6.1.2.1.1.2.0");
  // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
  // rest of the identifier open.
  EXPECT_EQ(responsesText(d).rfind("1.3.6.1.4.1.8072.", 0), 0u) << responsesText(d);  // net-snmp's enterprise
}

TEST_F(DecodeAgainstAgent, SysUpTimeIsANumber) {
  const Decoded d = ask("1.3.6.1.2.1.1.3.0");
  ASSERT_EQ(d.kind, Decoded::Kind::Answer) << responsesText(d);
  // Three characters are one digit and the line end; a shorter text would make size() - 2 below
  // wrap around or leave no digit.
  ASSERT_GE(responsesText(d).size(), 3u);
  EXPECT_EQ(responsesText(d).substr(responsesText(d).size() - 2), "\r\n");
  // The first non-digit must be the line end: in "4711\r\n", six characters long, it stands at
  // index 4, which is 6 - 2.
  EXPECT_EQ(responsesText(d).find_first_not_of("0123456789"), responsesText(d).size() - 2) << responsesText(d);
}

TEST_F(DecodeAgainstAgent, MissingObjectIsNoSuchName) {
  const Decoded d = ask("1.3.6.1.2.1.1.99.0");
  EXPECT_EQ(d.kind, Decoded::Kind::AgentError);
  // Error-index counts bindings from 1, so it points at the only one asked.
  EXPECT_EQ(responsesText(d), "The agent answered noSuchName (error-status 2, error-index 1).\r\n");
}

}  // namespace
}  // namespace pellinor

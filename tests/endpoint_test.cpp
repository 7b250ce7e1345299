// The request as built, sent through the window's endpoint, against Debian's snmpd on loopback.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>
#include <optional>

#include "request/snmp_request.h"
#include "support/arcs.h"
#include "support/test_agent.h"
#include "session/udp_endpoint.h"

namespace pellinor {
namespace {

// Just enough BER to check an answer without the response decoder: one TLV at a time.
struct Tlv {
  std::uint8_t tag;
  QByteArray content;
};

// Reads the element at position and moves position past it: for 04 02 61 62 the tag is 4, the
// content "ab" and position goes from 0 to 4. Gives nullopt when the data ends too early; position
// may then already be past the header.
std::optional<Tlv> readTlv(const QByteArray& data, int& position) {
  if (position + 2 > data.size()) return std::nullopt;
  const auto tag = static_cast<std::uint8_t>(data[position]);
  int length = static_cast<std::uint8_t>(data[position + 1]);
  position += 2;
  // Long form: the low seven bits say how many length octets follow, highest first. 81 92 gives
  // 146, and 82 01 00 gives 256.
  if (length & 0x80) {
    const int count = length & 0x7F;
    length = 0;
    for (int i = 0; i < count && position < data.size(); ++i) length = length * 256 + static_cast<std::uint8_t>(data[position++]);
  }
  if (position + length > data.size()) return std::nullopt;
  Tlv tlv{tag, data.mid(position, length)};
  position += length;
  return tlv;
}

struct Answer {
  // Stays -1 until a response's id has been read, so a failed decode cannot equal the id a test
  // sent.
  std::int64_t requestId = -1;
  QByteArray value;
};

// SEQUENCE { version, community, PDU { request-id, status, index, list { binding { name, value } } } }
Answer minimalDecode(const QByteArray& datagram) {
  Answer answer;
  // An offset into whichever content is being read; it goes back to 0 at each step into a nested
  // element.
  int p = 0;
  auto message = readTlv(datagram, p);
  if (!message) return answer;
  p = 0;
  const QByteArray& m = message->content;
  // Version and community are read only to move p on to the PDU.
  readTlv(m, p);
  readTlv(m, p);
  auto pdu = readTlv(m, p);
  // 0xA2 is the tag of a GetResponse PDU.
  if (!pdu || pdu->tag != 0xA2) return answer;
  p = 0;
  auto id = readTlv(pdu->content, p);
  // Steps over error-status and error-index, so a test notices an agent's error only by the value.
  readTlv(pdu->content, p);
  readTlv(pdu->content, p);
  auto list = readTlv(pdu->content, p);
  if (!id || !list) return answer;
  answer.requestId = 0;
  // 4242 travels as 10 92, and 16 * 256 + 146 gives it back. Without the cast, 0x92 would count as
  // negative where char is signed.
  for (char c : id->content) answer.requestId = answer.requestId * 256 + static_cast<std::uint8_t>(c);
  p = 0;
  auto binding = readTlv(list->content, p);
  if (!binding) return answer;
  p = 0;
  readTlv(binding->content, p);
  // Only the first binding's value is kept, as raw content with its tag unchecked.
  if (auto value = readTlv(binding->content, p)) answer.value = value->content;
  return answer;
}

QByteArray encode(const std::string& community, const std::string& oid, std::int32_t requestId) {
  SendBuffer buffer{};
  const EncodeResult result = snmpEncode(community, arcsOf(oid), kGetRequest, requestId, buffer);
  // EXPECT, because gtest's ASSERT macros need a function that returns void.
  EXPECT_TRUE(result.ok()) << result.refusal;
  // The whole buffer is returned, so the datagram's size does not depend on the length of the
  // message.
  return QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(buffer.size()));
}

// The parameter is the host text, handed to the endpoint just as a user might type it.
class EndpointAgainstAgent : public ::testing::TestWithParam<std::string> {};

TEST_P(EndpointAgainstAgent, AnswerMatchesTheRequestAndCarriesTheConfiguredValue) {
  testing::TestAgent agent({.community = "public", .sysDescr = "Bench switch 42", .sysLocation = "Rack 7"});
  UdpEndpoint endpoint;
  QSignalSpy sent(&endpoint, &UdpEndpoint::sent);
  QSignalSpy arrived(&endpoint, &UdpEndpoint::datagramArrived);
  endpoint.setRemotePort(agent.port());
  endpoint.setRemoteHost(QString::fromStdString(GetParam()));
  endpoint.sendData(encode("public", "1.3.6.1.2.1.1.1.0", 4242));

  // A literal address may be sent before sendData returns, while "localhost" is looked up first.
  // wait() sees only signals that come after it starts, so the count is checked before it.
  ASSERT_TRUE(sent.count() == 1 || sent.wait(5000));
  EXPECT_EQ(sent.at(0).at(1).value<quint16>(), agent.port());
  ASSERT_TRUE(arrived.wait(5000)) << "no answer from the agent";
  const auto sender = arrived.at(0).at(1).value<QHostAddress>();
  // "localhost" may resolve to either address family, so any loopback address will do.
  EXPECT_TRUE(sender.isLoopback()) << sender.toString().toStdString();
  EXPECT_EQ(arrived.at(0).at(2).value<quint16>(), agent.port());
  const Answer answer = minimalDecode(arrived.at(0).at(0).toByteArray());
  EXPECT_EQ(answer.requestId, 4242);
  EXPECT_EQ(answer.value, QByteArray("Bench switch 42"));
}

// The tests are named host0 to host3 by index, since gtest allows no dots, colons or brackets in a
// test name.
INSTANTIATE_TEST_SUITE_P(Addresses, EndpointAgainstAgent,
                         ::testing::Values("127.0.0.1", "::1", "[::1]", "localhost"),
                         [](const auto& info) { return "host" + std::to_string(info.index); });

TEST(Endpoint, AgentAcceptsALongCommunityWithLongFormLengths) {
  // The community's own length, 120, still fits the short form. With its header it takes 122
  // octets and the version 3 more, so with the PDU the message passes 127 and its outer length
  // needs the long form.
  const std::string community(120, 'k');
  testing::TestAgent agent({.community = community, .sysDescr = "Long community agent"});
  UdpEndpoint endpoint;
  QSignalSpy arrived(&endpoint, &UdpEndpoint::datagramArrived);
  endpoint.setRemotePort(agent.port());
  endpoint.setRemoteHost("127.0.0.1");
  endpoint.sendData(encode(community, "1.3.6.1.2.1.1.1.0", 9));
  ASSERT_TRUE(arrived.wait(5000));
  const Answer answer = minimalDecode(arrived.at(0).at(0).toByteArray());
  EXPECT_EQ(answer.requestId, 9);
  EXPECT_EQ(answer.value, QByteArray("Long community agent"));
}

// Names that fail on their form alone, so the test sends no query to any name server.
TEST(Endpoint, HostThatCannotBeResolvedGivesAMessageAndSendsNothing) {
  for (const QString& host : {QString("no such host"), QString("bad..name"), QString("   ")}) {
    UdpEndpoint endpoint;
    QSignalSpy failed(&endpoint, &UdpEndpoint::sendFailed);
    QSignalSpy sent(&endpoint, &UdpEndpoint::sent);
    endpoint.setRemotePort(testing::freeLoopbackPort());
    // Trimming turns the third host into an empty one, so that case is covered too.
    endpoint.setRemoteHost(host.trimmed());
    endpoint.sendData(QByteArray(256, '\0'));
    // The refusal may come during the call or later from the event loop; both are accepted.
    ASSERT_TRUE(failed.count() == 1 || failed.wait(5000)) << host.toStdString();
    EXPECT_FALSE(failed.at(0).at(0).toString().isEmpty());
    EXPECT_EQ(sent.count(), 0);
  }
}

TEST(Endpoint, CancelledLookupSendsNothing) {
  QUdpSocket agent;
  ASSERT_TRUE(agent.bind(QHostAddress::LocalHost, 0));
  UdpEndpoint endpoint;
  QSignalSpy sent(&endpoint, &UdpEndpoint::sent);
  endpoint.setRemotePort(agent.localPort());
  endpoint.setRemoteHost("localhost");  // resolved in the background, so there is time to cancel
  endpoint.sendData(QByteArray(256, '\0'));
  // No event loop has run since sendData, so the lookup's result cannot have been delivered yet.
  endpoint.cancelPendingSend();
  // Runs the event loop long enough for a send that survived the cancel to show, both as a signal
  // and at the agent's socket.
  QTest::qWait(300);
  EXPECT_EQ(sent.count(), 0);
  EXPECT_FALSE(agent.hasPendingDatagrams());

  endpoint.sendData(QByteArray(256, '\0'));  // and the endpoint still works afterwards
  EXPECT_TRUE(sent.count() == 1 || sent.wait(5000));
}

TEST(Endpoint, EveryDatagramOfABurstIsDelivered) {
  UdpEndpoint endpoint;
  QSignalSpy arrived(&endpoint, &UdpEndpoint::datagramArrived);
  QUdpSocket sender;
  constexpr int kBurst = 200;
  // The whole burst is written before the event loop runs, so the datagrams pile up in the
  // endpoint's socket and are read from there in bulk.
  for (int i = 0; i < kBurst; ++i) {
    sender.writeDatagram(QByteArray::number(i), QHostAddress::LocalHost, endpoint.localPort());
  }
  // Each wait ends at a new arrival. The loop stops once all are in, or after two seconds with
  // none.
  while (arrived.count() < kBurst && arrived.wait(2000)) {
  }
  // Fatal, because the loop below indexes up to kBurst - 1.
  ASSERT_EQ(arrived.count(), kBurst);
  // Each is read into the same buffer: what a receiver kept must stay what arrived.
  for (int i = 0; i < kBurst; ++i) EXPECT_EQ(arrived.at(i).at(0).toByteArray(), QByteArray::number(i)) << i;
}

// A receiver that runs an event loop of its own (a dialog, say) while it holds a datagram: the
// datagrams behind it must neither overwrite the one it holds nor be lost.
TEST(Endpoint, AReceiverRunningAnEventLoopKeepsItsDatagram) {
  UdpEndpoint endpoint;
  QUdpSocket sender;
  constexpr int kCount = 5;
  QList<QByteArray> seen;
  bool sentMore = false;
  QObject::connect(&endpoint, &UdpEndpoint::datagramArrived, [&](const QByteArray& datagram) {
    // Built from pointer and size, this is a deep copy; copying the QByteArray itself would share
    // the very buffer under test.
    const QByteArray before(datagram.constData(), datagram.size());
    // Only the first delivery sends the rest, so later ones neither send again nor wait.
    if (!sentMore) {
      sentMore = true;
      for (int i = 1; i < kCount; ++i) sender.writeDatagram(QByteArray::number(i), QHostAddress::LocalHost, endpoint.localPort());
      // The nested event loop: datagrams 1 to 4 reach the endpoint while this receiver still holds
      // number 0.
      QTest::qWait(100);
    }
    EXPECT_EQ(datagram, before) << "the datagram changed while its receiver held it";
    // Recorded after the wait, so the order checked at the end also shows that no later datagram
    // was delivered inside it: otherwise 1 would stand before 0.
    seen.push_back(before);
  });
  sender.writeDatagram(QByteArray::number(0), QHostAddress::LocalHost, endpoint.localPort());
  QTRY_COMPARE_WITH_TIMEOUT(seen.size(), kCount, 5000);
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(seen.at(i), QByteArray::number(i));
}

// The system refuses to send to port 0: said with the address, and nothing counts as sent.
TEST(Endpoint, ASendTheSystemRefusesIsSaid) {
  UdpEndpoint endpoint;
  QSignalSpy failed(&endpoint, &UdpEndpoint::sendFailed);
  QSignalSpy sent(&endpoint, &UdpEndpoint::sent);
  endpoint.setRemotePort(0);
  endpoint.setRemoteHost("127.0.0.1");
  endpoint.sendData(QByteArray(64, '\0'));
  // The second way to send, with an address already known and an empty payload, must report a
  // refusal in the same words.
  endpoint.sendDataTo(QHostAddress("::1"), 0, Bytes{});
  // Neither send needs a lookup, so both refusals are expected by now without a wait.
  ASSERT_EQ(failed.count(), 2);
  for (int i = 0; i < 2; ++i) {
    const QString message = failed.at(i).at(0).toString();
    EXPECT_TRUE(message.startsWith(i == 0 ? "Sending to 127.0.0.1 failed: " : "Sending to ::1 failed: ")) << message.toStdString();
    EXPECT_GT(message.size(), QString("Sending to ::1 failed: ").size() + 3) << "no reason given";
  }
  EXPECT_EQ(sent.count(), 0);
}

// Room for a burst; the system grants what its limit allows, which is still more than the default.
TEST(Endpoint, AsksForALargerReceiveBufferThanTheDefault) {
  QUdpSocket plain;
  // Qt has no system socket to read the option from until the bind creates one.
  ASSERT_TRUE(plain.bind(QHostAddress::Any, 0));
  UdpEndpoint endpoint;
  EXPECT_GT(endpoint.receiveBufferSize(), plain.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt());
}

TEST(Endpoint, Ipv4SenderSeenThroughDualStackIsTheSamePeer) {
  // A dual-stack socket reports an IPv4 sender in the mapped form ::ffff:a.b.c.d. Unless toPeer
  // makes the two forms equal, an answer from the agent asked would look like another sender's.
  EXPECT_EQ(toPeer(QHostAddress("::ffff:127.0.0.1"), 161), toPeer(QHostAddress("127.0.0.1"), 161));
  EXPECT_FALSE(toPeer(QHostAddress("127.0.0.2"), 161) == toPeer(QHostAddress("127.0.0.1"), 161));
  EXPECT_FALSE(toPeer(QHostAddress("::1"), 161) == toPeer(QHostAddress("127.0.0.1"), 161));
}

}  // namespace
}  // namespace pellinor

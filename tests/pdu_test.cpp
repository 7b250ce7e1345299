// The one PDU writer against octets worked out by hand, the community message around it, and
// the judging of answers to several objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request/snmp_request.h"
#include "mib/answer_text.h"
#include "response/snmp_response.h"
#include "support/answers.h"
#include "support/arcs.h"

namespace pellinor {
namespace {

using testing::bytesOf;
using testing::operator+;
using testing::tlv;

// Checks requests and answers octet by octet, in both directions. First encodePdu is held against
// octets laid out by hand or with tlv(). Then snmpEncode is compared with a version, a community
// and encodePdu's own output wrapped together, so those tests lean on the PduWriter table. Last,
// answerOf() builds a response and askedFor() the request it should fit, and snmpParse judges the
// pair; both use request id 7, and kAgent is both the sender and the agent asked.
const Octets kSysDescr0 = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00};
// These constants are the contents of an object identifier, without tag and length. The first
// octet packs the arcs 1 and 3 as 40 * 1 + 3 = 43, 0x2B; each later arc below 128 takes one octet.
const Octets kSysUpTime0 = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x03, 0x00};
const Octets kIfInOctets1 = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x02, 0x02, 0x01, 0x0A, 0x01};

struct PduCase {
  std::string name;
  RequestPdu pdu;
  std::int32_t requestId;
  PduBindings bindings;
  Octets octets;
};

// GoogleTest finds this by its argument's type and prints the name in place of a dump of the whole
// record.
void PrintTo(const PduCase& c, std::ostream* out) { *out << c.name; }

// The table's cases are registered as Table/PduWriter, so a filter of PduWriter.* reaches only the
// plain TEST of that name further down.
class PduWriter : public ::testing::TestWithParam<PduCase> {};

TEST_P(PduWriter, WritesTheseOctets) {
  const PduCase& c = GetParam();
  const Expected<Octets> written = encodePdu(c.pdu, c.requestId, c.bindings);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), c.octets);
}

// In the first case the list holds 14 octets, 16 with its header; with three integers of 3 octets
// each that makes 25, the 0x19 behind the tag. Integers are signed and as short as they can be:
// 300 is 01 2C, -1 is the single octet FF, and 200 needs a zero in front, 00 C8, or it would read
// as negative.
INSTANTIATE_TEST_SUITE_P(
    Table, PduWriter,
    ::testing::Values(
        PduCase{"one object, as the SNMPv1 press writes it", RequestPdu{kGetRequest, arcsOf("1.3.6.1.2.1.1.1.0")}, 1,
                PduBindings::Written,
                {0xA0, 0x19, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C, 0x06, 0x08,
                 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00}},
        PduCase{"three objects in the order given",
                getRequestOf({arcsOf("1.3.6.1.2.1.1.1.0"), arcsOf("1.3.6.1.2.1.1.3.0"), arcsOf("1.3.6.1.2.1.2.2.1.10.1")}),
                300, PduBindings::Written,
                tlv(kGetRequest, Octets{0x02, 0x02, 0x01, 0x2C, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00} +
                              tlv(kSequence, tlv(kSequence, tlv(kObjectIdentifier, kSysDescr0) + Octets{0x05, 0x00}) +
                                            tlv(kSequence, tlv(kObjectIdentifier, kSysUpTime0) + Octets{0x05, 0x00}) +
                                            tlv(kSequence, tlv(kObjectIdentifier, kIfInOctets1) + Octets{0x05, 0x00})))},
        PduCase{"values of several tags, as a SetRequest carries them",
                RequestPdu{.tag = kSetRequest,
                           .oid = arcsOf("1.3.6.1.2.1.1.5.0"),
                           .more = {{arcsOf("1.3.6.1.2.1.1.3.0"), {kTimeTicks, {0x01, 0x00}}},
                                    {arcsOf("1.3.6.1.2.1.2.2.1.7.1"), {kInteger, {0x02}}}},
                           .value = {kOctetString, bytesOf("core-1")}},
                7, PduBindings::Written,
                tlv(kSetRequest, Octets{0x02, 0x01, 0x07, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00} +
                              tlv(kSequence, tlv(kSequence, tlv(kObjectIdentifier, {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00}) +
                                                      tlv(kOctetString, bytesOf("core-1"))) +
                                            tlv(kSequence, tlv(kObjectIdentifier, kSysUpTime0) + Octets{0x43, 0x02, 0x01, 0x00}) +
                                            tlv(kSequence, tlv(kObjectIdentifier, {0x2B, 0x06, 0x01, 0x02, 0x01, 0x02, 0x02, 0x01, 0x07,
                                                                 0x01}) +
                                                      Octets{0x02, 0x01, 0x02})))},
        // Non-repeaters and max-repetitions stand where error-status and error-index stand.
        PduCase{"GetBulk with one non-repeater",
                RequestPdu{.tag = kGetBulkRequest,
                           .oid = arcsOf("1.3.6.1.2.1.1.3.0"),
                           .maxRepetitions = 200,
                           .more = {{arcsOf("1.3.6.1.2.1.2.2.1.10")}},
                           .nonRepeaters = 1},
                2, PduBindings::Written,
                tlv(kGetBulkRequest, Octets{0x02, 0x01, 0x02, 0x02, 0x01, 0x01, 0x02, 0x02, 0x00, 0xC8} +
                              tlv(kSequence, tlv(kSequence, tlv(kObjectIdentifier, kSysUpTime0) + Octets{0x05, 0x00}) +
                                            tlv(kSequence, tlv(kObjectIdentifier, {0x2B, 0x06, 0x01, 0x02, 0x01, 0x02, 0x02, 0x01,
                                                                 0x0A}) +
                                                      Octets{0x05, 0x00})))},
        // Error-status and error-index of any other request stay 0 whatever the GetBulk fields hold.
        PduCase{"GetNext ignores the GetBulk fields",
                RequestPdu{.tag = kGetNextRequest, .oid = arcsOf("1.3.6.1.2.1.1.3.0"), .maxRepetitions = 9,
                           .nonRepeaters = 4},
                -1, PduBindings::Written,
                tlv(kGetNextRequest, Octets{0x02, 0x01, 0xFF, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00} +
                              tlv(kSequence, tlv(kSequence, tlv(kObjectIdentifier, kSysUpTime0) + Octets{0x05, 0x00})))},
        PduCase{"SNMPv3 discovery's empty list", RequestPdu{kGetRequest, arcsOf("1.3.6.1.2.1.1.1.0")}, 5,
                PduBindings::Left, {0xA0, 0x0B, 0x02, 0x01, 0x05, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x00}},
        // A list over 127 octets takes long-form lengths at the list and the PDU.
        PduCase{"ten objects", getRequestOf(std::vector<Arcs>(10, arcsOf("1.3.6.1.2.1.1.1.0"))), 1, PduBindings::Written,
                [] {
                  Octets list;
                  for (int i = 0; i < 10; ++i) list = list + tlv(kSequence, tlv(kObjectIdentifier, kSysDescr0) + Octets{0x05, 0x00});
                  // One binding takes 14 octets, so ten take 140, 0x8C. Adding 3 for the list's
                  // header and 9 for the integers gives 152, 0x98. Both exceed 127 and so stand
                  // behind 0x81. The two headers are written out here so that the long form does
                  // not rest on tlv().
                  return Octets{0xA0, 0x81, 0x98, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x81, 0x8C} +
                         list;
                }()}));

TEST(PduWriter, AnObjectNoRequestCanCarryIsRefusedWhereverItStands) {
  // The object with a single arc stands second, so a check of the first object alone would let it
  // through.
  RequestPdu pdu = getRequestOf({arcsOf("1.3.6.1.2.1.1.1.0"), Arcs{1}});
  const Expected<Octets> written = encodePdu(pdu, 1);
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().find("at least two arcs"), std::string::npos) << written.error();
  // pduRefusal() and encodePdu() must give the same words for the same fault; an empty string
  // means that there is nothing to refuse.
  EXPECT_EQ(pduRefusal(pdu), written.error());
  EXPECT_EQ(pduRefusal(getRequestOf({arcsOf("1.3.6.1.2.1.1.1.0"), arcsOf("1.3.6.1.2.1.1.3.0")})), "");
  // Discovery writes no binding, so it has nothing to refuse.
  EXPECT_TRUE(encodePdu(pdu, 1, PduBindings::Left).ok());
}

// Cuts the message out of the fixed-size buffer. Only for a result that is ok, since messageSize
// has to describe what was written.
Octets sent(const SendBuffer& buffer, const EncodeResult& result) {
  return Octets(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(result.messageSize));
}

// SNMPv1 and SNMPv2c carry the same PDU behind the version and the community, in the same
// 256-octet datagram, zeros behind the message.
TEST(CommunityMessage, SeveralObjectsGoBehindTheVersionAndCommunityInTheSendBuffer) {
  const RequestPdu pdu = getRequestOf({arcsOf("1.3.6.1.2.1.1.1.0"), arcsOf("1.3.6.1.2.1.1.3.0")});
  // Encoded once, outside the loop: the PDU must not change with the version, only the octet in
  // front of it does.
  const Octets pduOctets = encodePdu(pdu, 42).value();
  for (const std::uint8_t version : {kSnmpV1, kSnmpV2c}) {
    SendBuffer buffer;
    // Filled with something other than zero, so that zeros found behind the message must have been
    // written by snmpEncode.
    buffer.fill(0xEE);
    const EncodeResult result = snmpEncode("public", pdu, 42, buffer, version);
    ASSERT_TRUE(result.ok()) << result.refusal;
    EXPECT_EQ(sent(buffer, result), tlv(kSequence, Octets{0x02, 0x01, version} + tlv(kOctetString, bytesOf("public")) + pduOctets));
    for (std::size_t i = result.messageSize; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0) << "position " << i;
  }
}

// The press's record and the one writer lay the same single-object request octet for octet.
TEST(CommunityMessage, TheRecordAndTheWriterAgreeOnOneObject) {
  // The second pair reaches the longer encodings: a community of 120 characters pushes the message
  // over 127 octets, and the arc 2021 takes two octets, 15 * 128 + 101. At 158 octets it still
  // fits the buffer.
  const std::pair<std::string, Arcs> requests[] = {{"public", arcsOf("1.3.6.1.2.1.1.1.0")},
                                                   {std::string(120, 'c'), arcsOf("1.3.6.1.4.1.2021.10.1.3.1")}};
  for (const auto& [community, oid] : requests) {
    for (const std::uint8_t tag : {kGetRequest, kGetNextRequest}) {
      SendBuffer record{};
      const EncodeResult packed = snmpEncode(community, oid, tag, 99, record);
      ASSERT_TRUE(packed.ok()) << packed.refusal;
      // The overload called above takes no version, and 0, SNMPv1, is what it is expected to
      // write.
      const Octets byWriter = tlv(kSequence, Octets{0x02, 0x01, 0x00} + tlv(kOctetString, bytesOf(community)) +
                                            encodePdu(RequestPdu{tag, oid}, 99).value());
      EXPECT_EQ(sent(record, packed), byWriter) << community.size();
    }
  }
}

TEST(CommunityMessage, TooManyObjectsForTheBufferAreRefusedLeavingItAlone) {
  SendBuffer buffer;
  // A pattern to recognise afterwards. Twenty bindings of 14 octets make 280, more than the 256 of
  // the buffer before any header is counted, and the refusal must come before a single octet is
  // written.
  buffer.fill(0x5A);
  const EncodeResult result =
      snmpEncode("public", getRequestOf(std::vector<Arcs>(20, arcsOf("1.3.6.1.2.1.1.1.0"))), 1, buffer, kSnmpV2c);
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.refusal.find("it must fit in 256. Ask for fewer objects."), std::string::npos) << result.refusal;
  for (const std::uint8_t octet : buffer) ASSERT_EQ(octet, 0x5A);
}

// Answers to several objects, as snmpParse judges them.
const Peer kAgent{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1}, 161};

// The name is given as bare contents and gets its tag and length here; the value must already
// carry its own.
Octets answerBinding(const Octets& name, const Octets& value) { return tlv(kSequence, tlv(kObjectIdentifier, name) + value); }

// Error-status and error-index are fixed at 0, so an answer that reports an error has to be built
// separately. The request id of 7 must stay equal to the one in askedFor().
Octets answerOf(const Octets& bindings, std::uint8_t version = 1) {
  return tlv(kSequence, Octets{0x02, 0x01, version} + tlv(kOctetString, bytesOf("public")) +
                       tlv(kGetResponse, Octets{0x02, 0x01, 0x07, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00} + tlv(kSequence, bindings)));
}

// The list must hold at least one object. The first goes into oid and the rest into moreOids, so
// the second object asked is moreOids[0].
PendingRequest askedFor(std::uint8_t tag, std::vector<Arcs> objects, std::uint8_t version = 1) {
  PendingRequest asked{.requestId = 7, .agent = kAgent, .pduTag = tag, .oid = objects.front(), .version = version};
  asked.moreOids.assign(objects.begin() + 1, objects.end());
  return asked;
}

struct JudgedCase {
  std::string name;
  std::uint8_t tag;
  Octets bindings;
  Decoded::Kind kind;
  std::string said;  // a phrase the responses hold
};

void PrintTo(const JudgedCase& c, std::ostream* out) { *out << c.name; }

class SeveralObjectsAnswer : public ::testing::TestWithParam<JudgedCase> {};

// Every case asks for the same three objects and varies only the tag and the bindings that come
// back. The phrase is looked for in the text shown to the user, so a case also fixes which fault
// is named, not just that there is one.
TEST_P(SeveralObjectsAnswer, IsJudgedAgainstEveryObjectAsked) {
  const JudgedCase& c = GetParam();
  const PendingRequest asked =
      askedFor(c.tag, {arcsOf("1.3.6.1.2.1.1.1.0"), arcsOf("1.3.6.1.2.1.1.3.0"), arcsOf("1.3.6.1.2.1.2.2.1.10.1")});
  const Decoded d = snmpParse(answerOf(c.bindings), kAgent, asked);
  EXPECT_EQ(d.kind, c.kind) << responsesText(d);
  EXPECT_NE(responsesText(d).find(c.said), std::string::npos) << responsesText(d);
}

// The table below uses these while it is being built, so they have to stand above it, and below
// the names they use: within one source file such constants are initialised from top to bottom.
// 0x43 tags TimeTicks, here 256, and 0x41 a Counter32, here 5.
const Octets kDescr = answerBinding(kSysDescr0, tlv(kOctetString, bytesOf("bench switch")));
const Octets kUpTime = answerBinding(kSysUpTime0, {0x43, 0x02, 0x01, 0x00});
const Octets kInOctets = answerBinding(kIfInOctets1, {0x41, 0x01, 0x05});

// A Get must bring back as many bindings as were asked, with the same names in the same places;
// the message counts places from 1, so "binding 2" is the second. For GetNext the count still has
// to match, but the names differ from those asked. In the case of two for three, the count is the
// fault reported.
INSTANTIATE_TEST_SUITE_P(
    Table, SeveralObjectsAnswer,
    ::testing::Values(
        JudgedCase{"all three in order", kGetRequest, kDescr + kUpTime + kInOctets, Decoded::Kind::Answer, "bench switch"},
        JudgedCase{"one missing", kGetRequest, kDescr + kUpTime, Decoded::Kind::Malformed,
                   "it holds 2 variable bindings for the 3 objects asked"},
        JudgedCase{"one too many", kGetRequest, kDescr + kUpTime + kInOctets + kInOctets, Decoded::Kind::Malformed,
                   "it holds 4 variable bindings"},
        JudgedCase{"out of order", kGetRequest, kDescr + kInOctets + kUpTime, Decoded::Kind::Malformed,
                   "its binding 2 names 1.3.6.1.2.1.2.2.1.10.1 where 1.3.6.1.2.1.1.3.0 was asked"},
        // A GetNext is answered with the names that follow those asked.
        JudgedCase{"GetNext's three successors", kGetNextRequest,
                   answerBinding({0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x02, 0x00}, {0x06, 0x02, 0x2B, 0x06}) +
                       answerBinding({0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x04, 0x00}, tlv(kOctetString, bytesOf("ops"))) +
                       answerBinding({0x2B, 0x06, 0x01, 0x02, 0x01, 0x02, 0x02, 0x01, 0x0A, 0x02}, {0x41, 0x01, 0x09}),
                   Decoded::Kind::Answer, "1.3.6"},
        JudgedCase{"GetNext's two for three", kGetNextRequest, kDescr + kUpTime, Decoded::Kind::Malformed,
                   "it holds 2 variable bindings for the 3 objects asked"},
        // An exception stands in the place of the object it is about; the others keep their values.
        JudgedCase{"an exception in the second place", kGetRequest,
                   kDescr + answerBinding(kSysUpTime0, {0x80, 0x00}) + kInOctets, Decoded::Kind::Answer,
                   "bench switch"}));

TEST(SeveralObjectsAnswer, KeepsEveryBindingInTheOrderAsked) {
  const PendingRequest asked =
      askedFor(kGetRequest, {arcsOf("1.3.6.1.2.1.1.1.0"), arcsOf("1.3.6.1.2.1.1.3.0"), arcsOf("1.3.6.1.2.1.2.2.1.10.1")});
  // 0x80 with length 0 is noSuchObject, an exception that takes the place of a value.
  const Decoded d = snmpParse(answerOf(kDescr + answerBinding(kSysUpTime0, {0x80, 0x00}) + kInOctets), kAgent, asked);
  ASSERT_EQ(d.kind, Decoded::Kind::Answer) << responsesText(d);
  // Stops the test here if a binding is missing, as the lines below index up to 2.
  ASSERT_EQ(d.bindings.size(), 3u);
  EXPECT_EQ(d.bindings[0].oid, asked.oid);
  EXPECT_EQ(d.bindings[1].value.kind, SnmpValue::Kind::NoSuchObject);
  // The third binding pairs with moreOids[1], because the first object is kept apart in oid.
  EXPECT_EQ(d.bindings[2].oid, asked.moreOids[1]);
  EXPECT_EQ(d.bindings[2].value, SnmpValue::ofNumber(SnmpValue::Kind::Counter32, 5));
}

// SNMPv1 refuses the whole Get for one missing object, and error-index names which.
TEST(SeveralObjectsAnswer, AnErrorKeepsItsIndex) {
  // The final 0 is SNMPv1 and has to agree with the version octet in the message below.
  const PendingRequest asked = askedFor(kGetRequest, {arcsOf("1.3.6.1.2.1.1.1.0"), arcsOf("1.3.6.1.2.1.1.99.0")}, 0);
  // Built by hand because answerOf() writes no error. Behind the request id stand error-status 2
  // and error-index 2, and the bindings repeat the names asked, each with a NULL value.
  const Octets refusal =
      tlv(kSequence, Octets{0x02, 0x01, 0x00} + tlv(kOctetString, bytesOf("public")) +
                    tlv(kGetResponse, Octets{0x02, 0x01, 0x07, 0x02, 0x01, 0x02, 0x02, 0x01, 0x02} +
                                  tlv(kSequence, answerBinding(kSysDescr0, {0x05, 0x00}) +
                                                answerBinding({0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x63, 0x00}, {0x05, 0x00}))));
  const Decoded d = snmpParse(refusal, kAgent, asked);
  EXPECT_EQ(d.kind, Decoded::Kind::AgentError);
  EXPECT_EQ(d.errorStatus, kNoSuchName);
  // Error-index counts from 1, so 2 points at the second object, 1.3.6.1.2.1.1.99.0, whose arc 99
  // is the 0x63 above.
  EXPECT_EQ(d.errorIndex, 2);
}

}  // namespace
}  // namespace pellinor

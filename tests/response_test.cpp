/*
 * Checks what becomes of a datagram that arrives while an SNMP request may be waiting. Each test
 * hands snmpParse the octets, the sender and the pending request, then looks at the kind of the
 * Decoded and at the texts derived from it: oidText for the OID box and responsesText for the
 * responses box. The kind separates an answer, an error from the agent, a malformed answer, an
 * answer from another sender and something to drop in silence. The outcome depends on all three
 * inputs, so the tables change one or two at a time and keep the rest at a matching default.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mib/answer_text.h"
#include "response/snmp_response.h"
#include "support/arcs.h"
#include "support/peers.h"
#include "support/answers.h"

namespace pellinor {
namespace {

using namespace pellinor::testing;

// The arguments are in the opposite order to loopbackPeer's. Last octet and port are both numbers,
// so a swap would not always be caught when compiling.
Peer agentAt(std::uint8_t lastOctet, std::uint16_t port) { return testing::loopbackPeer(port, lastOctet); }

const Peer kAgent = agentAt(1, 161);
// Asks with request-id 1 and leaves the version at its default, which the tables below show to
// match SNMPv1 answers only.
const PendingRequest kAsked{1, kAgent};

// The defaults are the expected sender and request, so a test names only what it changes. Many
// callers pass a temporary datagram and read the result after it is gone, which works only if
// Decoded keeps nothing that points into it.
Decoded parse(const Octets& datagram, const Peer& sender = kAgent,
              const std::optional<PendingRequest>& asked = kAsked) {
  return snmpParse(Bytes(datagram.data(), datagram.size()), sender, asked);
}

// What snmpd 5.9 sent for sysDescr "Pellinor test agent" to request-id 1.
const Octets kRealAnswer = {
    0x30, 0x39, 0x02, 0x01, 0x00, 0x04, 0x06, 0x70, 0x75, 0x62, 0x6c, 0x69, 0x63, 0xa2, 0x2c, 0x02, 0x01,
    0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x21, 0x30, 0x1f, 0x06, 0x08, 0x2b, 0x06, 0x01, 0x02,
    0x01, 0x01, 0x01, 0x00, 0x04, 0x13, 0x50, 0x65, 0x6c, 0x6c, 0x69, 0x6e, 0x6f, 0x72, 0x20, 0x74, 0x65,
    0x73, 0x74, 0x20, 0x61, 0x67, 0x65, 0x6e, 0x74};

// The texts are derived from the decoded binding, so this one answer covers the way from datagram
// to both boxes.
TEST(Answer, RealAgentAnswerFillsBothBoxes) {
  const Decoded d = parse(kRealAnswer);
  ASSERT_EQ(d.kind, Decoded::Kind::Answer) << responsesText(d);
  EXPECT_EQ(d.oidText(), "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(responsesText(d), "Pellinor test agent");
}

TEST(Answer, OctetsAfterTheMessageAreIgnored) {
  Octets padded = kRealAnswer;
  // The answer itself takes 59 octets, 2 of header and the 57 it declares. The zeros after them
  // must neither be read as content nor make the message malformed.
  padded.resize(256, 0);
  EXPECT_EQ(responsesText(parse(padded)), "Pellinor test agent");
}

struct ValueCase {
  Octets value;  // the value's whole TLV
  std::string shown;
};

class ValueShown : public ::testing::TestWithParam<ValueCase> {};

// The name stays the same in each row and is checked too, so a value of odd length or type must
// not disturb the OID that stands before it.
TEST_P(ValueShown, InTheResponsesBox) {
  const Decoded d = parse(answer({.value = GetParam().value}));
  ASSERT_EQ(d.kind, Decoded::Kind::Answer) << responsesText(d);
  EXPECT_EQ(responsesText(d), GetParam().shown);
  EXPECT_EQ(d.oidText(), "1.3.6.1.2.1.1.1.0");
}

// Each line has 34 octets, so six make 204 and the cut to 200 ends inside the last one. At 200
// octets the value needs a long-form length, and its line breaks must not turn it into hex pairs.
std::string longTextWithLineBreaks() {
  std::string text;
  while (text.size() < 200) text += "Cisco IOS Software, Version 15.2\r\n";
  return text.substr(0, 200);
}

// Numbers end with a line break; texts, identifiers and hex pairs do not. A leading zero octet
// decides the sign of an INTEGER: 00 9C 40 is 40000, while FF FF is -1. The counters ignore the
// sign, so 80 is 128 as a Gauge. One closing zero octet is dropped from a text, but other control
// octets switch the whole string to hex pairs. NULL is written once and again for each octet of
// content, so a length of 2 gives three. Unknown tags appear in hex without a leading zero.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueShown,
    ::testing::Values(
        // Numbers that always showed right.
        ValueCase{{0x02, 0x01, 0x05}, "5\r\n"}, ValueCase{{0x02, 0x02, 0xFF, 0xFF}, "-1\r\n"},
        ValueCase{{0x02, 0x02, 0x80, 0x00}, "-32768\r\n"}, ValueCase{{0x02, 0x02, 0x01, 0x00}, "256\r\n"},
        ValueCase{{0x02, 0x03, 0x01, 0x00, 0x00}, "65536\r\n"}, ValueCase{{0x02, 0x00}, "0\r\n"},
        ValueCase{{0x43, 0x04, 0x00, 0x01, 0xE2, 0x40}, "123456\r\n"},
        // INTEGER is signed two's complement at every length.
        ValueCase{{0x02, 0x01, 0xFF}, "-1\r\n"}, ValueCase{{0x02, 0x03, 0xFF, 0xFF, 0xFF}, "-1\r\n"},
        ValueCase{{0x02, 0x03, 0x00, 0x9C, 0x40}, "40000\r\n"},
        ValueCase{{0x02, 0x04, 0x80, 0x00, 0x00, 0x00}, "-2147483648\r\n"},
        ValueCase{{0x02, 0x08, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "9223372036854775807\r\n"},
        // Counter, Gauge and TimeTicks are never negative.
        ValueCase{{0x41, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, "4294967295\r\n"},
        ValueCase{{0x41, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, "4294967295\r\n"},
        ValueCase{{0x42, 0x01, 0x80}, "128\r\n"}, ValueCase{{0x43, 0x04, 0x80, 0x00, 0x00, 0x00}, "2147483648\r\n"},
        ValueCase{{0x41, 0x00}, "0\r\n"},
        ValueCase{{0x40, 0x04, 0xC0, 0xA8, 0x01, 0x01}, "192.168.1.1\r\n"},
        ValueCase{{0x03, 0x01, 0xFF}, "255\r\n"}, ValueCase{{0x03, 0x02, 0xFF, 0xFF}, "-1\r\n"},
        // Octet strings: text when they read as text, otherwise hex pairs.
        ValueCase{Octets{0x04, 0x05} + bytesOf("hello"), "hello"}, ValueCase{{0x04, 0x00}, ""},
        ValueCase{Octets{0x04, 0x04} + bytesOf("abc") + Octets{0x00}, "abc"},
        ValueCase{Octets{0x04, 0x07} + bytesOf("Z\xC3\xBCrich"), "Z\xC3\xBCrich"},  // UTF-8 stays
        ValueCase{Octets{0x04, 0x06} + bytesOf("Z\xFCrich"), "Z\xC3\xBCrich"},      // Latin-1 becomes UTF-8
        ValueCase{Octets{0x04, 0x06, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, "00 1A 2B 3C 4D 5E"},
        ValueCase{Octets{0x04, 0x02, 0x41, 0x07}, "41 07"},
        ValueCase{tlv(kOctetString, bytesOf(longTextWithLineBreaks())), longTextWithLineBreaks()},
        ValueCase{{0x05, 0x00}, "NULL "}, ValueCase{{0x05, 0x02, 0x00, 0x00}, "NULL NULL NULL "},
        ValueCase{{0x06, 0x07, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x2C}, "1.3.6.1.4.1.300"},
        ValueCase{{0x44, 0x03, 0x9F, 0x78, 0x04}, "9F 78 04"},
        ValueCase{{0x30, 0x00}, "Unknown &H30"}, ValueCase{{0x0A, 0x01, 0x00}, "Unknown &HA"},
        ValueCase{{0x00, 0x00}, "Unknown &H0"}, ValueCase{{0x47, 0x00}, "Unknown &H47"},
        // Counter64: unsigned, to 2^64-1, in any length BER allows (9 octets with a leading zero).
        ValueCase{{0x46, 0x01, 0x00}, "0\r\n"}, ValueCase{{0x46, 0x00}, "0\r\n"},
        ValueCase{{0x46, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}, "4294967296\r\n"},
        ValueCase{{0x46, 0x09, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "9223372036854775808\r\n"},
        ValueCase{{0x46, 0x09, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "18446744073709551615\r\n"},
        ValueCase{{0x46, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "18446744073709551615\r\n"},
        ValueCase{{0x46, 0x06, 0x0B, 0x3A, 0x73, 0xCE, 0x2F, 0xF2}, "12345678901234\r\n"}));

struct NameCase {
  Octets name;
  std::string shown;
};

class NameShown : public ::testing::TestWithParam<NameCase> {};

// The value keeps its default here, and only the name changes.
TEST_P(NameShown, InTheOidBox) {
  const Decoded d = parse(answer({.name = GetParam().name}));
  ASSERT_EQ(d.kind, Decoded::Kind::Answer) << responsesText(d);
  EXPECT_EQ(d.oidText(), GetParam().shown);
}

// The decoder has to undo the shared first number: 27 is 39, below 40, so it starts with 0; 55 is
// 85, so 80 is taken off and 2.5 remains; 88 37 is 1079, which gives 2.999. Later arcs are joined
// from groups of seven bits: 82 2C is 2 * 128 + 44 = 300.
INSTANTIATE_TEST_SUITE_P(Table, NameShown,
                         ::testing::Values(NameCase{{0x2B}, "1.3"},
                                           NameCase{{0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x2C, 0x01}, "1.3.6.1.4.1.300.1"},
                                           NameCase{{0x2B, 0x81, 0x80, 0x00}, "1.3.16384"},
                                           NameCase{{0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, "1.3.4294967295"},
                                           NameCase{{0x55, 0x04}, "2.5.4"}, NameCase{{0x27}, "0.39"},
                                           NameCase{{0x88, 0x37}, "2.999"}));

// The second binding has another name and another value, so taking either part from it would show.
// The message is built by hand to hold two bindings.
TEST(Answer, FirstOfSeveralBindingsIsShown) {
  const Octets first = tlv(kSequence, tlv(kObjectIdentifier, kSysDescrName) + tlv(kOctetString, bytesOf("first")));
  const Octets second = tlv(kSequence, tlv(kObjectIdentifier, {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00}) + tlv(kOctetString, bytesOf("second")));
  const Octets pdu = tlv(kGetResponse, tlv(kInteger, {1}) + tlv(kInteger, {0}) + tlv(kInteger, {0}) + tlv(kSequence, first + second));
  const Decoded d = parse(tlv(kSequence, tlv(kInteger, {0}) + tlv(kOctetString, bytesOf("public")) + pdu));
  EXPECT_EQ(d.oidText(), "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(responsesText(d), "first");
}

// The description of 300 octets makes the binding, the list, the PDU and the message each need two
// length octets, and the community of 150 needs one. The message's content comes to 491 octets,
// written 82 01 EB.
TEST(Answer, LongFormLengthsAtEveryLevelAndALongCommunity) {
  const std::string description(300, 'x');
  const Octets binding = tlv(kSequence, tlv(kObjectIdentifier, kSysDescrName) + tlv(kOctetString, bytesOf(description)));
  const Octets pdu = tlv(kGetResponse, tlv(kInteger, {0x01}) + tlv(kInteger, {0}) + tlv(kInteger, {0}) + tlv(kSequence, binding));
  const Octets message = tlv(kSequence, tlv(kInteger, {0}) + tlv(kOctetString, bytesOf(std::string(150, 'c'))) + pdu);
  ASSERT_EQ(message[1], 0x82);  // 30 82 ...: the old short scan misread these
  const Decoded d = parse(message);
  EXPECT_EQ(d.oidText(), "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(responsesText(d), description);
}

// Only the status varies; the test always sends error-index 1, which the expected texts repeat.
struct ErrorCase {
  std::uint8_t status;
  std::string shown;
};

class AgentError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AgentError, IsNamedAndTheOidBoxLeftAlone) {
  const Decoded d = parse(answer({.errorStatus = {GetParam().status}, .errorIndex = {0x01}}));
  EXPECT_EQ(d.kind, Decoded::Kind::AgentError);
  EXPECT_EQ(responsesText(d), GetParam().shown);
  // An empty text means that there is nothing to put into the OID box, so the identifier asked for
  // can stay.
  EXPECT_EQ(d.oidText(), "");
}

// A status without a known name still shows its number, as 99 does, so the user can look it up.
INSTANTIATE_TEST_SUITE_P(
    Table, AgentError,
    ::testing::Values(ErrorCase{1, "The agent answered tooBig (error-status 1, error-index 1).\r\n"},
                      ErrorCase{2, "The agent answered noSuchName (error-status 2, error-index 1).\r\n"},
                      ErrorCase{3, "The agent answered badValue (error-status 3, error-index 1).\r\n"},
                      ErrorCase{4, "The agent answered readOnly (error-status 4, error-index 1).\r\n"},
                      ErrorCase{5, "The agent answered genErr (error-status 5, error-index 1).\r\n"},
                      ErrorCase{99, "The agent answered an unknown error (error-status 99, error-index 1).\r\n"}));

// Stepping: at the end of what the agent shows, SNMPv1 answers a GetNext with noSuchName.
TEST(AgentError, NoSuchNameAfterAGetNextSaysNothingFollows) {
  // The pending request carries its PDU tag and OID because the message depends on both: only a
  // GetNext, tag A1, turns noSuchName into "Nothing follows", and the identifier quoted is the one
  // asked.
  const PendingRequest stepping{.requestId = 1, .agent = kAgent, .pduTag = 0xA1, .oid = arcsOf("1.3.6.1.2.1.1.9.1.4.10")};
  const Octets endOfView = answer({.errorStatus = {0x02}, .errorIndex = {0x01}});
  const Decoded d = parse(endOfView, kAgent, stepping);
  EXPECT_EQ(d.kind, Decoded::Kind::AgentError);
  EXPECT_EQ(responsesText(d), "Nothing follows 1.3.6.1.2.1.1.9.1.4.10 at this agent (noSuchName).\r\n");
  EXPECT_EQ(d.oidText(), "") << "the OID box keeps the identifier asked";

  // Other errors to a GetNext are named as to any request.
  EXPECT_EQ(responsesText(parse(answer({.errorStatus = {0x05}, .errorIndex = {0x01}}), kAgent, stepping)),
            "The agent answered genErr (error-status 5, error-index 1).\r\n");
}

// The rows set sender and pending request themselves, since a datagram is often dropped for its
// relation to them and not for its content.
struct DropCase {
  std::string why;
  Octets datagram;
  Peer sender;
  std::optional<PendingRequest> asked;
};

class NotAnAnswer : public ::testing::TestWithParam<DropCase> {};

// Only the kind is compared; the decoded text is added to the failure message to show what the
// datagram was taken for.
TEST_P(NotAnAnswer, IsDroppedLeavingBothBoxes) {
  const Decoded d = parse(GetParam().datagram, GetParam().sender, GetParam().asked);
  EXPECT_EQ(d.kind, Decoded::Kind::Dropped) << GetParam().why << ": " << responsesText(d);
}

// The request-id counts before the sender: a stale id from another address is dropped, not
// reported as an answer from elsewhere. Faulty datagrams from strangers are dropped too, while the
// agent's own are reported as malformed, so a stranger's garbage cannot put a message in front of
// the user. The version must equal the one asked with, in both directions. A request-id of 9
// octets is too long to compare and is dropped, even from the agent.
INSTANTIATE_TEST_SUITE_P(
    Table, NotAnAnswer,
    ::testing::Values(DropCase{"stale request-id", kRealAnswer, kAgent, PendingRequest{2, kAgent}},
                      DropCase{"stale request-id from another address", kRealAnswer, agentAt(2, 161),
                               PendingRequest{2, kAgent}},
                      DropCase{"a GetRequest from another port", answer({.pduTag = 0xA0}), agentAt(1, 16100), kAsked},
                      DropCase{"cut-off answer from another port", Octets(kRealAnswer.begin(), kRealAnswer.end() - 1),
                               agentAt(1, 16100), kAsked},
                      DropCase{"nothing asked yet", kRealAnswer, kAgent, std::nullopt},
                      DropCase{"a GetRequest", answer({.pduTag = 0xA0}), kAgent, kAsked},
                      DropCase{"a trap", answer({.pduTag = 0xA4}), kAgent, kAsked},
                      DropCase{"garbage from a stranger", {0xDE, 0xAD}, agentAt(9, 161), kAsked},
                      DropCase{"empty from a stranger", {}, agentAt(1, 5000), kAsked},
                      DropCase{"request-id longer than 8 octets", answer({.requestId = Octets(9, 0)}), kAgent, kAsked},
                      DropCase{"SNMPv2c answer to an SNMPv1 request", answer({.version = {0x01}}), kAgent, kAsked},
                      DropCase{"SNMPv1 answer to an SNMPv2c request", answer({.version = {0x00}}), kAgent,
                               PendingRequest{.requestId = 1, .agent = kAgent, .version = 1}},
                      DropCase{"SNMPv3 message", answer({.version = {0x03}}), kAgent, kAsked}));

// SNMPv2c: the same answer with version 1 is the answer to a request sent in that version.
TEST(Answer, AnSnmpV2cAnswerToAnSnmpV2cRequestFillsBothBoxes) {
  // The version here is the number in the message, so 1 means SNMPv2c. It has to match the version
  // octet given to answer below. The value is a Counter64 of 4294967296, one more than 32 bits can
  // hold.
  const PendingRequest asked{.requestId = 1, .agent = kAgent, .version = 1};
  const Decoded d = parse(answer({.value = {0x46, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}, .version = {0x01}}), kAgent, asked);
  ASSERT_EQ(d.kind, Decoded::Kind::Answer) << responsesText(d);
  EXPECT_EQ(responsesText(d), "4294967296\r\n");
  EXPECT_EQ(d.oidText(), "1.3.6.1.2.1.1.1.0");
}

// SNMPv2's exceptions stand where the value would: said in words, the OID box left alone.
TEST(AgentError, SnmpV2ExceptionsAreSaidInWordsAndTheOidBoxLeftAlone) {
  // The columns are the exception's tag, the tag of the request it answers, the text for the user
  // and the exception's own name.
  struct Case {
    std::uint8_t tag;
    std::uint8_t pduTag;
    const char* shown;
    const char* name;
  };
  // The end of the view is worded by request: a GetNext asks for what comes after the identifier,
  // so "Nothing follows" fits it, while other requests get "at or after". The first two exceptions
  // do not quote the identifier.
  const Case cases[] = {
      {0x80, 0xA0, "No such object at this agent (noSuchObject).\r\n", "noSuchObject"},
      {0x81, 0xA0, "No such instance at this agent (noSuchInstance).\r\n", "noSuchInstance"},
      {0x82, 0xA1, "Nothing follows 1.3.6.1.2.1.1.9.1.4.10 at this agent (endOfMibView).\r\n", "endOfMibView"},
      {0x82, 0xA0, "Nothing at or after 1.3.6.1.2.1.1.9.1.4.10 at this agent (endOfMibView).\r\n", "endOfMibView"},
      {0x80, 0xA1, "No such object at this agent (noSuchObject).\r\n", "noSuchObject"},
  };
  for (const Case& c : cases) {
    // Request and answer use the same version in each round, so neither is dropped. The exceptions
    // have to be understood in an SNMPv1 message as well.
    for (const std::uint8_t version : {0, 1}) {
      const PendingRequest asked{
          .requestId = 1, .agent = kAgent, .pduTag = c.pduTag, .oid = arcsOf("1.3.6.1.2.1.1.9.1.4.10"), .version = version};
      // An exception is a tag with length 0 in the place of the value.
      const Decoded d = parse(answer({.value = {c.tag, 0x00}, .version = {version}}), kAgent, asked);
      EXPECT_EQ(d.kind, Decoded::Kind::AgentError) << c.name;
      EXPECT_EQ(responsesText(d), c.shown);
      EXPECT_EQ(exceptionName(d.exception), c.name);
      // The error-status is 0, so the kind comes from the exception alone.
      EXPECT_EQ(d.errorStatus, 0);
      EXPECT_EQ(d.oidText(), "") << "the OID box keeps the identifier asked";
    }
  }
}

// A multi-homed agent, or one behind NAT, answers our request-id from where it was not asked.
TEST(AnswerFromElsewhere, IsNamedButNothingOfItShows) {
  // One peer differs only in its port and the other only in its address, so both have to be
  // compared. The request-id matches, which sets these apart from the dropped datagrams.
  for (const Peer& elsewhere : {agentAt(1, 16100), agentAt(2, 161)}) {
    const Decoded d = parse(kRealAnswer, elsewhere);
    EXPECT_EQ(d.kind, Decoded::Kind::OtherSender);
    // Both texts stay empty although the datagram is a complete answer that would decode.
    EXPECT_EQ(d.oidText(), "");
    EXPECT_EQ(responsesText(d), "");
  }
  // An error answer says as much about where the agent answers from.
  EXPECT_EQ(parse(answer({.errorStatus = {0x02}, .errorIndex = {0x01}}), agentAt(2, 161)).kind,
            Decoded::Kind::OtherSender);
}

// The reason in why serves only the failure message; no row expects a particular wording from the
// decoder.
struct MalformedCase {
  std::string why;
  Octets datagram;
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, FromTheAgentGivesAClearMessage) {
  const Decoded d = parse(GetParam().datagram);
  EXPECT_EQ(d.kind, Decoded::Kind::Malformed) << GetParam().why;
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // text begins with the prefix.
  EXPECT_EQ(responsesText(d).rfind("Malformed answer: ", 0), 0u) << GetParam().why << ": " << responsesText(d);
  EXPECT_EQ(d.oidText(), "");
}

// These come from the agent itself, so the user is told. 30 7F 02 promises 127 octets and has one.
// 85 announces five length octets, more than accepted, though they spell a length of just 1. In
// the cut-off name, 86 has its top bit set, so another octet should follow. Ten octets FF and one
// 7F make an arc of 77 bits. A Counter64 of 9 octets passes only with a leading zero, as the extra
// octet would otherwise carry value.
INSTANTIATE_TEST_SUITE_P(
    Table, Malformed,
    ::testing::Values(
        MalformedCase{"empty", {}}, MalformedCase{"one octet", {0x30}},
        MalformedCase{"not a sequence", {0x04, 0x00}}, MalformedCase{"length past the end", {0x30, 0x7F, 0x02}},
        MalformedCase{"indefinite length", {0x30, 0x80, 0x00, 0x00}},
        MalformedCase{"five length octets", {0x30, 0x85, 0, 0, 0, 0, 1, 0}},
        MalformedCase{"multi-octet tag", {0x3F, 0x01, 0x00}},
        MalformedCase{"a Counter64 of 9 octets without a leading zero",
                      answer({.value = {0x46, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}})},
        MalformedCase{"a version field of 9 octets", answer({.version = Octets(9, 0)})},
        MalformedCase{"no bindings",
                      tlv(kSequence, tlv(kInteger, {0}) + tlv(kOctetString, bytesOf("public")) +
                                    tlv(kGetResponse, tlv(kInteger, {1}) + tlv(kInteger, {0}) + tlv(kInteger, {0}) + tlv(kSequence, {})))},
        MalformedCase{"empty name", answer({.name = {}})},
        MalformedCase{"name's last arc cut off", answer({.name = {0x2B, 0x86}})},
        MalformedCase{"name arc beyond 64 bits", answer({.name = Octets{0x2B} + Octets(10, 0xFF) + Octets{0x7F}})},
        MalformedCase{"IpAddress of 3 octets", answer({.value = {0x40, 0x03, 10, 0, 0}})},
        MalformedCase{"INTEGER of 9 octets", answer({.value = Octets{0x02, 0x09} + Octets(9, 0x01)})},
        MalformedCase{"value missing", tlv(kSequence, tlv(kInteger, {0}) + tlv(kOctetString, bytesOf("public")) +
                                                   tlv(kGetResponse, tlv(kInteger, {1}) + tlv(kInteger, {0}) + tlv(kInteger, {0}) +
                                                                 tlv(kSequence, tlv(kSequence, tlv(kObjectIdentifier, kSysDescrName)))))}));

// Every prefix of a real answer, long-form lengths included: a message or the answer, never a
// read outside the datagram (the sanitizer build runs this too).
TEST(Answer, CutAtEveryLengthNeverReadsOutside) {
  // With 180 octets the lengths around the value take the long form, so some cuts fall between the
  // octets of a length.
  const std::string description(180, 'd');
  const Octets longAnswer = answer({.value = tlv(kOctetString, bytesOf(description))});
  for (const Octets& whole : {kRealAnswer, longAnswer}) {
    // Stops one short of the full size, because the whole datagram is no longer malformed. It
    // starts at 0, the empty datagram.
    for (std::size_t n = 0; n < whole.size(); ++n) {
      // A copy of exactly n octets, so that the sanitizer sees any read past them.
      const Octets cut(whole.begin(), whole.begin() + static_cast<long>(n));
      const Decoded d = parse(cut);
      ASSERT_EQ(d.kind, Decoded::Kind::Malformed) << "cut at " << n;
      EXPECT_EQ(responsesText(d).rfind("Malformed answer: ", 0), 0u) << "cut at " << n;
    }
    // The uncut datagram must decode, which proves that the results above come from the cut and
    // not from a faulty sample.
    EXPECT_EQ(parse(whole).kind, Decoded::Kind::Answer);
  }
}

}  // namespace
}  // namespace pellinor

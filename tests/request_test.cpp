/*
 * Checks how a community and a dotted OID become the octets of an SNMPv1 or SNMPv2c request, and
 * which texts are refused with what reason. OID and community texts are tested by themselves
 * through tables; whole datagrams go through encodeText, which parses the OID and hands its arcs
 * to snmpEncode. The expected octets are worked out by hand, so a wrong length at one level shows
 * up as a shifted or changed octet. SendBuffer is a fixed 256 octets owned by the caller: success
 * leaves the message in front and zeros behind it, and a refusal leaves the buffer as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request/snmp_request.h"

namespace pellinor {
namespace {

using Octets = std::vector<std::uint8_t>;

// Gives the content octets alone, without tag and length. An empty refusal means the text was
// accepted; callers that expect a refusal pass the pointer and ignore the octets.
Octets oidOctets(const std::string& text, std::string* refusal = nullptr) {
  OctetArray content;
  const std::string why = encodeOidText(text, content);
  if (refusal) *refusal = why;
  return Octets(content.begin(), content.end());
}

// The user's dotted text read with the one reader of dotted text, then encoded.
EncodeResult encodeText(std::string_view community, std::string_view oidText, std::uint8_t getType,
                        std::int32_t requestId, SendBuffer& buffer, std::uint8_t version = kSnmpV1) {
  Expected<Arcs> oid = parseOidText(oidText);
  // A bad OID comes back in the same form as a refusal by snmpEncode, with size 0 and the reason,
  // so tests need to look only at ok() and refusal.
  if (!oid.ok()) return {0, oid.error()};
  return snmpEncode(community, oid.value(), getType, requestId, buffer, version);
}

// The size must not exceed the buffer's 256 octets, since the range is not checked.
Octets head(const SendBuffer& buffer, std::size_t size) { return Octets(buffer.begin(), buffer.begin() + size); }

struct OidCase {
  std::string text;
  Octets octets;
};

class OidEncodes : public ::testing::TestWithParam<OidCase> {};

// Both results are checked, because right octets together with a reason would still count as a
// refusal for the caller.
TEST_P(OidEncodes, ToTheseContentOctets) {
  std::string refusal;
  EXPECT_EQ(oidOctets(GetParam().text, &refusal), GetParam().octets) << GetParam().text;
  EXPECT_EQ(refusal, "");
}

// The first two arcs share one number, 40 times the first plus the second: 1.3 gives 43, which is
// 2B, and 2.999 gives 1079 = 8 * 128 + 55, which is 88 37. Each later arc is split into groups of
// seven bits, with the top bit set on all but the last octet: 300 = 2 * 128 + 44 gives 82 2C. The
// rows sit on both sides of 128 and 16384, where an arc grows by an octet. Leading zeros in an arc
// do not matter.
INSTANTIATE_TEST_SUITE_P(
    Table, OidEncodes,
    ::testing::Values(
        OidCase{"1.3.6.1.2.1.1.1.0", {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00}},
        OidCase{"1.3", {0x2B}},
        // Single arcs below 16384 keep their one- and two-octet forms.
        OidCase{"1.3.127", {0x2B, 0x7F}}, OidCase{"1.3.128", {0x2B, 0x81, 0x00}},
        OidCase{"1.3.200", {0x2B, 0x81, 0x48}}, OidCase{"1.3.255", {0x2B, 0x81, 0x7F}},
        OidCase{"1.3.300", {0x2B, 0x82, 0x2C}}, OidCase{"1.3.448", {0x2B, 0x83, 0x40}},
        OidCase{"1.3.16383", {0x2B, 0xFF, 0x7F}},
        // Larger arcs take as many base-128 octets as they need.
        OidCase{"1.3.16384", {0x2B, 0x81, 0x80, 0x00}},
        OidCase{"1.3.4294967295", {0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
        // The first two arcs are read, not assumed to be 1.3.
        OidCase{"2.5.4", {0x55, 0x04}}, OidCase{"0.39", {0x27}}, OidCase{"2.999.1", {0x88, 0x37, 0x01}},
        // One dot before and one after are accepted, and spaces around.
        OidCase{".1.3.6.1", {0x2B, 0x06, 0x01}}, OidCase{"1.3.6.1.", {0x2B, 0x06, 0x01}},
        OidCase{"  1.3.6.1  ", {0x2B, 0x06, 0x01}}, OidCase{"1.3.007", {0x2B, 0x07}}));

struct RefusalCase {
  std::string text;
  std::string reason;  // a phrase the message must hold
};

class OidRefused : public ::testing::TestWithParam<RefusalCase> {};

// Only a phrase is looked for, so the wording around it can change without touching the table.
TEST_P(OidRefused, WithAMessageNamingTheProblem) {
  std::string refusal;
  oidOctets(GetParam().text, &refusal);
  EXPECT_NE(refusal.find(GetParam().reason), std::string::npos)
      << "text \"" << GetParam().text << "\" gave \"" << refusal << "\"";
}

// The limits are tested from the refused side: 4294967296 is one more than the largest arc, and 40
// one more than the largest second arc under 0 or 1. The number of 23 digits would overflow a
// 64-bit counter, so the range has to be checked while the digits are read. Spaces are dropped
// only at the ends, and a tab is not dropped even there.
INSTANTIATE_TEST_SUITE_P(
    Table, OidRefused,
    ::testing::Values(RefusalCase{"", "empty"}, RefusalCase{"   ", "empty"}, RefusalCase{".", "empty"},
                      RefusalCase{"1", "at least two arcs"}, RefusalCase{"1.", "at least two arcs"},
                      RefusalCase{"1.3.6..1", "empty arc"}, RefusalCase{"1.3.6..", "empty arc"},
                      RefusalCase{"..1.3", "empty arc"}, RefusalCase{"1.3.6.x", "\"x\" is not a decimal number"},
                      RefusalCase{"1.3.-1", "not a decimal number"}, RefusalCase{"1.3.+1", "not a decimal number"},
                      RefusalCase{"1.3. 6", "not a decimal number"}, RefusalCase{"1.3.6\t", "not a decimal number"},
                      RefusalCase{"1.3.300.x", "not a decimal number"},
                      RefusalCase{"1.3.4294967296", "larger than 4294967295"},
                      RefusalCase{"1.3.99999999999999999999999", "larger than 4294967295"},
                      RefusalCase{"3.1", "start with 0, 1 or 2"}, RefusalCase{"1.40", "below 40"},
                      RefusalCase{"0.40.1", "below 40"}));

// With 302 arcs the name takes 301 octets, as the first two share one. That is more than the whole
// 256-octet buffer.
TEST(OidText, TooManyArcsForOneRequestIsRefused) {
  std::string text = "1.3";
  for (int i = 0; i < 300; ++i) text += ".1";
  std::string refusal;
  oidOctets(text, &refusal);
  EXPECT_NE(refusal.find("too long"), std::string::npos) << refusal;
}

// The first request of a run, with a community of six characters and the initial OID.
const Octets kWorkedExample = {0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',  'l',  'i',  'c',  0xA0,
                               0x19, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C,
                               0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00};

// The outer length 26 is 38 octets: version 3, community 8 and PDU 27. With its own tag and length
// the message takes 40.
TEST(Request, WorkedExampleIsTheWholeDatagramOctetForOctet) {
  SendBuffer buffer{};
  const EncodeResult result = encodeText("public", "1.3.6.1.2.1.1.1.0", kGetRequest, 1, buffer);
  ASSERT_TRUE(result.ok()) << result.refusal;
  EXPECT_EQ(result.messageSize, 40u);
  Octets expected = kWorkedExample;
  // Comparing all 256 octets also proves that zeros fill the rest.
  expected.resize(256, 0);
  EXPECT_EQ(Octets(buffer.begin(), buffer.end()), expected);
}

TEST(Request, SpacesAroundTheTextsAreIgnoredAndInsideKept) {
  SendBuffer trimmed{};
  ASSERT_TRUE(encodeText("  public ", " 1.3.6.1.2.1.1.1.0  ", kGetRequest, 1, trimmed).ok());
  EXPECT_EQ(head(trimmed, 40), kWorkedExample);

  SendBuffer inner{};
  ASSERT_TRUE(encodeText(" a b ", "1.3", kGetRequest, 1, inner).ok());
  // The community's length is 3, so the inner space counts. The outer length 1C is 28: version 3,
  // community 5 and a PDU of 20, whose name is the single octet 2B.
  EXPECT_EQ(head(inner, 10), (Octets{0x30, 0x1C, 0x02, 0x01, 0x00, 0x04, 0x03, 'a', ' ', 'b'}));
}

// SNMPv2c: the same Get and GetNext in every octet but the version field, which says 1,
// long forms included; the 256-octet datagram is the same.
TEST(Request, SnmpV2cDiffersOnlyInTheVersionField) {
  // The community of 200 characters needs long-form lengths, which move the version value from
  // index 4 to index 5. The test therefore finds the differing position instead of assuming it.
  const std::pair<std::string, std::string> texts[] = {{"public", "1.3.6.1.2.1.31.1.1.1.6.2"},
                                                       {std::string(200, 'k'), "1.3.6.1.4.1.2021.10.1.3.1"}};
  for (const auto& [community, oid] : texts) {
    for (const std::uint8_t pdu : {kGetRequest, kGetNextRequest}) {
      SendBuffer v1{}, v2c{};
      const EncodeResult first = encodeText(community, oid, pdu, 7, v1, kSnmpV1);
      const EncodeResult second = encodeText(community, oid, pdu, 7, v2c, kSnmpV2c);
      ASSERT_TRUE(first.ok() && second.ok());
      EXPECT_EQ(first.messageSize, second.messageSize);
      std::vector<std::size_t> differing;
      for (std::size_t i = 0; i < kSendBufferSize; ++i)
        if (v1[i] != v2c[i]) differing.push_back(i);
      // Without exactly one difference, reading differing[0] below would mean nothing, or would go
      // outside an empty vector.
      ASSERT_EQ(differing.size(), 1u) << community.size();
      const std::size_t at = differing[0];
      // The two octets before the value are its tag and length, which proves that the difference
      // lies in the version field and not in some other octet that happens to change from 0 to 1.
      EXPECT_EQ(v1[at - 2], 0x02) << "an INTEGER";
      EXPECT_EQ(v1[at - 1], 0x01) << "of one octet";
      EXPECT_EQ(v1[at], 0x00);
      EXPECT_EQ(v2c[at], 0x01);
    }
  }
  SendBuffer buffer{};
  ASSERT_TRUE(encodeText("public", "1.3.6.1.2.1.1.1.0", kGetRequest, 1, buffer, kSnmpV2c).ok());
  Octets expected = kWorkedExample;
  // Index 4 is the version value, behind the outer tag and length and the version's own.
  expected[4] = 0x01;
  EXPECT_EQ(head(buffer, 40), expected);
}

// Stepping with GetNext: the same request in every octet but the PDU tag, long forms included.
TEST(Request, GetNextDiffersFromGetRequestOnlyInThePduTag) {
  // The second pair has a community of 120 characters, enough to push the outer length past 127
  // and into the long form.
  const std::pair<std::string, std::string> texts[] = {{"public", "1.3.6.1.2.1.1.1.0"},
                                                       {std::string(120, 'k'), "1.3.6.1.4.1.2021.10.1.3.1"}};
  for (const auto& [community, oid] : texts) {
    SendBuffer get{}, getNext{};
    ASSERT_TRUE(encodeText(community, oid, kGetRequest, 7, get).ok());
    ASSERT_TRUE(encodeText(community, oid, kGetNextRequest, 7, getNext).ok());
    std::vector<std::size_t> differing;
    // The whole buffer is compared, so a difference in the zeros behind the message would count
    // too.
    for (std::size_t i = 0; i < kSendBufferSize; ++i) {
      if (get[i] != getNext[i]) differing.push_back(i);
    }
    ASSERT_EQ(differing.size(), 1u) << community.size();
    EXPECT_EQ(get[differing[0]], 0xA0);
    EXPECT_EQ(getNext[differing[0]], 0xA1);
  }
  SendBuffer buffer{};
  ASSERT_TRUE(encodeText("public", "1.3.6.1.2.1.1.1.0", kGetNextRequest, 1, buffer).ok());
  EXPECT_EQ(buffer[13], 0xA1) << "where the PDU starts behind a six-letter community";
}

// The buffer is used twice without being cleared between the calls. The first message takes 60
// octets and the second 40, so positions 40 to 59 would still hold old octets, part of the first
// request, if the encoder did not zero them.
TEST(Request, ShorterRequestAfterLongerOneLeavesOnlyZerosBehindIt) {
  SendBuffer buffer{};
  ASSERT_TRUE(encodeText("a-long-secret-community", "1.3.6.1.4.1.2021.10.1.3.1", kGetRequest, 1, buffer).ok());
  const EncodeResult second = encodeText("public", "1.3.6.1.2.1.1.1.0", kGetRequest, 2, buffer);
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(second.messageSize, 40u);
  for (std::size_t i = second.messageSize; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0) << "position " << i;
}

// The tlv is the whole INTEGER: tag, length and content.
struct RequestIdCase {
  std::int32_t id;
  Octets tlv;
};

class RequestId : public ::testing::TestWithParam<RequestIdCase> {};

TEST_P(RequestId, IsAMinimalBerInteger) {
  SendBuffer buffer{};
  const EncodeResult result = encodeText("public", "1.3.6.1.2.1.1.1.0", kGetRequest, GetParam().id, buffer);
  ASSERT_TRUE(result.ok());
  // An id of 1 takes 3 octets, the size in the 40-octet example. The extra octets must show in the
  // total and in both enclosing lengths: 2147483647 takes 6 octets, so the message has 43, the
  // outer length is 29 and the PDU length 1C.
  const std::size_t extra = GetParam().tlv.size() - 3;
  EXPECT_EQ(result.messageSize, 40 + extra);
  EXPECT_EQ(buffer[1], 0x26 + extra) << "outer length";
  EXPECT_EQ(buffer[14], 0x19 + extra) << "PDU length";
  // With a six-letter community the PDU tag is at 13 and its length at 14, so the request-id
  // starts at 15.
  EXPECT_EQ(Octets(buffer.begin() + 15, buffer.begin() + 15 + static_cast<long>(GetParam().tlv.size())), GetParam().tlv);
}

// INTEGER is signed, so 128 needs a zero octet in front: 80 alone would read as -128. For the same
// reason 65535 takes three octets.
INSTANTIATE_TEST_SUITE_P(Table, RequestId,
                         ::testing::Values(RequestIdCase{1, {0x02, 0x01, 0x01}}, RequestIdCase{127, {0x02, 0x01, 0x7F}},
                                           RequestIdCase{128, {0x02, 0x02, 0x00, 0x80}},
                                           RequestIdCase{65535, {0x02, 0x03, 0x00, 0xFF, 0xFF}},
                                           RequestIdCase{2147483647, {0x02, 0x04, 0x7F, 0xFF, 0xFF, 0xFF}}));

TEST(Request, CommunityOf120CharactersGetsLongFormLengths) {
  SendBuffer buffer{};
  const std::string community(120, 'c');
  const EncodeResult result = encodeText(community, "1.3.6.1.2.1.1.1.0", kGetRequest, 1, buffer);
  ASSERT_TRUE(result.ok()) << result.refusal;
  // Content: version 3 + community 122 + PDU 27 = 152 = 0x98, too long for the short form.
  EXPECT_EQ(result.messageSize, 155u);
  // 81 says that one length octet follows, here 98. The community's own length of 120 still fits
  // the short form as 78.
  EXPECT_EQ(head(buffer, 8), (Octets{0x30, 0x81, 0x98, 0x02, 0x01, 0x00, 0x04, 0x78}));
  // Three octets of outer header, three of version and 122 of community put the PDU tag at 128.
  EXPECT_EQ(buffer[128], 0xA0);
  EXPECT_EQ(buffer[129], 0x19);
}

// Each length depends on the size of the headers inside it, so one inner length in the long form
// also adds an octet to every level around it. The 132 arcs give a name of 131 octets, just past
// the short form's limit of 127.
TEST(Request, LongIdentifierGetsLongFormLengthsAtEveryLevel) {
  std::string oid = "1.3";
  for (int i = 0; i < 130; ++i) oid += ".1";
  SendBuffer buffer{};
  const EncodeResult result = encodeText("public", oid, kGetRequest, 1, buffer);
  ASSERT_TRUE(result.ok()) << result.refusal;
  // name 131 octets, binding 136, list 139, PDU 151, message 165.
  EXPECT_EQ(head(buffer, 3), (Octets{0x30, 0x81, 0xA5}));
  EXPECT_EQ(head(buffer, 16), (Octets{0x30, 0x81, 0xA5, 0x02, 0x01, 0x00, 0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c',
                                      0xA0, 0x81}));
  // The PDU length 97 is 151, then come the three INTEGERs of three octets each, then the list
  // with 8B = 139 and the binding with 88 = 136.
  EXPECT_EQ(Octets(buffer.begin() + 16, buffer.begin() + 32),
            (Octets{0x97, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x81, 0x8B, 0x30, 0x81, 0x88}));
  EXPECT_EQ(Octets(buffer.begin() + 32, buffer.begin() + 36), (Octets{0x06, 0x81, 0x83, 0x2B}));
  EXPECT_EQ(result.messageSize, 168u);
  EXPECT_EQ(head(buffer, 168).back(), 0x00);
  // The message ends with the NULL value, 05 00, at positions 166 and 167.
  EXPECT_EQ(buffer[166], 0x05);
}

// A community of 220 takes 223 octets with its long-form header; with version 3, PDU 27 and the
// outer header of 3 that makes 256. One more character gives 257.
TEST(Request, LargestThatFitsIsExactlyTheBufferAndOneMoreIsRefusedLeavingTheBufferAlone) {
  SendBuffer buffer{};
  const EncodeResult fits = encodeText(std::string(220, 'c'), "1.3.6.1.2.1.1.1.0", kGetRequest, 1, buffer);
  ASSERT_TRUE(fits.ok()) << fits.refusal;
  EXPECT_EQ(fits.messageSize, 256u);
  EXPECT_EQ(buffer[255], 0x00);
  EXPECT_EQ(buffer[254], 0x05);

  // A filler that is neither zero nor left from the first call shows any write, even clearing the
  // buffer before the size is known.
  buffer.fill(0xAA);
  const EncodeResult tooBig = encodeText(std::string(221, 'c'), "1.3.6.1.2.1.1.1.0", kGetRequest, 1, buffer);
  EXPECT_FALSE(tooBig.ok());
  EXPECT_NE(tooBig.refusal.find("257 octets"), std::string::npos) << tooBig.refusal;
  for (const std::uint8_t octet : buffer) ASSERT_EQ(octet, 0xAA);
}

struct CommunityCase {
  std::string text;
  Octets octets;     // when accepted
  std::string reason;  // when refused
};

class Community : public ::testing::TestWithParam<CommunityCase> {};

TEST_P(Community, MapsThroughLatin1OrIsRefused) {
  OctetArray octets;
  const std::string refusal = encodeCommunity(GetParam().text, octets);
  // A row's reason decides which way it is judged: empty means the text must be accepted with
  // exactly these octets, otherwise the octets are not looked at.
  if (GetParam().reason.empty()) {
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(Octets(octets.begin(), octets.end()), GetParam().octets);
  } else {
    EXPECT_NE(refusal.find(GetParam().reason), std::string::npos) << refusal;
  }
}

// The text is UTF-8 and goes out as one octet per character. C3 A9 holds the bits of E9, so it
// fits; E2 82 AC is 20AC, above FF, and is refused. Broken UTF-8 has a reason of its own: a lead
// octet without its followers, a cut sequence, and an overlong form of a character that needs one
// octet.
INSTANTIATE_TEST_SUITE_P(
    Table, Community,
    ::testing::Values(CommunityCase{"public", {'p', 'u', 'b', 'l', 'i', 'c'}, ""},
                      CommunityCase{"caf\xC3\xA9", {'c', 'a', 'f', 0xE9}, ""},  // é is Latin-1 E9
                      CommunityCase{"\xC3\xBF", {0xFF}, ""},
                      CommunityCase{"", {}, "empty"}, CommunityCase{"    ", {}, "empty"},
                      CommunityCase{"\xE2\x82\xAC", {}, "outside Latin-1"},          // the euro sign
                      CommunityCase{"ok\xF0\x9F\x98\x80", {}, "outside Latin-1"},      // an emoji
                      CommunityCase{"bad\xE9", {}, "not valid text"},                   // raw Latin-1, not UTF-8
                      CommunityCase{"\xC1\x81", {}, "not valid text"},                  // overlong 'A'
                      CommunityCase{"cut\xE2\x82", {}, "not valid text"}));

// One call fails on the community and the other on the OID. The filler must survive both, so
// neither may start writing before its input is accepted.
TEST(Request, RefusedCommunityOrOidLeavesTheBufferAlone) {
  SendBuffer buffer;
  buffer.fill(0x5A);
  EXPECT_FALSE(encodeText("", "1.3.6.1.2.1.1.1.0", kGetRequest, 1, buffer).ok());
  EXPECT_FALSE(encodeText("public", "1.3.6.x", kGetRequest, 1, buffer).ok());
  for (const std::uint8_t octet : buffer) ASSERT_EQ(octet, 0x5A);
}

// SnmpRequest keeps each length beside its content, so the two can disagree. The version field
// here is consistent, while the community claims six octets that its empty array does not have;
// snmpPack has to notice this instead of reading past the array.
TEST(Pack, RecordWhoseLengthsDisagreeWithItsContentsIsRefused) {
  SnmpRequest record;
  record.messageTag = 0x30;
  record.versionTag = 0x02;
  record.versionValue.push_back(0);
  record.versionLength = 1;
  record.communityTag = 0x04;
  record.communityLength = 6;  // but the array is empty
  SendBuffer buffer{};
  EXPECT_FALSE(snmpPack(record, buffer).ok());
}

}  // namespace
}  // namespace pellinor

// Values as typed data: content octets under a tag decoded once, and encoded back the same.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ber/ber_tags.h"
#include "support/arcs.h"
#include "value/snmp_value.h"

namespace pellinor {
namespace {

using Kind = SnmpValue::Kind;

// Takes the octets by value and moves them on, so a table row can write them as a braced list. It
// serves the kinds whose payload is kept as raw octets, numbers and identifiers having factories
// of their own.
SnmpValue octetsValue(Kind kind, Octets octets) { return SnmpValue::ofOctets(kind, std::move(octets)); }

// Each row's content goes through decodeValue under its tag, and the whole resulting value is
// compared. The tag decides how the same octets read: FF under INTEGER is -1, while FF FF FF FF
// under Gauge is 4294967295. In the identifier rows, 8F 65 is 15 * 128 + 101 = 2021, and 81 00 is
// 128, from which 80 is taken for a first arc of 2, leaving 2.48.
TEST(SnmpValue, DecodesEachTagAsAgentsSendIt) {
  struct Case {
    const char* what;
    std::uint8_t tag;
    Octets content;
    SnmpValue expected;
  };
  // Kind::Other stands for no single tag, so the tag has to be kept beside the octets. It is set
  // here, ahead of the table, because ofOctets takes only a kind and the octets.
  SnmpValue other = octetsValue(Kind::Other, {0x07, 0x80});
  other.otherTag = kBitString;
  const Case cases[] = {
      {"INTEGER -1", kInteger, {0xFF}, SnmpValue::ofInteger(-1)},
      {"INTEGER 128 after a zero octet", kInteger, {0x00, 0x80}, SnmpValue::ofInteger(128)},
      {"INTEGER -2^31", kInteger, {0x80, 0x00, 0x00, 0x00}, SnmpValue::ofInteger(-2147483648LL)},
      {"INTEGER beyond 32 bits, as agents send", kInteger, {0x01, 0x00, 0x00, 0x00, 0x00}, SnmpValue::ofInteger(4294967296LL)},
      {"INTEGER of 8 octets at int64's bottom", kInteger, {0x80, 0, 0, 0, 0, 0, 0, 0},
       SnmpValue::ofInteger(std::numeric_limits<std::int64_t>::min())},
      {"Gauge32 of four octets, top bit set, never negative", kGauge, {0xFF, 0xFF, 0xFF, 0xFF},
       SnmpValue::ofNumber(Kind::Unsigned32, 4294967295u)},
      {"Counter32 with its zero octet", kCounter, {0x00, 0xFF, 0xFF, 0xFF, 0xFF}, SnmpValue::ofNumber(Kind::Counter32, 4294967295u)},
      {"Counter64 at 2^64-1 in nine octets", kCounter64, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       SnmpValue::ofNumber(Kind::Counter64, 18446744073709551615u)},
      {"Counter64 padded with zero octets", kCounter64, {0x00, 0x00, 0x00, 0x01}, SnmpValue::ofNumber(Kind::Counter64, 1)},
      {"TimeTicks", kTimeTicks, {0x01, 0x00}, SnmpValue::ofNumber(Kind::TimeTicks, 256)},
      {"empty OCTET STRING", kOctetString, {}, octetsValue(Kind::OctetString, {})},
      {"OCTET STRING", kOctetString, {'h', 'i', 0x00}, octetsValue(Kind::OctetString, {'h', 'i', 0x00})},
      {"IpAddress", kIpAddress, {10, 0, 0, 1}, octetsValue(Kind::IpAddress, {10, 0, 0, 1})},
      {"OBJECT IDENTIFIER", kObjectIdentifier, {0x2B, 0x06, 0x01, 0x04, 0x01, 0x8F, 0x65}, SnmpValue::ofOid(arcsOf("1.3.6.1.4.1.2021"))},
      {"OBJECT IDENTIFIER under 2 beyond 39", kObjectIdentifier, {0x81, 0x00}, SnmpValue::ofOid(arcsOf("2.48"))},
      {"Opaque", kOpaque, {0x9F, 0x78, 0x04}, octetsValue(Kind::Opaque, {0x9F, 0x78, 0x04})},
      {"NULL", kNull, {}, SnmpValue{}},
      {"NULL with content, kept", kNull, {0x01}, octetsValue(Kind::Null, {0x01})},
      {"noSuchObject", kNoSuchObject, {}, SnmpValue{.kind = Kind::NoSuchObject}},
      {"noSuchInstance with content, still the exception", kNoSuchInstance, {0x00}, SnmpValue{.kind = Kind::NoSuchInstance}},
      {"endOfMibView", kEndOfMibView, {}, SnmpValue{.kind = Kind::EndOfMibView}},
      {"a BIT STRING from an SMIv1 agent, kept with its tag", kBitString, {0x07, 0x80}, other},
  };
  for (const Case& c : cases) {
    const Expected<SnmpValue> decoded = decodeValue(c.tag, c.content);
    ASSERT_TRUE(decoded.ok()) << c.what << ": " << decoded.error();
    EXPECT_EQ(decoded.value(), c.expected) << c.what;
    // A value must lead back to the tag it came under, since the round trips further down decode
    // with value.tag(). For the BIT STRING row that answer can only come from otherTag.
    EXPECT_EQ(decoded.value().tag(), c.tag) << c.what;
  }
}

// Each refusal is compared word for word, so a change of wording in the decoder has to be made
// here too. The identifier rows sit at different limits: 86 has its top bit set and promises an
// octet that never comes; 90 80 80 80 00 is 16 * 2^28 = 4294967296, one more than an arc may be;
// and eleven octets of seven bits make 77 bits, more than 64 can hold.
TEST(SnmpValue, RefusesContentNoValueHas) {
  struct Case {
    std::uint8_t tag;
    Octets content;
    const char* refusal;
  };
  const Case cases[] = {
      {kInteger, Octets(9, 0x01), "an INTEGER of 9 octets is too large to show"},
      {kGauge, {0x01, 0, 0, 0, 0, 0, 0, 0, 0}, "a Gauge of 9 octets is too large to show"},
      // Leading zero octets do not count: the refusal says how wide the number is.
      {kCounter64, {0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, "a Counter64 of 9 octets is too large to show"},
      {kCounter, Octets(10, 0xFF), "a Counter of 10 octets is too large to show"},
      {kTimeTicks, Octets(9, 0x80), "a TimeTicks of 9 octets is too large to show"},
      {kIpAddress, {10, 0, 0}, "an IpAddress has 3 octets instead of 4"},
      {kIpAddress, {}, "an IpAddress has 0 octets instead of 4"},
      {kIpAddress, {10, 0, 0, 1, 5}, "an IpAddress has 5 octets instead of 4"},
      {kObjectIdentifier, {}, "the object identifier is empty"},
      {kObjectIdentifier, {0x2B, 0x86}, "the object identifier's last arc is cut off"},
      {kObjectIdentifier, {0x2B, 0x90, 0x80, 0x80, 0x80, 0x00}, "an object identifier arc is larger than 4294967295"},
      {kObjectIdentifier, {0x2B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       "an object identifier arc is too large"},
  };
  for (const Case& c : cases) {
    const Expected<SnmpValue> decoded = decodeValue(c.tag, c.content);
    // Ends the test here if the content was accepted, because there would be no error to read on
    // the next line.
    ASSERT_FALSE(decoded.ok()) << c.refusal;
    EXPECT_EQ(decoded.error(), c.refusal);
  }
}

// Two checks per value: the exact octets, then the way back through decodeValue. The octets matter
// on their own, since a padded number would still decode to the same value.
TEST(SnmpValue, EncodesTheFewestOctetsAndReadsBackTheSame) {
  struct Case {
    SnmpValue value;
    // The content alone, without tag or length, which is why 65535 octets are expected back as
    // just those octets.
    Octets content;
  };
  // The signed rows stand on both sides of a change in width: 80 alone is -128, so 128 needs 00
  // 80, and 7F alone is 127, so -129 needs FF 7F.
  const Case cases[] = {
      {SnmpValue::ofInteger(0), {0x00}},
      {SnmpValue::ofInteger(127), {0x7F}},
      {SnmpValue::ofInteger(128), {0x00, 0x80}},
      {SnmpValue::ofInteger(-128), {0x80}},
      {SnmpValue::ofInteger(-129), {0xFF, 0x7F}},
      {SnmpValue::ofInteger(-2147483648LL), {0x80, 0x00, 0x00, 0x00}},
      {SnmpValue::ofInteger(2147483647), {0x7F, 0xFF, 0xFF, 0xFF}},
      {SnmpValue::ofNumber(Kind::Unsigned32, 0), {0x00}},
      // A top bit set would read as negative: a zero octet goes before it.
      {SnmpValue::ofNumber(Kind::Unsigned32, 4294967295u), {0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {SnmpValue::ofNumber(Kind::Counter32, 2147483648u), {0x00, 0x80, 0x00, 0x00, 0x00}},
      {SnmpValue::ofNumber(Kind::TimeTicks, 256), {0x01, 0x00}},
      {SnmpValue::ofNumber(Kind::Counter64, 18446744073709551615u), {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {SnmpValue::ofNumber(Kind::Counter64, 4294967296u), {0x01, 0x00, 0x00, 0x00, 0x00}},
      {octetsValue(Kind::OctetString, {}), {}},
      {octetsValue(Kind::OctetString, Octets(65535, 0xAB)), Octets(65535, 0xAB)},
      {octetsValue(Kind::IpAddress, {192, 0, 2, 1}), {192, 0, 2, 1}},
      {SnmpValue::ofOid(arcsOf("1.3.6.1.2.1.1.1.0")), {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00}},
      {SnmpValue::ofOid(arcsOf("1.3.4294967295")), {0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
      {octetsValue(Kind::Opaque, {0x9F, 0x78, 0x04, 0x3F, 0x80, 0x00, 0x00}), {0x9F, 0x78, 0x04, 0x3F, 0x80, 0x00, 0x00}},
      {SnmpValue{}, {}},
      {SnmpValue{.kind = Kind::EndOfMibView}, {}},
  };
  for (const Case& c : cases) {
    // Rows of the same kind and size, such as 0 and 127, share this label; the values printed with
    // a failure tell them apart.
    const std::string what = std::string(kindName(c.value.kind)) + " of " + std::to_string(c.content.size()) + " octets";
    const Octets content = encodeValue(c.value);
    EXPECT_EQ(content, c.content) << what;
    // Decodes what encodeValue produced, not the row's expected octets, so a wrong encoding also
    // shows whether the value itself was lost.
    const Expected<SnmpValue> back = decodeValue(c.value.tag(), content);
    ASSERT_TRUE(back.ok()) << what << ": " << back.error();
    EXPECT_EQ(back.value(), c.value) << what;
  }
}

// 128 is the most arcs SMIv2 allows in an object identifier.
TEST(SnmpValue, OidOf128ArcsTravelsWhole) {
  // The six arcs given are filled up to 128 with the index times 1000003, from 6000018 to
  // 127000381. All fit in 32 bits, take four octets each and differ from one another, so an arc
  // dropped, cut short or swapped would show.
  Arcs arcs = arcsOf("1.3.6.1.4.1");
  while (arcs.size() < 128) arcs.push_back(static_cast<std::uint32_t>(arcs.size() * 1000003u));
  const SnmpValue value = SnmpValue::ofOid(arcs);
  const Expected<SnmpValue> back = decodeValue(value.tag(), encodeValue(value));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value().oid, arcs);
}

}  // namespace
}  // namespace pellinor

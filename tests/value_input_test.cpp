// Text typed for a Set becoming the value its SYNTAX allows, and a value read back into the text
// the box starts with.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mib/mib_index.h"
#include "mib/value_input.h"
#include "support/arcs.h"

namespace pellinor {
namespace {

using Kind = SnmpValue::Kind;

// A SYNTAX written as a module writes its ranges ("SIZE (0..255)", "(1..10 | 20)").
ValueSyntax syntaxOf(MibType type, std::string_view ranges = "", std::vector<NamedNumber> named = {},
                     std::string name = "") {
  ValueSyntax syntax;
  syntax.type = type;
  syntax.syntaxName = std::move(name);
  syntax.namedNumbers = std::move(named);
  // A range text that does not read throws, so a slip in a test's own table fails that test
  // instead of quietly checking a syntax without limits.
  const std::optional<RangesRead> read = readRanges(ranges);
  if (!read) throw std::invalid_argument(std::string(ranges));
  syntax.ranges = read->values;
  syntax.sizes = read->sizes;
  return syntax;
}

// An object of the built-in modules, as the Set dialog finds its syntax.
ValueSyntax standardSyntax(std::string_view descriptor) {
  const MibIndex& index = standardMibIndex();
  const MibObject* object = index.find("", descriptor);
  // A descriptor missing from the built-in modules fails the test by exception, before the pointer
  // is used below.
  if (!object) throw std::invalid_argument(std::string(descriptor));
  return valueSyntaxOf(*object, index.definition(*object));
}

// A literal passed as text ends at its first zero octet, so values that contain 0x00 are given to
// octetString() or ipAddress() as lists of octets instead.
SnmpValue octets(Kind kind, std::string_view text) { return SnmpValue::ofOctets(kind, Octets(text.begin(), text.end())); }
SnmpValue octetString(Octets value) { return SnmpValue::ofOctets(Kind::OctetString, std::move(value)); }
SnmpValue ipAddress(Octets value) { return SnmpValue::ofOctets(Kind::IpAddress, std::move(value)); }

// The labels run from 1 to 3, which leaves 0, 7 and negative numbers as whole numbers that no
// label carries.
const std::vector<NamedNumber> kAdminStatus = {{1, "up"}, {2, "down"}, {3, "testing"}};
// The numbers have gaps on purpose: bit 3 lies within the octets that are sent but has no name, so
// it must be refused. Bit 0 is the highest bit of the first octet, so bit 9 is 0x40 in the second,
// and naming bit 9 makes every value two octets long.
const std::vector<NamedNumber> kBits = {{0, "alpha"}, {1, "beta"}, {7, "eighth"}, {9, "tenth"}};

// One typing and what must come of it: the value, or the refusal in full.
struct Typing {
  ValueSyntax syntax;
  std::string text;
  // A value here means the text must be accepted, and the refusal is then not looked at. Rows that
  // expect a refusal put {} in this place.
  std::optional<SnmpValue> value;
  std::string refusal;
  // Last and with a default, so only the rows that type hex need to name a form.
  OctetForm form = OctetForm::Text;
};

// Runs each row through valueFromText() with the built-in names and compares the value or the full
// refusal text. Refusals are matched word for word, so changing a message in the code means
// changing the rows that quote it.
void expectTypings(const std::vector<Typing>& typings) {
  const MibIndex& names = standardMibIndex();
  for (const Typing& typing : typings) {
    // Cut to 60 characters because some rows type 65535 characters or more, which would bury the
    // failure message.
    const std::string what = "\"" + typing.text.substr(0, 60) + "\" as " + typing.syntax.syntaxName;
    const Expected<SnmpValue> value = valueFromText(typing.syntax, typing.text, typing.form, names);
    if (typing.value) {
      // The ASSERT keeps value() from being asked of a refusal. A failure leaves this function, so
      // later rows of the same table are not run, but the calling test goes on with whatever
      // follows its table.
      ASSERT_TRUE(value.ok()) << what << ": " << value.error();
      EXPECT_EQ(value.value(), *typing.value) << what;
    } else {
      ASSERT_FALSE(value.ok()) << what;
      EXPECT_EQ(value.error(), typing.refusal) << what;
    }
  }
}

// Checks the reader that syntaxOf() relies on, so a failure here can also explain failures in the
// tests of values below.
TEST(ReadRanges, ReadsRangesAsModulesWriteThem) {
  struct Case {
    const char* text;
    // The low end is signed and the high end unsigned, so that one pair can hold both -2147483648
    // and 18446744073709551615.
    std::vector<std::pair<std::int64_t, std::uint64_t>> values, sizes;
  };
  // Ranges after SIZE land in sizes and bare ones in values, and no row fills both. A single
  // number becomes a range with equal ends, as SIZE(6) gives {6, 6}, and a hex literal is read as
  // its number, so 'FF'H is 255. Spaces around the brackets, the ends and the dots make no
  // difference.
  const Case cases[] = {
      {"", {}, {}},
      {"SIZE (0..255)", {}, {{0, 255}}},
      {"SIZE(6)", {}, {{6, 6}}},
      {"SIZE (0 | 6 | 8)", {}, {{0, 0}, {6, 6}, {8, 8}}},
      {"(1..10 | 20)", {{1, 10}, {20, 20}}, {}},
      {"(0..4294967295)", {{0, 4294967295u}}, {}},
      {"(0..18446744073709551615)", {{0, 18446744073709551615u}}, {}},
      {"(-2147483648..2147483647)", {{-2147483648LL, 2147483647}}, {}},
      {" ( -1 .. 100 ) ", {{-1, 100}}, {}},
      {"(0..'FF'H)", {{0, 255}}, {}},
      {"(0..1270 | 2147483646..2147483647)", {{0, 1270}, {2147483646, 2147483647}}, {}},
      // A high end below zero is held as its two's complement.
      {"(-600..-300)", {{-600, static_cast<std::uint64_t>(-300)}}, {}},
  };
  for (const Case& c : cases) {
    const std::optional<RangesRead> read = readRanges(c.text);
    ASSERT_TRUE(read) << c.text;
    // Turns the ranges into plain pairs, which EXPECT_EQ can compare with the table and print when
    // they differ.
    const auto pairs = [](const std::vector<SyntaxRange>& ranges) {
      std::vector<std::pair<std::int64_t, std::uint64_t>> out;
      for (const SyntaxRange& range : ranges) out.emplace_back(range.low, range.high);
      return out;
    };
    EXPECT_EQ(pairs(read->values), c.values) << c.text;
    EXPECT_EQ(pairs(read->sizes), c.sizes) << c.text;
  }
  const std::optional<RangesRead> negative = readRanges("(-600..-300)");
  // Held as two's complement, a high end of -300 is 18446744073709551316, which looks like a huge
  // upper limit. highNegative() tells the two readings apart. A low end below zero is not enough
  // to set it, as -1..100 on the next line shows.
  EXPECT_TRUE(negative->values[0].highNegative());
  EXPECT_FALSE(readRanges("(-1..100)")->values[0].highNegative());

  // Anything that does not read to its end is refused whole, with no partial result: missing or
  // open brackets, ends in the wrong order, letters, a negative size, words after the range, a bad
  // hex digit, two numbers with nothing between them and an empty SIZE. 18446744073709551616 is
  // one more than 64 bits can hold.
  for (const char* text : {"SIZE 0..255", "(10..1)", "(1..", "(1..2", "(a..b)", "SIZE (-1..4)", "(1..2) junk",
                           "(18446744073709551616)", "(0..'FG'H)", "(1 2)", "SIZE ()"})
    EXPECT_FALSE(readRanges(text)) << text;
}

TEST(ValueSyntaxOf, ReadsTheObjectAndItsDefinition) {
  // The type is the base type that decides the encoding, while syntaxName keeps the textual
  // convention the object was declared with. Later tests depend on that name, since it helps
  // decide between text and hex.
  const ValueSyntax location = standardSyntax("sysLocation");
  EXPECT_EQ(location.type, MibType::OctetString);
  EXPECT_EQ(location.syntaxName, "DisplayString");
  EXPECT_EQ(location.access, "read-write");
  // Checked with ASSERT because the next line indexes the first element.
  ASSERT_EQ(location.sizes.size(), 1u);
  EXPECT_EQ(location.sizes[0].high, 255u);
  EXPECT_TRUE(location.ranges.empty());

  const ValueSyntax services = standardSyntax("sysServices");
  // sysServices is an integer, so its limit of 127 is found in ranges, where sysLocation has its
  // 255 in sizes.
  ASSERT_EQ(services.ranges.size(), 1u);
  EXPECT_EQ(services.ranges[0].high, 127u);
  EXPECT_EQ(standardSyntax("ifAdminStatus").namedNumbers.size(), 3u);
  EXPECT_EQ(standardSyntax("dot1dTpFdbAddress").syntaxName, "MacAddress");

  // Without a definition: the type's own name, no limits beyond the type's, access unknown.
  MibObject object;
  object.type = MibType::Counter64;
  // With no definition to read a syntax name from, the name falls back to that of the type.
  const ValueSyntax bare = valueSyntaxOf(object, std::nullopt);
  EXPECT_EQ(bare.syntaxName, "Counter64");
  // Empty access stands for unknown, and writeRefusal() lets it through, as the next test shows.
  EXPECT_TRUE(bare.access.empty());
  // Ranges that do not read leave the type's limits.
  MibDefinition definition;
  // One of the texts readRanges() refuses above. The failure is confined to the ranges: the access
  // from the same definition must still arrive.
  definition.ranges = "(1..";
  definition.access = "read-write";
  const ValueSyntax unread = valueSyntaxOf(object, definition);
  EXPECT_TRUE(unread.ranges.empty());
  EXPECT_EQ(unread.access, "read-write");
}

TEST(WriteRefusal, OnlyWritableObjectsPass) {
  // An empty refusal means the object may be written. Unknown access is treated like writable
  // access, so an object without a definition can still be tried.
  const std::pair<const char*, const char*> cases[] = {
      {"read-write", ""},
      {"read-create", ""},
      {"write-only", ""},
      {"", ""},
      {"read-only", "sysDescr is read-only: the agent will not write it."},
      {"not-accessible", "sysDescr is not accessible: it names a table, a row or an index, and the agent will not write it."},
      {"accessible-for-notify", "sysDescr is accessible for notifications only: the agent will not write it."},
  };
  for (const auto& [access, refusal] : cases) {
    ValueSyntax syntax;
    // Only the access is set, which shows that the refusal depends on it and on the name passed
    // in, not on a type or a range.
    syntax.access = access;
    EXPECT_EQ(writeRefusal("sysDescr", syntax), refusal) << access;
  }
  // The same rule reached through real objects, so that the access read by valueSyntaxOf() and the
  // words expected by writeRefusal() are checked together.
  EXPECT_EQ(writeRefusal("sysDescr", standardSyntax("sysDescr")), "sysDescr is read-only: the agent will not write it.");
  EXPECT_EQ(writeRefusal("sysLocation", standardSyntax("sysLocation")), "");
}

// Covers both layers of limits: those of the type, and those a module adds within it. Rows sit in
// pairs at the edges, the last value accepted and the first one refused.
TEST(ValueFromText, NumbersWithinTheirTypeAndRanges) {
  const ValueSyntax integer = syntaxOf(MibType::Integer);
  const ValueSyntax gauge = syntaxOf(MibType::Gauge32);
  // Needs all 64 bits unsigned: 18446744073709551615 must pass unchanged, and one more must be
  // refused rather than wrap round to 0.
  const ValueSyntax counter64 = syntaxOf(MibType::Counter64);
  const ValueSyntax ticks = syntaxOf(MibType::TimeTicks);
  const ValueSyntax positive = syntaxOf(MibType::Integer, "(1..2147483647)");
  // The number of ranges changes the wording. One range reads "from 1 to 2147483647", two are
  // joined by "or" and the value "is neither", and from three on it "is none of them". A range of
  // a single number is written as that number alone.
  const ValueSyntax two = syntaxOf(MibType::Integer, "(0..10 | 20..30)");
  const ValueSyntax three = syntaxOf(MibType::Integer, "(-5 | 0..10 | 20)");
  // Both ends are negative, so the high end is stored as a very large unsigned number. Compared as
  // unsigned it would let -299 through; it has to be taken as -300.
  const ValueSyntax below = syntaxOf(MibType::Integer, "(-600..-300)");
  const ValueSyntax wide = syntaxOf(MibType::Unsigned32, "(0..65535 | 100000)");
  // Text that is not a number and a number outside the limits get different refusals.
  // 99999999999999999999999 is too long even for 64 bits, yet it is still answered as out of
  // range, with its digits as typed. Spaces around a number are dropped but not those inside it,
  // and leading zeros do not make it octal, so 007 is 7.
  expectTypings({
      {integer, "-2147483648", SnmpValue::ofInteger(-2147483648LL), ""},
      {integer, "2147483647", SnmpValue::ofInteger(2147483647), ""},
      {integer, "  42 ", SnmpValue::ofInteger(42), ""},
      {integer, "-0", SnmpValue::ofInteger(0), ""},
      {integer, "007", SnmpValue::ofInteger(7), ""},
      {integer, "-2147483649", {}, "It must be from -2147483648 to 2147483647; -2147483649 is not."},
      {integer, "2147483648", {}, "It must be from -2147483648 to 2147483647; 2147483648 is not."},
      {integer, "99999999999999999999999", {}, "It must be from -2147483648 to 2147483647; 99999999999999999999999 is not."},
      {integer, "4 2", {}, "\"4 2\" is not a whole number; it must be from -2147483648 to 2147483647."},
      {integer, "1.5", {}, "\"1.5\" is not a whole number; it must be from -2147483648 to 2147483647."},
      {integer, "-", {}, "\"-\" is not a whole number; it must be from -2147483648 to 2147483647."},
      {integer, " ", {}, "The value is empty; it must be a whole number from -2147483648 to 2147483647."},
      {gauge, "4294967295", SnmpValue::ofNumber(Kind::Unsigned32, 4294967295u), ""},
      {gauge, "4294967296", {}, "It must be from 0 to 4294967295; 4294967296 is not."},
      {gauge, "-1", {}, "It must be from 0 to 4294967295; -1 is not."},
      {syntaxOf(MibType::Counter32), "0", SnmpValue::ofNumber(Kind::Counter32, 0), ""},
      {counter64, "18446744073709551615", SnmpValue::ofNumber(Kind::Counter64, 18446744073709551615u), ""},
      {counter64, "18446744073709551616", {}, "It must be from 0 to 18446744073709551615; 18446744073709551616 is not."},
      {ticks, "4294967295", SnmpValue::ofNumber(Kind::TimeTicks, 4294967295u), ""},
      {ticks, "4294967296", {}, "It must be from 0 to 4294967295; 4294967296 is not."},
      {ticks, "1:00:00", {}, "\"1:00:00\" is not a whole number of hundredths of a second; it must be from 0 to 4294967295."},
      {positive, "1", SnmpValue::ofInteger(1), ""},
      {positive, "0", {}, "It must be from 1 to 2147483647; 0 is not."},
      {two, "20", SnmpValue::ofInteger(20), ""},
      {two, "15", {}, "It must be 0 to 10 or 20 to 30; 15 is neither."},
      {three, "-5", SnmpValue::ofInteger(-5), ""},
      {three, "21", {}, "It must be -5, 0 to 10 or 20; 21 is none of them."},
      {below, "-300", SnmpValue::ofInteger(-300), ""},
      {below, "-299", {}, "It must be from -600 to -300; -299 is not."},
      {wide, "100000", SnmpValue::ofNumber(Kind::Unsigned32, 100000), ""},
      {wide, "65536", {}, "It must be 0 to 65535 or 100000; 65536 is neither."},
      // A module's range beyond the type is cut to what the type holds.
      {syntaxOf(MibType::Integer, "(0..4294967295)"), "2147483648", {}, "It must be from 0 to 2147483647; 2147483648 is not."},
      {standardSyntax("sysServices"), "128", {}, "It must be from 0 to 127; 128 is not."},
  });
}

TEST(ValueFromText, EnumerationsByLabelOrNumber) {
  // No ranges are given, so the labels alone decide what is allowed: 7 is a valid INTEGER but is
  // refused because no label has that number.
  const ValueSyntax admin = syntaxOf(MibType::Integer, "", kAdminStatus);
  // The tail shared by the refusals that list the labels. The refusals for an empty value and for
  // a label with the wrong number are worded differently and are written out in full.
  const std::string labels = "; the labels are up(1), down(2), testing(3).";
  // A label may be typed in another case, by its number, or with its number in brackets. When both
  // label and number are given they must agree: down(2) is accepted, but down(3) is refused rather
  // than settled in favour of either half.
  expectTypings({
      {admin, "down", SnmpValue::ofInteger(2), ""},
      {admin, " testing ", SnmpValue::ofInteger(3), ""},
      {admin, "UP", SnmpValue::ofInteger(1), ""},
      {admin, "2", SnmpValue::ofInteger(2), ""},
      {admin, "down(2)", SnmpValue::ofInteger(2), ""},
      {admin, "down (2)", SnmpValue::ofInteger(2), ""},
      {admin, "upp", {}, "There is no label \"upp\"" + labels},
      {admin, "7", {}, "There is no label numbered 7" + labels},
      {admin, "-1", {}, "There is no label numbered -1" + labels},
      {admin, "down(3)", {}, "The label down is 2, not 3."},
      {admin, "down(x)", {}, "\"down(x)\" is not a label with its number, as in up(1)."},
      {admin, "", {}, "The value is empty; the labels are up(1), down(2), testing(3)."},
      // Labels that differ only in case are taken only as typed.
      {syntaxOf(MibType::Integer, "", {{1, "on"}, {2, "ON"}}), "On", {}, "There is no label \"On\"; the labels are on(1), ON(2)."},
      {syntaxOf(MibType::Integer, "", {{1, "on"}, {2, "ON"}}), "ON", SnmpValue::ofInteger(2), ""},
      {standardSyntax("ifType"), "ethernetCsmacd", SnmpValue::ofInteger(6), ""},
  });
  // Hundreds of labels: the first few, and how many more.
  const Expected<SnmpValue> many = valueFromText(standardSyntax("ifType"), "ethernet", OctetForm::Text, standardMibIndex());
  // The text "ethernet" is only the beginning of ethernetCsmacd, which the table above accepts in
  // full. A prefix must not be taken for the label.
  ASSERT_FALSE(many.ok());
  EXPECT_TRUE(many.error().starts_with("There is no label \"ethernet\"; the labels are other(1), regular1822(2),"))
      << many.error();
  // The list stops at label 12 and counts the remaining 232, so the refusal stays short enough to
  // read. Adding labels to the built-in ifType changes that count and this expectation with it.
  EXPECT_TRUE(many.error().ends_with(", ddnX25(4), rfc877x25(5), ethernetCsmacd(6), iso88023Csmacd(7), "
                                     "iso88024TokenBus(8), iso88025TokenRing(9), iso88026Man(10), starLan(11), "
                                     "proteon10Mbit(12) and 232 more."))
      << many.error();
}

TEST(ValueFromText, BitsByNameOrNumber) {
  // Names and numbers can be mixed, in any order, separated by spaces, commas or runs of both, and
  // a bit named twice is set once. For "beta, eighth tenth", bits 1 and 7 give 0x40 and 0x01,
  // together 0x41, and bit 9 gives 0x40 in the second octet.
  const ValueSyntax bits = syntaxOf(MibType::Bits, "", kBits);
  // Without names the length follows the highest bit typed: 15 needs a second octet, and an empty
  // text still gives one octet of zero. The greatest number, 524279, is the last bit of 65535
  // octets, since 65535 times 8 is 524280.
  const ValueSyntax unnamed = syntaxOf(MibType::Bits);
  // Two octets whatever is set: the definition names bit 9.
  expectTypings({
      {bits, "", octetString({0x00, 0x00}), ""},
      {bits, "alpha", octetString({0x80, 0x00}), ""},
      {bits, "beta, eighth tenth", octetString({0x41, 0x40}), ""},
      {bits, "  9 ,0 ,, ", octetString({0x80, 0x40}), ""},
      {bits, "alpha alpha(0)", octetString({0x80, 0x00}), ""},
      {bits, "gamma", {}, "There is no bit \"gamma\"; the bits are alpha(0), beta(1), eighth(7), tenth(9)."},
      {bits, "alpha 3", {}, "There is no bit numbered 3; the bits are alpha(0), beta(1), eighth(7), tenth(9)."},
      {bits, "beta(7)", {}, "The bit beta is 1, not 7."},
      {unnamed, "", octetString({0x00}), ""},
      {unnamed, "15 0", octetString({0x80, 0x01}), ""},
      {unnamed, "x", {}, "\"x\" is not a bit number; bits are numbered from 0 to 524279."},
      {standardSyntax("acctngSelectionType"), "pvc spvpTarget", octetString({0x08, 0x40}), ""},
  });
}

// The same characters can mean different octets, depending on the chosen form and on the syntax.
// Rows without a form are typed as text, where most syntaxes take the characters as they stand,
// spaces included.
TEST(ValueFromText, OctetStringsAsTextOrHex) {
  const ValueSyntax plain = syntaxOf(MibType::OctetString);
  // A DisplayString is text by definition, so a typed MAC address stays 17 characters here, while
  // mac and phys below turn the same typing into six octets.
  const ValueSyntax display = standardSyntax("sysLocation");
  const ValueSyntax mac = standardSyntax("dot1dTpFdbAddress");
  const ValueSyntax phys = standardSyntax("ifPhysAddress");
  // The size alone is enough to read a MAC address: this syntax has no name that suggests one. Six
  // ordinary characters such as "abcdef" also fit and stay text.
  const ValueSyntax six = syntaxOf(MibType::OctetString, "SIZE (6)");
  // A size may be one of several ranges, and a length between them is refused: 4 and 8 pass, 6
  // does not. Sizes use the same wording rules as numbers, with "octets" added, or "octet" for
  // exactly 1.
  const ValueSyntax choices = syntaxOf(MibType::OctetString, "SIZE (0..4 | 8)");
  const ValueSyntax eightToEleven = syntaxOf(MibType::OctetString, "SIZE (8..11)");
  const SnmpValue macValue = octetString({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
  // 65535 octets is the most accepted for an OCTET STRING without a SIZE. One more character is
  // refused, even under a SIZE that allows 65536.
  const std::string longest(65535, 'x');
  // In hex the separators may be spaces, dashes, dots or colons, and each group needs whole pairs.
  // The exception is a MAC address written with colons, where 0:1a reads as 00 1a. The text
  // 00:1a:2b:3c:4d shows what the form changes: as hex it is 5 octets, but as text it is 14
  // characters, so the two refusals name different sizes. Opaque is read as hex even in rows that
  // name no form.
  expectTypings({
      {plain, "", octetString({}), ""},
      {plain, " Lab 3, rack 2 ", octets(Kind::OctetString, " Lab 3, rack 2 "), ""},
      {plain, "h\xC3\xA9", octetString({'h', 0xC3, 0xA9}), ""},
      {plain, longest, octets(Kind::OctetString, longest), ""},
      {plain, longest + "x", {}, "It must be at most 65535 octets; this is 65536."},
      {display, std::string(255, 'a'), octets(Kind::OctetString, std::string(255, 'a')), ""},
      {display, std::string(300, 'a'), {}, "It must be at most 255 octets; this is 300."},
      // A DisplayString holding what looks like a MAC address keeps it as text.
      {display, "00:1a:2b:3c:4d:5e", octets(Kind::OctetString, "00:1a:2b:3c:4d:5e"), ""},
      {plain, "00 1a FF", octetString({0x00, 0x1A, 0xFF}), "", OctetForm::Hex},
      {plain, "001aff", octetString({0x00, 0x1A, 0xFF}), "", OctetForm::Hex},
      {plain, "0x001AFF", octetString({0x00, 0x1A, 0xFF}), "", OctetForm::Hex},
      {plain, "00-1a.ff:00", octetString({0x00, 0x1A, 0xFF, 0x00}), "", OctetForm::Hex},
      {plain, "  ", octetString({}), "", OctetForm::Hex},
      {plain, "001", {}, "\"001\" has an odd number of hex digits; each octet takes two, as in 0a.", OctetForm::Hex},
      {plain, "00 1 ff", {}, "\"1\" has an odd number of hex digits; each octet takes two, as in 0a.", OctetForm::Hex},
      {plain, "00 zz", {}, "The hex has \"z\" in it, which is not a hex digit; type pairs of 0 to 9 and a to f, as in 00 1a ff.",
       OctetForm::Hex},
      {plain, "00:1a:2b:3c:4d:5e", macValue, "", OctetForm::Hex},
      {plain, "0:1a:2b:3c:4d:5e", octetString({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), "", OctetForm::Hex},
      {mac, "00:1a:2b:3c:4d:5e", macValue, ""},
      {mac, "00-1A-2B-3C-4D-5E", macValue, ""},
      {mac, "001a.2b3c.4d5e", macValue, ""},
      {phys, " 00:1a:2b:3c:4d:5e ", macValue, ""},
      {six, "001a.2b3c.4d5e", macValue, ""},
      {six, "abcdef", octets(Kind::OctetString, "abcdef"), ""},
      {mac, "00:1a:2b:3c:4d", {}, "It must be exactly 6 octets; this is 5.", OctetForm::Hex},
      {mac, "00:1a:2b:3c:4d", {},
       "It must be exactly 6 octets; this is 14. A MAC address is typed as six pairs, as in 00:1a:2b:3c:4d:5e."},
      {choices, "abcd", octets(Kind::OctetString, "abcd"), ""},
      {choices, "abcdefgh", octets(Kind::OctetString, "abcdefgh"), ""},
      {choices, "abcdef", {}, "It must be 0 to 4 or 8 octets; this is 6."},
      {eightToEleven, "abc", {}, "It must be from 8 to 11 octets; this is 3."},
      {syntaxOf(MibType::OctetString, "SIZE (1)"), "", {}, "It must be exactly 1 octet; this is 0."},
      // A SIZE beyond what an OCTET STRING can be is cut to it.
      {syntaxOf(MibType::OctetString, "SIZE (4..65536)"), longest + "x", {}, "It must be from 4 to 65535 octets; this is 65536."},
      {syntaxOf(MibType::Opaque), "9f 78 04", octets(Kind::Opaque, "\x9F\x78\x04"), ""},
      {syntaxOf(MibType::Opaque), "9f7", {}, "\"9f7\" has an odd number of hex digits; each octet takes two, as in 0a."},
  });
}

TEST(ValueFromText, AddressesAndIdentifiers) {
  const ValueSyntax ip = syntaxOf(MibType::IpAddress);
  const ValueSyntax oid = syntaxOf(MibType::ObjectIdentifier);
  // Starts with 6 arcs, and the loop adds 6, 7 and so on up to 127, which makes exactly 128 arcs.
  // That is the most allowed, so adding ".1" to the text gives the refused 129.
  Arcs longest = arcsOf("1.3.6.1.4.1");
  while (longest.size() < 128) longest.push_back(static_cast<std::uint32_t>(longest.size()));
  const std::string longestText = dottedText(longest);
  // An address must be exactly four numbers from 0 to 255, with no empty part and no dot at the
  // end. An identifier may be dotted numbers, with or without a leading dot, or a MIB name, alone
  // or with its module, and followed by an instance: sysDescr.0 is the object's OID with 0 added.
  expectTypings({
      {ip, "10.0.0.1", ipAddress({10, 0, 0, 1}), ""},
      {ip, " 255.255.255.255 ", ipAddress({255, 255, 255, 255}), ""},
      {ip, "10.0.0", {}, "\"10.0.0\" is not an IPv4 address: it needs four numbers from 0 to 255."},
      {ip, "10.0.0.256", {}, "\"10.0.0.256\" is not an IPv4 address: it needs four numbers from 0 to 255."},
      {ip, "10.0..1", {}, "\"10.0..1\" is not an IPv4 address: it needs four numbers from 0 to 255."},
      {ip, "10.0.0.1.", {}, "\"10.0.0.1.\" is not an IPv4 address: it needs four numbers from 0 to 255."},
      {ip, "a.b.c.d", {}, "\"a.b.c.d\" is not an IPv4 address: it needs four numbers from 0 to 255."},
      {oid, ".1.3.6.1.4.1.2021", SnmpValue::ofOid(arcsOf("1.3.6.1.4.1.2021")), ""},
      {oid, "sysDescr.0", SnmpValue::ofOid(arcsOf("1.3.6.1.2.1.1.1.0")), ""},
      {oid, "IF-MIB::ifIndex", SnmpValue::ofOid(arcsOf("1.3.6.1.2.1.2.2.1.1")), ""},
      {oid, longestText, SnmpValue::ofOid(longest), ""},
      {oid, longestText + ".1", {}, "An OBJECT IDENTIFIER has at most 128 arcs; this has 129."},
      {oid, "3.1", {}, "The OID must start with 0, 1 or 2."},
      {oid, "1.3..6", {}, "The OID has an empty arc (two dots in a row)."},
      {oid, "noSuchThing", {}, "No MIB object is named \"noSuchThing\"."},
      {oid, "", {}, "The value is empty; type an OBJECT IDENTIFIER as dotted numbers, as in 1.3.6.1.4.1, or a MIB name."},
      {syntaxOf(MibType::None), "1", {}, "The loaded MIBs do not say what type this object has; choose the type to send the value as."},
  });
  // Names near the root, or under a root no identifier can have, name nothing that can be sent.
  MibIndex roots;
  // A separate index, so that these two odd names do not reach the other tests through the shared
  // built-in one. It puts iso at the single arc 1 and beyond at 3.1.
  roots.addFacts("M\tROOT-MIB\nO\t1\tiso\tnode\t\t\t\nO\t3.1\tbeyond\tnode\t\t\t\n");
  // Both names are found, so the refusal has to come from checking the OID they lead to. BER packs
  // the first two arcs into one number, 40 times the first plus the second, so a single arc cannot
  // be encoded, and the first arc can be no more than 2. The message shows the numbers because the
  // typed name does not reveal the problem.
  for (const auto& [typed, refusal] : {std::pair<const char*, const char*>{"iso", "\"iso\" is 1, which cannot be sent: an OBJECT IDENTIFIER needs two arcs at least, as in 1.3."},
                                       {"beyond.5", "\"beyond.5\" is 3.1.5, which cannot be sent: an OBJECT IDENTIFIER starts with 0, 1 or 2."}}) {
    const Expected<SnmpValue> value = valueFromText(oid, typed, OctetForm::Text, roots);
    ASSERT_FALSE(value.ok()) << typed;
    EXPECT_EQ(value.error(), refusal);
  }
}

// Uses the overload that takes a chosen type in place of a syntax. No ranges, labels or sizes
// apply here, only the limits of the type itself, and no form is passed because Text and Hex are
// choices of their own.
TEST(ValueFromText, TypesChosenForObjectsNoMibKnows) {
  struct Case {
    TypedAs type;
    const char* text;
    std::optional<SnmpValue> value;
    const char* refusal;
  };
  // The two rows with the same MAC address show that the choice decides: Text keeps its 17
  // characters and Hex makes six octets of it. Opaque takes hex here as well.
  const Case cases[] = {
      {TypedAs::Integer, "-2147483648", SnmpValue::ofInteger(-2147483648LL), ""},
      {TypedAs::Integer, "2147483648", {}, "It must be from -2147483648 to 2147483647; 2147483648 is not."},
      {TypedAs::Unsigned, "4294967295", SnmpValue::ofNumber(Kind::Unsigned32, 4294967295u), ""},
      {TypedAs::Unsigned, "4294967296", {}, "It must be from 0 to 4294967295; 4294967296 is not."},
      {TypedAs::Counter32, "4294967295", SnmpValue::ofNumber(Kind::Counter32, 4294967295u), ""},
      {TypedAs::Counter64, "18446744073709551615", SnmpValue::ofNumber(Kind::Counter64, 18446744073709551615u), ""},
      {TypedAs::TimeTicks, "100", SnmpValue::ofNumber(Kind::TimeTicks, 100), ""},
      {TypedAs::IpAddress, "192.0.2.1", ipAddress({192, 0, 2, 1}), ""},
      {TypedAs::ObjectIdentifier, "sysUpTime.0", SnmpValue::ofOid(arcsOf("1.3.6.1.2.1.1.3.0")), ""},
      {TypedAs::Text, "00:1a:2b:3c:4d:5e", octets(Kind::OctetString, "00:1a:2b:3c:4d:5e"), ""},
      {TypedAs::Hex, "00:1a:2b:3c:4d:5e", octetString({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), ""},
      {TypedAs::Hex, "abc", {}, "\"abc\" has an odd number of hex digits; each octet takes two, as in 0a."},
      {TypedAs::Opaque, "9f78", octets(Kind::Opaque, "\x9F\x78"), ""},
  };
  for (const Case& c : cases) {
    const Expected<SnmpValue> value = valueFromText(c.type, c.text, standardMibIndex());
    // Follows the same pattern as expectTypings(), which cannot be used because it needs a
    // ValueSyntax for each row.
    if (c.value) {
      ASSERT_TRUE(value.ok()) << c.text << ": " << value.error();
      EXPECT_EQ(value.value(), *c.value) << c.text;
    } else {
      ASSERT_FALSE(value.ok()) << c.text;
      EXPECT_EQ(value.error(), c.refusal);
    }
  }
  // The list offers every type once.
  for (const TypedAs type : {TypedAs::Integer, TypedAs::Unsigned, TypedAs::Counter32, TypedAs::Counter64, TypedAs::TimeTicks,
                             TypedAs::IpAddress, TypedAs::ObjectIdentifier, TypedAs::Text, TypedAs::Hex, TypedAs::Opaque})
    EXPECT_EQ(std::count_if(typedAsChoices().begin(), typedAsChoices().end(),
                            [&](const TypedAsChoice& choice) { return choice.type == type; }),
              1)
        << static_cast<int>(type);
}

// What the box starts with, typed back unchanged, is the value read: in either form.
TEST(InputText, ReadsBackAsTheValueItCameFrom) {
  const MibIndex& names = standardMibIndex();
  // The longest identifier there can be: 128 arcs, with the 122 added ones at the greatest 32-bit
  // value. Its text must still be accepted when typed back.
  Arcs longest = arcsOf("1.3.6.1.4.1");
  while (longest.size() < 128) longest.push_back(4294967295u);
  struct Case {
    ValueSyntax syntax;
    SnmpValue value;
    // Left empty where the exact text is not pinned down. Such a row is still typed back and must
    // give the same value.
    std::optional<std::string> text;  // in the Text form, where it is certain
  };
  // Rows with zero octets give std::string an explicit length, because a literal alone would end
  // at the first zero. The SIZE (6) row matters most: in the text form its six raw octets must
  // come back as they are, though the same syntax also accepts a typed MAC address.
  const Case cases[] = {
      {syntaxOf(MibType::Integer), SnmpValue::ofInteger(-2147483648LL), "-2147483648"},
      {syntaxOf(MibType::Integer), SnmpValue::ofInteger(2147483647), "2147483647"},
      {syntaxOf(MibType::Integer, "", kAdminStatus), SnmpValue::ofInteger(2), "down"},
      {syntaxOf(MibType::Gauge32), SnmpValue::ofNumber(Kind::Unsigned32, 4294967295u), "4294967295"},
      {syntaxOf(MibType::Counter64), SnmpValue::ofNumber(Kind::Counter64, 18446744073709551615u), "18446744073709551615"},
      {syntaxOf(MibType::TimeTicks), SnmpValue::ofNumber(Kind::TimeTicks, 4294967295u), "4294967295"},
      {syntaxOf(MibType::Bits, "", kBits), octetString({0x41, 0x40}), "beta eighth tenth"},
      {syntaxOf(MibType::Bits, "", kBits), octetString({0x00, 0x00}), ""},
      {syntaxOf(MibType::OctetString), octetString({}), ""},
      {syntaxOf(MibType::OctetString), octets(Kind::OctetString, "Lab 3,\track 2\n"), "Lab 3,\track 2\n"},
      {syntaxOf(MibType::OctetString), octetString({0x00, 0xFF, 0x1B}), std::string("\x00\xFF\x1B", 3)},
      {syntaxOf(MibType::OctetString), octets(Kind::OctetString, std::string(65535, '\xAB')), std::string(65535, '\xAB')},
      {syntaxOf(MibType::OctetString, "SIZE (6)"), octetString({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}),
       std::string("\x00\x1A\x2B\x3C\x4D\x5E", 6)},
      {standardSyntax("sysLocation"), octets(Kind::OctetString, "00:1a:2b:3c:4d:5e"), "00:1a:2b:3c:4d:5e"},
      {syntaxOf(MibType::Opaque), octets(Kind::Opaque, "\x9F\x78"), "9f 78"},
      {syntaxOf(MibType::IpAddress), ipAddress({10, 0, 0, 255}), "10.0.0.255"},
      {syntaxOf(MibType::ObjectIdentifier), SnmpValue::ofOid(arcsOf("1.3.6.1.2.1.1.3.0")), "SNMPv2-MIB::sysUpTime.0"},
      {syntaxOf(MibType::ObjectIdentifier), SnmpValue::ofOid(arcsOf("2.999.1")), std::nullopt},
      {syntaxOf(MibType::ObjectIdentifier), SnmpValue::ofOid(longest), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string what = kindName(c.value.kind) + std::string(" ") + c.text.value_or("").substr(0, 40);
    if (c.text) {
      EXPECT_EQ(inputText(c.syntax, c.value, OctetForm::Text, names), *c.text) << what;
    }
    // The form may change only how octets are shown. Numbers, labels and identifiers go through
    // both forms too, and must give the same value each time.
    for (const OctetForm form : {OctetForm::Text, OctetForm::Hex}) {
      const Expected<SnmpValue> back = valueFromText(c.syntax, inputText(c.syntax, c.value, form, names), form, names);
      ASSERT_TRUE(back.ok()) << what << ": " << back.error();
      EXPECT_EQ(back.value(), c.value) << what;
    }
  }
  // The separator in hex follows the syntax: a plain OCTET STRING gets spaces, and a physical
  // address gets the colons people expect. Both read back, as the hex rows of
  // OctetStringsAsTextOrHex show.
  EXPECT_EQ(inputText(syntaxOf(MibType::OctetString), octetString({0x00, 0x1A, 0xFF}), OctetForm::Hex, names), "00 1a ff");
  EXPECT_EQ(inputText(standardSyntax("ifPhysAddress"), octetString({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), OctetForm::Hex, names),
            "00:1a:2b:3c:4d:5e");
}

TEST(StartingForm, FollowsTheHintTheSyntaxOrTheValue) {
  // Sets only the name and the hint of an OCTET STRING, so each row shows which of the two, or the
  // current value, decided the form.
  const auto with = [](std::string name, std::string hint) {
    ValueSyntax syntax = syntaxOf(MibType::OctetString, "", {}, std::move(name));
    syntax.displayHint = std::move(hint);
    return syntax;
  };
  // One printable and one unprintable value. Several rows pair them with a hint that says the
  // opposite, to show that the hint wins over the value.
  const SnmpValue text = octets(Kind::OctetString, "rack 2");
  const SnmpValue binary = octetString({0x00, 0x80});
  struct Case {
    ValueSyntax syntax;
    // Empty when no value has been read from the agent yet.
    std::optional<SnmpValue> current;
    OctetForm form;
  };
  // The hint comes first: 255a and 255t give text even for unprintable octets, while 1x: and the
  // mixed hint of DateAndTime give hex even for "rack 2". PhysAddress starts as hex with neither
  // hint nor value, by its name alone. With nothing else to go by, the value decides: tabs and
  // line ends still count as text, but 0x7F or a zero octet turns the box to hex. Without a value
  // it starts as text.
  const Case cases[] = {
      {with("DisplayString", "255a"), binary, OctetForm::Text},
      {with("SnmpAdminString", "255t"), std::nullopt, OctetForm::Text},
      {with("OCTET STRING", "255a"), binary, OctetForm::Text},
      {with("MacAddress", "1x:"), text, OctetForm::Hex},
      {with("PhysAddress", ""), std::nullopt, OctetForm::Hex},
      {with("OCTET STRING", "1x:"), text, OctetForm::Hex},
      {with("DateAndTime", "2d-1d-1d,1d:1d:1d.1d,1a1d:1d"), text, OctetForm::Hex},
      {with("OCTET STRING", ""), text, OctetForm::Text},
      {with("OCTET STRING", ""), binary, OctetForm::Hex},
      {with("OCTET STRING", ""), octets(Kind::OctetString, "line\x7F"), OctetForm::Hex},
      {with("OCTET STRING", ""), octets(Kind::OctetString, "two\nlines\tand tab"), OctetForm::Text},
      {with("OCTET STRING", ""), std::nullopt, OctetForm::Text},
      {syntaxOf(MibType::Opaque), std::nullopt, OctetForm::Hex},
  };
  for (const Case& c : cases)
    EXPECT_EQ(startingForm(c.syntax, c.current), c.form) << c.syntax.syntaxName << " " << c.syntax.displayHint;
}

TEST(ValueWords, SayWhatWillBeSent) {
  const MibIndex& names = standardMibIndex();
  // Longer than the 100 characters that are shown, so the words must end in dots and give the full
  // length of 150 octets.
  const std::string longText(150, 'a');
  struct Case {
    ValueSyntax syntax;
    SnmpValue value;
    std::string words;
  };
  // These words are for reading and are not typed back, so they carry more than inputText() gives:
  // a label with its number, an identifier with both name and dotted form, and 150 hundredths of a
  // second also as 0:00:01.50. An empty set of bits says so instead of leaving a blank, and an
  // empty string shows as a pair of quotes. Long octet strings are cut like long text, with the
  // full count at the end, and hex is in capitals here where the input box uses small letters.
  const Case cases[] = {
      {syntaxOf(MibType::Integer, "", kAdminStatus), SnmpValue::ofInteger(2), "down(2)"},
      {syntaxOf(MibType::Integer), SnmpValue::ofInteger(-7), "-7"},
      {syntaxOf(MibType::TimeTicks), SnmpValue::ofNumber(Kind::TimeTicks, 150), "150 (0:00:01.50)"},
      {syntaxOf(MibType::Bits, "", kBits), octetString({0x41, 0x00}), "beta(1) eighth(7)"},
      {syntaxOf(MibType::Bits, "", kBits), octetString({0x00, 0x00}), "no bits set"},
      {standardSyntax("sysLocation"), octets(Kind::OctetString, "Lab 3, rack 2"), "\"Lab 3, rack 2\""},
      {standardSyntax("sysLocation"), octets(Kind::OctetString, longText), "\"" + longText.substr(0, 100) + "...\" (150 octets)"},
      {standardSyntax("dot1dTpFdbAddress"), octetString({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), "00 1A 2B 3C 4D 5E"},
      {syntaxOf(MibType::OctetString), octetString(Octets(40, 0x01)),
       "01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 ... (40 octets)"},
      {syntaxOf(MibType::OctetString), octetString({}), "\"\""},
      {syntaxOf(MibType::IpAddress), ipAddress({10, 0, 0, 1}), "10.0.0.1"},
      {syntaxOf(MibType::ObjectIdentifier), SnmpValue::ofOid(arcsOf("1.3.6.1.2.1.1.3.0")),
       "SNMPv2-MIB::sysUpTime.0 (1.3.6.1.2.1.1.3.0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(valueWords(c.syntax, c.value, names), c.words);
}

}  // namespace
}  // namespace pellinor

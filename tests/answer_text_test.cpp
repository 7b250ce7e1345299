// Answers decoded as data, and the one place that puts them into words.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "mib/answer_text.h"
#include "mib/set_text.h"
#include "response/snmp_response.h"
#include "support/answers.h"
#include "support/arcs.h"
#include "support/peers.h"
#include "text/csv.h"
#include "text/text_pieces.h"
#include "text/utf8.h"

namespace pellinor {
namespace {

using namespace pellinor::testing;

const Peer kAgent = loopbackPeer(161, 1);

// An answer to request-id 1 with the bindings given, each a name's content and a whole value TLV.
Octets answerWith(std::uint8_t version, std::uint8_t status, std::uint8_t index,
                  const std::vector<std::pair<Octets, Octets>>& bindings) {
  Octets list;
  for (const auto& [name, value] : bindings) list = list + tlv(kSequence, tlv(kObjectIdentifier, name) + value);
  const Octets pdu = tlv(kGetResponse, tlv(kInteger, {0x01}) + tlv(kInteger, {status}) + tlv(kInteger, {index}) + tlv(kSequence, list));
  return tlv(kSequence, tlv(kInteger, {version}) + tlv(kOctetString, bytesOf("public")) + pdu);
}

const Octets kIfDescr1 = {0x2B, 6, 1, 2, 1, 2, 2, 1, 2, 1};
const Octets kIfDescr2 = {0x2B, 6, 1, 2, 1, 2, 2, 1, 2, 2};

struct DecodeCase {
  const char* what;
  std::uint8_t version;
  std::uint8_t pduTag;  // asked with
  Octets datagram;
  Decoded::Kind kind;
  std::int64_t status;
  std::int64_t index;
  Exception exception;
  std::size_t bindings;
  const char* shown;
};

TEST(DecodedAnswer, CarriesItsErrorAndExceptionAsData) {
  const DecodeCase cases[] = {
      {"SNMPv1 noSuchName for the second binding", 0, 0xA0,
       answerWith(0, 2, 2, {{kIfDescr1, {0x05, 0x00}}, {kIfDescr2, {0x05, 0x00}}}), Decoded::Kind::AgentError, 2, 2,
       Exception::None, 0, "The agent answered noSuchName (error-status 2, error-index 2).\r\n"},
      {"SNMPv1 genErr for the first", 0, 0xA0, answerWith(0, 5, 1, {{kIfDescr1, {0x05, 0x00}}}),
       Decoded::Kind::AgentError, 5, 1, Exception::None, 0, "The agent answered genErr (error-status 5, error-index 1).\r\n"},
      {"SNMPv1 noSuchName to a GetNext", 0, 0xA1, answerWith(0, 2, 1, {{kIfDescr1, {0x05, 0x00}}}),
       Decoded::Kind::AgentError, 2, 1, Exception::None, 0, "Nothing follows 1.3.6.1.2.1.2.2.1.2.1 at this agent (noSuchName).\r\n"},
      {"SNMPv2c tooBig without an index", 1, 0xA5, answerWith(1, 1, 0, {}), Decoded::Kind::AgentError, 1, 0,
       Exception::None, 0, "The agent answered tooBig (error-status 1, error-index 0).\r\n"},
      {"noSuchObject", 1, 0xA0, answerWith(1, 0, 0, {{kIfDescr1, {0x80, 0x00}}}), Decoded::Kind::AgentError, 0, 0,
       Exception::NoSuchObject, 1, "No such object at this agent (noSuchObject).\r\n"},
      {"noSuchInstance", 1, 0xA0, answerWith(1, 0, 0, {{kIfDescr1, {0x81, 0x00}}}), Decoded::Kind::AgentError, 0, 0,
       Exception::NoSuchInstance, 1, "No such instance at this agent (noSuchInstance).\r\n"},
      {"endOfMibView first in a GetBulk's answer, more after it", 1, 0xA5,
       answerWith(1, 0, 0, {{kIfDescr1, {0x82, 0x00}}, {kIfDescr2, {0x82, 0x00}}}), Decoded::Kind::AgentError, 0, 0,
       Exception::EndOfMibView, 2, "Nothing at or after 1.3.6.1.2.1.2.2.1.2.1 at this agent (endOfMibView).\r\n"},
      {"an exception after a value is the walk's to judge", 1, 0xA5,
       answerWith(1, 0, 0, {{kIfDescr1, {0x04, 0x02, 'l', 'o'}}, {kIfDescr2, {0x82, 0x00}}}), Decoded::Kind::Answer, 0,
       0, Exception::None, 2, "lo"},
  };
  for (const DecodeCase& c : cases) {
    const PendingRequest asked{
        .requestId = 1, .agent = kAgent, .pduTag = c.pduTag, .oid = arcsOf("1.3.6.1.2.1.2.2.1.2.1"), .version = c.version};
    const Decoded d = snmpParse(Bytes(c.datagram.data(), c.datagram.size()), kAgent, asked);
    EXPECT_EQ(d.kind, c.kind) << c.what;
    EXPECT_EQ(d.errorStatus, c.status) << c.what;
    EXPECT_EQ(d.errorIndex, c.index) << c.what;
    EXPECT_EQ(d.exception, c.exception) << c.what;
    EXPECT_EQ(d.bindings.size(), c.bindings) << c.what;
    EXPECT_EQ(d.reason, "") << c.what << ": the words are the renderer's, not the decoder's";
    EXPECT_EQ(responsesText(d), c.shown) << c.what;
  }
}

TEST(DecodedAnswer, AMalformedOneKeepsItsReason) {
  const Octets cut = answerWith(0, 0, 0, {{kIfDescr1, {0x40, 0x03, 10, 0, 0}}});  // an IpAddress of 3 octets
  const Decoded d = snmpParse(Bytes(cut.data(), cut.size()), kAgent, PendingRequest{1, kAgent});
  EXPECT_EQ(d.kind, Decoded::Kind::Malformed);
  EXPECT_EQ(d.reason, "Malformed answer: an IpAddress has 3 octets instead of 4.");
  EXPECT_EQ(responsesText(d), d.reason);
}

// A value that cannot be shown is found so before any text is made for it: the answer is
// malformed for the reason the walk's list gives for the same value, and the values on the near
// side of each limit are answers.
TEST(DecodedAnswer, AnUnshowableValueIsRefusedForTheReasonTheListGives) {
  struct Case {
    Octets value;     // the whole TLV
    std::string why;  // empty: shown
  };
  const Case cases[] = {
      {Octets{0x02, 0x09} + Octets(9, 0x01), "an INTEGER of 9 octets is too large to show"},
      {Octets{0x02, 0x08} + Octets(8, 0x01), ""},
      {Octets{0x41, 0x0A, 0x00, 0x00} + Octets(8, 0xFF), ""},  // leading zeros do not count
      {Octets{0x41, 0x09} + Octets(9, 0x01), "a Counter of 9 octets is too large to show"},
      {Octets{0x42, 0x09} + Octets(9, 0x01), "a Gauge of 9 octets is too large to show"},
      {Octets{0x43, 0x0A, 0x00} + Octets(9, 0x01), "a TimeTicks of 9 octets is too large to show"},
      {Octets{0x46, 0x09} + Octets(9, 0x01), "a Counter64 of 9 octets is too large to show"},
      {{0x40, 0x05, 10, 0, 0, 1, 2}, "an IpAddress has 5 octets instead of 4"},
      {{0x06, 0x00}, "the object identifier is empty"},
      {{0x06, 0x02, 0x2B, 0x86}, "the object identifier's last arc is cut off"},
      {{0x06, 0x06, 0x2B, 0x90, 0x80, 0x80, 0x80, 0x00}, "an object identifier arc is larger than 4294967295"},
      {{0x06, 0x06, 0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, ""},
      {{0x06, 0x01, 0x2B}, ""},
  };
  for (const Case& c : cases) {
    const Octets datagram = answerWith(0, 0, 0, {{kIfDescr1, c.value}});
    const Decoded d = snmpParse(Bytes(datagram.data(), datagram.size()), kAgent, PendingRequest{1, kAgent});
    const Bytes content = Bytes(c.value).subspan(2);
    // As a later binding of a walk's answer the same value is kept, and refused in the same words.
    const SnmpValue later = decodedOrKept(c.value[0], content);
    if (c.why.empty()) {
      EXPECT_EQ(d.kind, Decoded::Kind::Answer) << responsesText(d);
      EXPECT_EQ(d.bindings.front().value, later);
      EXPECT_EQ(responsesText(d), snmpShowValue(later).value());
    } else {
      EXPECT_EQ(d.kind, Decoded::Kind::Malformed) << c.why;
      EXPECT_EQ(d.reason, "Malformed answer: " + c.why + ".");
      EXPECT_EQ(later.kind, SnmpValue::Kind::Other);
      EXPECT_EQ(later.tag(), c.value[0]);
      EXPECT_EQ(bindingValueText(later), d.reason);
    }
  }
}

// The responses box and the walk's Value column read one value through one renderer: the box's
// text, without the "\r\n" that ends a number there and with its line breaks made one kind, is
// the column's.
TEST(OneRenderer, TheResponsesBoxAndTheWalkListShowAValueAlike) {
  const Octets values[] = {
      {0x02, 0x01, 0xFF},                          // INTEGER -1
      {0x41, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},  // Counter32 with its zero octet
      {0x42, 0x01, 0x07},                          // Gauge32
      {0x43, 0x02, 0x01, 0x00},                    // TimeTicks
      {0x46, 0x01, 0x01},                          // Counter64
      {0x40, 0x04, 10, 0, 0, 1},                   // IpAddress
      {0x04, 0x05, 'a', '\r', '\n', 'b', '\r'},    // text with line breaks of each kind
      {0x04, 0x03, 0xC3, 0xA9, 't'},               // UTF-8
      {0x04, 0x02, 0xE9, 't'},                     // Latin-1
      {0x04, 0x03, 0x00, 0x1B, 0x02},              // octets
      {0x04, 0x00},                                // empty
      {0x03, 0x02, 0x80, 0x00},                    // BIT STRING
      {0x05, 0x00},                                // NULL
      {0x06, 0x03, 0x2B, 0x06, 0x01},              // OBJECT IDENTIFIER
      {0x44, 0x02, 0xAB, 0xCD},                    // Opaque
      {0x47, 0x01, 0x00},                          // a tag nobody defined
  };
  for (const Octets& value : values) {
    const Octets datagram = answerWith(1, 0, 0, {{kIfDescr1, value}});
    const Decoded d =
        snmpParse(Bytes(datagram.data(), datagram.size()), kAgent, PendingRequest{.requestId = 1, .agent = kAgent, .version = 1});
    ASSERT_EQ(d.kind, Decoded::Kind::Answer) << responsesText(d);
    std::string box = responsesText(d);
    if (box.ends_with("\r\n")) box.resize(box.size() - 2);
    box = normalisedLineBreaks(box);
    const VarBind& first = d.bindings.front();
    EXPECT_EQ(first.value.tag(), value[0]);
    EXPECT_EQ(bindingValueText(first.value), box) << "tag " << int(value[0]);
  }
}

TEST(OneRenderer, NamesTypesAndExceptionsFromOneTable) {
  EXPECT_EQ(typeName(kCounter), "Counter32");
  EXPECT_EQ(typeName(0x99), "tag 0x99");
  EXPECT_EQ(typeName(SnmpValue::ofNumber(SnmpValue::Kind::Counter32, 7)), "Counter32");
  EXPECT_EQ(typeName(decodedOrKept(0x99, {})), "tag 0x99");
  // A value kept undecoded is named for the type it was sent as.
  EXPECT_EQ(typeName(decodedOrKept(0x41, Octets(9, 0x01))), "Counter32");
  for (const std::uint8_t tag : {kNoSuchObject, kNoSuchInstance, kEndOfMibView}) {
    const SnmpValue exception = decodeValue(tag, {}).value();
    EXPECT_EQ(exceptionName(exceptionOf(exception)), typeName(tag));
    // In a list nothing asked is named, so the words are the same for every row.
    EXPECT_EQ(bindingValueText(exception), exceptionWords(exceptionOf(exception)));
  }
  EXPECT_EQ(exceptionName(Exception::None), "");
  EXPECT_EQ(bindingValueText(SnmpValue{.kind = SnmpValue::Kind::EndOfMibView}),
            "Nothing follows at this agent (endOfMibView).");
}

TEST(Csv, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string field;
    std::string written;
    char separator = ',';
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"lf\nonly", "\"lf\nonly\""},
      {"cr\ronly", "\"cr\ronly\""},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {" spaced ", " spaced "},
      // Between tabs, as a copy for a spreadsheet: the tab is what is quoted, the comma is not.
      {"a\tb", "\"a\tb\"", '\t'},
      {"a,b", "a,b", '\t'},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", '\t'},
      {"a\tb", "a\tb"},
  };
  for (const Case& c : cases) {
    std::string line;
    appendCsvField(line, c.field, c.separator);
    EXPECT_EQ(line, c.written) << c.field;
  }
}

TEST(Csv, WritesRowsWithCrlfToAStreamAsToAString) {
  const std::vector<std::string> row = {"1.3.6.1", "", "a,\"b\"", "x"};
  std::string text;
  appendCsvRow(text, {"Time", "OID", "Name", "Type", "Value", "Rate"});
  appendCsvRow(text, row);
  EXPECT_EQ(text, "Time,OID,Name,Type,Value,Rate\r\n1.3.6.1,,\"a,\"\"b\"\"\",x\r\n");

  std::ostringstream out;
  CsvWriter writer(out);
  EXPECT_TRUE(writer.row({"Time", "OID", "Name", "Type", "Value", "Rate"}));
  EXPECT_TRUE(writer.row(row));
  EXPECT_EQ(out.str(), text);

  std::ostringstream failed;
  failed.setstate(std::ios::badbit);
  EXPECT_FALSE(CsvWriter(failed).row(row));
}

TEST(Utf8, ReadsOneCharacterOrRefusesIt) {
  struct Case {
    std::string octets;
    std::uint32_t codePoint;
    std::size_t width;
  };
  const Case cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xC1\x81", 0, 0},          // overlong "A"
      {"\xE0\x80\xAF", 0, 0},      // overlong "/"
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
      {"\xE2\x82", 0, 0},          // cut short
      {"\x80", 0, 0},              // a stray continuation
      {"\xC3(", 0, 0},             // a continuation missing
      {"\xFF", 0, 0},
  };
  for (const Case& c : cases) {
    const Utf8Character read = utf8CharacterAt(std::string_view(c.octets), 0);
    EXPECT_EQ(read.width, c.width) << c.octets;
    if (c.width) {
      EXPECT_EQ(read.codePoint, c.codePoint) << c.octets;
    }
  }
}

}  // namespace

// A Set's error is named with the binding it points at and said by its cause; SNMPv1's
// noSuchName and badValue say what they may hide, and that SNMPv2c would tell.
TEST(SetErrorWords, EachStatusNamesItsCauseAndWhatToDo) {
  struct Case {
    std::int64_t status, index;
    std::uint8_t version;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {17, 1, kSnmpV2c, {"notWritable (error-status 17, error-index 1), pointing at sysDescr.0", "cannot be written"}},
      {2, 1, kSnmpV1, {"noSuchName", "not writable", "no such object", "SNMPv2c would name which"}},
      {3, 1, kSnmpV1, {"badValue", "type, length or value", "SNMPv2c would name which"}},
      {4, 1, kSnmpV1, {"readOnly", "read-only"}},
      {6, 1, kSnmpV2c, {"noAccess", "write community"}},
      {7, 1, kSnmpV2c, {"wrongType", "type its SYNTAX names"}},
      {8, 1, kSnmpV2c, {"wrongLength", "too long or too short"}},
      {9, 1, kSnmpV2c, {"wrongEncoding"}},
      {10, 1, kSnmpV2c, {"wrongValue", "will not take this value"}},
      {11, 1, kSnmpV2c, {"noCreation", "cannot be created"}},
      {12, 1, kSnmpV2c, {"inconsistentValue", "other values"}},
      {13, 1, kSnmpV2c, {"resourceUnavailable", "Try again later"}},
      {14, 1, kSnmpV2c, {"commitFailed", "nothing was changed"}},
      {15, 1, kSnmpV2c, {"undoFailed", "inconsistent"}},
      {16, 1, kSnmpV2c, {"authorizationError", "not allowed"}},
      {18, 1, kSnmpV2c, {"inconsistentName", "table's state"}},
      {5, 0, kSnmpV2c, {"genErr (error-status 5, error-index 0).", "does not name"}},
      {10, 3, kSnmpV2c, {"error-index 3), pointing at no binding the Set carried"}},
  };
  for (const Case& c : cases) {
    const std::string words = setErrorWords("sysDescr.0", c.version, c.status, c.index);
    SCOPED_TRACE(words);
    EXPECT_EQ(words.rfind("The agent refused to set sysDescr.0: ", 0), 0u);
    for (const std::string& part : c.said) EXPECT_NE(words.find(part), std::string::npos) << part;
  }
  // Under SNMPv2c the same statuses hide nothing.
  EXPECT_EQ(setErrorWords("sysDescr.0", kSnmpV2c, 2, 1).find("SNMPv2c would"), std::string::npos);
}

}  // namespace pellinor

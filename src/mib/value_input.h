// Text a person types becoming the value an object's SYNTAX lets it hold: the one place where that
// happens. Checked before anything is sent: a number outside the object's ranges, a string longer
// than its sizes allow, a label the enumeration lacks, a malformed address or identifier are
// refused in words that name the limit. Standard library only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mib/mib_index.h"
#include "value/snmp_value.h"

namespace pellinor {

// How an OCTET STRING is typed: as text (UTF-8, sent as its octets) or as hex pairs.
enum class OctetForm { Text, Hex };

// The types a person can choose for an object the loaded MIBs do not know.
enum class TypedAs { Integer, Unsigned, Counter32, Counter64, TimeTicks, IpAddress, ObjectIdentifier, Text, Hex, Opaque };
struct TypedAsChoice {
  TypedAs type;
  const char* words;  // "Integer", "Unsigned (Gauge32)", "Text", "Hex" ...: as the type list shows it
};
// Every choice, in the order the list shows them.
const std::vector<TypedAsChoice>& typedAsChoices();

// One range of a SYNTAX's values or sizes: "(0..255)", "SIZE (6)".
struct SyntaxRange {
  std::int64_t low = 0;
  std::uint64_t high = 0;  // unsigned: Counter64 and Unsigned32 reach beyond int64's top
  bool lowNegative() const { return low < 0; }
  // A few modules bound a value below zero at both ends, as in (-600..-300): such a high end is
  // held as its two's complement, which no range that starts below zero reaches otherwise.
  bool highNegative() const { return low < 0 && high > static_cast<std::uint64_t>(INT64_MAX); }
};
// What an object's SYNTAX lets a value be, read from the index and the object's definition.
struct ValueSyntax {
  MibType type = MibType::None;
  std::string syntaxName;      // as written: DisplayString, MacAddress, INTEGER ...
  std::string displayHint;
  std::vector<NamedNumber> namedNumbers;  // an enumeration's labels, or BITS' bits
  std::vector<SyntaxRange> ranges;        // values, for a number
  std::vector<SyntaxRange> sizes;         // octets, for an OCTET STRING (or Opaque)
  std::string access;          // MAX-ACCESS as written; empty where unknown
};
// The syntax of `object`, with its definition where one is known (ranges, sizes, access).
ValueSyntax valueSyntaxOf(const MibObject& object, const std::optional<MibDefinition>& definition);
// "SIZE (0..255)", "(1..10 | 20)": the ranges as written in a definition, values or sizes; null
// where the text does not read.
struct RangesRead {
  std::vector<SyntaxRange> values, sizes;
};
std::optional<RangesRead> readRanges(std::string_view text);

// Whether an agent may be asked to write the object: read-write, read-create, or unknown (SMIv1's
// write-only too). Why not otherwise, in words: "sysDescr is read-only: the agent will not write it."
std::string writeRefusal(std::string_view name, const ValueSyntax& syntax);

// The text typed into the value of `syntax`, or why it cannot be one, in words for the result line:
// "It must be at most 255 octets; this is 300.", "There is no label \"upp\"; the labels are up(1),
// down(2), testing(3).", "\"10.0.0\" is not an IPv4 address: it needs four numbers from 0 to 255."
// An enumeration takes its label or its number; BITS a list of bit names or numbers, separated by
// spaces or commas; an OCTET STRING its text or hex as `form` says (a six-octet SYNTAX or MacAddress
// also 00:1a:2b:3c:4d:5e, 00-1a-2b-3c-4d-5e and 001a.2b3c.4d5e); an IpAddress dotted decimal; an
// OBJECT IDENTIFIER dotted arcs or a name the index knows.
Expected<SnmpValue> valueFromText(const ValueSyntax& syntax, std::string_view text, OctetForm form,
                                  const MibIndex& names);
// What a type chosen in words stands for: its base type alone, and how its octets are typed.
ValueSyntax syntaxOf(TypedAs type);
OctetForm formOf(TypedAs type);
// The same for an object the loaded MIBs do not know, as the person chose its type.
Expected<SnmpValue> valueFromText(TypedAs type, std::string_view text, const MibIndex& names);

// The text the value box starts with for a value read from the agent, in `form` for an OCTET
// STRING, so that typing nothing sends back what was read: valueFromText(inputText(v)) == v.
std::string inputText(const ValueSyntax& syntax, const SnmpValue& value, OctetForm form, const MibIndex& names);
// The form an OCTET STRING's box starts in: the hint's or the syntax's (DisplayString and a
// hint of "a" or "t": text; MacAddress, PhysAddress, a hint of "x" or "1x:": hex), else the current
// value's (printable UTF-8: text).
OctetForm startingForm(const ValueSyntax& syntax, const std::optional<SnmpValue>& current);
// The value as the confirmation line says it: "down(2)", "\"Lab 3, rack 2\"", "00 1A 2B 3C 4D 5E".
std::string valueWords(const ValueSyntax& syntax, const SnmpValue& value, const MibIndex& names);

}  // namespace pellinor

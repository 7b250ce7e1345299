// libFuzzer target: any text typed into the Set dialog's value box, for objects of every kind of
// SYNTAX and for each type a person can choose. A refusal must be a sentence; an accepted value
// must travel and come back equal, and the text the box would start with for it must read back as
// it. The text is also read as a definition's ranges.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mib/mib_index.h"
#include "mib/value_input.h"

using namespace pellinor;

namespace {

ValueSyntax syntaxOf(MibType type, std::string_view ranges, std::vector<NamedNumber> named = {}, std::string name = "") {
  ValueSyntax syntax;
  syntax.type = type;
  syntax.syntaxName = std::move(name);
  syntax.namedNumbers = std::move(named);
  if (const std::optional<RangesRead> read = readRanges(ranges)) {
    syntax.ranges = read->values;
    syntax.sizes = read->sizes;
  }
  return syntax;
}

const std::vector<ValueSyntax>& syntaxes() {
  static const std::vector<ValueSyntax> kSyntaxes = {
      syntaxOf(MibType::Integer, ""),
      syntaxOf(MibType::Integer, "(-600..-300 | 0 | 5..10)"),
      syntaxOf(MibType::Integer, "", {{1, "up"}, {2, "down"}, {3, "testing"}, {-4, "minus"}, {5, "Up"}}),
      syntaxOf(MibType::Gauge32, "(1..4294967295)"),
      syntaxOf(MibType::Counter32, ""),
      syntaxOf(MibType::Counter64, ""),
      syntaxOf(MibType::TimeTicks, ""),
      syntaxOf(MibType::Bits, "", {{0, "alpha"}, {1, "beta"}, {7, "eighth"}, {9, "tenth"}}),
      syntaxOf(MibType::Bits, ""),
      syntaxOf(MibType::OctetString, ""),
      syntaxOf(MibType::OctetString, "SIZE (0..255)", {}, "DisplayString"),
      syntaxOf(MibType::OctetString, "SIZE (6)", {}, "MacAddress"),
      syntaxOf(MibType::OctetString, "", {}, "PhysAddress"),
      syntaxOf(MibType::OctetString, "SIZE (0 | 4..8)"),
      syntaxOf(MibType::Opaque, ""),
      syntaxOf(MibType::IpAddress, ""),
      syntaxOf(MibType::ObjectIdentifier, ""),
      syntaxOf(MibType::None, ""),
  };
  return kSyntaxes;
}

// A refusal is a sentence for a person: not empty, starting with a capital or a quotation, ending
// with a full stop.
void checkRefusal(const std::string& refusal) {
  if (refusal.empty() || refusal.back() != '.') __builtin_trap();
  const char first = refusal.front();
  if (!(first >= 'A' && first <= 'Z') && first != '"') __builtin_trap();
}

void checkAccepted(const ValueSyntax& syntax, const SnmpValue& value, const MibIndex& names) {
  const Expected<SnmpValue> decoded = decodeValue(value.tag(), encodeValue(value));
  if (!decoded.ok() || !(decoded.value() == value)) __builtin_trap();
  if (valueWords(syntax, value, names).empty()) __builtin_trap();
  for (const OctetForm form : {OctetForm::Text, OctetForm::Hex}) {
    const Expected<SnmpValue> back = valueFromText(syntax, inputText(syntax, value, form, names), form, names);
    // A PhysAddress's text that spells a MAC address is read as one: its box starts in hex.
    if (form == OctetForm::Text && syntax.syntaxName == "PhysAddress" && startingForm(syntax, value) == OctetForm::Hex &&
        back.ok() && back.value().octets.size() == 6 && value.octets.size() != 6)
      continue;
    if (!back.ok() || !(back.value() == value)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const MibIndex& names = standardMibIndex();
  const std::size_t choice = data[0];
  const OctetForm form = (data[1] & 1) ? OctetForm::Hex : OctetForm::Text;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  const std::vector<ValueSyntax>& known = syntaxes();
  const std::vector<TypedAsChoice>& chosen = typedAsChoices();
  if (choice < known.size()) {
    const ValueSyntax& syntax = known[choice];
    const Expected<SnmpValue> value = valueFromText(syntax, text, form, names);
    if (value.ok()) checkAccepted(syntax, value.value(), names);
    else checkRefusal(value.error());
  } else if (choice < known.size() + chosen.size()) {
    const Expected<SnmpValue> value = valueFromText(chosen[choice - known.size()].type, text, names);
    if (!value.ok()) {
      checkRefusal(value.error());
    } else {
      const Expected<SnmpValue> decoded = decodeValue(value.value().tag(), encodeValue(value.value()));
      if (!decoded.ok() || !(decoded.value() == value.value())) __builtin_trap();
    }
  } else {
    // Whatever reads as ranges holds ranges that go forwards, and sizes that are not negative.
    if (const std::optional<RangesRead> read = readRanges(text)) {
      for (const SyntaxRange& range : read->values) {
        if (range.highNegative() ? static_cast<std::int64_t>(range.high) < range.low
                                 : !range.lowNegative() && range.high < static_cast<std::uint64_t>(range.low))
          __builtin_trap();
      }
      for (const SyntaxRange& range : read->sizes)
        if (range.lowNegative() || range.high < static_cast<std::uint64_t>(range.low)) __builtin_trap();
      // And a syntax built on them takes a number or refuses it in words.
      ValueSyntax syntax;
      syntax.type = MibType::Integer;
      syntax.ranges = read->values;
      const Expected<SnmpValue> value = valueFromText(syntax, "7", OctetForm::Text, names);
      if (!value.ok()) checkRefusal(value.error());
    }
  }
  return 0;
}

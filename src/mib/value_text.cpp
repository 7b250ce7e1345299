/*
 * Turns an SNMP value and the MIB facts of its object into one line of text. answerMeaning and
 * meaningOfValue look the name up in the index, meaningAt decides whether the object found may
 * describe the value, and valueText picks a rendering by the value's kind. The hint functions
 * report failure by returning false, upon which valueText goes on to plain decimal or hexadecimal.
 * Nothing here keeps state between calls, so the functions can be called in any order.
 */
#include "mib/value_text.h"

#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "ber/ber_tags.h"
#include "mib/answer_text.h"
#include "text/utf8.h"

namespace pellinor {
namespace {

// A hint's field width is never larger than this: no real hint asks for more, and it bounds
// what a made-up one can make us build.
constexpr std::uint64_t kMaxHintLength = 65535;

// A separator of 0 joins the digits without a gap; with the default, octets 0a ff give "0a ff". No
// octets give an empty string.
std::string hexOctets(Bytes octets, char separator = ' ') {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i && separator) text += separator;
    text += kDigits[octets[i] >> 4];
    text += kDigits[octets[i] & 0x0F];
  }
  return text;
}

// Digits come out lowest first and are inserted at the front. `base` must lie between 2 and 16,
// the size of the digit table.
std::string numberText(std::uint64_t value, unsigned base, std::size_t minDigits = 1) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string digits;
  // The test stands at the end so that zero still yields the digit "0".
  do {
    digits.insert(digits.begin(), kDigits[value % base]);
    value /= base;
  } while (value);
  if (digits.size() < minDigits) digits.insert(0, minDigits - digits.size(), '0');
  return digits;
}

// Printable as it stands in one line: UTF-8 text without control characters other than line
// breaks and tabs, which become spaces.
bool asOneLineText(Bytes octets, std::string& out) {
  // `out` is filled along the way, so after a false return it may hold the beginning of the text.
  out.clear();
  for (std::size_t at = 0; at < octets.size();) {
    const std::uint8_t octet = octets[at];
    if (octet == '\r' || octet == '\n' || octet == '\t') {
      // A run of breaks collapses to one space and leading breaks vanish, so CR LF between two
      // words leaves a single space.
      if (!out.empty() && out.back() != ' ') out += ' ';
      ++at;
      continue;
    }
    if (octet < 0x20 || octet == 0x7F) return false;
    const std::size_t width = utf8CharacterAt(octets, at).width;
    // Width 0 means no valid UTF-8 character starts here. Going on would also leave `at` where it
    // is and loop forever.
    if (width == 0) return false;
    out.append(reinterpret_cast<const char*>(octets.data() + at), width);
    at += width;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return true;
}

std::string octetStringText(Bytes octets) {
  // An empty string is shown as a pair of quotes, since it would otherwise leave nothing to see.
  if (octets.empty()) return "\"\"";
  std::string text;
  if (asOneLineText(octets, text)) return text;
  return hexOctets(octets);
}

std::string enumerationText(const MibObject& object, std::int64_t value) {
  // The first label with this number wins; a number without a label is shown bare.
  for (const NamedNumber& named : object.namedNumbers)
    if (named.number == value) return named.label + "(" + std::to_string(value) + ")";
  return std::to_string(value);
}

std::string bitsText(const MibObject& object, Bytes octets) {
  std::string text;
  for (std::size_t i = 0; i < octets.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      // Bit 0 is the highest bit of the first octet, so octets 40 80 have bits 1 and 8 set. A set
      // bit without a label is listed by its number.
      if (!(octets[i] & (0x80 >> bit))) continue;
      const std::int64_t number = static_cast<std::int64_t>(i * 8 + static_cast<std::size_t>(bit));
      std::string name = std::to_string(number);
      for (const NamedNumber& named : object.namedNumbers)
        if (named.number == number) name = named.label + "(" + name + ")";
      text += (text.empty() ? "" : " ") + name;
    }
  }
  return text.empty() ? "no bits set" : text;
}

}  // namespace

std::string timeTicksText(std::uint32_t ticks) {
  // Ticks are hundredths of a second, 8640000 to a day. For 9006150 this gives 1 day, then 25 % 24
  // = 1 hour, 1501 % 60 = 1 minute, 90061 % 60 = 1 second and 50 hundredths: "1 day, 1:01:01.50".
  const std::uint32_t days = ticks / 8640000;
  const std::uint32_t hours = ticks / 360000 % 24;
  const std::uint32_t minutes = ticks / 6000 % 60;
  const std::uint32_t seconds = ticks / 100 % 60;
  const std::uint32_t hundredths = ticks % 100;
  char clock[32];
  std::snprintf(clock, sizeof clock, "%u:%02u:%02u.%02u", hours, minutes, seconds, hundredths);
  if (days == 0) return clock;
  return std::to_string(days) + (days == 1 ? " day, " : " days, ") + clock;
}

bool integerHint(std::string_view hint, std::int64_t value, std::string& out) {
  if (hint.empty()) return false;
  const bool negative = value < 0;
  // Subtracting in unsigned arithmetic gives the right magnitude even for the lowest int64, whose
  // negation would overflow as a signed number.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const char format = hint[0];
  if (format == 'x' || format == 'o' || format == 'b') {
    if (hint.size() != 1) return false;
    out.assign(negative ? 1 : 0, '-');
    out += numberText(magnitude, format == 'x' ? 16 : format == 'o' ? 8 : 2);
    return true;
  }
  if (format != 'd') return false;
  std::size_t places = 0;
  if (hint.size() > 1) {
    // One or two digits may follow "d-", which keeps the decimal places at 99 or fewer.
    if (hint[1] != '-' || hint.size() < 3 || hint.size() > 4) return false;
    for (const char c : hint.substr(2)) {
      if (c < '0' || c > '9') return false;
      places = places * 10 + static_cast<std::size_t>(c - '0');
    }
  }
  // Padding to places + 1 digits leaves a digit before the point: 5 under "d-2" becomes "005",
  // then "0.05". The sign is added afterwards so that the zeros cannot land in front of it.
  std::string digits = numberText(magnitude, 10, places + 1);
  if (places) digits.insert(digits.size() - places, 1, '.');
  out.assign(negative ? 1 : 0, '-');
  out += digits;
  return true;
}

bool octetStringHint(std::string_view hint, Bytes octets, std::string& out) {
  // A hint is a list of fields; the last one repeats until the octets run out.
  struct HintField {
    bool repeat = false;
    std::uint64_t length = 0;
    char format = 0;
    std::optional<char> separator, terminator;
  };
  // The whole hint is parsed before an octet is read, so a malformed later field rejects it even
  // where the octets would not reach that field.
  std::vector<HintField> fields;
  for (std::size_t at = 0; at < hint.size();) {
    HintField field;
    if (hint[at] == '*') {
      field.repeat = true;
      ++at;
    }
    const std::size_t digitsStart = at;
    while (at < hint.size() && hint[at] >= '0' && hint[at] <= '9') {
      field.length = field.length * 10 + static_cast<std::uint64_t>(hint[at] - '0');
      // Checked after each digit, so a long run of digits cannot overflow the length.
      if (field.length > kMaxHintLength) return false;
      ++at;
    }
    // A zero length must be refused: such a field would consume no octets, and as the last,
    // repeating one it would keep the loop below from ending.
    if (at == digitsStart || at == hint.size() || field.length == 0) return false;
    field.format = hint[at++];
    if (field.format != 'd' && field.format != 'x' && field.format != 'o' && field.format != 'a' && field.format != 't')
      return false;
    // A digit or '*' starts the next field, so neither can be a separator or terminator.
    const auto isPlain = [&](std::size_t i) { return i < hint.size() && hint[i] != '*' && (hint[i] < '0' || hint[i] > '9'); };
    if (isPlain(at)) field.separator = hint[at++];
    // The first plain character after the format is taken as the separator, so a terminator exists
    // only behind one, and only in a repeated field.
    if (field.repeat && isPlain(at)) field.terminator = hint[at++];
    fields.push_back(field);
  }
  if (fields.empty()) return false;

  out.clear();
  std::size_t at = 0;
  for (std::size_t f = 0; at < octets.size(); f = std::min(f + 1, fields.size() - 1)) {
    const HintField& field = fields[f];
    std::uint64_t times = 1;
    // The count is itself an octet of the value. Under "*1x:/1x:", octets 02 aa bb cc read as two
    // repeats and then the next field: "aa:bb/cc".
    if (field.repeat) times = octets[at++];
    for (std::uint64_t n = 0; n < times && at < octets.size(); ++n) {
      // The last piece may be shorter than the field asks for.
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(field.length, octets.size() - at));
      const Bytes piece = octets.subspan(at, take);
      at += take;
      if (field.format == 'a' || field.format == 't') {
        for (const std::uint8_t octet : piece) {
          if (octet == '\r' || octet == '\n' || octet == '\t') {
            if (!out.empty() && out.back() != ' ') out += ' ';  // one line
          } else if (octet < 0x20 || octet == 0x7F) {
            return false;  // not text: hex shows it
          } else {
            out += static_cast<char>(octet);
          }
        }
      } else {
        // More than 8 octets do not fit the 64-bit number, so the hint is given up.
        if (take > 8) return false;
        std::uint64_t number = 0;
        for (const std::uint8_t octet : piece) number = (number << 8) | octet;
        const unsigned base = field.format == 'x' ? 16 : field.format == 'o' ? 8 : 10;
        // Hexadecimal keeps two digits per octet, so 0a stays "0a"; decimal and octal drop leading
        // zeros.
        out += numberText(number, base, field.format == 'x' ? 2 * take : 1);
      }
      const bool more = at < octets.size();
      // Separators stand only between pieces. After the last repeat the terminator takes the
      // separator's place, and neither is written once the octets have run out.
      if (field.separator && more && !(field.terminator && n + 1 == times)) out += *field.separator;
    }
    if (field.terminator && at < octets.size()) out += *field.terminator;
  }
  return true;
}

std::string valueText(const MibIndex& index, const MibObject* object, const SnmpValue& value) {
  using Kind = SnmpValue::Kind;
  switch (value.kind) {
    case Kind::Integer32: {
      // Labels go before the display hint: an INTEGER with named numbers does not reach the hint,
      // even when this value has no label.
      if (object && !object->namedNumbers.empty() && object->type == MibType::Integer)
        return enumerationText(*object, value.integer);
      std::string hinted;
      if (object && integerHint(object->displayHint, value.integer, hinted)) return hinted;
      return std::to_string(value.integer);
    }
    case Kind::Unsigned32:
    case Kind::Counter32:
    case Kind::Counter64: {
      std::string hinted;
      // integerHint takes a signed number. A Counter64 above the int64 maximum would turn negative
      // in the cast, so it is written as plain decimal instead.
      if (object && value.number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
          integerHint(object->displayHint, static_cast<std::int64_t>(value.number), hinted))
        return hinted;
      return std::to_string(value.number);
    }
    case Kind::TimeTicks:
      // Beyond 32 bits it is no duration SNMP can mean: the number as sent.
      if (value.number > std::numeric_limits<std::uint32_t>::max()) return std::to_string(value.number);
      return timeTicksText(static_cast<std::uint32_t>(value.number));
    case Kind::IpAddress: return ipAddressText(value.octets);
    case Kind::OctetString: {
      const Bytes content = value.octets;
      if (object && object->type == MibType::Bits) return bitsText(*object, content);
      std::string hinted;
      if (object && !object->displayHint.empty()) {
        // Needed ahead of the hint, which would accept zero octets and return an empty text.
        if (content.empty()) return "\"\"";
        if (octetStringHint(object->displayHint, content, hinted)) return hinted;
        // When the hint fails, the octets are shown in hexadecimal without trying them as text.
        return hexOctets(content);
      }
      return octetStringText(content);
    }
    case Kind::Null: return "NULL";
    // The value's identifier is named like the binding's own.
    case Kind::ObjectIdentifier: return index.nameOf(value.oid);
    case Kind::Opaque: return "Opaque " + hexOctets(value.octets);
    case Kind::NoSuchObject:
    case Kind::NoSuchInstance:
    case Kind::EndOfMibView: return typeName(value);
    case Kind::Other:
      // A value that did not decode is shown as its octets; an INTEGER's say what they were meant as.
      if (value.otherTag == kInteger) return "INTEGER " + hexOctets(value.octets);
      if (!whyNotDecoded(value).empty()) return hexOctets(value.octets);
      return "a value of tag 0x" + numberText(value.otherTag, 16, 2) + ": " + hexOctets(value.octets);
  }
  // Every case above returns, so only a kind outside those listed gets here.
  return hexOctets(value.octets);
}

namespace {

std::string meaningAt(const MibIndex& index, const MibIndex::Place& place, const SnmpValue& value) {
  // An exception has no value to mean anything: its name says it.
  if (value.isException()) return typeName(value);
  // Facts of a scalar or column hold for its instances; a node's own facts say nothing of them.
  const bool describes = place.object && (place.object->kind == MibKind::Scalar || place.object->kind == MibKind::Column);
  // Without an object, valueText uses no labels or hints and renders by the value's kind alone.
  return valueText(index, describes ? place.object : nullptr, value);
}

}  // namespace

std::string meaningOfValue(const MibIndex& index, const Arcs& name, const SnmpValue& value) {
  // Tested here as well as in meaningAt, which spares an exception the index search.
  if (value.isException()) return typeName(value);
  return meaningAt(index, index.locate(name), value);
}

std::string answerMeaning(const MibIndex& index, const Arcs& name, const SnmpValue& value) {
  // Every answer shown is named and meant: one search of the index serves both.
  const MibIndex::Place place = index.locate(name);
  return MibIndex::nameOf(place) + " = " + meaningAt(index, place, value);
}

// An exception takes precedence over the error status when both are given.
std::string errorMeaning(const MibIndex& index, const Arcs& asked, bool stepping, std::int64_t errorStatus,
                         Exception exception) {
  // A refusal that is neither (an agent that would not say its SNMPv3 engine) has no name.
  const std::string statusName = exception != Exception::None ? exceptionName(exception)
                                 : errorStatus != kNoError    ? std::string(errorStatusName(errorStatus))
                                                              : std::string();
  const MibIndex::Place place = index.locate(asked);
  std::string line = MibIndex::nameOf(place) + (stepping ? " (GetNext): " : ": ") + std::string(statusName);
  // Limited to exact requests: when stepping, `asked` is the name before the wanted one, so its
  // type says nothing about the object that failed.
  if (!stepping && errorStatus == kNoSuchName && place.object && place.object->type == MibType::Counter64)
    line += ". SNMPv1 cannot carry a Counter64, so an SNMPv1 agent answers noSuchName for it";
  else if (stepping && (errorStatus == kNoSuchName || exception == Exception::EndOfMibView))
    line += ", nothing follows it at this agent";
  return line + ".";
}

}  // namespace pellinor

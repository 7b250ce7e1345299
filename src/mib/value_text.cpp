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

bool readSigned(Bytes content, std::int64_t& value) {
  if (content.empty() || content.size() > 8) return false;
  std::uint64_t bits = (content[0] & 0x80) ? ~std::uint64_t{0} : 0;
  for (const std::uint8_t octet : content) bits = (bits << 8) | octet;
  value = static_cast<std::int64_t>(bits);
  return true;
}

// Counters, gauges and TimeTicks are unsigned; BER may put a zero octet before the top bit.
bool readUnsigned(Bytes content, std::uint64_t& value) {
  if (content.empty()) return false;
  if (content.size() > 9 || (content.size() == 9 && content[0] != 0)) return false;
  value = 0;
  for (const std::uint8_t octet : content) value = (value << 8) | octet;
  return true;
}

std::string numberText(std::uint64_t value, unsigned base, std::size_t minDigits = 1) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string digits;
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
  out.clear();
  for (std::size_t at = 0; at < octets.size();) {
    const std::uint8_t octet = octets[at];
    if (octet == '\r' || octet == '\n' || octet == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
      ++at;
      continue;
    }
    if (octet < 0x20 || octet == 0x7F) return false;
    const std::size_t width = utf8CharacterAt(octets, at).width;
    if (width == 0) return false;
    out.append(reinterpret_cast<const char*>(octets.data() + at), width);
    at += width;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return true;
}

std::string octetStringText(Bytes octets) {
  if (octets.empty()) return "\"\"";
  std::string text;
  if (asOneLineText(octets, text)) return text;
  return hexOctets(octets);
}

std::string enumerationText(const MibObject& object, std::int64_t value) {
  for (const NamedNumber& named : object.namedNumbers)
    if (named.number == value) return named.label + "(" + std::to_string(value) + ")";
  return std::to_string(value);
}

std::string bitsText(const MibObject& object, Bytes octets) {
  std::string text;
  for (std::size_t i = 0; i < octets.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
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
    if (hint[1] != '-' || hint.size() < 3 || hint.size() > 4) return false;
    for (const char c : hint.substr(2)) {
      if (c < '0' || c > '9') return false;
      places = places * 10 + static_cast<std::size_t>(c - '0');
    }
  }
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
      if (field.length > kMaxHintLength) return false;
      ++at;
    }
    if (at == digitsStart || at == hint.size() || field.length == 0) return false;
    field.format = hint[at++];
    if (field.format != 'd' && field.format != 'x' && field.format != 'o' && field.format != 'a' && field.format != 't')
      return false;
    const auto isPlain = [&](std::size_t i) { return i < hint.size() && hint[i] != '*' && (hint[i] < '0' || hint[i] > '9'); };
    if (isPlain(at)) field.separator = hint[at++];
    if (field.repeat && isPlain(at)) field.terminator = hint[at++];
    fields.push_back(field);
  }
  if (fields.empty()) return false;

  out.clear();
  std::size_t at = 0;
  for (std::size_t f = 0; at < octets.size(); f = std::min(f + 1, fields.size() - 1)) {
    const HintField& field = fields[f];
    std::uint64_t times = 1;
    if (field.repeat) times = octets[at++];
    for (std::uint64_t n = 0; n < times && at < octets.size(); ++n) {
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
        if (take > 8) return false;
        std::uint64_t number = 0;
        for (const std::uint8_t octet : piece) number = (number << 8) | octet;
        const unsigned base = field.format == 'x' ? 16 : field.format == 'o' ? 8 : 10;
        out += numberText(number, base, field.format == 'x' ? 2 * take : 1);
      }
      const bool more = at < octets.size();
      if (field.separator && more && !(field.terminator && n + 1 == times)) out += *field.separator;
    }
    if (field.terminator && at < octets.size()) out += *field.terminator;
  }
  return true;
}

std::string valueText(const MibIndex& index, const MibObject* object, std::uint8_t tag, Bytes content) {
  switch (tag) {
    case kInteger: {
      std::int64_t value = 0;
      if (!readSigned(content, value)) return "INTEGER " + hexOctets(content);
      if (object && !object->namedNumbers.empty() && object->type == MibType::Integer)
        return enumerationText(*object, value);
      std::string hinted;
      if (object && integerHint(object->displayHint, value, hinted)) return hinted;
      return std::to_string(value);
    }
    case kCounter:
    case kGauge:
    case kCounter64: {
      std::uint64_t value = 0;
      if (!readUnsigned(content, value)) return hexOctets(content);
      std::string hinted;
      if (object && value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
          integerHint(object->displayHint, static_cast<std::int64_t>(value), hinted))
        return hinted;
      return std::to_string(value);
    }
    case kTimeTicks: {
      std::uint64_t value = 0;
      if (!readUnsigned(content, value) || value > std::numeric_limits<std::uint32_t>::max()) return hexOctets(content);
      return timeTicksText(static_cast<std::uint32_t>(value));
    }
    case kIpAddress:
      if (content.size() != 4) return hexOctets(content);
      return std::to_string(content[0]) + "." + std::to_string(content[1]) + "." + std::to_string(content[2]) + "." +
             std::to_string(content[3]);
    case kOctetString: {
      if (object && object->type == MibType::Bits) return bitsText(*object, content);
      std::string hinted;
      if (object && !object->displayHint.empty()) {
        if (content.empty()) return "\"\"";
        if (octetStringHint(object->displayHint, content, hinted)) return hinted;
        return hexOctets(content);
      }
      return octetStringText(content);
    }
    case kNull:
      return "NULL";
    case kObjectIdentifier: {
      // The value's identifier is named like the binding's own.
      const Expected<Arcs> arcs = decodeOid(content);
      return arcs.ok() ? index.nameOf(arcs.value()) : hexOctets(content);
    }
    case kOpaque:
      return "Opaque " + hexOctets(content);
    default:
      return "a value of tag 0x" + numberText(tag, 16, 2) + ": " + hexOctets(content);
  }
}

namespace {

std::string meaningAt(const MibIndex& index, const MibIndex::Place& place, std::uint8_t tag, Bytes content) {
  // An exception has no value to mean anything: its name says it.
  if (exceptionOfTag(tag) != Exception::None) return typeName(tag);
  // Facts of a scalar or column hold for its instances; a node's own facts say nothing of them.
  const bool describes = place.object && (place.object->kind == MibKind::Scalar || place.object->kind == MibKind::Column);
  return valueText(index, describes ? place.object : nullptr, tag, content);
}

}  // namespace

std::string meaningOfValue(const MibIndex& index, const Arcs& name, std::uint8_t tag, Bytes content) {
  if (exceptionOfTag(tag) != Exception::None) return typeName(tag);
  return meaningAt(index, index.locate(name), tag, content);
}

std::string answerMeaning(const MibIndex& index, const Arcs& name, std::uint8_t tag, Bytes content) {
  // Every answer shown is named and meant: one search of the index serves both.
  const MibIndex::Place place = index.locate(name);
  return MibIndex::nameOf(place) + " = " + meaningAt(index, place, tag, content);
}

std::string errorMeaning(const MibIndex& index, const Arcs& asked, bool stepping, std::int64_t errorStatus,
                         Exception exception) {
  // A refusal that is neither (an agent that would not say its SNMPv3 engine) has no name.
  const std::string statusName = exception != Exception::None ? exceptionName(exception)
                                 : errorStatus != kNoError    ? std::string(errorStatusName(errorStatus))
                                                              : std::string();
  const MibIndex::Place place = index.locate(asked);
  std::string line = MibIndex::nameOf(place) + (stepping ? " (GetNext): " : ": ") + std::string(statusName);
  if (!stepping && errorStatus == kNoSuchName && place.object && place.object->type == MibType::Counter64)
    line += ". SNMPv1 cannot carry a Counter64, so an SNMPv1 agent answers noSuchName for it";
  else if (stepping && (errorStatus == kNoSuchName || exception == Exception::EndOfMibView))
    line += ", nothing follows it at this agent";
  return line + ".";
}

}  // namespace pellinor

/*
 * Turns what a user types for a Set into the SnmpValue to send, or into a sentence saying why it
 * does not fit, and turns values back into text. An object's type, names and ranges are first
 * gathered into a ValueSyntax, whose type then picks the reader for the typed text. Number and
 * octet readers check their result against the spans the SYNTAX allows, clipped to what the type
 * holds, and use the same spans to word a refusal. In the other direction one function gives text
 * for editing, another a line for confirmation, and a third chooses between text and hex. Nothing
 * is remembered between calls but a constant list of type choices.
 */
#include "mib/value_input.h"

#include <algorithm>
#include <limits>

#include "mib/value_text.h"
#include "text/text_pieces.h"
#include "text/utf8.h"

namespace pellinor {
namespace {

using Kind = SnmpValue::Kind;
using Result = Expected<SnmpValue>;

// RFC 2578 7.1.2: no OCTET STRING is longer, whatever its SIZE says.
constexpr std::uint64_t kMaxOctets = 65535;
// RFC 2578 7.1.3: no OBJECT IDENTIFIER has more sub-identifiers.
constexpr std::size_t kMaxArcs = 128;
// An enumeration such as IANAifType has hundreds of labels; a refusal lists the first few.
constexpr std::size_t kLabelsShown = 12;

// A whole number of either sign, as wide as a bound can be: int64's bottom to uint64's top, so
// that a typed number is compared with Integer32's and Counter64's limits alike.
struct Wide {
  // before() looks at the signs first, so a negative zero would sort below 0 and fall outside a
  // range that starts at 0.
  bool negative = false;
  std::uint64_t magnitude = 0;  // never 0 when negative
};
// Strict order. Of two negative numbers the one with the larger magnitude comes first: -5 is
// before -3 because 5 > 3.
bool before(Wide a, Wide b) {
  if (a.negative != b.negative) return a.negative;
  return a.negative ? a.magnitude > b.magnitude : a.magnitude < b.magnitude;
}
// Less than or equal, which is what makes both ends of a Span count as inside it.
bool notAfter(Wide a, Wide b) { return !before(b, a); }
Wide wideOf(std::int64_t value) {
  // The subtraction is done unsigned because negating int64's lowest value as a signed number
  // would overflow. For -5 the cast gives 2^64 - 5, and 0 minus that is 5.
  if (value < 0) return {true, 0 - static_cast<std::uint64_t>(value)};
  return {false, static_cast<std::uint64_t>(value)};
}
// Undoes wideOf: magnitude 5 with the sign set becomes 2^64 - 5, which the cast reads as -5. The
// result equals the value only where int64 can hold it; numberFromText has checked Integer32's
// limits by then.
std::int64_t signedOf(Wide value) {
  return value.negative ? static_cast<std::int64_t>(0 - value.magnitude) : static_cast<std::int64_t>(value.magnitude);
}
std::string wideText(Wide value) { return (value.negative ? "-" : "") + std::to_string(value.magnitude); }

// A single allowed value is a span whose two ends are equal.
struct Span {
  Wide low, high;  // both included
};
// SyntaxRange keeps its high end in an unsigned field, so a negative one is stored as its two's
// complement pattern. For -10..-1 the field holds 2^64 - 1, which is cast back to -1 here before
// wideOf takes its magnitude.
Span spanOf(const SyntaxRange& range) {
  const Wide high = range.highNegative() ? wideOf(static_cast<std::int64_t>(range.high)) : Wide{false, range.high};
  return {wideOf(range.low), high};
}

// What the type itself holds, before any SYNTAX narrows it.
Span typeLimits(MibType type) {
  // An empty Wide is 0, so the unsigned types start there. The default would also answer for types
  // that hold no number, but numberFromText, the one caller, is reached with numeric types only.
  switch (type) {
    case MibType::Integer:
      return {wideOf(std::numeric_limits<std::int32_t>::min()), wideOf(std::numeric_limits<std::int32_t>::max())};
    case MibType::Counter64: return {{}, {false, std::numeric_limits<std::uint64_t>::max()}};
    default: return {{}, {false, std::numeric_limits<std::uint32_t>::max()}};
  }
}

// The SYNTAX's ranges within what the type holds.
std::vector<Span> allowedSpans(const std::vector<SyntaxRange>& ranges, Span limits) {
  // The list returned has at least one span, which the refusals rely on. Spans stay in the
  // module's order and are not merged where they overlap.
  std::vector<Span> spans;
  for (const SyntaxRange& range : ranges) {
    Span span = spanOf(range);
    // A range is clipped rather than dropped when it reaches past the type: 0..4294967295 on an
    // Integer becomes 0 to 2147483647, so a refusal names limits that can be sent.
    if (before(span.low, limits.low)) span.low = limits.low;
    if (before(limits.high, span.high)) span.high = limits.high;
    // A range wholly outside the type comes out of the clipping with its low end above its high
    // end, and is left out.
    if (notAfter(span.low, span.high)) spans.push_back(span);
  }
  // Ranges wholly outside the type are a module's mistake: the type's own limits still hold.
  if (spans.empty()) spans.push_back(limits);
  return spans;
}

bool within(const std::vector<Span>& spans, Wide value) {
  return std::any_of(spans.begin(), spans.end(),
                     [&](const Span& span) { return notAfter(span.low, value) && notAfter(value, span.high); });
}

// "from 1 to 10", "5", "0 to 10 or 20 to 30", "0, 3 to 17 or 20".
std::string spansWords(const std::vector<Span>& spans) {
  // Equal ends are written as one number, "5" and not "5 to 5".
  const auto one = [](const Span& span) {
    if (!before(span.low, span.high)) return wideText(span.low);
    return wideText(span.low) + " to " + wideText(span.high);
  };
  // A lone range takes "from" to read well after "It must be"; in a list the word would be
  // repeated, so it is left out there.
  if (spans.size() == 1) return before(spans[0].low, spans[0].high) ? "from " + one(spans[0]) : one(spans[0]);
  std::string words;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    // Nothing before the first span, " or " before the last, a comma before those between.
    words += i == 0 ? "" : i + 1 == spans.size() ? " or " : ", ";
    words += one(spans[i]);
  }
  return words;
}

// The verdict agrees with the number of spans. One span of 1 to 10 and a typed 25 give "It must be
// from 1 to 10; 25 is not."
std::string outsideWords(const std::vector<Span>& spans, std::string_view typed) {
  const char* verdict = spans.size() == 1 ? " is not." : spans.size() == 2 ? " is neither." : " is none of them.";
  return "It must be " + spansWords(spans) + "; " + std::string(typed) + verdict;
}

std::string_view trimmedBlanks(std::string_view text) { return trimmedOf(text, " \t\r\n"); }

struct TypedNumber {
  // Once tooWide is set the magnitude has wrapped or lies past int64's bottom, so callers look at
  // that flag before they rely on it.
  Wide value;
  bool tooWide = false;  // beyond int64's bottom or uint64's top: outside every range
  std::string digits;    // as typed, without leading zeros, for the refusal
};
// Decimal digits with a minus sign before them or not; null where the text is no whole number.
std::optional<TypedNumber> readNumber(std::string_view text) {
  // No plus sign and no blanks are accepted, so a caller trims the text first. A minus sign alone
  // is no number.
  TypedNumber number;
  if (!text.empty() && text.front() == '-') {
    number.value.negative = true;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication: magnitude * 10 + digit fits exactly when magnitude is at
    // most (max - digit) / 10. The loop goes on after an overflow, so that a later letter still
    // makes the text no number and digits holds the whole of it for the refusal.
    if (number.value.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) number.tooWide = true;
    number.value.magnitude = number.value.magnitude * 10 + digit;
    // Zeros are skipped only until another digit has been kept: 007 gives "7", while 100 stays
    // "100".
    if (number.digits.empty() && c == '0') continue;
    number.digits += c;
  }
  if (number.digits.empty()) number.digits = "0";
  // The negative side ends at 2^63, int64's bottom, half as far out as the positive side.
  if (number.value.negative && number.value.magnitude > (std::uint64_t{1} << 63)) number.tooWide = true;
  // Turns -0 into 0, as Wide requires. The flag is tested as well because a wrapped magnitude can
  // be 0 too: 18446744073709551616 is 2^64 and wraps to exactly that.
  if (number.value.magnitude == 0 && !number.tooWide) number.value.negative = false;
  if (number.value.negative && number.digits != "0") number.digits.insert(0, 1, '-');
  return number;
}

// Gauge32 and Unsigned32 share a kind because SMIv2 gives them the same encoding on the wire.
Kind kindOf(MibType type) {
  switch (type) {
    case MibType::Integer: return Kind::Integer32;
    case MibType::Gauge32:
    case MibType::Unsigned32: return Kind::Unsigned32;
    case MibType::Counter32: return Kind::Counter32;
    case MibType::Counter64: return Kind::Counter64;
    case MibType::TimeTicks: return Kind::TimeTicks;
    case MibType::ObjectIdentifier: return Kind::ObjectIdentifier;
    case MibType::IpAddress: return Kind::IpAddress;
    case MibType::Opaque: return Kind::Opaque;
    default: return Kind::OctetString;
  }
}

Result numberFromText(const ValueSyntax& syntax, std::string_view text) {
  // Worked out before the text is looked at, since each refusal below names the allowed values.
  const std::vector<Span> spans = allowedSpans(syntax.ranges, typeLimits(syntax.type));
  const std::string_view typed = trimmedBlanks(text);
  // TimeTicks are typed as the raw count, so 100 means one second; the wording tells the user so.
  const std::string what = syntax.type == MibType::TimeTicks ? "a whole number of hundredths of a second" : "a whole number";
  if (typed.empty()) return Result::failure("The value is empty; it must be " + what + " " + spansWords(spans) + ".");
  const std::optional<TypedNumber> number = readNumber(typed);
  if (!number)
    return Result::failure(quoted(typed) + " is not " + what + "; it must be " + spansWords(spans) + ".");
  // tooWide comes first because the value cannot be compared once it has wrapped. The refusal
  // quotes the digits as typed for the same reason.
  if (number->tooWide || !within(spans, number->value)) return Result::failure(outsideWords(spans, number->digits));
  const Kind kind = kindOf(syntax.type);
  // Integer32 is the one signed kind here. The spans of the other types start at 0 or above, so
  // their magnitude is the whole value.
  if (kind == Kind::Integer32) return SnmpValue::ofInteger(signedOf(number->value));
  return SnmpValue::ofNumber(kind, number->value.magnitude);
}

// Folds ASCII letters only, whatever the locale, and leaves other bytes as they are.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// The label exactly, else the one label that differs from it only in case.
const NamedNumber* findLabel(const std::vector<NamedNumber>& named, std::string_view label) {
  // The exact pass comes first so that two labels differing only in case can each still be typed.
  for (const NamedNumber& one : named)
    if (one.label == label) return &one;
  const NamedNumber* found = nullptr;
  for (const NamedNumber& one : named) {
    if (!sameIgnoringCase(one.label, label)) continue;
    // A second match makes the text ambiguous, and neither is picked: with labels up and Up,
    // typing UP is refused rather than guessed at.
    if (found) return nullptr;
    found = &one;
  }
  return found;
}

const NamedNumber* findNumber(const std::vector<NamedNumber>& named, std::int64_t number) {
  for (const NamedNumber& one : named)
    if (one.number == number) return &one;
  return nullptr;
}

std::string labelsWords(const std::vector<NamedNumber>& named) {
  std::string words;
  // Of 15 labels the first 12 are written out, followed by "and 3 more".
  const std::size_t shown = std::min(named.size(), kLabelsShown);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i) words += ", ";
    words += named[i].label + "(" + std::to_string(named[i].number) + ")";
  }
  if (named.size() > kLabelsShown) words += " and " + std::to_string(named.size() - kLabelsShown) + " more";
  return words;
}

// One label, number or "label(n)", as an enumeration or BITS takes it; `noun` is "label" or "bit".
Expected<std::int64_t> namedFromText(const std::vector<NamedNumber>& named, std::string_view typed, std::string_view noun) {
  using Named = Expected<std::int64_t>;
  const std::string list = labelsWords(named);
  const std::string plural = std::string(noun) + "s";
  // A bare number is looked up among the named ones, so one the definition does not list, such as
  // 7 where the labels end at 3, is refused even though the type could hold it.
  if (const std::optional<TypedNumber> number = readNumber(typed)) {
    const NamedNumber* found = number->tooWide ? nullptr : findNumber(named, signedOf(number->value));
    if (!found)
      return Named::failure("There is no " + std::string(noun) + " numbered " + number->digits + "; the " + plural +
                            " are " + list + ".");
    return found->number;
  }
  std::string_view label = typed;
  std::optional<TypedNumber> number;
  // back() is looked at only after a parenthesis was found, so the text is not empty there.
  if (const std::size_t open = typed.find('('); open != std::string_view::npos && typed.back() == ')') {
    label = trimmedBlanks(typed.substr(0, open));
    // For up(1), open is 2 and the size is 5, so 5 - 2 - 2 = 1 character is taken, the one between
    // the parentheses.
    number = readNumber(trimmedBlanks(typed.substr(open + 1, typed.size() - open - 2)));
    if (!number)
      return Named::failure(quoted(typed) + " is not a " + std::string(noun) + " with its number, as in " +
                            (named.empty() ? std::string("up(1)") : named.front().label + "(" +
                                                                         std::to_string(named.front().number) + ")") +
                            ".");
  }
  const NamedNumber* found = findLabel(named, label);
  if (!found)
    return Named::failure("There is no " + std::string(noun) + " " + quoted(label) + "; the " + plural + " are " + list + ".");
  // A label and a number typed together must agree. Where up is 1, up(2) is refused, since nothing
  // tells which half the user meant.
  if (number && (number->tooWide || signedOf(number->value) != found->number))
    return Named::failure("The " + std::string(noun) + " " + found->label + " is " + std::to_string(found->number) +
                          ", not " + number->digits + ".");
  return found->number;
}

// Called only where there are named numbers. syntax.ranges is not consulted: the names are taken
// as the full list of allowed values.
Result enumerationFromText(const ValueSyntax& syntax, std::string_view text) {
  const std::string_view typed = trimmedBlanks(text);
  if (typed.empty()) return Result::failure("The value is empty; the labels are " + labelsWords(syntax.namedNumbers) + ".");
  Expected<std::int64_t> number = namedFromText(syntax.namedNumbers, typed, "label");
  if (!number.ok()) return Result::failure(number.error());
  return SnmpValue::ofInteger(number.value());
}

// RFC 3417 section 8: BITS travel as an OCTET STRING holding every named bit, bit 0 the most
// significant of the first octet, so its length follows from the highest bit the definition
// names, not from the highest bit set: an agent reads a shorter string as missing bits. With no
// names known (BITS typed for an object no MIB describes), the fewest octets that hold the
// highest bit set, and one octet when none is, since an empty BITS names nothing to clear.
Result bitsFromText(const ValueSyntax& syntax, std::string_view text) {
  // Empty text is accepted, because that is how all bits are cleared; the result is then zero
  // octets at the full length.
  const std::vector<NamedNumber>& named = syntax.namedNumbers;
  std::int64_t highestNamed = -1;
  for (const NamedNumber& one : named) highestNamed = std::max(highestNamed, one.number);
  // 65535 octets hold 524280 bits, numbered 0 to 524279.
  const std::uint64_t maxBits = kMaxOctets * 8;
  std::vector<std::uint64_t> bits;
  std::size_t start = 0;
  // Runs one step past the end so that the last token is closed like the others. Blanks separate
  // tokens, so a bit and its number must be typed together, as in up(1). Separators in a row give
  // empty tokens, which are skipped.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ' ' && text[i] != ',' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r')
      continue;
    const std::string_view token = text.substr(start, i - start);
    start = i + 1;
    if (token.empty()) continue;
    if (named.empty()) {
      const std::optional<TypedNumber> number = readNumber(token);
      if (!number || number->value.negative || number->tooWide || number->value.magnitude >= maxBits)
        return Result::failure(quoted(token) + " is not a bit number; bits are numbered from 0 to " +
                               std::to_string(maxBits - 1) + ".");
      bits.push_back(number->value.magnitude);
      continue;
    }
    const Expected<std::int64_t> bit = namedFromText(named, token, "bit");
    if (!bit.ok()) return Result::failure(bit.error());
    // A module can number a bit beyond the longest value; it is refused before it could index past
    // the octets made below.
    if (bit.value() < 0 || static_cast<std::uint64_t>(bit.value()) >= maxBits)
      return Result::failure("The bit " + std::string(token) + " lies outside the " + std::to_string(kMaxOctets) +
                             " octets a value can have.");
    bits.push_back(static_cast<std::uint64_t>(bit.value()));
  }
  std::uint64_t highest = highestNamed >= 0 ? static_cast<std::uint64_t>(highestNamed) : 0;
  if (named.empty())
    for (const std::uint64_t bit : bits) highest = std::max(highest, bit);
  // Names up to bit 10 give 10 / 8 + 1 = 2 octets, however few bits are typed. Each bit kept is
  // below maxBits and no higher than highest, so its octet exists even where the length is capped.
  Octets octets(static_cast<std::size_t>(std::min(highest / 8 + 1, kMaxOctets)), 0);
  // Bit 10 goes into octet 1 with the mask 0x80 >> 2, which is 0x20. A bit typed twice changes
  // nothing, since it is or-ed in.
  for (const std::uint64_t bit : bits) octets[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
  return SnmpValue::ofOctets(Kind::OctetString, std::move(octets));
}

// Gives -1 for anything that is not a hex digit; callers test for that before they use the result.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool isHexSeparator(char c) { return c == ' ' || c == ':' || c == '-' || c == '.' || c == '\t' || c == '\n' || c == '\r'; }

// 00:1a:2b:3c:4d:5e, 00-1a-2b-3c-4d-5e (a digit alone as some tools print 0:1a:...) and
// 001a.2b3c.4d5e; null where the text is none of them.
std::optional<Octets> macForm(std::string_view text) {
  // Splits at dots first. Three groups settle the form: if one of them is not four hex digits the
  // answer is null, without a try at colons or dashes.
  const std::vector<std::string_view> dotted = splitAt(text, '.');
  Octets octets;
  if (dotted.size() == 3) {
    for (const std::string_view group : dotted) {
      if (group.size() != 4) return std::nullopt;
      for (std::size_t i = 0; i < 4; i += 2) {
        const int high = hexDigit(group[i]), low = hexDigit(group[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        octets.push_back(static_cast<std::uint8_t>(high * 16 + low));
      }
    }
    return octets;
  }
  for (const char separator : {':', '-'}) {
    const std::vector<std::string_view> groups = splitAt(text, separator);
    // Exactly six groups are needed under one separator, so an address mixing colons and dashes is
    // not taken as a MAC address.
    if (groups.size() != 6) continue;
    octets.clear();
    for (const std::string_view group : groups) {
      if (group.empty() || group.size() > 2) return std::nullopt;
      int value = 0;
      for (const char c : group) {
        if (hexDigit(c) < 0) return std::nullopt;
        // A lone digit counts as the low half of its octet: "a" gives 10, and "1a" gives 1 * 16 +
        // 10 = 26.
        value = value * 16 + hexDigit(c);
      }
      octets.push_back(static_cast<std::uint8_t>(value));
    }
    return octets;
  }
  return std::nullopt;
}

// Hex pairs, with spaces, colons, dashes or dots between them anywhere, or a 0x before them.
// Each group between separators holds whole octets: "abc" could be 0a bc or ab 0c.
std::string readHex(std::string_view text, Octets& octets) {
  // Returns an empty string on success and the refusal otherwise, in which case octets may hold a
  // part of the value and is not to be used. Empty text succeeds with no octets, leaving the SIZE
  // check to judge it.
  octets.clear();
  text = trimmedBlanks(text);
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  // Tried before the general loop because a MAC address may have groups of one digit, which the
  // loop refuses as odd: 0:1a:2b:3c:4d:5e is read here.
  if (std::optional<Octets> mac = macForm(text)) {
    octets = std::move(*mac);
    return {};
  }
  octets.reserve(text.size() / 2);
  std::size_t groupStart = 0;
  // The first digit of a pair while it waits for the second, or -1 when none is waiting.
  int pending = -1;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The end of the text closes a group just as a separator does. In "abc" the pair ab is stored,
    // c is left waiting, and the group is refused.
    if (i == text.size() || isHexSeparator(text[i])) {
      if (pending >= 0)
        return quoted(text.substr(groupStart, i - groupStart)) +
               " has an odd number of hex digits; each octet takes two, as in 0a.";
      groupStart = i + 1;
      continue;
    }
    const int digit = hexDigit(text[i]);
    if (digit < 0) {
      // Quotes the whole UTF-8 character and not just its first byte. A width of 0 means the bytes
      // there are not UTF-8, and one byte is then taken.
      const std::size_t width = std::max<std::size_t>(1, utf8CharacterAt(text, i).width);
      return "The hex has " + quoted(text.substr(i, width)) +
             " in it, which is not a hex digit; type pairs of 0 to 9 and a to f, as in 00 1a ff.";
    }
    if (pending < 0) {
      pending = digit;
    } else {
      octets.push_back(static_cast<std::uint8_t>(pending * 16 + digit));
      pending = -1;
    }
  }
  return {};
}

bool isMacSyntax(const ValueSyntax& syntax) {
  if (syntax.syntaxName == "MacAddress" || syntax.syntaxName == "PhysAddress") return true;
  // A SIZE of exactly 6 is enough whatever the syntax is called, so an object defined without the
  // MacAddress name gets the same treatment.
  return syntax.sizes.size() == 1 && syntax.sizes[0].low == 6 && syntax.sizes[0].high == 6;
}

std::string sizeRefusal(const std::vector<Span>& spans, std::size_t size) {
  std::string must;
  // Comes before the test for a low end of 0, so that SIZE (0) reads "exactly 0 octets". A range
  // of 0 to 255 gives "at most 255 octets", and 1 to 32 gives "from 1 to 32 octets".
  if (spans.size() == 1 && !before(spans[0].low, spans[0].high)) {
    must = "exactly " + wideText(spans[0].low) + (spans[0].low.magnitude == 1 ? " octet" : " octets");
  } else if (spans.size() == 1 && spans[0].low.magnitude == 0) {
    must = "at most " + wideText(spans[0].high) + " octets";
  } else {
    must = spansWords(spans) + " octets";
  }
  return "It must be " + must + "; this is " + std::to_string(size) + ".";
}

// Reads the text into octets according to the form, then checks their number against SIZE. The
// kind is only passed on to the value, which lets Opaque share this path.
Result octetsFromText(const ValueSyntax& syntax, std::string_view text, OctetForm form, Kind kind) {
  Octets octets;
  const bool mac = isMacSyntax(syntax);
  if (form == OctetForm::Hex) {
    if (std::string refusal = readHex(text, octets); !refusal.empty()) return Result::failure(std::move(refusal));
  } else if (std::optional<Octets> macOctets = mac ? macForm(trimmedBlanks(text)) : std::nullopt) {
    // A MAC address typed as people write one; a DisplayString's text is never read so.
    octets = std::move(*macOctets);
  } else {
    // Text is taken byte for byte and not trimmed: blanks at either end belong to the value.
    octets.assign(text.begin(), text.end());
  }
  std::vector<SyntaxRange> sizes;
  for (const SyntaxRange& size : syntax.sizes)
    if (!size.lowNegative()) sizes.push_back(size);
  // Without a SIZE the list is empty, and allowedSpans then gives back the limits passed in, 0 to
  // 65535 octets.
  const std::vector<Span> spans = allowedSpans(sizes, {{}, {false, kMaxOctets}});
  // Counts octets, not characters: an accented letter that takes two octets in UTF-8 counts as
  // two.
  if (!within(spans, Wide{false, octets.size()})) {
    std::string refusal = sizeRefusal(spans, octets.size());
    // Added where the text looks like an address that went wrong. With SIZE (6), 00:1a:2b is eight
    // characters of digits and colons and gets the advice; "printer" does not.
    if (form == OctetForm::Text && mac && !text.empty() &&
        std::all_of(text.begin(), text.end(), [](char c) { return hexDigit(c) >= 0 || isHexSeparator(c); }))
      refusal += " A MAC address is typed as six pairs, as in 00:1a:2b:3c:4d:5e.";
    return Result::failure(std::move(refusal));
  }
  return SnmpValue::ofOctets(kind, std::move(octets));
}

Result ipFromText(std::string_view text) {
  const std::string_view typed = trimmedBlanks(text);
  const std::vector<std::string_view> parts = splitAt(typed, '.');
  Octets octets;
  for (const std::string_view part : parts) {
    unsigned value = 0;
    // A part longer than three characters is refused by its length, so a number that wraps in the
    // loop below is not used. Leading zeros do not mean octal: 010 is ten.
    bool digits = !part.empty() && part.size() <= 3;
    for (const char c : part) {
      if (c < '0' || c > '9') digits = false;
      else value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!digits || value > 255) break;
    octets.push_back(static_cast<std::uint8_t>(value));
  }
  if (parts.size() != 4 || octets.size() != 4)
    return Result::failure(quoted(typed) + " is not an IPv4 address: it needs four numbers from 0 to 255.");
  return SnmpValue::ofOctets(Kind::IpAddress, std::move(octets));
}

Result oidFromText(std::string_view text, const MibIndex& names) {
  const std::string_view typed = trimmedBlanks(text);
  if (typed.empty())
    return Result::failure("The value is empty; type an OBJECT IDENTIFIER as dotted numbers, as in 1.3.6.1.4.1, or a MIB name.");
  Arcs arcs;
  // The first character decides how the text is read: a digit or a dot starts dotted numbers,
  // anything else is a name for the MIB index to resolve.
  if ((typed.front() >= '0' && typed.front() <= '9') || typed.front() == '.') {
    if (std::string refusal = readDottedArcs(typed, arcs, OidText::Whole); !refusal.empty())
      return Result::failure(std::move(refusal));
  } else {
    MibIndex::Resolved resolved = names.resolve(typed);
    if (!resolved.ok()) return Result::failure(std::move(resolved.refusal));
    arcs = std::move(resolved.oid);
    // A module may name what BER cannot carry: a root ("iso"), or a tree under no root of the three.
    const char* why = arcs.size() < 2   ? "an OBJECT IDENTIFIER needs two arcs at least, as in 1.3."
                      : arcs[0] > 2     ? "an OBJECT IDENTIFIER starts with 0, 1 or 2."
                      : arcs[0] < 2 && arcs[1] >= 40 ? "under 0 or 1 the second arc is below 40."
                                                     : nullptr;
    // BER packs the first two arcs into one number, 40 * first + second, which is what the three
    // tests protect: 1.40 would become 80 and be read back as 2.0.
    if (why) return Result::failure(quoted(typed) + " is " + dottedText(arcs) + ", which cannot be sent: " + why);
  }
  // Checked after both ways of reading, since a name with a long instance can exceed the limit as
  // easily as typed numbers.
  if (arcs.size() > kMaxArcs)
    return Result::failure("An OBJECT IDENTIFIER has at most " + std::to_string(kMaxArcs) + " arcs; this has " +
                           std::to_string(arcs.size()) + ".");
  return SnmpValue::ofOid(std::move(arcs));
}

std::string hexText(Bytes octets, char separator, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  text.reserve(octets.size() * 3);
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i) text += separator;
    text += digits[octets[i] >> 4];
    text += digits[octets[i] & 0x0F];
  }
  return text;
}

// UTF-8 a person can read and type back: no control characters other than tabs and line feeds.
bool isTypableText(Bytes octets) {
  for (std::size_t at = 0; at < octets.size();) {
    const Utf8Character character = utf8CharacterAt(octets, at);
    // Width 0 marks bytes that are not UTF-8. Returning here also keeps the loop from standing
    // still, as it moves on by the width.
    if (character.width == 0) return false;
    const std::uint32_t code = character.codePoint;
    // A carriage return is refused with the other controls, so text with CR LF line ends does not
    // count as typable. The second range is DEL and the C1 controls.
    if ((code < 0x20 && code != '\t' && code != '\n') || (code >= 0x7F && code < 0xA0)) return false;
    at += character.width;
  }
  return true;
}

std::string bitsInput(const ValueSyntax& syntax, Bytes octets, bool withNumbers) {
  std::string text;
  for (std::size_t i = 0; i < octets.size(); ++i) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (!(octets[i] & (0x80 >> bit))) continue;
      // The reverse of the placing in bitsFromText: mask 0x20 in octet 1 is bit 2 of that octet,
      // so the number is 1 * 8 + 2 = 10.
      const auto number = static_cast<std::int64_t>(i * 8 + bit);
      if (!text.empty()) text += ' ';
      const NamedNumber* named = findNumber(syntax.namedNumbers, number);
      // A set bit without a name is still shown, by its number, so that nothing in the value goes
      // unseen.
      if (named) text += withNumbers ? named->label + "(" + std::to_string(number) + ")" : named->label;
      else text += std::to_string(number);
    }
  }
  return text;
}

// An OBJECT IDENTIFIER by the name the index gives it, where typing that name reads back as it.
std::string oidInput(const Arcs& oid, const MibIndex& names) {
  const std::string named = names.nameOf(oid);
  // A name that starts with a digit would be read by oidFromText as dotted numbers, so it is not
  // offered.
  if (!named.empty() && !(named.front() >= '0' && named.front() <= '9')) {
    // The name is resolved again and kept only if it leads to the same arcs; otherwise editing the
    // text and sending it back could address something else.
    const MibIndex::Resolved resolved = names.resolve(named);
    if (resolved.ok() && resolved.oid == oid) return named;
  }
  return dottedText(oid);
}

// A hint whose every field is text ("255a", "255t") shows text; one with numbers shows octets.
bool hintIsText(std::string_view hint) {
  // Stays false for a hint with no numbered field, and the caller then prefers hex.
  bool any = false;
  for (std::size_t at = 0; at < hint.size(); ++at) {
    if (hint[at] < '0' || hint[at] > '9') continue;
    while (at < hint.size() && hint[at] >= '0' && hint[at] <= '9') ++at;
    if (at == hint.size()) break;
    // The first character after a run of digits is the field's format: "255a" passes, while "1x:"
    // fails at the x.
    if (hint[at] != 'a' && hint[at] != 't') return false;
    any = true;
  }
  return any;
}

// One bound of a range: a decimal number, or 'hex'H and 'binary'B as ASN.1 writes them.
bool readBound(std::string_view text, std::size_t& at, Wide& bound) {
  // On success at stands just past the bound; on failure it has not moved, and bound may hold a
  // part of the number.
  bound = {};
  if (at < text.size() && text[at] == '\'') {
    const std::size_t close = text.find('\'', at + 1);
    if (close == std::string_view::npos || close + 1 >= text.size()) return false;
    const char radix = text[close + 1];
    const unsigned base = radix == 'H' || radix == 'h' ? 16 : radix == 'B' || radix == 'b' ? 2 : 0;
    // Refuses a radix letter other than H or B, and quotes with nothing between them.
    if (base == 0 || close == at + 1) return false;
    for (std::size_t i = at + 1; i < close; ++i) {
      const int digit = hexDigit(text[i]);
      if (digit < 0 || static_cast<unsigned>(digit) >= base) return false;
      // Multiplying by 16 or 2 shifts the magnitude left by 4 bits or 1, so the top bits must
      // still be clear. The digit then fills the low bits that the shift emptied and cannot
      // overflow. '7F'H gives 7 * 16 + 15 = 127.
      if (bound.magnitude > (std::numeric_limits<std::uint64_t>::max() >> (base == 16 ? 4 : 1))) return false;
      bound.magnitude = bound.magnitude * base + static_cast<unsigned>(digit);
    }
    at = close + 2;
    return true;
  }
  // Takes an optional minus and the digits after it, stopping before "..", "|" or ")", which
  // readRanges handles. With no digits the piece is empty or a lone minus, and readNumber refuses
  // it.
  std::size_t end = at;
  if (end < text.size() && text[end] == '-') ++end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  const std::optional<TypedNumber> number = readNumber(text.substr(at, end - at));
  if (!number || number->tooWide) return false;
  bound = number->value;
  at = end;
  return true;
}

}  // namespace

// Each type listed here has its case in the valueFromText that takes a TypedAs; an entry added to
// one needs the other.
const std::vector<TypedAsChoice>& typedAsChoices() {
  static const std::vector<TypedAsChoice> kChoices = {
      {TypedAs::Integer, "Integer"},
      {TypedAs::Unsigned, "Unsigned (Gauge32)"},
      {TypedAs::Counter32, "Counter32"},
      {TypedAs::Counter64, "Counter64"},
      {TypedAs::TimeTicks, "TimeTicks (hundredths of a second)"},
      {TypedAs::IpAddress, "IP address"},
      {TypedAs::ObjectIdentifier, "Object identifier"},
      {TypedAs::Text, "Text"},
      {TypedAs::Hex, "Hex"},
      {TypedAs::Opaque, "Opaque (hex)"},
  };
  return kChoices;
}

// Reads clauses such as (1..10 | 20) and SIZE (0..255), several in a row if need be. One part that
// does not read gives null for the whole, so a caller is not left with half the ranges. Blank text
// is no failure: it gives a result without ranges.
std::optional<RangesRead> readRanges(std::string_view text) {
  RangesRead read;
  std::size_t at = 0;
  const auto skipBlanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  };
  skipBlanks();
  while (at < text.size()) {
    bool sizes = false;
    if (text.substr(at).starts_with("SIZE")) {
      sizes = true;
      at += 4;
      skipBlanks();
    }
    if (at >= text.size() || text[at] != '(') return std::nullopt;
    ++at;
    for (;;) {
      skipBlanks();
      Wide low, high;
      if (!readBound(text, at, low)) return std::nullopt;
      skipBlanks();
      // A bound on its own is a range of one value, so (5) is stored as 5 to 5.
      high = low;
      if (text.substr(at).starts_with("..")) {
        at += 2;
        skipBlanks();
        if (!readBound(text, at, high)) return std::nullopt;
        skipBlanks();
      }
      // A low end above int64's top, or a range backwards, is no range a module can mean.
      if (before(high, low) || (!low.negative && low.magnitude > static_cast<std::uint64_t>(INT64_MAX))) return std::nullopt;
      // Looking at the low end is enough: the high end is not below it.
      if (sizes && low.negative) return std::nullopt;
      // A negative high end goes into the unsigned field as its two's complement pattern, so -1 is
      // stored as 2^64 - 1; spanOf reads it back.
      const SyntaxRange range{signedOf(low), high.negative ? static_cast<std::uint64_t>(signedOf(high)) : high.magnitude};
      (sizes ? read.sizes : read.values).push_back(range);
      if (at < text.size() && text[at] == '|') {
        ++at;
        continue;
      }
      if (at < text.size() && text[at] == ')') {
        ++at;
        break;
      }
      return std::nullopt;
    }
    skipBlanks();
  }
  return read;
}

ValueSyntax valueSyntaxOf(const MibObject& object, const std::optional<MibDefinition>& definition) {
  ValueSyntax syntax;
  syntax.type = object.type;
  syntax.displayHint = object.displayHint;
  syntax.namedNumbers = object.namedNumbers;
  // Without a definition there are no ranges and no access, so the type's own limits apply and
  // writeRefusal raises no objection.
  if (definition) {
    syntax.syntaxName = definition->syntax;
    syntax.access = definition->access;
    // Ranges that do not read leave the type's own limits, which the agent checks anyway.
    if (std::optional<RangesRead> read = readRanges(definition->ranges)) {
      syntax.ranges = std::move(read->values);
      syntax.sizes = std::move(read->sizes);
    }
  }
  // The name is tested later to recognise MAC addresses and display strings, and the base type's
  // name stands in when the definition gives none.
  if (syntax.syntaxName.empty()) syntax.syntaxName = baseTypeName(object.type);
  return syntax;
}

std::string writeRefusal(std::string_view name, const ValueSyntax& syntax) {
  // An empty result means the Set may be tried. That includes an access that is empty or not among
  // those tested, where the decision is left to the agent.
  const std::string who = name.empty() ? std::string("This object") : std::string(name);
  if (syntax.access == "read-only") return who + " is read-only: the agent will not write it.";
  if (syntax.access == "not-accessible")
    return who + " is not accessible: it names a table, a row or an index, and the agent will not write it.";
  if (syntax.access == "accessible-for-notify")
    return who + " is accessible for notifications only: the agent will not write it.";
  return {};
}

Expected<SnmpValue> valueFromText(const ValueSyntax& syntax, std::string_view text, OctetForm form,
                                  const MibIndex& names) {
  // form matters to OctetString alone; Opaque is read as hex whatever the caller passes.
  switch (syntax.type) {
    case MibType::Integer:
      // An Integer with names takes its labels or their numbers; one without is checked against
      // its ranges.
      if (!syntax.namedNumbers.empty()) return enumerationFromText(syntax, text);
      return numberFromText(syntax, text);
    case MibType::Gauge32:
    case MibType::Unsigned32:
    case MibType::Counter32:
    case MibType::Counter64:
    case MibType::TimeTicks: return numberFromText(syntax, text);
    case MibType::OctetString: return octetsFromText(syntax, text, form, Kind::OctetString);
    case MibType::Opaque: return octetsFromText(syntax, text, OctetForm::Hex, Kind::Opaque);
    case MibType::Bits: return bitsFromText(syntax, text);
    case MibType::IpAddress: return ipFromText(text);
    case MibType::ObjectIdentifier: return oidFromText(text, names);
    case MibType::None: break;
  }
  return Result::failure("The loaded MIBs do not say what type this object has; choose the type to send the value as.");
}

Expected<SnmpValue> valueFromText(TypedAs type, std::string_view text, const MibIndex& names) {
  // Just the type is filled in, so no names, ranges or sizes narrow the value. With no syntax name
  // or size either, 00:1a:2b:3c:4d:5e typed as Text is sent as its seventeen characters, not as
  // six octets.
  ValueSyntax syntax;
  OctetForm form = OctetForm::Text;
  switch (type) {
    case TypedAs::Integer: syntax.type = MibType::Integer; break;
    case TypedAs::Unsigned: syntax.type = MibType::Gauge32; break;
    case TypedAs::Counter32: syntax.type = MibType::Counter32; break;
    case TypedAs::Counter64: syntax.type = MibType::Counter64; break;
    case TypedAs::TimeTicks: syntax.type = MibType::TimeTicks; break;
    case TypedAs::IpAddress: syntax.type = MibType::IpAddress; break;
    case TypedAs::ObjectIdentifier: syntax.type = MibType::ObjectIdentifier; break;
    case TypedAs::Text: syntax.type = MibType::OctetString; break;
    case TypedAs::Hex:
      syntax.type = MibType::OctetString;
      form = OctetForm::Hex;
      break;
    case TypedAs::Opaque: syntax.type = MibType::Opaque; break;
  }
  return valueFromText(syntax, text, form, names);
}

std::string inputText(const ValueSyntax& syntax, const SnmpValue& value, OctetForm form, const MibIndex& names) {
  // The value's own kind decides, not the syntax's type, so a value of a kind the definition does
  // not lead one to expect still gets text that fits it.
  switch (value.kind) {
    case Kind::Integer32: {
      if (syntax.type == MibType::Integer)
        if (const NamedNumber* named = findNumber(syntax.namedNumbers, value.integer)) return named->label;
      return std::to_string(value.integer);
    }
    case Kind::Unsigned32:
    case Kind::Counter32:
    case Kind::Counter64:
    case Kind::TimeTicks: return std::to_string(value.number);
    case Kind::OctetString:
      if (syntax.type == MibType::Bits) return bitsInput(syntax, value.octets, false);
      if (form == OctetForm::Text) return std::string(value.octets.begin(), value.octets.end());
      // Colons for a six-octet address and blanks otherwise; readHex accepts both when the text
      // comes back.
      return hexText(value.octets, isMacSyntax(syntax) && value.octets.size() == 6 ? ':' : ' ', false);
    case Kind::Opaque: return hexText(value.octets, ' ', false);
    case Kind::IpAddress:
      // An address of another length is shown in hex, since the line below reads four octets
      // without a further check.
      if (value.octets.size() != 4) return hexText(value.octets, ' ', false);
      return std::to_string(value.octets[0]) + "." + std::to_string(value.octets[1]) + "." +
             std::to_string(value.octets[2]) + "." + std::to_string(value.octets[3]);
    case Kind::ObjectIdentifier: return oidInput(value.oid, names);
    default: return {};
  }
}

// Goes from the surest sign to the weakest: the type, the syntax's name, a MAC address, the
// display hint, and last the octets the object holds now.
OctetForm startingForm(const ValueSyntax& syntax, const std::optional<SnmpValue>& current) {
  if (syntax.type == MibType::Opaque) return OctetForm::Hex;
  if (syntax.type != MibType::OctetString) return OctetForm::Text;
  // Stands before the MAC test so that a DisplayString with SIZE (6) still starts as text.
  if (syntax.syntaxName == "DisplayString" || syntax.syntaxName == "SnmpAdminString") return OctetForm::Text;
  if (isMacSyntax(syntax)) return OctetForm::Hex;
  if (!syntax.displayHint.empty()) return hintIsText(syntax.displayHint) ? OctetForm::Text : OctetForm::Hex;
  // With neither a known name nor a hint to go by, octets that cannot be shown and typed back
  // start as hex. Without a current value the form is text.
  if (current && !isTypableText(current->octets)) return OctetForm::Hex;
  return OctetForm::Text;
}

std::string valueWords(const ValueSyntax& syntax, const SnmpValue& value, const MibIndex& names) {
  // A confirmation line, not the value in full: a long string is cut, with its length said.
  constexpr std::size_t kTextShown = 100, kOctetsShown = 32;
  switch (value.kind) {
    case Kind::Integer32:
      if (syntax.type == MibType::Integer)
        if (const NamedNumber* named = findNumber(syntax.namedNumbers, value.integer))
          return named->label + "(" + std::to_string(value.integer) + ")";
      return std::to_string(value.integer);
    case Kind::TimeTicks:
      // timeTicksText is given 32 bits; a larger number would be cut by the cast and show a false
      // duration, so it stands alone.
      if (value.number <= std::numeric_limits<std::uint32_t>::max())
        return std::to_string(value.number) + " (" + timeTicksText(static_cast<std::uint32_t>(value.number)) + ")";
      return std::to_string(value.number);
    case Kind::Unsigned32:
    case Kind::Counter32:
    case Kind::Counter64: return std::to_string(value.number);
    case Kind::OctetString: {
      if (syntax.type == MibType::Bits) {
        const std::string bits = bitsInput(syntax, value.octets, true);
        return bits.empty() ? "no bits set" : bits;
      }
      const std::size_t size = value.octets.size();
      const std::string length = " (" + std::to_string(size) + " octets)";
      // A MAC address stays in hex even where its octets happen to be printable characters.
      if (!isMacSyntax(syntax) && isTypableText(value.octets)) {
        if (size <= kTextShown) return "\"" + std::string(value.octets.begin(), value.octets.end()) + "\"";
        // If the octet at the cut continues a UTF-8 character, the cut moves back to where that
        // character starts: with one lying at octets 99 and 100, it falls at 99. The index is
        // valid because size is above 100 here.
        std::size_t cut = kTextShown;
        while (cut > 0 && (value.octets[cut] & 0xC0) == 0x80) --cut;  // not inside a character
        return "\"" + std::string(value.octets.begin(), value.octets.begin() + static_cast<std::ptrdiff_t>(cut)) + "...\"" +
               length;
      }
      if (size == 0) return "\"\"";
      if (size <= kOctetsShown) return hexText(value.octets, ' ', true);
      // Shows the first 32 octets and gives the full length after them, so that a cut value is not
      // mistaken for a short one.
      return hexText(Bytes(value.octets).first(kOctetsShown), ' ', true) + " ..." + length;
    }
    case Kind::Opaque: return "Opaque " + hexText(value.octets, ' ', true);
    case Kind::IpAddress: return inputText(syntax, value, OctetForm::Text, names);
    case Kind::ObjectIdentifier: {
      const std::string named = oidInput(value.oid, names);
      const std::string dotted = dottedText(value.oid);
      // The numbers follow the name, so the user sees the exact identifier; where there is no
      // usable name, both texts are the same and it is written once.
      return named == dotted ? dotted : named + " (" + dotted + ")";
    }
    default: return kindName(value.kind);
  }
}

}  // namespace pellinor

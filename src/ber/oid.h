// Object identifiers three ways: as the user types them (dotted text), as arcs, and as BER
// content octets. The one reader of dotted text that the request side, the MIB side and the
// window use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ber/octets.h"
#include "text/text_pieces.h"

namespace pellinor {

using Arcs = std::vector<std::uint32_t>;

enum class OidText {
  Whole,   // an identifier to send: two arcs at least, the first 0, 1 or 2, the second below 40 under 0 and 1
  Suffix,  // arcs after a MIB name ("ifDescr.3", "ipAdEntIfIndex.10.0.0.1"): any number of arcs, any values
};
// Dotted decimal text read arc by arc, with one dot before and one after allowed and spaces around
// it ignored: each arc goes to `take`, which returns the reason to stop (empty to go on). Returns
// the reason the text is refused, for the responses box; empty when it was read.
template <typename Take>
std::string readDottedText(std::string_view text, OidText rules, Take&& take);
// The same into arcs.
std::string readDottedArcs(std::string_view text, Arcs& arcs, OidText rules = OidText::Whole);
// The same, as a yes or no for the MIB side, which reads arcs of any rule.
inline bool parseDottedArcs(std::string_view text, Arcs& arcs) { return readDottedArcs(text, arcs, OidText::Suffix).empty(); }
Expected<Arcs> parseOidText(std::string_view text);

std::string dottedText(const Arcs& arcs);

// One subidentifier in base 128, most significant group first, the high bit set on all but the
// last octet; how many of the 10 octets it took.
inline std::size_t subidentifierOctets(std::uint64_t value, std::uint8_t (&out)[10]) {
  if (value < 0x80) {  // most arcs
    out[0] = static_cast<std::uint8_t>(value);
    return 1;
  }
  std::size_t groups = 1;
  while (groups < 10 && (value >> (7 * groups)) != 0) ++groups;
  for (std::size_t i = 0; i < groups; ++i) {
    auto octet = static_cast<std::uint8_t>((value >> (7 * (groups - 1 - i))) & 0x7F);
    if (i + 1 != groups) octet |= 0x80;
    out[i] = octet;
  }
  return groups;
}
// Base-128 subidentifiers read one after another, each given to `take`, which returns the reason
// to stop (empty to go on). Returns why they cannot be read (the last cut off, one wider than 64
// bits), or what `take` stopped on; empty when all were read.
template <typename Take>
std::string_view readSubidentifiers(Bytes content, Take&& take) {
  if (!content.empty() && (content.back() & 0x80)) return "the object identifier's last arc is cut off";
  std::uint64_t value = 0;
  for (const std::uint8_t octet : content) {
    if (value > (~std::uint64_t{0} >> 7)) return "an object identifier arc is too large";
    value = (value << 7) | (octet & 0x7F);
    if (octet & 0x80) continue;
    if (std::string_view stop = take(value); !stop.empty()) return stop;
    value = 0;
  }
  return {};
}
// The content octets of an identifier read with OidText::Whole rules.
Octets oidContent(const Arcs& arcs);
// Content octets back into arcs; why not, for a "Malformed answer" notice.
Expected<Arcs> decodeOid(Bytes content);
// Why decodeOid would refuse `content`, found without keeping the arcs; empty when it would not.
std::string_view oidContentRefusal(Bytes content);
Expected<std::string> oidToText(Bytes content);

template <typename Take>
std::string readDottedText(std::string_view text, OidText rules, Take&& take) {
  std::string_view rest = trimSpaces(text);
  // Many SNMP tools print identifiers with a leading dot; a trailing one is a common slip.
  if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
  if (rest.empty()) return "The OID is empty.";

  constexpr std::uint64_t kMaxArc = 4294967295;
  const bool whole = rules == OidText::Whole;
  std::size_t count = 0;
  std::uint32_t first = 0;
  std::size_t arcStart = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && rest[i] != '.') continue;
    const std::string_view element = rest.substr(arcStart, i - arcStart);
    arcStart = i + 1;
    if (element.empty()) return "The OID has an empty arc (two dots in a row).";
    std::uint64_t arc = 0;
    for (const char c : element) {
      if (c < '0' || c > '9') return "The OID arc " + quoted(element) + " is not a decimal number.";
      arc = arc * 10 + static_cast<std::uint64_t>(c - '0');
      if (arc > kMaxArc) return "The OID arc " + quoted(element) + " is larger than 4294967295.";
    }
    if (whole && count == 0 && arc > 2) return "The OID must start with 0, 1 or 2.";
    if (whole && count == 1 && first < 2 && arc >= 40) return "The second OID arc must be below 40 when the first is 0 or 1.";
    if (count == 0) first = static_cast<std::uint32_t>(arc);
    if (std::string_view stop = take(static_cast<std::uint32_t>(arc)); !stop.empty()) return std::string(stop);
    ++count;
  }
  if (whole && count < 2) return "The OID needs at least two arcs, as in 1.3.6.1.2.1.1.1.0.";
  return {};
}

}  // namespace pellinor

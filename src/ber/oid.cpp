#include "ber/oid.h"

#include <charconv>
#include <limits>

#include "text/text_pieces.h"

namespace pellinor {

std::string readDottedArcs(std::string_view text, Arcs& arcs, OidText rules) {
  arcs.clear();
  std::string_view rest = trimSpaces(text);
  // Many SNMP tools print identifiers with a leading dot; a trailing one is a common slip.
  if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
  if (rest.empty()) return "The OID is empty.";

  constexpr std::uint64_t kMaxArc = std::numeric_limits<std::uint32_t>::max();
  const bool whole = rules == OidText::Whole;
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
    if (whole && arcs.size() == 0 && arc > 2) return "The OID must start with 0, 1 or 2.";
    if (whole && arcs.size() == 1 && arcs[0] < 2 && arc >= 40)
      return "The second OID arc must be below 40 when the first is 0 or 1.";
    arcs.push_back(static_cast<std::uint32_t>(arc));
  }
  if (whole && arcs.size() < 2) return "The OID needs at least two arcs, as in 1.3.6.1.2.1.1.1.0.";
  return {};
}

Expected<Arcs> parseOidText(std::string_view text) {
  Arcs arcs;
  std::string refusal = readDottedArcs(text, arcs, OidText::Whole);
  if (!refusal.empty()) return Expected<Arcs>::failure(std::move(refusal));
  return arcs;
}

std::string dottedText(const Arcs& arcs) {
  std::string text;
  text.reserve(4 * arcs.size());
  char digits[12];
  for (std::size_t i = 0; i < arcs.size(); ++i) {
    if (i) text += '.';
    text.append(digits, std::to_chars(digits, digits + sizeof digits, arcs[i]).ptr);
  }
  return text;
}

std::size_t subidentifierOctets(std::uint64_t value, std::uint8_t (&out)[10]) {
  std::size_t groups = 1;
  while (groups < 10 && (value >> (7 * groups)) != 0) ++groups;
  for (std::size_t i = 0; i < groups; ++i) {
    auto octet = static_cast<std::uint8_t>((value >> (7 * (groups - 1 - i))) & 0x7F);
    if (i + 1 != groups) octet |= 0x80;
    out[i] = octet;
  }
  return groups;
}

Octets oidContent(const Arcs& arcs) {
  Octets content;
  if (arcs.size() < 2) return content;
  content.reserve(arcs.size() + 4);
  std::uint8_t octets[10];
  const auto append = [&](std::uint64_t value) {
    const std::size_t size = subidentifierOctets(value, octets);
    content.insert(content.end(), octets, octets + size);
  };
  // The first subidentifier carries the first two arcs as 40 * X + Y.
  append(40 * std::uint64_t{arcs[0]} + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) append(arcs[i]);
  return content;
}

Expected<Arcs> decodeOid(Bytes content) {
  using Result = Expected<Arcs>;
  if (content.empty()) return Result::failure("the object identifier is empty");
  if (content.back() & 0x80) return Result::failure("the object identifier's last arc is cut off");
  Arcs arcs;
  arcs.reserve(content.size() + 1);
  std::uint64_t arc = 0;
  for (const std::uint8_t octet : content) {
    if (arc > (~std::uint64_t{0} >> 7)) return Result::failure("an object identifier arc is too large");
    arc = (arc << 7) | (octet & 0x7F);
    if (octet & 0x80) continue;
    if (arcs.empty()) {
      const std::uint64_t x = arc < 40 ? 0 : arc < 80 ? 1 : 2;
      arcs.push_back(static_cast<std::uint32_t>(x));
      arc -= 40 * x;
    }
    // RFC 2578 bounds every subidentifier by 2^32-1; arcs are kept in 32 bits.
    if (arc > std::numeric_limits<std::uint32_t>::max())
      return Result::failure("an object identifier arc is larger than 4294967295");
    arcs.push_back(static_cast<std::uint32_t>(arc));
    arc = 0;
  }
  return arcs;
}

Expected<std::string> oidToText(Bytes content) {
  Expected<Arcs> arcs = decodeOid(content);
  if (!arcs.ok()) return Expected<std::string>::failure(arcs.error());
  return dottedText(arcs.value());
}

}  // namespace pellinor

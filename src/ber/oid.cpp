/*
 * Converts object identifiers between dotted text, arcs and BER content octets. Both directions of
 * reading report a refusal as a non-empty reason, with empty meaning success. Decoding and mere
 * checking share readArcs, differing only in what they do with each arc, so they accept exactly
 * the same content.
 */
#include "ber/oid.h"

#include <charconv>
#include <limits>

namespace pellinor {

std::string readDottedArcs(std::string_view text, Arcs& arcs, OidText rules) {
  arcs.clear();
  return readDottedText(text, rules, [&arcs](std::uint32_t arc) {
    arcs.push_back(arc);
    return std::string_view();
  });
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
  // The largest 32-bit arc has 10 digits, so to_chars always has room.
  char digits[12];
  for (std::size_t i = 0; i < arcs.size(); ++i) {
    if (i) text += '.';
    text.append(digits, std::to_chars(digits, digits + sizeof digits, arcs[i]).ptr);
  }
  return text;
}

Octets oidContent(const Arcs& arcs) {
  Octets content;
  // One arc cannot fill the first subidentifier, so the result is empty, which readArcs refuses.
  if (arcs.size() < 2) return content;
  content.reserve(arcs.size() + 4);
  std::uint8_t octets[10];
  // Takes 64 bits because the first subidentifier can outgrow 32: 2.4294967295 gives 80 +
  // 4294967295 = 4294967375.
  const auto append = [&](std::uint64_t value) {
    const std::size_t size = subidentifierOctets(value, octets);
    content.insert(content.end(), octets, octets + size);
  };
  // The first subidentifier carries the first two arcs as 40 * X + Y.
  append(40 * std::uint64_t{arcs[0]} + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) append(arcs[i]);
  return content;
}

namespace {

// Content octets into arcs, each handed to `take`; why they are no identifier, or empty.
template <typename Take>
std::string_view readArcs(Bytes content, Take&& take) {
  if (content.empty()) return "the object identifier is empty";
  bool first = true;
  return readSubidentifiers(content, [&](std::uint64_t arc) -> std::string_view {
    if (first) {
      first = false;
      // 43 splits into 1 and 3, 120 into 2 and 40: from 80 up the first arc is 2, however large
      // the second. Subtracting before the range check below lets a second arc of 4294967295
      // through.
      const std::uint64_t x = arc < 40 ? 0 : arc < 80 ? 1 : 2;
      take(static_cast<std::uint32_t>(x));
      arc -= 40 * x;
    }
    // RFC 2578 bounds every subidentifier by 2^32-1; arcs are kept in 32 bits.
    if (arc > std::numeric_limits<std::uint32_t>::max()) return "an object identifier arc is larger than 4294967295";
    take(static_cast<std::uint32_t>(arc));
    return {};
  });
}

}  // namespace

Expected<Arcs> decodeOid(Bytes content) {
  using Result = Expected<Arcs>;
  Arcs arcs;
  // The first subidentifier yields two arcs, hence one more than the octets at most.
  arcs.reserve(content.size() + 1);
  const std::string_view refusal = readArcs(content, [&arcs](std::uint32_t arc) { arcs.push_back(arc); });
  if (!refusal.empty()) return Result::failure(std::string(refusal));
  return arcs;
}

std::string_view oidContentRefusal(Bytes content) {
  return readArcs(content, [](std::uint32_t) {});
}

Expected<std::string> oidToText(Bytes content) {
  Expected<Arcs> arcs = decodeOid(content);
  if (!arcs.ok()) return Expected<std::string>::failure(arcs.error());
  return dottedText(arcs.value());
}

}  // namespace pellinor

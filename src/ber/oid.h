// Object identifiers three ways: as the user types them (dotted text), as arcs, and as BER
// content octets. The one reader of dotted text that the request side, the MIB side and the
// window use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ber/octets.h"

namespace pellinor {

using Arcs = std::vector<std::uint32_t>;

enum class OidText {
  Whole,   // an identifier to send: two arcs at least, the first 0, 1 or 2, the second below 40 under 0 and 1
  Suffix,  // arcs after a MIB name ("ifDescr.3", "ipAdEntIfIndex.10.0.0.1"): any number of arcs, any values
};
// Dotted decimal text into arcs, with one dot before and one after allowed and spaces around it
// ignored. Returns the reason it is refused, for the responses box; empty when it was read.
std::string readDottedArcs(std::string_view text, Arcs& arcs, OidText rules = OidText::Whole);
// The same, as a yes or no for the MIB side, which reads arcs of any rule.
inline bool parseDottedArcs(std::string_view text, Arcs& arcs) { return readDottedArcs(text, arcs, OidText::Suffix).empty(); }
Expected<Arcs> parseOidText(std::string_view text);

std::string dottedText(const Arcs& arcs);

// One subidentifier in base 128, most significant group first, the high bit set on all but the
// last octet; how many of the 10 octets it took.
std::size_t subidentifierOctets(std::uint64_t value, std::uint8_t (&out)[10]);
// The content octets of an identifier read with OidText::Whole rules.
Octets oidContent(const Arcs& arcs);
// Content octets back into arcs; why not, for a "Malformed answer" notice.
Expected<Arcs> decodeOid(Bytes content);
Expected<std::string> oidToText(Bytes content);

}  // namespace pellinor

// What a value means, as its MIB defines it: enumerations by their labels, octet strings and
// integers by their DISPLAY-HINT (RFC 2579), TimeTicks as a duration, identifiers by name.
// Standard library only. Every read is bounded by the octets given; a hint that does not fit
// them falls back to hexadecimal.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "mib/mib_index.h"

namespace pellinor {

using ValueOctets = std::span<const std::uint8_t>;

// "SNMPv2-MIB::sysUpTime.0 = 107 days, 19:20:05.00": the binding named by dotted text and its
// value by BER tag and content octets.
std::string answerMeaning(const MibIndex& index, std::string_view nameDotted, std::uint8_t tag, ValueOctets content);

// "IF-MIB::ifHCInOctets.1: noSuchName. ..." for an agent's error about the object asked.
std::string errorMeaning(const MibIndex& index, std::string_view askedDotted, bool stepping, std::int64_t errorStatus,
                         std::string_view statusName);

// The value alone, for the object it belongs to (null where no object is known).
std::string valueText(const MibIndex& index, const MibObject* object, std::uint8_t tag, ValueOctets content);

// RFC 2579 DISPLAY-HINT for an OCTET STRING. False, and `out` not to be used, when the hint cannot
// be read or applied.
bool octetStringHint(std::string_view hint, ValueOctets octets, std::string& out);
// RFC 2579 DISPLAY-HINT for an INTEGER ("d", "d-2", "x", "o", "b").
bool integerHint(std::string_view hint, std::int64_t value, std::string& out);
// "107 days, 19:20:05.00", "1 day, 0:00:00.00", "0:00:01.50".
std::string timeTicksText(std::uint32_t ticks);

}  // namespace pellinor

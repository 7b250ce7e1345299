// What a value means, as its MIB defines it: enumerations by their labels, octet strings and
// integers by their DISPLAY-HINT (RFC 2579), TimeTicks as a duration, identifiers by name.
// Standard library only. Every read is bounded by the octets given; a hint that does not fit
// them falls back to hexadecimal.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ber/octets.h"
#include "mib/mib_index.h"
#include "response/snmp_response.h"
#include "value/snmp_value.h"

namespace pellinor {

// "SNMPv2-MIB::sysUpTime.0 = 107 days, 19:20:05.00": the binding named and its value.
std::string answerMeaning(const MibIndex& index, const Arcs& name, const SnmpValue& value);
// The value alone as the meaning line renders it for the object `name` lies under (an exception
// by its name): the meaning line and the walk's Meaning column both read this.
std::string meaningOfValue(const MibIndex& index, const Arcs& name, const SnmpValue& value);

// "IF-MIB::ifHCInOctets.1: noSuchName. ..." for an agent's error about the object asked.
std::string errorMeaning(const MibIndex& index, const Arcs& asked, bool stepping, std::int64_t errorStatus,
                         Exception exception);

// The value alone, for the object it belongs to (null where no object is known).
std::string valueText(const MibIndex& index, const MibObject* object, const SnmpValue& value);

// RFC 2579 DISPLAY-HINT for an OCTET STRING. False, and `out` not to be used, when the hint cannot
// be read or applied.
bool octetStringHint(std::string_view hint, Bytes octets, std::string& out);
// RFC 2579 DISPLAY-HINT for an INTEGER ("d", "d-2", "x", "o", "b").
bool integerHint(std::string_view hint, std::int64_t value, std::string& out);
// "107 days, 19:20:05.00", "1 day, 0:00:00.00", "0:00:01.50".
std::string timeTicksText(std::uint32_t ticks);

}  // namespace pellinor

// The words for what an agent answered, made in one place for every view of it: the responses
// box and its meaning line, the walk's list and table, and every CSV. Plain C++; the decoder
// gives data, and only this turns it into text.
#pragma once

#include <cstdint>
#include <string>

#include "ber/octets.h"
#include "mib/value_text.h"
#include "response/snmp_response.h"

namespace pellinor {

// The type of a value by its BER tag, as SNMP names it: "INTEGER", "Counter32", "noSuchObject".
std::string typeName(std::uint8_t tag);
// A value's type by the tag it came under: a value kept undecoded is named for what it claimed.
std::string typeName(const SnmpValue& value);
// "noSuchObject", "noSuchInstance", "endOfMibView"; empty for none.
std::string exceptionName(Exception exception);
// An exception in words. With what was asked, an endOfMibView names it ("Nothing follows
// 1.3.6.1.2.1.1.9.1.4.10 at this agent (endOfMibView)."); a binding in a list has no such name.
std::string exceptionWords(Exception exception);
std::string exceptionWords(Exception exception, const Arcs& asked, bool stepping);
// An agent's error-status in words: "The agent answered genErr (error-status 5, error-index 1).",
// or to a GetNext's noSuchName "Nothing follows <asked> at this agent (noSuchName).".
std::string errorStatusWords(std::int64_t status, std::int64_t index, const Arcs& asked, bool stepping);

// Everything the responses box shows for a datagram, with the "\r\n" line ends the box is given.
std::string responsesText(const Decoded& decoded);
// One binding's value as the responses box shows it, on one row: without the line break that
// ends it there, its line breaks all "\n", and an exception or an unshowable value in words.
std::string bindingValueText(const SnmpValue& value);

}  // namespace pellinor

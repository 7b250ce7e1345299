// The words for what came of a Set: an agent's error-status named with the binding it points at and
// what to do about it, and what a read after the Set found. Plain C++.
#pragma once

#include <cstdint>
#include <string>

#include "ber/oid.h"

namespace pellinor {

// "The agent refused to set sysDescr.0: notWritable (error-status 17, error-index 1). ..." with
// what the status means and what to do. `version` is the message version the Set went in: SNMPv1's
// noSuchName and badValue hide causes that SNMPv2c names, and the words say which.
std::string setErrorWords(const std::string& objectName, std::uint8_t version, std::int64_t errorStatus,
                          std::int64_t errorIndex);

}  // namespace pellinor

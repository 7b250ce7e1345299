// The BER tags of an answer and of the values it carries, as the response side, the MIB side and
// the SNMPv3 side read them.
#pragma once

#include <cstdint>

namespace pellinor {

inline constexpr std::uint8_t kSequence = 0x30;
inline constexpr std::uint8_t kInteger = 0x02;
inline constexpr std::uint8_t kBitString = 0x03;
inline constexpr std::uint8_t kOctetString = 0x04;
inline constexpr std::uint8_t kNull = 0x05;
inline constexpr std::uint8_t kObjectIdentifier = 0x06;
inline constexpr std::uint8_t kIpAddress = 0x40;
inline constexpr std::uint8_t kCounter = 0x41;
inline constexpr std::uint8_t kGauge = 0x42;
inline constexpr std::uint8_t kTimeTicks = 0x43;
inline constexpr std::uint8_t kOpaque = 0x44;
inline constexpr std::uint8_t kCounter64 = 0x46;
// SNMPv2's exceptions, in a variable binding's value place (RFC 3416).
inline constexpr std::uint8_t kNoSuchObject = 0x80;
inline constexpr std::uint8_t kNoSuchInstance = 0x81;
inline constexpr std::uint8_t kEndOfMibView = 0x82;
// The PDUs an agent sends back: an answer, and (SNMPv3) a report of why it refused.
inline constexpr std::uint8_t kGetResponse = 0xA2;
inline constexpr std::uint8_t kReport = 0xA8;

}  // namespace pellinor

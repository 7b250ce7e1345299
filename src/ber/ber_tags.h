// The tags of SNMP's BER (values, PDUs and SNMPv2's exceptions), its versions and its
// error-status values: one set for the request side, the answer side, the MIB side and SNMPv3.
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

// The PDUs: what we ask with, what an agent answers, and (SNMPv3) a report of why it refused.
inline constexpr std::uint8_t kGetRequest = 0xA0;
inline constexpr std::uint8_t kGetNextRequest = 0xA1;
inline constexpr std::uint8_t kGetResponse = 0xA2;
inline constexpr std::uint8_t kSetRequest = 0xA3;
inline constexpr std::uint8_t kGetBulkRequest = 0xA5;
inline constexpr std::uint8_t kReport = 0xA8;

// The message's version field: SNMPv1 is 0, SNMPv2c 1 (RFC 1901), SNMPv3 3 (RFC 3412).
inline constexpr std::uint8_t kSnmpV1 = 0;
inline constexpr std::uint8_t kSnmpV2c = 1;
inline constexpr std::uint8_t kSnmpV3 = 3;

// error-status values that change what is done, not only what is said (RFC 1157, RFC 3416).
inline constexpr std::int64_t kNoError = 0;
inline constexpr std::int64_t kTooBig = 1;
inline constexpr std::int64_t kNoSuchName = 2;
inline constexpr std::int64_t kGenErr = 5;
inline constexpr std::int64_t kAuthorizationError = 16;

// "noSuchName", "tooBig" ...; "an unknown error" past SNMPv2's last.
const char* errorStatusName(std::int64_t status);

}  // namespace pellinor

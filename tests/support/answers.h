// Building SNMPv1 answers octet by octet for tests: BER lengths in short or long form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ber/ber_tags.h"

namespace pellinor::testing {

using Octets = std::vector<std::uint8_t>;

inline Octets operator+(Octets a, const Octets& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Octets bytesOf(const std::string& text) { return Octets(text.begin(), text.end()); }

// One element with its BER length in short or long form.
inline Octets tlv(std::uint8_t tag, const Octets& content) {
  Octets out{tag};
  const std::size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  }
  return out + content;
}

inline Octets integerContent(std::int64_t value) {
  Octets out;
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
  while (out.size() > 1 && ((out[0] == 0x00 && !(out[1] & 0x80)) || (out[0] == 0xFF && (out[1] & 0x80)))) {
    out.erase(out.begin());
  }
  return out;
}

inline const Octets kSysDescrName = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00};

struct AnswerParts {
  Octets requestId = {0x01};
  Octets errorStatus = {0x00};
  Octets errorIndex = {0x00};
  Octets name = kSysDescrName;
  Octets value = {0x05, 0x00};
  std::uint8_t pduTag = 0xA2;
  Octets version = {0x00};
};

inline Octets answer(const AnswerParts& p) {
  const Octets binding = tlv(kSequence, tlv(kObjectIdentifier, p.name) + p.value);
  const Octets pdu = tlv(p.pduTag, tlv(kInteger, p.requestId) + tlv(kInteger, p.errorStatus) + tlv(kInteger, p.errorIndex) +
                                       tlv(kSequence, binding));
  return tlv(kSequence, tlv(kInteger, p.version) + tlv(kOctetString, bytesOf("public")) + pdu);
}

// The request-id of one of our own short-form GetRequests:
// 30 len 02 01 00 04 k community A0 len 02 r id...; -1 when the octets are too few to hold one.
// The version field of one of our requests (short lengths, as its outer length is below 128
// octets); -1 when it is too short to hold one.
inline int versionOf(const std::uint8_t* request, std::size_t size) { return size > 4 ? request[4] : -1; }

inline std::int64_t requestIdOf(const std::uint8_t* request, std::size_t size) {
  if (size < 7) return -1;
  const std::size_t at = 7 + request[6] + 2;  // the request-id's tag
  if (size < at + 2) return -1;
  const std::size_t length = request[at + 1];
  if (size < at + 2 + length) return -1;
  std::int64_t id = 0;
  for (std::size_t i = 0; i < length; ++i) id = id * 256 + request[at + 2 + i];
  return id;
}

}  // namespace pellinor::testing

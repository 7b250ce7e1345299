// Building SNMPv1 answers octet by octet for tests: BER lengths in short or long form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  const Octets binding = tlv(0x30, tlv(0x06, p.name) + p.value);
  const Octets pdu = tlv(p.pduTag, tlv(0x02, p.requestId) + tlv(0x02, p.errorStatus) + tlv(0x02, p.errorIndex) +
                                       tlv(0x30, binding));
  return tlv(0x30, tlv(0x02, p.version) + tlv(0x04, bytesOf("public")) + pdu);
}

}  // namespace pellinor::testing

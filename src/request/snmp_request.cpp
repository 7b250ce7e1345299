#include "request/snmp_request.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include "text/text_pieces.h"

namespace pellinor {
namespace {

constexpr std::uint8_t kSequenceTag = 0x30;
constexpr std::uint8_t kIntegerTag = 0x02;
constexpr std::uint8_t kOctetStringTag = 0x04;
constexpr std::uint8_t kNullTag = 0x05;
constexpr std::uint8_t kObjectIdentifierTag = 0x06;

// Octets taken by a BER length field for a content of n octets (short form below 128).
std::size_t lengthFieldSize(std::size_t n) {
  std::size_t size = 1;
  if (n >= 0x80) {
    for (std::size_t rest = n; rest != 0; rest >>= 8) ++size;
  }
  return size;
}

// Octets taken by a whole tag-length-value with n content octets.
std::size_t tlvSize(std::size_t n) { return 1 + lengthFieldSize(n) + n; }

// Writes forward into the send buffer. Callers check the total size first, so every write
// is known to fit before the first one is made.
class BufferWriter {
 public:
  explicit BufferWriter(SendBuffer& buffer) : start_(buffer.data()), next_(buffer.data()) {}

  void tagAndLength(std::uint8_t tag, std::size_t length) {
    std::uint8_t* out = next_;
    *out++ = tag;
    if (length < 0x80) {
      *out++ = static_cast<std::uint8_t>(length);
    } else {
      const std::size_t lengthOctets = lengthFieldSize(length) - 1;
      *out++ = static_cast<std::uint8_t>(0x80 | lengthOctets);
      for (std::size_t i = lengthOctets; i-- > 0;) *out++ = static_cast<std::uint8_t>(length >> (8 * i));
    }
    next_ = out;
  }

  // Copies exactly `length` octets of the array, as the record's length field says.
  void content(const OctetArray& value, std::size_t length) {
    if (length == 0) return;
    std::memcpy(next_, value.begin(), length);
    next_ += length;
  }

  void tlv(std::uint8_t tag, std::size_t length, const OctetArray& value) {
    tagAndLength(tag, length);
    content(value, length);
  }

  std::size_t position() const { return static_cast<std::size_t>(next_ - start_); }

 private:
  std::uint8_t* start_;
  std::uint8_t* next_;
};

// A record whose length field claims more octets than its array holds cannot be packed.
bool holds(const OctetArray& value, std::size_t length) { return value.size() >= length; }

void appendInteger(std::int32_t value, OctetArray& content) {
  // Minimal two's complement: drop leading octets that only repeat the sign.
  const auto bits = static_cast<std::uint32_t>(value);
  int first = 3;
  while (first > 0) {
    const auto octet = static_cast<std::uint8_t>(bits >> (8 * first));
    const auto next = static_cast<std::uint8_t>(bits >> (8 * (first - 1)));
    const bool redundant = (octet == 0x00 && (next & 0x80) == 0) || (octet == 0xFF && (next & 0x80) != 0);
    if (!redundant) break;
    --first;
  }
  for (int i = first; i >= 0; --i) content.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Base-128, most significant group first, high bit set on all but the last octet.
bool appendSubidentifier(std::uint64_t value, OctetArray& content) {
  if (value < 0x80) return content.push_back(static_cast<std::uint8_t>(value));  // most arcs
  int groups = 1;
  while (groups < 10 && (value >> (7 * groups)) != 0) ++groups;
  for (int i = groups - 1; i >= 0; --i) {
    auto octet = static_cast<std::uint8_t>((value >> (7 * i)) & 0x7F);
    if (i != 0) octet |= 0x80;
    if (!content.push_back(octet)) return false;
  }
  return true;
}

constexpr std::string_view kOidTooLong = "The OID is too long to fit in one request.";

}  // namespace

std::string quoted(std::string_view text) {
  constexpr std::size_t kShown = 24;
  std::size_t cut = text.size();
  if (cut > kShown) {
    cut = kShown;
    while (cut > 0 && (static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  }
  std::string out;
  out.reserve(cut + 5);
  out += '"';
  out.append(text.substr(0, cut));
  if (cut < text.size()) out += "...";
  out += '"';
  return out;
}

std::string encodeOidText(std::string_view text, OctetArray& content) {
  std::string_view rest = trimSpaces(text);
  // Many SNMP tools print identifiers with a leading dot; a trailing one is a common slip.
  if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
  if (rest.empty()) return "The OID is empty.";

  constexpr std::uint64_t kMaxArc = std::numeric_limits<std::uint32_t>::max();
  std::size_t arcCount = 0;
  std::uint64_t firstArc = 0;
  std::size_t arcStart = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && rest[i] != '.') continue;
    const std::string_view element = rest.substr(arcStart, i - arcStart);
    arcStart = i + 1;
    if (element.empty()) return "The OID has an empty arc (two dots in a row).";
    std::uint64_t arc = 0;
    for (const char c : element) {
      if (c < '0' || c > '9') return "The OID arc " + quoted(element) + " is not a decimal number.";
      arc = arc * 10 + static_cast<std::uint64_t>(c - '0');
      if (arc > kMaxArc) return "The OID arc " + quoted(element) + " is larger than 4294967295.";
    }
    ++arcCount;
    if (arcCount == 1) {
      if (arc > 2) return "The OID must start with 0, 1 or 2.";
      firstArc = arc;
    } else if (arcCount == 2) {
      if (firstArc < 2 && arc >= 40) return "The second OID arc must be below 40 when the first is 0 or 1.";
      if (!appendSubidentifier(40 * firstArc + arc, content)) return std::string(kOidTooLong);
    } else if (!appendSubidentifier(arc, content)) {
      return std::string(kOidTooLong);
    }
  }
  if (arcCount < 2) return "The OID needs at least two arcs, as in 1.3.6.1.2.1.1.1.0.";
  return {};
}

std::string encodeCommunity(std::string_view utf8, OctetArray& octets) {
  const std::string_view text = trimSpaces(utf8);
  if (text.empty()) return "The community string is empty.";
  constexpr std::string_view kNotText = "The community string is not valid text.";
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::uint32_t codePoint = 0;
    std::size_t width = 0;
    if (lead < 0x80) {
      codePoint = lead;
      width = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      codePoint = lead & 0x1F;
      width = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      codePoint = lead & 0x0F;
      width = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      codePoint = lead & 0x07;
      width = 4;
    } else {
      return std::string(kNotText);
    }
    if (i + width > text.size()) return std::string(kNotText);
    for (std::size_t k = 1; k < width; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::string(kNotText);
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint > 0xFF) {
      return "The community string has a character outside Latin-1: " + quoted(text.substr(i, width)) + ".";
    }
    // Overlong forms (two octets for ASCII) are not text an editor produces.
    if (width > 1 && codePoint < 0x80) return std::string(kNotText);
    if (!octets.push_back(static_cast<std::uint8_t>(codePoint))) {
      return "The community string is too long to fit in one request.";
    }
    i += width;
  }
  return {};
}

EncodeResult snmpPack(const SnmpRequest& r, SendBuffer& sendBuffer) {
  // Every length must describe what it covers: a record that disagrees with itself would put a
  // malformed message on the wire, or write past what was measured below.
  const bool consistent =
      holds(r.versionValue, r.versionLength) && holds(r.communityValue, r.communityLength) &&
      holds(r.requestIdValue, r.requestIdLength) && holds(r.errorStatusValue, r.errorStatusLength) &&
      holds(r.errorIndexValue, r.errorIndexLength) && holds(r.oidValue, r.oidLength) && r.valueLength == 0 &&
      r.varBindLength == tlvSize(r.oidLength) + tlvSize(r.valueLength) &&
      r.varBindListLength == tlvSize(r.varBindLength) &&
      r.pduLength == tlvSize(r.requestIdLength) + tlvSize(r.errorStatusLength) + tlvSize(r.errorIndexLength) +
                         tlvSize(r.varBindListLength);
  if (!consistent) return {0, "The request record is inconsistent."};

  const std::size_t messageLength =
      tlvSize(r.versionLength) + tlvSize(r.communityLength) + tlvSize(r.pduLength);
  const std::size_t messageSize = tlvSize(messageLength);
  if (messageSize > sendBuffer.size()) {
    return {0, "The request would be " + std::to_string(messageSize) + " octets; it must fit in " +
                   std::to_string(sendBuffer.size()) + ". Shorten the community string or the OID."};
  }

  BufferWriter out(sendBuffer);
  out.tagAndLength(r.messageTag, messageLength);
  out.tlv(r.versionTag, r.versionLength, r.versionValue);
  out.tlv(r.communityTag, r.communityLength, r.communityValue);
  out.tagAndLength(r.pduTag, r.pduLength);
  out.tlv(r.requestIdTag, r.requestIdLength, r.requestIdValue);
  out.tlv(r.errorStatusTag, r.errorStatusLength, r.errorStatusValue);
  out.tlv(r.errorIndexTag, r.errorIndexLength, r.errorIndexValue);
  out.tagAndLength(r.varBindListTag, r.varBindListLength);
  out.tagAndLength(r.varBindTag, r.varBindLength);
  out.tlv(r.oidTag, r.oidLength, r.oidValue);
  out.tagAndLength(r.valueTag, r.valueLength);
  std::fill(sendBuffer.begin() + static_cast<std::ptrdiff_t>(out.position()), sendBuffer.end(), 0);
  return {messageSize, {}};
}

EncodeResult snmpEncode(std::string_view community, std::string_view oid, std::uint8_t getType,
                        std::int32_t requestId, SendBuffer& sendBuffer, std::uint8_t version) {
  SnmpRequest r;
  r.messageTag = kSequenceTag;
  r.versionTag = kIntegerTag;
  r.versionValue.push_back(version);
  r.versionLength = r.versionValue.size();

  r.communityTag = kOctetStringTag;
  if (std::string refusal = encodeCommunity(community, r.communityValue); !refusal.empty()) {
    return {0, std::move(refusal)};
  }
  r.communityLength = r.communityValue.size();

  r.pduTag = getType;
  r.requestIdTag = kIntegerTag;
  appendInteger(requestId, r.requestIdValue);
  r.requestIdLength = r.requestIdValue.size();
  r.errorStatusTag = kIntegerTag;
  r.errorStatusValue.push_back(0);
  r.errorStatusLength = 1;
  r.errorIndexTag = kIntegerTag;
  r.errorIndexValue.push_back(0);
  r.errorIndexLength = 1;
  r.varBindListTag = kSequenceTag;
  r.varBindTag = kSequenceTag;
  r.oidTag = kObjectIdentifierTag;
  if (std::string refusal = encodeOidText(oid, r.oidValue); !refusal.empty()) {
    return {0, std::move(refusal)};
  }
  r.valueTag = kNullTag;  // a GetRequest asks with a NULL value
  r.valueLength = 0;

  r.oidLength = r.oidValue.size();
  r.varBindLength = tlvSize(r.oidLength) + tlvSize(r.valueLength);
  r.varBindListLength = tlvSize(r.varBindLength);
  r.pduLength = tlvSize(r.requestIdLength) + tlvSize(r.errorStatusLength) + tlvSize(r.errorIndexLength) +
                tlvSize(r.varBindListLength);
  return snmpPack(r, sendBuffer);
}

}  // namespace pellinor

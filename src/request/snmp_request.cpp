#include "request/snmp_request.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include "ber/ber_writer.h"
#include "text/text_pieces.h"
#include "text/utf8.h"

namespace pellinor {
namespace {

// Writes forward into the send buffer. Callers check the total size first, so every write
// is known to fit before the first one is made.
class BufferWriter {
 public:
  explicit BufferWriter(SendBuffer& buffer) : start_(buffer.data()), next_(buffer.data()) {}

  void tagAndLength(std::uint8_t tag, std::size_t length) { next_ = writeHeader(next_, tag, length); }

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
  const IntegerContent minimal = integerContent(value);
  for (const std::uint8_t octet : minimal.view()) content.push_back(octet);
}

constexpr std::string_view kOidTooLong = "The OID is too long to fit in one request.";

// False when the identifier's content has no more room.
bool appendSubidentifier(std::uint64_t value, OctetArray& content) {
  std::uint8_t octets[10];
  const std::size_t size = subidentifierOctets(value, octets);
  for (std::size_t k = 0; k < size; ++k)
    if (!content.push_back(octets[k])) return false;
  return true;
}

}  // namespace

std::string encodeOid(const Arcs& arcs, OctetArray& content) {
  if (arcs.size() < 2) return "The OID needs at least two arcs, as in 1.3.6.1.2.1.1.1.0.";
  for (std::size_t i = 1; i < arcs.size(); ++i) {
    // The first subidentifier carries the first two arcs as 40 * X + Y.
    const std::uint64_t value = i == 1 ? 40 * std::uint64_t{arcs[0]} + arcs[1] : arcs[i];
    if (!appendSubidentifier(value, content)) return std::string(kOidTooLong);
  }
  return {};
}

std::string encodeOidText(std::string_view text, OctetArray& content) {
  // Encoded as it is read, arc by arc: the first two go into one subidentifier as 40 * X + Y.
  std::size_t count = 0;
  std::uint32_t first = 0;
  return readDottedText(text, OidText::Whole, [&](std::uint32_t arc) -> std::string_view {
    if (count++ == 0) {
      first = arc;
      return {};
    }
    const std::uint64_t value = count == 2 ? 40 * std::uint64_t{first} + arc : arc;
    return appendSubidentifier(value, content) ? std::string_view() : kOidTooLong;
  });
}

std::string encodeCommunity(std::string_view utf8, OctetArray& octets) {
  const std::string_view text = trimSpaces(utf8);
  if (text.empty()) return "The community string is empty.";
  constexpr std::string_view kNotText = "The community string is not valid text.";
  for (std::size_t i = 0; i < text.size();) {
    // Overlong forms (two octets for ASCII) and the like are not text an editor produces.
    const auto [codePoint, width] = utf8CharacterAt(text, i);
    if (width == 0) return std::string(kNotText);
    if (codePoint > 0xFF) {
      return "The community string has a character outside Latin-1: " + quoted(text.substr(i, width)) + ".";
    }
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

namespace {

// The one-object SNMPv1 request as the press's record, packed without touching the heap.
EncodeResult packRecord(std::string_view community, const Arcs& oid, std::uint8_t getType, std::int32_t requestId,
                        SendBuffer& sendBuffer, std::uint8_t version, std::int32_t maxRepetitions) {
  SnmpRequest r;
  r.messageTag = kSequence;
  r.versionTag = kInteger;
  r.versionValue.push_back(version);
  r.versionLength = r.versionValue.size();

  r.communityTag = kOctetString;
  if (std::string refusal = encodeCommunity(community, r.communityValue); !refusal.empty()) {
    return {0, std::move(refusal)};
  }
  r.communityLength = r.communityValue.size();

  r.pduTag = getType;
  r.requestIdTag = kInteger;
  appendInteger(requestId, r.requestIdValue);
  r.requestIdLength = r.requestIdValue.size();
  r.errorStatusTag = kInteger;
  r.errorStatusValue.push_back(0);
  r.errorStatusLength = 1;
  r.errorIndexTag = kInteger;
  // A GetBulk's non-repeaters (0: every binding repeats) and max-repetitions stand where
  // other requests carry error-status and error-index.
  appendInteger(getType == kGetBulkRequest ? maxRepetitions : 0, r.errorIndexValue);
  r.errorIndexLength = r.errorIndexValue.size();
  r.varBindListTag = kSequence;
  r.varBindTag = kSequence;
  r.oidTag = kObjectIdentifier;
  if (std::string refusal = encodeOid(oid, r.oidValue); !refusal.empty()) {
    return {0, std::move(refusal)};
  }
  r.valueTag = kNull;  // a GetRequest asks with a NULL value
  r.valueLength = 0;

  r.oidLength = r.oidValue.size();
  r.varBindLength = tlvSize(r.oidLength) + tlvSize(r.valueLength);
  r.varBindListLength = tlvSize(r.varBindLength);
  r.pduLength = tlvSize(r.requestIdLength) + tlvSize(r.errorStatusLength) + tlvSize(r.errorIndexLength) +
                tlvSize(r.varBindListLength);
  return snmpPack(r, sendBuffer);
}

// SNMPv1's or SNMPv2c's message around the one writer's PDU, laid into the send buffer as
// snmpPack lays its record: zeros behind it, and nothing touched when refused.
EncodeResult packCommunityMessage(std::string_view community, const RequestPdu& pdu, std::int32_t requestId,
                                  SendBuffer& sendBuffer, std::uint8_t version) {
  Expected<Octets> message = communityMessage(community, pdu, requestId, version);
  if (!message.ok()) return {0, message.error()};
  const Octets& octets = message.value();
  if (octets.size() > sendBuffer.size()) {
    const char* shorten = pdu.more.empty() ? "Shorten the community string or the OID." : "Ask for fewer objects.";
    return {0, "The request would be " + std::to_string(octets.size()) + " octets; it must fit in " +
                   std::to_string(sendBuffer.size()) + ". " + shorten};
  }
  std::copy(octets.begin(), octets.end(), sendBuffer.begin());
  std::fill(sendBuffer.begin() + static_cast<std::ptrdiff_t>(octets.size()), sendBuffer.end(), 0);
  return {octets.size(), {}};
}

// A value of the first object that is not NULL, a second object, or a GetBulk's non-repeaters:
// more than the SNMPv1 press's record holds.
bool fitsTheRecord(const RequestPdu& pdu) {
  return pdu.more.empty() && pdu.value.tag == kNull && pdu.value.content.empty() && pdu.nonRepeaters == 0;
}

}  // namespace

Expected<Octets> communityMessage(std::string_view community, const RequestPdu& pdu, std::int32_t requestId,
                                  std::uint8_t version) {
  OctetArray communityOctets;
  if (std::string refusal = encodeCommunity(community, communityOctets); !refusal.empty())
    return Expected<Octets>::failure(std::move(refusal));
  Expected<Octets> pduOctets = encodePdu(pdu, requestId);
  if (!pduOctets.ok()) return pduOctets;
  Octets message;
  message.reserve(16 + communityOctets.size() + pduOctets.value().size());
  BerWriter out(message);
  const std::size_t whole = out.open(kSequence);
  out.integer(version);
  out.put(kOctetString, Bytes(communityOctets.begin(), communityOctets.size()));
  out.raw(pduOctets.value());
  out.close(whole);
  if (message.size() > kLargestMessage)
    return Expected<Octets>::failure("The request would be " + std::to_string(message.size()) +
                                     " octets, more than a UDP datagram carries (" + std::to_string(kLargestMessage) +
                                     "). Shorten the value.");
  return message;
}

std::vector<Arcs> RequestPdu::moreOids() const {
  std::vector<Arcs> names;
  names.reserve(more.size());
  for (const RequestBinding& binding : more) names.push_back(binding.oid);
  return names;
}

RequestPdu getRequestOf(std::vector<Arcs> objects) {
  RequestPdu pdu{kGetRequest, objects.empty() ? Arcs{} : std::move(objects.front())};
  for (std::size_t i = 1; i < objects.size(); ++i) pdu.more.push_back({std::move(objects[i])});
  return pdu;
}

std::string pduRefusal(const RequestPdu& pdu) {
  for (std::size_t i = 0; i < pdu.objectCount(); ++i) {
    OctetArray content;
    if (std::string refusal = encodeOid(pdu.object(i), content); !refusal.empty()) return refusal;
  }
  return {};
}

Expected<Octets> encodePdu(const RequestPdu& pdu, std::int32_t requestId, PduBindings bindings) {
  const bool written = bindings == PduBindings::Written;
  // Every name is encoded before anything is written, so that a refusal leaves nothing half made.
  std::vector<OctetArray> names(written ? pdu.objectCount() : 0);
  std::size_t contentSize = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (std::string refusal = encodeOid(pdu.object(i), names[i]); !refusal.empty())
      return Expected<Octets>::failure(std::move(refusal));
    contentSize += names[i].size() + pdu.valueOf(i).content.size();
  }

  Octets octets;
  octets.reserve(32 + 12 * names.size() + contentSize);
  BerWriter out(octets);
  const std::size_t whole = out.open(pdu.tag);
  out.integer(requestId);
  // A GetBulk's non-repeaters and max-repetitions stand where other requests carry error-status
  // and error-index, which a request leaves 0.
  const bool bulk = pdu.tag == kGetBulkRequest;
  out.integer(bulk ? pdu.nonRepeaters : 0);
  out.integer(bulk ? pdu.maxRepetitions : 0);
  const std::size_t list = out.open(kSequence);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::size_t binding = out.open(kSequence);
    out.put(kObjectIdentifier, Bytes(names[i].begin(), names[i].size()));
    const BindingValue& value = pdu.valueOf(i);
    out.put(value.tag, value.content);
    out.close(binding);
  }
  out.close(list);
  out.close(whole);
  return octets;
}

EncodeResult snmpEncode(std::string_view community, const RequestPdu& pdu, std::int32_t requestId,
                        SendBuffer& sendBuffer, std::uint8_t version) {
  if (version == kSnmpV1 && fitsTheRecord(pdu))
    return packRecord(community, pdu.oid, pdu.tag, requestId, sendBuffer, version, pdu.maxRepetitions);
  return packCommunityMessage(community, pdu, requestId, sendBuffer, version);
}

EncodeResult snmpEncode(std::string_view community, const Arcs& oid, std::uint8_t getType, std::int32_t requestId,
                        SendBuffer& sendBuffer, std::uint8_t version, std::int32_t maxRepetitions) {
  if (version == kSnmpV1) return packRecord(community, oid, getType, requestId, sendBuffer, version, maxRepetitions);
  return packCommunityMessage(community, RequestPdu{getType, oid, maxRepetitions}, requestId, sendBuffer, version);
}

}  // namespace pellinor

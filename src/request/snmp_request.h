// Building requests: the one PDU writer every version's message carries (GetRequest, GetNextRequest, GetBulkRequest
// with any number of bindings), the community message around it, and the SNMPv1 press's own packer, which lays one
// binding into the 256-octet send buffer without touching the heap.
// Plain C++ on the standard library alone, so tests, fuzzers and benchmarks use it without Qt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ber/ber_tags.h"
#include "ber/octets.h"
#include "ber/oid.h"

namespace pellinor {

inline constexpr std::size_t kSendBufferSize = 256;
// Every datagram we send is exactly this buffer, the message at its head and zeros behind it.
using SendBuffer = std::array<std::uint8_t, kSendBufferSize>;

inline constexpr std::uint16_t kAgentPort = 161;

// A byte array that can never outgrow the send buffer. Holding the record's contents inline
// keeps building a request free of heap allocations.
class OctetArray {
 public:
  // False, and nothing stored, when the array is full.
  bool push_back(std::uint8_t octet) {
    if (size_ == octets_.size()) return false;
    octets_[size_++] = octet;
    return true;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* begin() const { return octets_.data(); }
  const std::uint8_t* end() const { return octets_.data() + size_; }

 private:
  // Left uninitialised on purpose: only the first size_ octets are ever read, and zeroing six
  // of these per request would cost more than building the request.
  std::array<std::uint8_t, kSendBufferSize> octets_;
  std::size_t size_ = 0;
};

// Tag, length and content of every element of one GetRequest message, in wire order.
// Lengths count content octets; the packer writes them in BER short or long form.
struct SnmpRequest {
  std::uint8_t messageTag = 0;
  std::size_t messageLength = 0;  // left 0: the packer derives the outer length itself
  std::uint8_t versionTag = 0;
  std::size_t versionLength = 0;
  OctetArray versionValue;
  std::uint8_t communityTag = 0;
  std::size_t communityLength = 0;
  OctetArray communityValue;
  std::uint8_t pduTag = 0;
  std::size_t pduLength = 0;
  std::uint8_t requestIdTag = 0;
  std::size_t requestIdLength = 0;
  OctetArray requestIdValue;
  std::uint8_t errorStatusTag = 0;
  std::size_t errorStatusLength = 0;
  OctetArray errorStatusValue;
  std::uint8_t errorIndexTag = 0;
  std::size_t errorIndexLength = 0;
  OctetArray errorIndexValue;
  std::uint8_t varBindListTag = 0;
  std::size_t varBindListLength = 0;
  std::uint8_t varBindTag = 0;
  std::size_t varBindLength = 0;
  std::uint8_t oidTag = 0;
  std::size_t oidLength = 0;
  OctetArray oidValue;
  std::uint8_t valueTag = 0;
  std::size_t valueLength = 0;
};

// A binding's value as a request carries it: NULL when asking, what to write when setting.
struct BindingValue {
  std::uint8_t tag = kNull;
  Octets content{};
};

// An object of a request after the first one, with its value.
struct RequestBinding {
  Arcs oid;
  BindingValue value{};
};

// What one request asks: the PDU and its objects in order, each with its value. The first object
// stands on its own, as most requests ask for one and everything that judges an answer reads it.
struct RequestPdu {
  std::uint8_t tag = kGetRequest;   // GetRequest, GetNextRequest, GetBulkRequest or SetRequest
  Arcs oid{};                       // the first object
  std::int32_t maxRepetitions = 0;  // GetBulk only
  std::vector<RequestBinding> more{};  // the objects after the first, in the order asked
  BindingValue value{};                // the first object's value
  std::int32_t nonRepeaters = 0;       // GetBulk only: how many leading objects are asked once, not repeated

  std::size_t objectCount() const { return 1 + more.size(); }
  const Arcs& object(std::size_t i) const { return i == 0 ? oid : more[i - 1].oid; }
  const BindingValue& valueOf(std::size_t i) const { return i == 0 ? value : more[i - 1].value; }
  // The names after the first, as an answer is judged against them.
  std::vector<Arcs> moreOids() const;
};

// One GetRequest for every object, answered in the same order (RFC 3416 4.2.1). At least one.
RequestPdu getRequestOf(std::vector<Arcs> objects);

// Whether a PDU's bindings are written: SNMPv3's discovery sends its PDU with an empty list.
enum class PduBindings { Written, Left };

// The PDU's octets, tag and length included: request-id, error-status and error-index (a
// GetBulk's non-repeaters and max-repetitions in their places) and the bindings. Refused, with a
// message for the responses box, when an identifier cannot be sent.
Expected<Octets> encodePdu(const RequestPdu& pdu, std::int32_t requestId, PduBindings bindings = PduBindings::Written);

// The largest message a UDP datagram over IPv4 carries.
inline constexpr std::size_t kLargestMessage = 65507;
// An SNMPv1 or SNMPv2c message of the PDU, as long as it needs to be: a SetRequest's value may be
// far longer than a question's 256 octets. Refused in words when the community or an identifier
// cannot be sent, or the whole outgrows a datagram.
Expected<Octets> communityMessage(std::string_view community, const RequestPdu& pdu, std::int32_t requestId,
                                  std::uint8_t version);
// Why no request can carry the PDU's objects; empty when every one can.
std::string pduRefusal(const RequestPdu& pdu);

// Either the size of the message now at the head of the send buffer, or why no request was made.
struct EncodeResult {
  std::size_t messageSize = 0;
  std::string refusal;  // empty when the request was encoded
  bool ok() const { return refusal.empty(); }
};

// Lays the request into sendBuffer and zeroes every position behind it, so no octet of an
// earlier request (another agent's community, say) ever leaves with this one. A message that
// does not fit is refused and the buffer keeps what it held.
EncodeResult snmpPack(const SnmpRequest& request, SendBuffer& sendBuffer);

// Fills a fresh request from the user's texts (UTF-8) and lays it into the send buffer, zeros
// behind it. Spaces around the community are ignored; anything else that is wrong with it or
// with an identifier is refused with a message for the responses box, and the buffer is left
// untouched. An SNMPv1 request of one object asked with NULL goes through snmpPack, without
// touching the heap; every other through encodePdu, padded to the same 256 octets.
EncodeResult snmpEncode(std::string_view community, const RequestPdu& pdu, std::int32_t requestId,
                        SendBuffer& sendBuffer, std::uint8_t version = kSnmpV1);
// The same for one object. `maxRepetitions` goes only into a GetBulk (non-repeaters 0).
EncodeResult snmpEncode(std::string_view community, const Arcs& oid, std::uint8_t getType, std::int32_t requestId,
                        SendBuffer& sendBuffer, std::uint8_t version = kSnmpV1, std::int32_t maxRepetitions = 0);

// The content octets of an identifier read with OidText::Whole rules. Returns an empty string on
// success, else the reason it is refused.
std::string encodeOid(const Arcs& arcs, OctetArray& content);
// The same from dotted text ("1.3.6.1.2.1.1.1.0", optionally with one dot before and one after).
std::string encodeOidText(std::string_view text, OctetArray& content);

// The community's characters as Latin-1 octets; empty string on success, else the refusal.
std::string encodeCommunity(std::string_view utf8, OctetArray& octets);

}  // namespace pellinor

// libFuzzer target: any datagram from the agent that was asked or from anyone else, in answer to
// an SNMPv1 or an SNMPv2c request, and any value by any tag.
#include <cstddef>
#include <cstdint>

#include "mib/answer_text.h"
#include "response/snmp_response.h"
#include "support/arcs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellinor;
  Peer agent;
  agent.address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
  agent.port = 161;
  const Bytes datagram(data, size);
  // Judged as the answer to an SNMPv1 request and to an SNMPv2c one, Get, GetNext and a walk's
  // GetBulk, whose answer holds many bindings.
  int answeredIn = 0;
  for (const std::uint8_t version : {std::uint8_t{0}, std::uint8_t{1}}) {
    for (const std::uint8_t pduTag : {std::uint8_t{0xA0}, std::uint8_t{0xA1}, std::uint8_t{0xA5}}) {
      const PendingRequest asked{.requestId = 1, .agent = agent, .pduTag = pduTag, .oid = arcsOf("1.3.6.1.2.1.1.1.0"),
                                 .version = version};
      const Decoded decoded = snmpParse(datagram, agent, asked);
      // Whatever is shown names something: an answer always has a name, a problem always a text.
      if (decoded.kind == Decoded::Kind::Answer && decoded.oidText().empty()) __builtin_trap();
      if (decoded.kind != Decoded::Kind::Answer && decoded.kind != Decoded::Kind::Dropped &&
          (responsesText(decoded).empty() || !decoded.oidText().empty())) {
        __builtin_trap();
      }
      if (decoded.kind == Decoded::Kind::Dropped && !(decoded.oidText().empty() && responsesText(decoded).empty())) {
        __builtin_trap();
      }
      if (decoded.kind == Decoded::Kind::Answer && pduTag == 0xA0) ++answeredIn;
      // Bindings own their octets and are there exactly for an answer or an exception in one.
      if (decoded.kind == Decoded::Kind::Answer && decoded.bindings.empty()) __builtin_trap();
      if ((decoded.kind == Decoded::Kind::Dropped || decoded.kind == Decoded::Kind::Malformed) && !decoded.bindings.empty())
        __builtin_trap();
      // From anyone else nothing of the datagram shows; at most the window learns that our
      // request-id came back from there, which the same octets from the agent would have answered.
      Peer stranger = agent;
      stranger.port = 16100;
      const Decoded elsewhere = snmpParse(datagram, stranger, asked);
      if (elsewhere.kind != Decoded::Kind::Dropped && elsewhere.kind != Decoded::Kind::OtherSender) __builtin_trap();
      if (!elsewhere.oidText().empty() || !responsesText(elsewhere).empty()) __builtin_trap();
      if (elsewhere.kind == Decoded::Kind::OtherSender && decoded.kind == Decoded::Kind::Dropped) __builtin_trap();
    }
  }
  // One message has one version: it answers a request in at most one of them.
  if (answeredIn > 1) __builtin_trap();
  if (size > 0) {
    // Any tag and octets: a value that decodes has a text; one kept undecoded refuses in words.
    const SnmpValue kept = decodedOrKept(data[0], datagram.subspan(1));
    const Expected<std::string> shown = snmpShowValue(kept);
    if (!shown.ok() && shown.error().empty()) __builtin_trap();
    if (decodeValue(data[0], datagram.subspan(1)).ok() != shown.ok()) __builtin_trap();
  }
  return 0;
}

// libFuzzer target: any datagram from the agent that was asked or from anyone else, and any
// value by any tag.
#include <cstddef>
#include <cstdint>

#include "response/snmp_response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellinor;
  Peer agent;
  agent.address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
  agent.port = 161;
  const Bytes datagram(data, size);
  const Decoded decoded = snmpParse(datagram, agent, PendingRequest{1, agent});
  // Whatever is shown names something: an answer always has a name, a problem always a text.
  if (decoded.kind == Decoded::Kind::Answer && decoded.oidText.empty()) __builtin_trap();
  if (decoded.kind != Decoded::Kind::Answer && decoded.kind != Decoded::Kind::Dropped &&
      (decoded.responses.empty() || !decoded.oidText.empty())) {
    __builtin_trap();
  }
  if (decoded.kind == Decoded::Kind::Dropped && !(decoded.oidText.empty() && decoded.responses.empty())) {
    __builtin_trap();
  }
  // From anyone else nothing of the datagram shows; at most the window learns that our
  // request-id came back from there, which the same octets from the agent would have answered.
  Peer stranger = agent;
  stranger.port = 16100;
  const Decoded elsewhere = snmpParse(datagram, stranger, PendingRequest{1, agent});
  if (elsewhere.kind != Decoded::Kind::Dropped && elsewhere.kind != Decoded::Kind::OtherSender) __builtin_trap();
  if (!elsewhere.oidText.empty() || !elsewhere.responses.empty()) __builtin_trap();
  if (elsewhere.kind == Decoded::Kind::OtherSender && decoded.kind == Decoded::Kind::Dropped) __builtin_trap();
  if (size > 0) (void)snmpShowValue(data[0], datagram.subspan(1));
  return 0;
}

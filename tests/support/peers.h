// Senders as the decoder sees them: an IPv4 loopback address in its mapped IPv6 form.
#pragma once

#include <cstdint>

#include "response/snmp_response.h"

namespace pellinor::testing {

// 127.0.0.`lastOctet`, port `port`.
inline Peer loopbackPeer(std::uint16_t port, std::uint8_t lastOctet = 1) {
  Peer peer;
  peer.address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, lastOctet};
  peer.port = port;
  return peer;
}

}  // namespace pellinor::testing

// libFuzzer target: any text typed into the address, OID and community boxes. A refusal must
// never crash, an accepted identifier must read back as the same arcs, and an accepted address
// names a port.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "request/agent_address.h"
#include "request/snmp_request.h"
#include "response/snmp_response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellinor;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  OctetArray content;
  if (encodeOidText(text, content).empty()) {
    const auto back = oidToText(Bytes(content.begin(), content.size()));
    if (!back.ok()) __builtin_trap();
    // Same arcs: the typed text without spaces, one leading dot, one trailing dot or leading zeros.
    OctetArray again;
    if (!encodeOidText(back.value(), again).empty() || again.size() != content.size()) __builtin_trap();
    for (std::size_t i = 0; i < content.size(); ++i) {
      if (content.begin()[i] != again.begin()[i]) __builtin_trap();
    }
  }
  const AgentAddress address = parseAgentAddress(text, kAgentPort);
  if (address.ok() != (address.port != 0)) __builtin_trap();  // a port exactly when understood
  // Reads back the same, for any host without brackets or spaces, which no address has.
  if (address.ok() && address.host.find_first_of("[] ") == std::string::npos) {
    const AgentAddress again = parseAgentAddress(agentAddressText(address.host, address.port, kAgentPort), kAgentPort);
    if (!again.ok() || again.host != address.host || again.port != address.port) __builtin_trap();
  }
  SendBuffer buffer{};
  const Expected<Arcs> oid = parseOidText(text);
  const EncodeResult result = oid.ok() ? snmpEncode(text, oid.value(), kGetRequest, 1, buffer) : EncodeResult{0, oid.error()};
  if (result.ok() && (result.messageSize == 0 || result.messageSize > buffer.size())) __builtin_trap();
  if (!result.ok()) {
    for (const std::uint8_t octet : buffer) {
      if (octet != 0) __builtin_trap();  // a refused request leaves the buffer alone
    }
  }
  return 0;
}

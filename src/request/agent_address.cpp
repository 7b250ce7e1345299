/*
 * Splits address text into host and port by its brackets and colons, and builds such text again
 * from the parts. Parsing reports failure through the refusal sentence in the result, so callers
 * need to check it before using host or port. The host itself is not validated, and an empty one
 * is accepted.
 */
#include "request/agent_address.h"

#include <algorithm>

#include "request/snmp_request.h"
#include "text/text_pieces.h"

namespace pellinor {
namespace {

// A port from 1 to 65535, digits only; false for anything else.
bool readPort(std::string_view digits, std::uint16_t& port) {
  if (digits.empty()) return false;
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return false;  // checked per digit, so the sum never overflows
  }
  if (value == 0) return false;
  // Written only on success, so a refused port leaves the caller's value as it was.
  port = static_cast<std::uint16_t>(value);
  return true;
}

AgentAddress withPort(std::string_view host, std::string_view portText) {
  AgentAddress address{std::string(host), 0, {}};
  if (!readPort(portText, address.port)) {
    address.refusal = "The port " + quoted(portText) + " is not a whole number from 1 to 65535.";
  }
  return address;
}

}  // namespace

AgentAddress parseAgentAddress(std::string_view text, std::uint16_t defaultPort) {
  const std::string_view address = trimSpaces(text);
  if (address.starts_with('[')) {
    const std::size_t close = address.find(']');
    if (close == std::string_view::npos) {
      return {{}, 0, "The address " + quoted(address) + " opens a \"[\" but does not close it."};
    }
    // For "[::1]:1161" close is 4, so the host is "::1" and the rest ":1161".
    const std::string_view host = address.substr(1, close - 1);
    const std::string_view rest = address.substr(close + 1);
    if (rest.empty()) return {std::string(host), defaultPort, {}};
    if (!rest.starts_with(':')) {
      return {{}, 0, "The address " + quoted(address) + " has " + quoted(rest) + " after \"]\" where a port (\":1161\") belongs."};
    }
    return withPort(host, rest.substr(1));
  }
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || address.find(':', colon + 1) != std::string_view::npos) {
    return {std::string(address), defaultPort, {}};
  }
  return withPort(address.substr(0, colon), address.substr(colon + 1));
}

std::string agentAddressText(std::string_view host, std::uint16_t port, std::uint16_t defaultPort) {
  const auto colons = std::count(host.begin(), host.end(), ':');
  // One colon alone would read as a port, so such a host keeps its brackets.
  const std::string bracketed = colons > 0 ? "[" + std::string(host) + "]" : std::string(host);
  // With the default port, "::1" can stay bare because its two colons already read back as a host
  // alone.
  if (port == defaultPort) return colons == 1 ? bracketed : std::string(host);
  return bracketed + ":" + std::to_string(port);
}

}  // namespace pellinor

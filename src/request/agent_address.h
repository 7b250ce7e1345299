// Where a request goes, from the text of the address box: a host and a UDP port, written as
// SNMP tools write them ("10.0.0.1:1161", "[2001:db8::1]:1161", "agent.example.net").
// Standard library only, like the rest of the request side.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pellinor {

struct AgentAddress {
  std::string host;        // an IPv4 or IPv6 literal without brackets, or a host name; may be empty
  std::uint16_t port = 0;  // the port typed, else the default
  std::string refusal;     // empty when the text was understood
  bool ok() const { return refusal.empty(); }
};

// Spaces around the text are ignored. A bare IPv6 address (two colons or more, no brackets)
// takes the default port, since its last group could not be told from a port.
AgentAddress parseAgentAddress(std::string_view text, std::uint16_t defaultPort);

// The text that parseAgentAddress reads back as this host and port, leaving out the default.
std::string agentAddressText(std::string_view host, std::uint16_t port, std::uint16_t defaultPort);

}  // namespace pellinor

/*
 * Checks how a typed agent address is split into host and port, and how the pair is written back
 * as text. One table holds inputs that must be accepted and another those that must be refused
 * with an exact message. A last test sends pairs through agentAddressText() and
 * parseAgentAddress() to show that the two agree. The default port is 161 throughout.
 */
#include <gtest/gtest.h>

#include "request/agent_address.h"

namespace pellinor {
namespace {

struct AddressCase {
  std::string typed;
  std::string host;
  std::uint16_t port;
};

class AddressRead : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressRead, AsHostAndPort) {
  const AgentAddress a = parseAgentAddress(GetParam().typed, 161);
  // Stops this case on a refusal, so the host and port of a failed parse are not compared as well.
  ASSERT_TRUE(a.ok()) << GetParam().typed << ": " << a.refusal;
  EXPECT_EQ(a.host, GetParam().host) << GetParam().typed;
  EXPECT_EQ(a.port, GetParam().port) << GetParam().typed;
}

// A port after an IPv6 address needs brackets, since a bare "::1" is all host. Outer spaces are
// dropped, a zone such as "%eth0" stays in the host, leading zeros in a port are allowed, and 1
// and 65535 are the accepted limits.
INSTANTIATE_TEST_SUITE_P(
    Table, AddressRead,
    ::testing::Values(AddressCase{"10.0.0.1", "10.0.0.1", 161}, AddressCase{" 10.0.0.1:1161  ", "10.0.0.1", 1161},
                      AddressCase{"agent.example.net:1161", "agent.example.net", 1161},
                      AddressCase{"agent.example.net", "agent.example.net", 161},
                      AddressCase{"[2001:db8::1]:1161", "2001:db8::1", 1161}, AddressCase{"[::1]:1161", "::1", 1161},
                      AddressCase{"[::1]", "::1", 161}, AddressCase{"::1", "::1", 161},
                      AddressCase{"fe80::1%eth0", "fe80::1%eth0", 161},
                      AddressCase{"[fe80::1%eth0]:162", "fe80::1%eth0", 162},
                      AddressCase{"2001:db8::1161", "2001:db8::1161", 161},  // a group, not a port
                      AddressCase{"10.0.0.1:65535", "10.0.0.1", 65535}, AddressCase{"10.0.0.1:1", "10.0.0.1", 1},
                      AddressCase{"10.0.0.1:00161", "10.0.0.1", 161},
                      AddressCase{"", "", 161}));  // the endpoint asks for an address

struct RefusedCase {
  std::string typed;
  std::string refusal;
};

class AddressRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(AddressRefused, WithAClearMessage) {
  const AgentAddress a = parseAgentAddress(GetParam().typed, 161);
  // Compares the whole message, so a change of wording must be made in the table too.
  EXPECT_EQ(a.refusal, GetParam().refusal) << GetParam().typed;
}

// Covers 0 and 65536, just outside the range, and a number too large for 64 bits, which must be
// refused rather than wrap round to some valid port. The message quotes the port as typed, even
// when it is empty. The last two cases are bracket errors with messages of their own.
INSTANTIATE_TEST_SUITE_P(
    Table, AddressRefused,
    ::testing::Values(
        RefusedCase{"10.0.0.1:0", "The port \"0\" is not a whole number from 1 to 65535."},
        RefusedCase{"10.0.0.1:65536", "The port \"65536\" is not a whole number from 1 to 65535."},
        RefusedCase{"10.0.0.1:99999999999999999999", "The port \"99999999999999999999\" is not a whole number from 1 to 65535."},
        RefusedCase{"10.0.0.1:", "The port \"\" is not a whole number from 1 to 65535."},
        RefusedCase{"10.0.0.1:-1", "The port \"-1\" is not a whole number from 1 to 65535."},
        RefusedCase{"10.0.0.1:16 1", "The port \"16 1\" is not a whole number from 1 to 65535."},
        RefusedCase{"agent:snmp", "The port \"snmp\" is not a whole number from 1 to 65535."},
        RefusedCase{"[::1]:x", "The port \"x\" is not a whole number from 1 to 65535."},
        RefusedCase{"[::1", "The address \"[::1\" opens a \"[\" but does not close it."},
        RefusedCase{"[::1]1161", "The address \"[::1]1161\" has \"1161\" after \"]\" where a port (\":1161\") belongs."}));

TEST(AddressText, ReadsBackAsTheSameHostAndPort) {
  // Pairs both address families with the default port and another one, as the text differs between
  // them; the last pair adds a zone.
  for (const auto& [host, port] : {std::pair<std::string, std::uint16_t>{"10.0.0.2", 161},
                                   {"10.0.0.2", 1161},
                                   {"2001:db8::2", 161},
                                   {"2001:db8::2", 1161},
                                   {"fe80::1%eth0", 162}}) {
    const std::string text = agentAddressText(host, port, 161);
    const AgentAddress read = parseAgentAddress(text, 161);
    EXPECT_TRUE(read.ok()) << text;
    EXPECT_EQ(read.host, host) << text;
    EXPECT_EQ(read.port, port) << text;
  }
  // The round trip would also pass if the port were written every time, so the exact forms are
  // pinned here: the default port is left out, and an IPv6 host gains brackets when a port
  // follows.
  EXPECT_EQ(agentAddressText("10.0.0.2", 161, 161), "10.0.0.2");
  EXPECT_EQ(agentAddressText("2001:db8::2", 1161, 161), "[2001:db8::2]:1161");
}

}  // namespace
}  // namespace pellinor

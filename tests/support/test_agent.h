// A private Debian snmpd for end-to-end tests: generated configuration, a free loopback port,
// read-only, listening on 127.0.0.1 and ::1 only, stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pellinor::testing {

struct AgentOptions {
  std::string community = "public";
  std::string sysDescr = "Pellinor test agent";
  std::string sysLocation = "Test bench";
  std::string sysContact = "Test bench operator";
  // Besides: the community "onlyv1" answers SNMPv1 alone and "onlyv2c" SNMPv2c alone.
  // When set, the community "limited" sees only this subtree, so its end can be reached.
  std::string limitedView{};
  // SNMPv3 users, as snmpd.conf writes them: "NAME [AUTH "PASSPHRASE" [PRIV "PASSPHRASE"]]",
  // each read-only at the security level its protocols give.
  std::vector<std::string> usmUsers{};
  // When set, this community may write (SNMPv1 and SNMPv2c), and the SNMPv3 users too. snmpd
  // will not write an object its configuration gives a value: sysLocation and sysContact are then
  // left to the agent (and written to its private persistent directory), and sysDescr stays fixed.
  std::string writeCommunity{};
};

class TestAgent {
 public:
  explicit TestAgent(AgentOptions options = {});
  ~TestAgent();
  TestAgent(const TestAgent&) = delete;
  TestAgent& operator=(const TestAgent&) = delete;

  // Starts the agent on its port and waits until it answers; throws std::runtime_error if it
  // does not within a few seconds.
  void start();
  void stop();
  // Stops the agent and starts it again as another SNMPv3 engine (its engine ID made from
  // `name`), as a replaced or reset device comes back: its users' keys are localized anew.
  void restartAsAnotherEngine(const std::string& name);

  std::uint16_t port() const { return port_; }
  const AgentOptions& options() const { return options_; }

 private:
  bool answers() const;

  AgentOptions options_;
  std::string directory_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// A UDP port on loopback that nothing is bound to right now.
std::uint16_t freeLoopbackPort();

}  // namespace pellinor::testing

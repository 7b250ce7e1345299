// A private snmpsim (pysnmp's agent simulator) for end-to-end tests: a second, independent SNMPv3
// implementation beside Debian's snmpd. It listens on a free 127.0.0.1 port, answers from data
// files the object writes, and is stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pellinor::testing {

// One SNMPv3 user, in snmpsimd's own words. An empty protocol leaves that protection out.
struct SnmpsimUser {
  std::string name;
  std::string authProtocol{};  // MD5, SHA, SHA224, SHA256, SHA384, SHA512
  std::string authPassphrase{};
  // DES, AES (128), AES192 and AES256 (the Reeder key extension), AES192BLMT and AES256BLMT
  // (the Blumenthal one), 3DES
  std::string privProtocol{};
  std::string privPassphrase{};
};

// One data file: snmpsim picks it by SNMPv3 context name (and by community for SNMPv1/v2c).
// snmpsim has no data for the empty context name, so every SNMPv3 request names one.
struct SnmpsimContext {
  std::string name;  // letters, digits and '/', which makes a subfolder
  // snmprec lines, "OID|TYPE|VALUE": "1.3.6.1.2.1.1.5.0|4|router" (4: OCTET STRING, 2: INTEGER)
  std::vector<std::string> records;
};

struct SnmpsimOptions {
  std::vector<SnmpsimContext> contexts{{"public", {"1.3.6.1.2.1.1.1.0|4|Pellinor snmpsim agent"}}};
  std::vector<SnmpsimUser> users{};
  // The agent's snmpEngineID in hex ("8000000001020304"); empty: snmpsim makes one up.
  std::string engineId{};
};

class SnmpsimAgent {
 public:
  explicit SnmpsimAgent(SnmpsimOptions options);
  ~SnmpsimAgent();
  SnmpsimAgent(const SnmpsimAgent&) = delete;
  SnmpsimAgent& operator=(const SnmpsimAgent&) = delete;

  // Starts the agent on its port and waits until it answers (about half a second); throws
  // std::runtime_error, with the end of its log, if it does not within a few seconds.
  void start();
  void stop();
  // Stops it and starts it again on the same port, as the same engine or as another one.
  void restart(const std::string& engineId);

  std::uint16_t port() const { return port_; }
  const SnmpsimOptions& options() const { return options_; }

 private:
  bool answers() const;
  std::string logTail() const;

  SnmpsimOptions options_;
  std::string directory_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace pellinor::testing

// Agents kept on the user's word: what is not secret about each, in one file of the user's own,
// one line per agent. Secrets (the community, SNMPv3 keys) are never here: they go to the desktop
// keyring under the agent's id. Plain C++ and POSIX; the window does the asking.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ber/octets.h"
#include "security/usm_crypto.h"

namespace pellinor {

struct KeptAgent {
  std::string id;       // names its keyring entry; stays when the agent is renamed
  std::string name;     // as the user called it; unique in the file
  std::string address;  // as typed, a port included
  std::uint8_t version = 0;  // kSnmpV1, kSnmpV2c or kSnmpV3
  // SNMPv3 only.
  std::string user;
  std::optional<AuthProtocol> auth;
  std::optional<PrivProtocol> priv;
  std::string context;
  // Whether its secrets went to the keyring. False where no keyring answered when it was kept:
  // they are asked for when the agent is chosen.
  bool secretsKept = false;

  friend bool operator==(const KeptAgent&, const KeptAgent&) = default;
};

struct AgentsFile {
  std::vector<KeptAgent> agents;
  // Lines that could not be read, as they stand: written back unchanged, so that a hand edit gone
  // wrong loses nothing.
  std::vector<std::string> unreadable;
  // Why, one sentence for each, naming its line.
  std::vector<std::string> problems;

  const KeptAgent* named(std::string_view name) const;
};

// The file's text and back. A line that cannot be read is kept aside, never guessed at.
AgentsFile readAgents(std::string_view text);
std::string writeAgents(const AgentsFile& file);

// "SNMPv1", "SNMPv2c", "SNMPv3".
std::string versionName(std::uint8_t version);

// A fresh id for a new agent: random, so that two copies of the tool keeping at once never share one.
std::string newAgentId();

// The file under $XDG_CONFIG_HOME (or ~/.config) /pellinor/.
std::string agentsFilePath();

// The file as it stands; a missing file is an empty one. A file that cannot be opened is refused
// in words.
Expected<AgentsFile> loadAgentsFile(const std::string& path);

// Changes the file as it stands now, not as it was read earlier: under a lock that other copies of
// the tool take too, it is read, changed by `change`, written whole to a new file readable by the
// user only, and renamed over the old one, so that a reader never sees half of it and no copy
// loses what another wrote. The file as written is returned.
Expected<AgentsFile> changeAgentsFile(const std::string& path, const std::function<void(AgentsFile&)>& change);

}  // namespace pellinor

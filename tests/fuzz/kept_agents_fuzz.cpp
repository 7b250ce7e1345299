// libFuzzer target: a kept agents' file edited by hand into anything, and a keyring entry damaged
// into anything. Reading never crashes; what was read is written back and reads back the same,
// with every line that could not be read kept as it was; an entry is read back only whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "keeping/kept_agents.h"
#include "keeping/kept_secrets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellinor;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const AgentsFile file = readAgents(text);
  if (file.problems.size() != file.unreadable.size()) __builtin_trap();
  const AgentsFile again = readAgents(writeAgents(file));
  if (again.agents != file.agents) __builtin_trap();
  // Each unreadable line comes back unreadable and unchanged, after the agents.
  for (std::size_t i = 0; i < file.unreadable.size(); ++i)
    if (i >= again.unreadable.size() || again.unreadable[i] != file.unreadable[i]) __builtin_trap();

  const Secret entry(Octets(data, data + size));
  for (const bool v3 : {false, true}) {
    const Expected<KeptSecrets> secrets = unpackSecrets(entry, v3);
    if (!secrets.ok()) continue;
    const Secret packed = v3 ? packKeys(*secrets.value().keys) : packCommunity(secrets.value().community);
    if (!std::equal(packed.view().begin(), packed.view().end(), data, data + size) || packed.size() != size)
      __builtin_trap();
  }
  return 0;
}

// What a kept agent's keyring entry holds: its community, or its SNMPv3 keys localized to its
// engine with that engine's ID. Never a passphrase, never a passphrase's own key (Ku), which
// would open every agent that shares the passphrase. Plain C++.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ber/octets.h"
#include "security/secret.h"
#include "security/usm_credentials.h"

namespace pellinor {

struct KeptSecrets {
  std::string community;              // SNMPv1 and SNMPv2c
  std::optional<LocalizedKeys> keys;  // SNMPv3
};

Secret packCommunity(std::string_view community);
Secret packKeys(const LocalizedKeys& keys);
// An entry read back; refused in words where it is damaged or of another kind than `v3` asks.
Expected<KeptSecrets> unpackSecrets(const Secret& entry, bool v3);

}  // namespace pellinor

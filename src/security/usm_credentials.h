// What SNMPv3 requests are sent under, as the settings dialog took it. A press or a walk takes a
// copy when it starts, so that settings changed later never reach a request already under way.
// Header only and free of libcrypto, so that the window can hold credentials without loading the
// cryptography.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "security/secret.h"
#include "security/usm_crypto.h"

namespace pellinor {

// A passphrase's key (RFC 3414 A.2), not yet localized to any engine. Every request made under it
// shares the one holder: forgetting the passphrases wipes it in place, wherever it is held, and a
// key localized from it is known by the holder it came from, never by its user's name alone.
using PassphraseKey = std::shared_ptr<Secret>;

// Why a request under wiped keys was not sent, or a walk under them ended.
inline constexpr const char* kPassphrasesForgotten = "the passphrases were forgotten";

struct UsmCredentials {
  std::optional<AuthProtocol> auth;  // none: noAuthNoPriv
  PassphraseKey authKey;
  std::optional<PrivProtocol> priv;  // none: at most authNoPriv
  PassphraseKey privKey;             // made with the authentication protocol's hash, as RFC 3414 asks
  std::string contextName;
  // Empty: the keys are the passphrases' own (Ku), which open every agent that shares them. Else
  // they are already localized to this engine ID (Kul, as kept for one agent), and open that
  // engine alone: under any other nothing is sent.
  Octets localizedTo;

  // Whether a key its level needs was wiped ("Forget passphrases") since it was taken.
  bool forgotten() const {
    const auto gone = [](const PassphraseKey& key) { return !key || key->empty(); };
    return auth && (gone(authKey) || (priv && gone(privKey)));
  }
};

// Keys localized to one engine (RFC 3414's Kul): what is kept of an agent's SNMPv3 secrets. The
// privacy key is the localized privacy passphrase's key, before any extension to the cipher's
// length, so that it serves every privacy protocol the agent may be switched to.
struct LocalizedKeys {
  Octets engineId;
  Secret authKey;  // empty under noAuthNoPriv
  Secret privKey;  // empty below authPriv
};

// Whether two holders are the same one (not merely equal keys); a holder that has gone since still
// compares by what it was.
inline bool sameHolder(const std::weak_ptr<Secret>& a, const std::weak_ptr<Secret>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// Whether two keys hold the same octets, compared in time that does not depend on where they differ.
inline bool sameKey(const Secret& a, const Secret& b) {
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a.view()[i] ^ b.view()[i]);
  return differ == 0;
}

}  // namespace pellinor

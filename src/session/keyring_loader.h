// Loading the keyring module (pellinor-keyring.so), which brings QtKeychain and D-Bus: only when
// a kept agent's secrets are first wanted, so that a start that keeps nothing does not pay for it.
#pragma once

#include <QString>
#include <memory>

#include "keeping/keyring.h"

namespace pellinor {

struct LoadedKeyring {
  std::unique_ptr<Keyring> keyring;  // null when it could not be loaded ...
  QString missing;                   // ... and why, in words for the user
};

// The module named by PELLINOR_KEYRING_MODULE alone, or else the first that loads of: the one
// beside the program, this build tree's, the installed one. One built from other headers is
// refused. Its entries go under the service "Pellinor".
LoadedKeyring loadKeyring();

}  // namespace pellinor

// The desktop keyring (the Secret Service: GNOME Keyring, KWallet, KeePassXC), reached through
// QtKeychain in a module of its own that is loaded when a kept agent's secrets are first wanted:
// D-Bus and QtKeychain then cost a start nothing. Entries are octets under a key of ours; they
// never go anywhere else, and no other store stands in when the keyring does not answer.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "security/secret.h"

namespace pellinor {

struct KeyringResult {
  enum class Status {
    Done,         // written, read (data holds the octets) or removed
    NotFound,     // no entry under that key
    Unavailable,  // no keyring answers: no Secret Service on the session bus, or it stayed locked
    Failed,       // the keyring answered, but refused or failed
  };
  Status status = Status::Failed;
  QString reason;  // in words for the user, where status is not Done
  Secret data;     // what a read found
};

class Keyring {
 public:
  using Done = std::function<void(KeyringResult)>;
  virtual ~Keyring() = default;
  // Each call finishes later, on the event loop of the thread that made it, by calling `done`
  // exactly once (not from within the call). Calls may overlap; each gets its own answer.
  virtual void write(const QString& key, const Secret& data, Done done) = 0;
  virtual void read(const QString& key, Done done) = 0;
  // Removing an entry that is not there is Done.
  virtual void remove(const QString& key, Done done) = 0;
};

// The module's types cross its boundary by value: raise this whenever this header changes.
inline constexpr std::uint32_t kKeyringModuleInterface = 1;

}  // namespace pellinor

// The module's entry points: the interface it was built for, and a keyring whose entries go
// under `service`.
extern "C" std::uint32_t pellinor_keyring_interface();
extern "C" pellinor::Keyring* pellinor_keyring_create(const char16_t* service);

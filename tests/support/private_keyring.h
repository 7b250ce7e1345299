// A private GNOME Keyring on a private D-Bus session bus, for tests of the keyring module. While
// the object lives, this process's session bus is the private one, QtKeychain takes GNOME's
// keyring, and XDG_CONFIG_HOME is a folder of the object's; the keyring daemon is stopped and the
// folder removed when it goes.
//
// The bus activates nothing (no service folders), so that no keyring of this machine's is started
// behind the test's back. There is one such bus per process, started with the first of these
// objects and ended with the process: GLib ends a process whose session bus goes away, and never
// takes another. One object may follow another in a process; they must not overlap.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace pellinor::testing {

class PrivateKeyring {
 public:
  enum class Service {
    GnomeKeyring,  // gnome-keyring-daemon, its login collection made and unlocked
    None,          // the bus alone: nobody owns org.freedesktop.secrets
  };

  // Throws std::runtime_error if the bus or the keyring does not come up within a few seconds.
  explicit PrivateKeyring(Service service = Service::GnomeKeyring);
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  // Where the keyring keeps its files (XDG_DATA_HOME, as it was given).
  std::string dataHome() const { return directory_ + "/data"; }
  // XDG_CONFIG_HOME of this process while the object lives, where QSettings files would go.
  std::string configHome() const { return directory_ + "/config"; }

  // Restarts the keyring daemon without its password: the login collection is then locked, and
  // stays so, since no prompt can be shown on this bus.
  void lock();

  // Makes the keyring drop the entry QtKeychain keeps under `key` for `service`, behind the
  // program's back, with libsecret's own secret-tool. Throws if secret-tool fails.
  void dropBehindTheBack(const std::string& service, const std::string& key) const;

 private:
  void startGnomeKeyring(bool unlocked);
  void stopGnomeKeyring();
  bool secretsOwned() const;
  void stop();

  std::string directory_;
  std::string address_;
  pid_t keyring_ = -1;
  // The variables this object set in this process, and what they were before.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace pellinor::testing

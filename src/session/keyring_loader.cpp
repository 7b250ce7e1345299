#include "session/keyring_loader.h"

#include <QCoreApplication>

#include "session/module_loader.h"

namespace pellinor {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("Keyring", text); }

}  // namespace

LoadedKeyring loadKeyring() {
  const OpenedModule opened =
      openModule("PELLINOR_KEYRING_MODULE", QStringLiteral("pellinor-keyring.so"),
                 QStringLiteral(PELLINOR_BUILD_KEYRING_MODULE), "pellinor_keyring_interface", "pellinor_keyring_create",
                 kKeyringModuleInterface);
  if (opened.create) {
    // Never closed from here on: QtKeychain and GLib keep threads and state until the process
    // ends, and jobs may outlive the keyring.
    using Create = Keyring* (*)(const char16_t*);
    return LoadedKeyring{std::unique_ptr<Keyring>(reinterpret_cast<Create>(opened.create)(u"Pellinor")), QString()};
  }
  return LoadedKeyring{nullptr, tr("The desktop keyring cannot be used: its module (pellinor-keyring.so) could not be loaded.") +
                                    (opened.reasons.isEmpty() ? tr(" It is not installed.") : opened.reasons)};
}

}  // namespace pellinor

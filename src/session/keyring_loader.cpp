#include "session/keyring_loader.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace pellinor {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("Keyring", text); }

}  // namespace

LoadedKeyring loadKeyring() {
  const QString here = QCoreApplication::applicationDirPath();
  // A module named in the environment is the only one tried. Otherwise a build tree's program
  // takes its own build's module before an installed one, which may be older.
  const QStringList candidates =
      qEnvironmentVariableIsSet("PELLINOR_KEYRING_MODULE")
          ? QStringList{qEnvironmentVariable("PELLINOR_KEYRING_MODULE")}
          : QStringList{here + "/pellinor-keyring.so", QStringLiteral(PELLINOR_BUILD_KEYRING_MODULE),
                        here + "/../" PELLINOR_MODULE_DIR "/pellinor-keyring.so"};
  QString reasons;
  for (const QString& path : candidates) {
    if (!QFileInfo::exists(path)) continue;
    void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      reasons += QStringLiteral(" %1: %2.").arg(path, QString::fromLocal8Bit(dlerror()));
      continue;
    }
    // Its types cross the boundary by value: a module built from other headers would be
    // called with objects it lays out differently.
    using Interface = std::uint32_t (*)();
    using Create = Keyring* (*)(const char16_t*);
    const auto interface = reinterpret_cast<Interface>(dlsym(module, "pellinor_keyring_interface"));
    const auto create = reinterpret_cast<Create>(dlsym(module, "pellinor_keyring_create"));
    if (!interface || !create || interface() != kKeyringModuleInterface) {
      reasons += tr(" %1: it was built for another version of Pellinor.").arg(path);
      dlclose(module);
      continue;
    }
    // Never closed from here on: QtKeychain and GLib keep threads and state until the process
    // ends, and jobs may outlive the keyring.
    return LoadedKeyring{std::unique_ptr<Keyring>(create(u"Pellinor")), QString()};
  }
  return LoadedKeyring{nullptr, tr("The desktop keyring cannot be used: its module (pellinor-keyring.so) could not be loaded.") +
                                    (reasons.isEmpty() ? tr(" It is not installed.") : reasons)};
}

}  // namespace pellinor

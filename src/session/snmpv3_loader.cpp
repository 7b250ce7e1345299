#include "session/snmpv3_loader.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <random>

namespace pellinor {
namespace {

// Privacy IVs must not repeat under one key, across runs too: the counter starts at random.
std::uint64_t randomSalt() {
  std::random_device device;
  return (std::uint64_t{device()} << 32) | device();
}

QString tr(const char* text) { return QCoreApplication::translate("Form1", text); }

}  // namespace

LoadedSnmpv3 loadSnmpv3Module() {
  const QString here = QCoreApplication::applicationDirPath();
  // A module named in the environment is the only one tried. Otherwise a build tree's program
  // takes its own build's module before an installed one, which may be older.
  const QStringList candidates =
      qEnvironmentVariableIsSet("PELLINOR_SNMPV3_MODULE")
          ? QStringList{qEnvironmentVariable("PELLINOR_SNMPV3_MODULE")}
          : QStringList{here + "/pellinor-snmpv3.so", QStringLiteral(PELLINOR_BUILD_SNMPV3_MODULE),
                        here + "/../" PELLINOR_MODULE_DIR "/pellinor-snmpv3.so"};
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
    using Create = Snmpv3Module* (*)(std::uint64_t);
    const auto interface = reinterpret_cast<Interface>(dlsym(module, "pellinor_snmpv3_interface"));
    const auto create = reinterpret_cast<Create>(dlsym(module, "pellinor_snmpv3_create"));
    if (!interface || !create || interface() != kSnmpv3ModuleInterface) {
      reasons += tr(" %1: it was built for another version of Pellinor.").arg(path);
      dlclose(module);
      continue;
    }
    // Never closed from here on: libcrypto keeps state until the process ends.
    return LoadedSnmpv3{std::unique_ptr<Snmpv3Module>(create(randomSalt())), QString()};
  }
  return LoadedSnmpv3{nullptr, tr("SNMPv3 is not available: its module (pellinor-snmpv3.so) could not be loaded.") +
                                   (reasons.isEmpty() ? tr(" It is not installed.") : reasons)};
}

}  // namespace pellinor

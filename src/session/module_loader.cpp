#include "session/module_loader.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace pellinor {

OpenedModule openModule(const char* override, const QString& fileName, const QString& buildPath,
                        const char* interfaceSymbol, const char* createSymbol, std::uint32_t interface) {
  const QString here = QCoreApplication::applicationDirPath();
  // A module named in the environment is the only one tried. Otherwise a build tree's program
  // takes its own build's module before an installed one, which may be older.
  const QStringList candidates =
      qEnvironmentVariableIsSet(override)
          ? QStringList{qEnvironmentVariable(override)}
          : QStringList{here + "/" + fileName, buildPath, here + "/../" PELLINOR_MODULE_DIR "/" + fileName};
  OpenedModule opened;
  for (const QString& path : candidates) {
    if (!QFileInfo::exists(path)) continue;
    void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      opened.reasons += QStringLiteral(" %1: %2.").arg(path, QString::fromLocal8Bit(dlerror()));
      continue;
    }
    // Its types cross the boundary by value: a module built from other headers would be
    // called with objects it lays out differently.
    using Interface = std::uint32_t (*)();
    const auto built = reinterpret_cast<Interface>(dlsym(module, interfaceSymbol));
    void* create = dlsym(module, createSymbol);
    if (!built || !create || built() != interface) {
      opened.reasons +=
          QCoreApplication::translate("Form1", " %1: it was built for another version of Pellinor.").arg(path);
      dlclose(module);
      continue;
    }
    opened.create = create;
    return opened;
  }
  return opened;
}

}  // namespace pellinor

// Finding and opening one of the program's own modules (SNMPv3, the keyring), which bring their
// libraries only when first needed: where each is looked for, and the check that it was built
// from the same headers as the program.
#pragma once

#include <QString>
#include <cstdint>

namespace pellinor {

struct OpenedModule {
  void* create = nullptr;  // the module's factory, null when none could be opened ...
  QString reasons;         // ... and why each candidate was refused (empty: none was found)
};

// The module named by the environment variable `override` alone, or else the first that opens of:
// `fileName` beside the program, `buildPath` (this build tree's), and `fileName` where it is
// installed. One whose `interfaceSymbol` does not give `interface` is refused. An opened module
// is never closed: its libraries keep state until the process ends.
OpenedModule openModule(const char* override, const QString& fileName, const QString& buildPath,
                        const char* interfaceSymbol, const char* createSymbol, std::uint32_t interface);

}  // namespace pellinor

// Loading the SNMPv3 module (pellinor-snmpv3.so), which brings libcrypto: only when SNMPv3 is
// first chosen, so that a start that never uses it does not pay for loading it.
#pragma once

#include <QString>
#include <memory>

#include "security/snmpv3_module.h"

namespace pellinor {

struct LoadedSnmpv3 {
  std::unique_ptr<Snmpv3Module> module;  // null when it could not be loaded ...
  QString missing;                       // ... and why, for the responses box
};

// The module named by PELLINOR_SNMPV3_MODULE alone, or else the first that loads of: the one
// beside the program, this build tree's, the installed one. One built from other headers is
// refused. Its privacy salt starts at random.
LoadedSnmpv3 loadSnmpv3Module();

}  // namespace pellinor

// An SNMPv3 module as an older or newer Pellinor would have built it: the same entry points, and
// another interface, so the window must refuse it before calling anything else.
#include <cstdint>

#include "security/snmpv3_module.h"

extern "C" __attribute__((visibility("default"))) std::uint32_t pellinor_snmpv3_interface() {
  return pellinor::kSnmpv3ModuleInterface + 1;
}

extern "C" __attribute__((visibility("default"))) pellinor::Snmpv3Module* pellinor_snmpv3_create(std::uint64_t) {
  // Never reached: a window that called this would lay out its calls for another interface.
  __builtin_trap();
}

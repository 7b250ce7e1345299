// The loadable module's only exports: what the window checks before it trusts the module, and
// the session it then uses.
#include "security/snmpv3_module.h"

extern "C" __attribute__((visibility("default"))) std::uint32_t pellinor_snmpv3_interface() {
  return pellinor::kSnmpv3ModuleInterface;
}

extern "C" __attribute__((visibility("default"))) pellinor::Snmpv3Module* pellinor_snmpv3_create(std::uint64_t salt) {
  return pellinor::makeSnmpv3Module(salt).release();
}

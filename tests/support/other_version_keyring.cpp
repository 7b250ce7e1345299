// A keyring module as an older or newer Pellinor would have built it: the same entry points, and
// another interface, so the loader must refuse it before calling anything else.
#include <cstdint>

#include "keeping/keyring.h"

extern "C" __attribute__((visibility("default"))) std::uint32_t pellinor_keyring_interface() {
  return pellinor::kKeyringModuleInterface + 1;
}

extern "C" __attribute__((visibility("default"))) pellinor::Keyring* pellinor_keyring_create(const char16_t*) {
  // Never reached: a loader that called this would lay out its calls for another interface.
  __builtin_trap();
}

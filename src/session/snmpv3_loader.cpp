#include "session/snmpv3_loader.h"

#include <QCoreApplication>
#include <random>

#include "session/module_loader.h"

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
  const OpenedModule opened =
      openModule("PELLINOR_SNMPV3_MODULE", QStringLiteral("pellinor-snmpv3.so"),
                 QStringLiteral(PELLINOR_BUILD_SNMPV3_MODULE), "pellinor_snmpv3_interface", "pellinor_snmpv3_create",
                 kSnmpv3ModuleInterface);
  if (opened.create) {
    // Never closed from here on: libcrypto keeps state until the process ends.
    using Create = Snmpv3Module* (*)(std::uint64_t);
    return LoadedSnmpv3{std::unique_ptr<Snmpv3Module>(reinterpret_cast<Create>(opened.create)(randomSalt())), QString()};
  }
  return LoadedSnmpv3{nullptr, tr("SNMPv3 is not available: its module (pellinor-snmpv3.so) could not be loaded.") +
                                   (opened.reasons.isEmpty() ? tr(" It is not installed.") : opened.reasons)};
}

}  // namespace pellinor

// No trace of a passphrase: typed into the SNMPv3 settings and then taken with OK, forgotten or
// cancelled, it is found nowhere in this process's memory, in UTF-8 or UTF-16, freed blocks
// included. The search reads every readable mapping through /proc/self/mem; the passphrases are
// held XOR-ed with a constant, so that the test itself never plants them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QTest>
#include <array>
#include <fstream>
#include <functional>
#include <string_view>

#include "support/window_driving.h"
#include "window/form1.h"

namespace pellinor {
namespace {

using namespace pellinor::testing;

constexpr std::uint8_t kMask = 0x5a;

struct MaskedText {
  std::array<std::uint8_t, 32> octets{};
  std::size_t size = 0;
};

// Evaluated while compiling, so that the program holds only the masked octets.
consteval MaskedText masked(std::string_view text) {
  MaskedText out;
  for (std::size_t i = 0; i < text.size(); ++i) out.octets[i] = static_cast<std::uint8_t>(text[i]) ^ kMask;
  out.size = text.size();
  return out;
}

struct Needles {
  std::vector<std::uint8_t> utf8;     // masked
  std::vector<std::uint8_t> utf16le;  // masked; ASCII only, so each character is its octet and a zero
};

Needles needlesOf(const MaskedText& text) {
  Needles needles;
  for (std::size_t i = 0; i < text.size; ++i) {
    needles.utf8.push_back(text.octets[i]);
    needles.utf16le.push_back(text.octets[i]);
    needles.utf16le.push_back(kMask);
  }
  return needles;
}

// /proc/self/mem, opened while the process may still be read: once keys are held it is not
// dumpable, and its /proc files then belong to root.
int openOwnMemory() {
  const int dumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  if (dumpable != 1) prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
  const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (dumpable != 1) prctl(PR_SET_DUMPABLE, dumpable, 0, 0, 0);
  return memory;
}

struct Found {
  bool utf8 = false;
  bool utf16 = false;
};

// Reads every readable mapping and looks for the needles. Each chunk is masked as the needles
// are and wiped once searched, so that no unmasked octets stay behind to be found later.
Found searchOwnMemory(int memory, const Needles& needles) {
  static std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
  const std::size_t overlap = needles.utf16le.size();
  Found found;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long long begin = 0, end = 0;
    char permissions[5] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s", &begin, &end, permissions) != 3 || permissions[0] != 'r') continue;
    // AddressSanitizer's shadow spans terabytes, mostly never touched, and holds no text: no
    // mapping of the program's own data comes near this size.
    if (end - begin > (1ULL << 34)) continue;
    for (unsigned long long at = begin; at < end;) {
      const std::size_t want = static_cast<std::size_t>(std::min<unsigned long long>(chunk.size(), end - at));
      const ssize_t got = pread(memory, chunk.data(), want, static_cast<off_t>(at));
      if (got <= 0) break;  // [vvar] and the like cannot be read
      const auto size = static_cast<std::size_t>(got);
      for (std::size_t i = 0; i < size; ++i) chunk[i] ^= kMask;
      found.utf8 |= memmem(chunk.data(), size, needles.utf8.data(), needles.utf8.size()) != nullptr;
      found.utf16 |= memmem(chunk.data(), size, needles.utf16le.data(), needles.utf16le.size()) != nullptr;
      explicit_bzero(chunk.data(), size);
      at += size > overlap && at + size < end ? size - overlap : size;
    }
  }
  return found;
}

void typeInto(QLineEdit* box, const MaskedText& text) {
  box->setFocus();
  for (std::size_t i = 0; i < text.size; ++i) QTest::keyClick(box, static_cast<char>(text.octets[i] ^ kMask));
}

// Opened as a user would, from the version list.
Snmpv3Dialog* openSettings(Form1& form) { return chooseSnmpV3(form); }

TEST(PassphraseTrace, NoCopyIsLeftAfterOkForgetOrCancel) {
  const int memory = openOwnMemory();
  ASSERT_GE(memory, 0) << "cannot read /proc/self/mem";
  const struct {
    const char* what;
    MaskedText auth;
    MaskedText priv;
    std::function<void(Snmpv3Dialog*)> leave;
  } cases[] = {
      {"OK", masked("quokka-7391-umbra"), masked("marmot-2846-penumbra"),
       [](Snmpv3Dialog* dialog) { QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton); }},
      {"Forget passphrases", masked("wombat-5120-eclipse"), masked("numbat-6603-corona"),
       [](Snmpv3Dialog* dialog) { QTest::mouseClick(dialog->forgetButton, Qt::LeftButton); }},
      {"Cancel", masked("dugong-8817-aphelion"), masked("tapir-4452-perihelion"),
       [](Snmpv3Dialog* dialog) { QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton); }},
  };
  {
    // The search reads the heap and finds UTF-8 too: a copy planted there is found, and gone once wiped.
    const MaskedText planted = masked("planted-0815-copy");
    std::vector<char> copy(planted.size);
    for (std::size_t i = 0; i < planted.size; ++i) copy[i] = static_cast<char>(planted.octets[i] ^ kMask);
    EXPECT_TRUE(searchOwnMemory(memory, needlesOf(planted)).utf8);
    explicit_bzero(copy.data(), copy.size());
    EXPECT_FALSE(searchOwnMemory(memory, needlesOf(planted)).utf8);
  }
  Form1 form(1);
  form.Text7->setText("127.0.0.1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Snmpv3Dialog* dialog = openSettings(form);
    ASSERT_NE(dialog, nullptr);
    dialog->authProtocolBox->setCurrentText("SHA-256");
    dialog->privProtocolBox->setCurrentText("AES-128");
    typeInto(dialog->authPassphraseBox, c.auth);
    typeInto(dialog->privPassphraseBox, c.priv);
    ASSERT_EQ(dialog->authPassphraseBox->text().size(), static_cast<qsizetype>(c.auth.size));
    ASSERT_EQ(dialog->privPassphraseBox->text().size(), static_cast<qsizetype>(c.priv.size));
    // The search finds what the boxes hold, or its silence afterwards would prove nothing.
    EXPECT_TRUE(searchOwnMemory(memory, needlesOf(c.auth)).utf16);
    EXPECT_TRUE(searchOwnMemory(memory, needlesOf(c.priv)).utf16);

    c.leave(dialog);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    for (const MaskedText* passphrase : {&c.auth, &c.priv}) {
      const Found found = searchOwnMemory(memory, needlesOf(*passphrase));
      EXPECT_FALSE(found.utf8) << (passphrase == &c.auth ? "authentication" : "privacy") << " passphrase in UTF-8";
      EXPECT_FALSE(found.utf16) << (passphrase == &c.auth ? "authentication" : "privacy") << " passphrase in UTF-16";
    }
    if (dialog->isVisible()) dialog->reject();
  }
  // Keys are held since OK: no core, no ptrace from another process of the user.
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
  close(memory);
}

}  // namespace
}  // namespace pellinor

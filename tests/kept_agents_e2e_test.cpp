// Agents kept through the real window, with the real keyring module and GNOME Keyring on a private
// session bus, against Debian's snmpd: kept in one run of the program and answering in the next
// with nothing typed; no secret in the settings file in any encoding, and no passphrase in the
// memory of the run that uses the kept keys; an agent come back as another engine; no keyring at
// all; a damaged file and a lost keyring entry.
//
// The SNMPv3 passphrase is typed only in a run of its own (this program again, started for one
// test), and held here XOR-ed with a constant: the agent is given the passphrase's key, so that
// this process never holds the passphrase itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QTest>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "keeping/kept_agents.h"
#include "security/usm_crypto.h"
#include "support/private_keyring.h"
#include "support/test_agent.h"
#include "support/window_driving.h"
#include "window/form1.h"
#include "window/kept_agents_window.h"

namespace pellinor {
namespace {

using namespace pellinor::testing;
namespace fs = std::filesystem;

constexpr std::uint8_t kMask = 0x5a;
constexpr std::size_t kPassphraseLength = 10;
// "maplesyrup", RFC 3414's passphrase, masked while compiling.
consteval std::array<std::uint8_t, kPassphraseLength> maskedPassphrase() {
  constexpr char kText[] = "maplesyrup";
  std::array<std::uint8_t, kPassphraseLength> out{};
  for (std::size_t i = 0; i < kPassphraseLength; ++i) out[i] = static_cast<std::uint8_t>(kText[i]) ^ kMask;
  return out;
}
constexpr auto kMaskedPassphrase = maskedPassphrase();
// Its SHA-1 key (RFC 3414 A.3.2), which the agent is given for both authentication and privacy.
constexpr const char* kMasterKeyHex = "9fb5cc0381497b3793528939ff788d5d79145211";
constexpr const char* kCommunity = "k33p-th1s-c0mmunity";
constexpr const char* kUser = "keeper";
constexpr const char* kPhaseVariable = "PELLINOR_KEEPING_PHASE_PORT";

AgentOptions agentOptions() {
  const std::string key = std::string("\"0x") + kMasterKeyHex + "\"";
  return {.community = kCommunity,
          .sysDescr = "Pellinor keeping agent",
          .usmUsers = {std::string(kUser) + " SHA -m " + key + " AES -m " + key}};
}

Octets hexOctets(std::string_view text) {
  Octets out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string hexText(Bytes octets, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (const std::uint8_t octet : octets) {
    out += digits[octet >> 4];
    out += digits[octet & 15];
  }
  return out;
}

std::string base64(Bytes octets) {
  const QByteArray raw(reinterpret_cast<const char*>(octets.data()), static_cast<qsizetype>(octets.size()));
  return raw.toBase64().toStdString();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file under `folder`, whole.
std::vector<std::pair<std::string, std::string>> filesUnder(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ignored))
    if (entry.is_regular_file()) files.emplace_back(entry.path().string(), readFile(entry.path().string()));
  return files;
}

// The octets in every encoding a careless writer would use.
std::vector<std::string> encodings(Bytes octets) {
  return {std::string(octets.begin(), octets.end()), hexText(octets, false), hexText(octets, true), base64(octets)};
}

void typeMasked(QLineEdit* box) {
  box->setFocus();
  for (const std::uint8_t octet : kMaskedPassphrase) QTest::keyClick(box, static_cast<char>(octet ^ kMask));
}

// Whether the passphrase is anywhere in this process's memory, in UTF-8 or UTF-16: every
// readable mapping, read through /proc/self/mem, each chunk masked before it is searched.
bool passphraseInMemory() {
  const int dumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  if (dumpable != 1) prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
  const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (dumpable != 1) prctl(PR_SET_DUMPABLE, dumpable, 0, 0, 0);
  EXPECT_GE(memory, 0);
  if (memory < 0) return true;
  std::vector<std::uint8_t> utf8(kMaskedPassphrase.begin(), kMaskedPassphrase.end()), utf16;
  for (const std::uint8_t octet : kMaskedPassphrase) {
    utf16.push_back(octet);
    utf16.push_back(kMask);
  }
  static std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
  bool found = false;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line) && !found) {
    unsigned long long begin = 0, end = 0;
    char permissions[5] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s", &begin, &end, permissions) != 3 || permissions[0] != 'r') continue;
    if (end - begin > (1ULL << 34)) continue;  // a sanitizer's shadow, which holds no text
    for (unsigned long long at = begin; at < end;) {
      const std::size_t want = static_cast<std::size_t>(std::min<unsigned long long>(chunk.size(), end - at));
      const ssize_t got = pread(memory, chunk.data(), want, static_cast<off_t>(at));
      if (got <= 0) break;
      const auto size = static_cast<std::size_t>(got);
      for (std::size_t i = 0; i < size; ++i) chunk[i] ^= kMask;
      found = found || memmem(chunk.data(), size, utf8.data(), utf8.size()) ||
              memmem(chunk.data(), size, utf16.data(), utf16.size());
      explicit_bzero(chunk.data(), size);
      at += size > utf16.size() && at + size < end ? size - utf16.size() : size;
    }
  }
  close(memory);
  return found;
}

// A window as the program starts it, once it has read the kept agents.
std::unique_ptr<Form1> startWindow(std::uint16_t port) {
  auto form = std::make_unique<Form1>(port);
  form->setNoAnswerNoticeDelay(std::chrono::milliseconds(3000));
  form->show();
  waitUntil([&] { return form->keeper->loaded(); });
  return form;
}

const KeptAgent* keptNamed(Form1& form, const std::string& name) {
  for (const KeptAgent& agent : form.keeper->agents())
    if (agent.name == name) return &agent;
  return nullptr;
}

// "Keep this agent…" with `name`, and what the window said of it.
QString keepAs(Form1& form, const QString& name) {
  form.askToKeepAgent();
  EXPECT_TRUE(form.keepDialog && form.keepDialog->isVisible());
  if (!form.keepDialog) return {};
  form.keepDialog->nameBox->selectAll();
  QTest::keyClicks(form.keepDialog->nameBox, name);
  form.keepDialog->accept();
  waitUntil([&] { return form.Text4->toPlainText().contains(QStringLiteral("Kept \"") + name + "\""); }, 20000);
  return form.Text4->toPlainText();
}

// Types into the address box and picks the kept agent `shown` from its list, as a user would.
void chooseFromList(Form1& form, const QString& typed, const QString& startOfRow) {
  form.Text7->setFocus();
  form.Text7->selectAll();
  QTest::keyClick(form.Text7, Qt::Key_Backspace);
  QTest::keyClicks(form.Text7, typed);
  QCompleter* list = form.agentCompleter();
  ASSERT_NE(list, nullptr) << "no list was made on typing";
  ASSERT_TRUE(waitUntil([&] { return list->popup()->isVisible(); }, 2000)) << "no list for " << typed.toStdString();
  QAbstractItemView* popup = list->popup();
  int row = -1;
  for (int i = 0; i < popup->model()->rowCount(); ++i)
    if (popup->model()->index(i, 0).data().toString().startsWith(startOfRow)) row = i;
  ASSERT_GE(row, 0) << "no row for " << startOfRow.toStdString();
  for (int i = 0; i <= row; ++i) QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return form.Text4->toPlainText().contains(QStringLiteral("Press Conn")); }, 20000))
      << form.Text4->toPlainText().toStdString();
}

QString conn(Form1& form) {
  form.Text4->clear();
  return pressConn(form, 8000);
}

// The first run: keeps the agent under SNMPv2c, and again under SNMPv3 (authPriv) with the
// passphrase typed. Run only as a program of its own, started by the test below.
TEST(KeepingPhase, KeepAnAgentInBothVersions) {
  const char* port = std::getenv(kPhaseVariable);
  if (!port) GTEST_SKIP() << "run by KeptAgentsE2e as a program of its own";
  auto form = startWindow(static_cast<std::uint16_t>(std::stoi(port)));
  form->versionBox->setCurrentIndex(form->versionBox->findData(kSnmpV2c));
  form->Text2->setText(kCommunity);
  ASSERT_EQ(conn(*form), "Pellinor keeping agent");
  EXPECT_TRUE(keepAs(*form, "bench v2").contains("is in the desktop keyring")) << form->Text4->toPlainText().toStdString();

  Snmpv3Dialog* dialog = chooseSnmpV3(*form);
  ASSERT_NE(dialog, nullptr);
  dialog->authProtocolBox->setCurrentText("SHA-1");
  dialog->privProtocolBox->setCurrentText("AES-128");
  typeMasked(dialog->authPassphraseBox);
  typeMasked(dialog->privPassphraseBox);
  dialog->accept();
  ASSERT_FALSE(dialog->isVisible()) << dialog->problemLabel->text().toStdString();
  form->Text2->setText(kUser);
  // Kept before it has answered: the keep waits for the answer, and says so.
  form->Text4->clear();
  form->askToKeepAgent();
  form->keepDialog->nameBox->setText("bench v3");
  form->keepDialog->accept();
  EXPECT_TRUE(form->Text4->toPlainText().contains("will be kept once")) << form->Text4->toPlainText().toStdString();
  form->Command1->click();
  ASSERT_TRUE(waitUntil([&] { return form->Text4->toPlainText().contains("Kept \"bench v3\""); }, 20000))
      << form->Text4->toPlainText().toStdString();
  EXPECT_TRUE(form->Text4->toPlainText().startsWith("Pellinor keeping agent"));
}

class KeptAgentsE2e : public ::testing::Test {
 protected:
  // This program again, for the first run alone; false unless it passed.
  bool runKeepingPhase(std::uint16_t port) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--gtest_filter=KeepingPhase.KeepAnAgentInBothVersions"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::setenv(kPhaseVariable, std::to_string(port).c_str(), 1);
    pid_t child = -1;
    const int rc = ::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), environ);
    ::unsetenv(kPhaseVariable);
    if (rc != 0) return false;
    int status = 0;
    // Its window runs on its own; this one only waits.
    while (::waitpid(child, &status, WNOHANG) == 0) QTest::qWait(50);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

TEST_F(KeptAgentsE2e, KeptInOneRunTheyAnswerInTheNextWithNothingTypedAndNoSecretIsInAFile) {
  PrivateKeyring ring;
  TestAgent agent(agentOptions());
  ASSERT_TRUE(runKeepingPhase(agent.port()));

  auto form = startWindow(agent.port());
  const KeptAgent* v2 = keptNamed(*form, "bench v2");
  const KeptAgent* v3 = keptNamed(*form, "bench v3");
  ASSERT_TRUE(v2 && v3);
  EXPECT_EQ(v3->user, kUser);
  EXPECT_EQ(v3->auth, AuthProtocol::Sha1);
  EXPECT_EQ(v3->priv, PrivProtocol::Aes128);
  EXPECT_TRUE(v2->secretsKept && v3->secretsKept);

  // The list offers both by address, and each by name.
  chooseFromList(*form, "127.0.0.1", "bench v2");
  EXPECT_EQ(form->agentCompleter()->completionCount(), 2);
  EXPECT_EQ(form->Text2->text(), kCommunity);
  EXPECT_EQ(form->versionBox->currentData().toUInt(), kSnmpV2c);
  EXPECT_EQ(conn(*form), "Pellinor keeping agent");

  chooseFromList(*form, "bench v3", "bench v3");
  EXPECT_EQ(form->Text2->text(), kUser);
  EXPECT_EQ(form->versionBox->currentText(), "SNMPv3");
  EXPECT_EQ(conn(*form), "Pellinor keeping agent");
  EXPECT_FALSE(form->snmpv3Dialog && form->snmpv3Dialog->isVisible()) << "nothing was asked";
  // Searched before this test unmasks the passphrase below to search the files for it.
  EXPECT_FALSE(passphraseInMemory()) << "the run that uses the kept keys never holds the passphrase";

  // What the keyring holds for the SNMPv3 agent: the keys localized to its engine, not the
  // passphrase's own key, which would open every agent that shares it.
  const Secret master(hexOctets(kMasterKeyHex));
  std::optional<AgentKeeper::Taken> taken;
  form->keeper->take(*v3, [&](AgentKeeper::Taken t) { taken = std::move(t); });
  ASSERT_TRUE(waitUntil([&] { return taken.has_value(); }, 20000));
  ASSERT_TRUE(taken->secrets && taken->secrets->keys) << taken->why.toStdString();
  const LocalizedKeys& keys = *taken->secrets->keys;
  const Secret localized = localizeKey(AuthProtocol::Sha1, master, keys.engineId);
  EXPECT_TRUE(sameKey(keys.authKey, localized));
  EXPECT_TRUE(sameKey(keys.privKey, localized));
  EXPECT_FALSE(sameKey(keys.authKey, master));

  // No file of the program's holds a secret, in any encoding.
  const std::string community = kCommunity;
  std::vector<std::string> secrets = encodings(Bytes(reinterpret_cast<const std::uint8_t*>(community.data()), community.size()));
  for (const Secret* key : {&master, &localized})
    for (std::string& encoded : encodings(key->view())) secrets.push_back(std::move(encoded));
  std::string passphrase;
  for (const std::uint8_t octet : kMaskedPassphrase) passphrase += static_cast<char>(octet ^ kMask);
  for (std::string& encoded : encodings(Bytes(reinterpret_cast<const std::uint8_t*>(passphrase.data()), passphrase.size())))
    secrets.push_back(std::move(encoded));
  explicit_bzero(passphrase.data(), passphrase.size());
  const auto files = filesUnder(ring.configHome());
  ASSERT_FALSE(files.empty());
  for (const auto& [path, text] : files)
    for (const std::string& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << path << " holds a secret";
  for (auto& secret : secrets) explicit_bzero(secret.data(), secret.size());
  EXPECT_EQ(fs::status(form->keeper->filePath().toStdString()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::exists(ring.dataHome() + "/keyrings")) << "the secrets went to GNOME Keyring's own files";

}

TEST_F(KeptAgentsE2e, AnAgentComeBackAsAnotherEngineAsksForThePassphrasesAgainInWords) {
  PrivateKeyring ring;
  TestAgent agent(agentOptions());
  ASSERT_TRUE(runKeepingPhase(agent.port()));
  agent.restartAsAnotherEngine("pellinor-replaced-device");

  auto form = startWindow(agent.port());
  const KeptAgent* v3 = keptNamed(*form, "bench v3");
  ASSERT_NE(v3, nullptr);
  form->chooseKeptAgent(v3->id);
  ASSERT_TRUE(waitUntil([&] { return form->Text4->toPlainText().contains("Press Conn"); }, 20000));
  form->Command1->click();
  ASSERT_TRUE(waitUntil([&] { return form->snmpv3Dialog && form->snmpv3Dialog->isVisible(); }, 8000))
      << form->Text4->toPlainText().toStdString();
  const QString said = form->Text4->toPlainText();
  EXPECT_TRUE(said.contains("now answers as another SNMPv3 engine") && said.contains("engine ID was reset")) << said.toStdString();
  EXPECT_TRUE(said.contains("Type the passphrases of \"bench v3\" again")) << said.toStdString();
  EXPECT_TRUE(form->snmpv3Dialog->problemLabel->text().contains("another SNMPv3 engine"));

  // Typed again, they answer, and the new engine's keys are kept in place of the old.
  typeMasked(form->snmpv3Dialog->authPassphraseBox);
  typeMasked(form->snmpv3Dialog->privPassphraseBox);
  form->snmpv3Dialog->accept();
  ASSERT_FALSE(form->snmpv3Dialog->isVisible()) << form->snmpv3Dialog->problemLabel->text().toStdString();
  form->Command1->click();
  ASSERT_TRUE(waitUntil([&] { return form->Text4->toPlainText().contains("Kept \"bench v3\""); }, 20000))
      << form->Text4->toPlainText().toStdString();
  form.reset();

  auto next = startWindow(agent.port());
  ASSERT_NE(keptNamed(*next, "bench v3"), nullptr);
  EXPECT_EQ(next->keeper->agents().size(), 2u) << "kept in place, not beside";
  next->chooseKeptAgent(keptNamed(*next, "bench v3")->id);
  ASSERT_TRUE(waitUntil([&] { return next->Text4->toPlainText().contains("Press Conn"); }, 20000));
  EXPECT_EQ(conn(*next), "Pellinor keeping agent");
}

TEST(KeptAgentsWithoutKeyring, AreKeptWithoutSecretsSaidSoAndAskedForWhenChosen) {
  PrivateKeyring ring(PrivateKeyring::Service::None);
  TestAgent agent(agentOptions());
  auto form = startWindow(agent.port());
  form->versionBox->setCurrentIndex(form->versionBox->findData(kSnmpV2c));
  form->Text2->setText(kCommunity);
  ASSERT_EQ(conn(*form), "Pellinor keeping agent");
  const QString said = keepAs(*form, "no ring");
  EXPECT_TRUE(said.contains("Its community is not kept")) << said.toStdString();
  EXPECT_TRUE(said.contains("asked for when you choose")) << said.toStdString();
  const KeptAgent* kept = keptNamed(*form, "no ring");
  ASSERT_NE(kept, nullptr);
  EXPECT_FALSE(kept->secretsKept);
  for (const auto& [path, text] : filesUnder(ring.configHome()))
    EXPECT_EQ(text.find(kCommunity), std::string::npos) << path;
  form.reset();

  auto next = startWindow(agent.port());
  next->chooseKeptAgent(keptNamed(*next, "no ring")->id);
  ASSERT_TRUE(waitUntil([&] { return next->Text4->toPlainText().contains("Type the community of \"no ring\""); }, 20000))
      << next->Text4->toPlainText().toStdString();
  EXPECT_TRUE(next->Text2->text().isEmpty());
  QTest::keyClicks(next->Text2, kCommunity);
  next->Text4->clear();
  next->Command1->click();
  ASSERT_TRUE(waitUntil([&] { return next->Text4->toPlainText().contains("Kept \"no ring\""); }, 20000))
      << next->Text4->toPlainText().toStdString();
  EXPECT_TRUE(next->Text4->toPlainText().startsWith("Pellinor keeping agent"));
  for (const auto& [path, text] : filesUnder(ring.configHome()))
    EXPECT_EQ(text.find(kCommunity), std::string::npos) << path;
}

TEST(KeptAgentsDamage, AHandEditedFileAndALostKeyringEntryLoseNothingAndAreSaid) {
  PrivateKeyring ring;
  TestAgent agent(agentOptions());
  auto form = startWindow(agent.port());
  form->versionBox->setCurrentIndex(form->versionBox->findData(kSnmpV2c));
  form->Text2->setText(kCommunity);
  ASSERT_EQ(conn(*form), "Pellinor keeping agent");
  keepAs(*form, "first");
  keepAs(*form, "second");
  const std::string path = form->keeper->filePath().toStdString();
  form.reset();

  const std::string garbage = "agent id=zz name=broken by hand\n\x01\x02 not even a line\n";
  std::ofstream(path, std::ios::app) << garbage;
  const std::string before = readFile(path);
  auto next = startWindow(agent.port());
  ASSERT_TRUE(waitUntil([&] { return next->Text4->toPlainText().contains("could not be read"); }));
  const QString said = next->Text4->toPlainText();
  EXPECT_TRUE(said.contains("Line 5") && said.contains("Line 6")) << said.toStdString();
  EXPECT_EQ(next->keeper->agents().size(), 2u);
  EXPECT_EQ(readFile(path), before) << "starting writes nothing";

  // The keyring loses one entry behind the program's back: that agent asks again, the other answers.
  ring.dropBehindTheBack("Pellinor", keptNamed(*next, "first")->id);
  next->chooseKeptAgent(keptNamed(*next, "first")->id);
  ASSERT_TRUE(waitUntil([&] { return next->Text4->toPlainText().contains("Type the community of \"first\""); }, 20000));
  EXPECT_TRUE(next->Text4->toPlainText().contains("missing from the desktop keyring"));
  EXPECT_TRUE(next->Text2->text().isEmpty());
  next->chooseKeptAgent(keptNamed(*next, "second")->id);
  ASSERT_TRUE(waitUntil([&] { return next->Text4->toPlainText().contains("Press Conn"); }, 20000));
  EXPECT_EQ(conn(*next), "Pellinor keeping agent");

  // Forgetting one keeps the lines it could not read, and takes its keyring entry away.
  next->showKeptAgents();
  KeptAgentsWindow* list = next->keptAgentsWindow();
  ASSERT_NE(list, nullptr);
  const KeptAgent second = *keptNamed(*next, "second");
  for (int i = 0; i < list->list->topLevelItemCount(); ++i)
    if (list->list->topLevelItem(i)->text(0) == "second") list->list->setCurrentItem(list->list->topLevelItem(i));
  QTest::mouseClick(list->forgetButton, Qt::LeftButton);
  EXPECT_TRUE(list->statusLine->text().startsWith("Press Forget this agent again")) << "asked once more first";
  EXPECT_NE(keptNamed(*next, "second"), nullptr);
  QTest::mouseClick(list->forgetButton, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return list->statusLine->text().startsWith("Forgot \"second\""); }, 20000));
  EXPECT_TRUE(list->statusLine->text().contains("its entry in the desktop keyring")) << list->statusLine->text().toStdString();
  EXPECT_EQ(keptNamed(*next, "second"), nullptr);
  const std::string after = readFile(path);
  EXPECT_NE(after.find("agent id=zz name=broken by hand\n"), std::string::npos);
  EXPECT_NE(after.find("\x01\x02 not even a line\n"), std::string::npos);
  EXPECT_EQ(after.find(second.id), std::string::npos);
  std::optional<AgentKeeper::Taken> taken;
  next->keeper->take(second, [&](AgentKeeper::Taken t) { taken = std::move(t); });
  ASSERT_TRUE(waitUntil([&] { return taken.has_value(); }, 20000));
  EXPECT_FALSE(taken->secrets);
  EXPECT_TRUE(taken->why.contains("missing")) << taken->why.toStdString();
}

}  // namespace
}  // namespace pellinor

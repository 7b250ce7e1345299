// SNMPv3 through the window against snmpsim (pysnmp), an agent independent of snmpd: every
// authentication protocol with every privacy protocol of the settings' lists, the context name
// that picks snmpsim's data, GetNext, an agent restarted as the same engine and as another one,
// and an AES-192 or AES-256 user chosen with the other key extension than the agent's.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>

#include "support/snmpsim_agent.h"
#include "support/window_driving.h"
#include "window/form1.h"
#include "window/snmpv3_dialog.h"

namespace pellinor {
namespace {

using namespace pellinor::testing;

constexpr const char* kContext = "pellinor";
constexpr const char* kValue = "Pellinor snmpsim agent";
constexpr const char* kOtherRoomValue = "The other room";
// How long the window waits before its notice (or the other AES key extension's retry).
constexpr std::chrono::milliseconds kNoticeDelay{1000};

// The settings' names beside snmpsimd's. pysnmp's plain AES192 and AES256 are the key extension
// of the 3DES draft (our AES-192-C and AES-256-C); its *BLMT ones are Blumenthal's.
const std::pair<const char*, const char*> kAuthNames[] = {{"MD5", "MD5"},       {"SHA-1", "SHA"},       {"SHA-224", "SHA224"},
                                                          {"SHA-256", "SHA256"}, {"SHA-384", "SHA384"}, {"SHA-512", "SHA512"}};
const std::pair<const char*, const char*> kPrivNames[] = {{"DES", "DES"},           {"AES-128", "AES"},
                                                          {"AES-192", "AES192BLMT"}, {"AES-256", "AES256BLMT"},
                                                          {"AES-192-C", "AES192"},   {"AES-256-C", "AES256"},
                                                          {"3DES", "3DES"}};

struct SimUser {
  std::string name;
  V3Choice choice;
};

// One user for each pair of protocols, named after them, with passphrases of its own; and the
// users with no privacy and with neither.
std::vector<SimUser> simUsers() {
  std::vector<SimUser> users;
  for (const auto& [auth, simAuth] : kAuthNames)
    for (const auto& [priv, simPriv] : kPrivNames) {
      const std::string name = std::string(simAuth) + "-" + simPriv;
      users.push_back({name, {auth, QString::fromStdString("auth " + name), priv, QString::fromStdString("priv " + name), kContext}});
    }
  users.push_back({"SHA512-only", {"SHA-512", "auth SHA512-only", "None", "", kContext}});
  users.push_back({"nobody-at-all", {"None", "", "None", "", kContext}});
  return users;
}

const char* simName(const std::pair<const char*, const char*>* names, std::size_t count, const char* ours) {
  for (std::size_t i = 0; i < count; ++i)
    if (std::string(names[i].first) == ours) return names[i].second;
  return "";
}

SnmpsimUser snmpsimUser(const SimUser& user) {
  SnmpsimUser sim{.name = user.name};
  if (std::string(user.choice.auth) != "None") {
    sim.authProtocol = simName(kAuthNames, std::size(kAuthNames), user.choice.auth);
    sim.authPassphrase = user.choice.authPassphrase.toStdString();
  }
  if (std::string(user.choice.priv) != "None") {
    sim.privProtocol = simName(kPrivNames, std::size(kPrivNames), user.choice.priv);
    sim.privPassphrase = user.choice.privPassphrase.toStdString();
  }
  return sim;
}

std::vector<SnmpsimContext> simContexts() {
  return {{kContext, {std::string("1.3.6.1.2.1.1.1.0|4|") + kValue, "1.3.6.1.2.1.1.5.0|4|pellinor-sim"}},
          {"other/room", {std::string("1.3.6.1.2.1.1.1.0|4|") + kOtherRoomValue}}};
}

// One snmpsim for the suite (it takes about half a second to start) with every user.
class WindowSnmpsim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<SnmpsimUser> users;
    for (const SimUser& user : simUsers()) users.push_back(snmpsimUser(user));
    agent_ = new SnmpsimAgent({.contexts = simContexts(), .users = users, .engineId = "80001f8880c0ffee0011223344"});
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }
  void SetUp() override {
    form_.Text7->setText("127.0.0.1");
    form_.setNoAnswerNoticeDelay(kNoticeDelay);
  }

  // Chooses SNMPv3 with `choice`, as user `name`, and asks for sysDescr.0.
  void use(const std::string& name, const V3Choice& choice) {
    Snmpv3Dialog* dialog = chooseSnmpV3(form_);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(fillSettings(dialog, choice)) << dialog->problemLabel->text().toStdString();
    form_.Text2->setText(QString::fromStdString(name));
    form_.Text3->setText("1.3.6.1.2.1.1.1.0");
  }

  static inline SnmpsimAgent* agent_ = nullptr;
  Form1 form_{agent_->port()};
};

// Every pair of protocols the lists offer gets the recorded value, with its meaning said and no
// note of another key extension.
TEST_F(WindowSnmpsim, EveryAuthenticationWithEveryPrivacyProtocolIsAnswered) {
  for (const SimUser& user : simUsers()) {
    SCOPED_TRACE(user.name);
    use(user.name, user.choice);
    EXPECT_EQ(pressConn(form_), kValue);
    EXPECT_EQ(form_.meaningLine->meaning(), QString("SNMPv2-MIB::sysDescr.0 = ") + kValue);
  }
}

// snmpsim picks its data by context name: the right one is answered, and GetNext steps on within
// it; a name it has no data for gets no answer, and the notice names the context.
TEST_F(WindowSnmpsim, TheContextNamePicksTheDataAndAWrongOneIsSaid) {
  const SimUser user = simUsers()[1 * std::size(kPrivNames) + 1];  // SHA-1 with AES-128
  use(user.name, user.choice);
  EXPECT_EQ(pressConn(form_), kValue);

  QTest::mouseClick(form_.Command1, Qt::LeftButton, Qt::ShiftModifier);
  QTest::keyRelease(form_.Command1, Qt::Key_Shift, Qt::NoModifier);
  ASSERT_TRUE(waitUntil([&] { return form_.Text3->text() != "1.3.6.1.2.1.1.1.0"; }, 3000));
  EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.5.0");
  EXPECT_EQ(form_.Text4->toPlainText(), "pellinor-sim");

  V3Choice otherRoom = user.choice;
  otherRoom.context = "other/room";
  use(user.name, otherRoom);
  EXPECT_EQ(pressConn(form_), kOtherRoomValue);

  V3Choice noSuchRoom = user.choice;
  noSuchRoom.context = "no-such-room";
  use(user.name, noSuchRoom);
  const QString said = pressConn(form_, 3000);
  EXPECT_TRUE(said.startsWith("No answer from 127.0.0.1 port")) << said.toStdString();
  EXPECT_TRUE(said.contains("context name (\"no-such-room\")")) << said.toStdString();
  EXPECT_FALSE(said.contains("privacy passphrase")) << "an authPriv answer came from this agent already";
}

// An AES-192 or AES-256 user of snmpsim chosen with the other key extension: the request goes
// unanswered, the other one is tried under the same notice, and the value shows with a note of
// which one answered. Where neither is right, the notice names both.
TEST_F(WindowSnmpsim, TheOtherAesKeyExtensionIsTriedAndNamed) {
  const struct {
    const char* user;   // snmpsim's
    const char* chosen;  // in the settings
    const char* answered;
  } cases[] = {
      {"SHA-AES256", "AES-256", "AES-256-C"},
      {"MD5-AES192BLMT", "AES-192-C", "AES-192"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    const auto all = simUsers();
    const auto found = std::find_if(all.begin(), all.end(), [&](const SimUser& user) { return user.name == c.user; });
    ASSERT_NE(found, all.end());
    V3Choice choice = found->choice;
    choice.priv = c.chosen;
    use(found->name, choice);
    EXPECT_EQ(pressConn(form_, 4000), kValue);
    EXPECT_TRUE(form_.meaningLine->meaning().endsWith(QString(" (answered with %1: choose it in the settings)").arg(c.answered)))
        << form_.meaningLine->meaning().toStdString();
  }

  const auto all = simUsers();
  const auto sha1Aes256 = std::find_if(all.begin(), all.end(), [](const SimUser& user) { return user.name == "SHA-AES256"; });
  V3Choice wrong = sha1Aes256->choice;
  wrong.privPassphrase = "not the privacy passphrase";
  // A fresh window: the one above got authPriv answers from this agent.
  Form1 form(agent_->port());
  form.Text7->setText("127.0.0.1");
  form.setNoAnswerNoticeDelay(kNoticeDelay);
  ASSERT_TRUE(fillSettings(chooseSnmpV3(form), wrong));
  form.Text2->setText(QString::fromStdString(sha1Aes256->name));
  const QString said = pressConn(form, 4000);
  EXPECT_TRUE(said.startsWith("No answer from 127.0.0.1 port")) << said.toStdString();
  EXPECT_TRUE(said.contains("after 2 seconds")) << "the retry's wait counts too: " << said.toStdString();
  EXPECT_TRUE(said.contains("AES-256-C was used, and AES-256, the other key extension, was tried too")) << said.toStdString();
}

// The dialog says what the AES-192-C and AES-256-C items are.
TEST_F(WindowSnmpsim, TheOtherKeyExtensionsItemsSayWhoUsesThem) {
  Snmpv3Dialog* dialog = chooseSnmpV3(form_);
  ASSERT_NE(dialog, nullptr);
  for (const char* item : {"AES-192-C", "AES-256-C"}) {
    const int index = dialog->privProtocolBox->findText(item);
    ASSERT_GE(index, 0) << item;
    EXPECT_TRUE(dialog->privProtocolBox->itemData(index, Qt::ToolTipRole).toString().contains("Cisco and other vendors")) << item;
  }
  dialog->reject();
}

// An agent restarted as the same engine is answered on the next press (its new clock is taken
// from its signed report); restarted as another engine, it drops what was made for the old one,
// and the press after the notice discovers it again and shows the value.
TEST(WindowSnmpsimRestart, TheNextPressAfterARestartShowsTheValue) {
  const SimUser user{"restarted", {"SHA-1", "auth restarted", "AES-256-C", "priv restarted", kContext}};
  SnmpsimAgent agent({.contexts = simContexts(), .users = {snmpsimUser(user)}, .engineId = "80001f88800102030405"});
  Form1 form(agent.port());
  form.Text7->setText("127.0.0.1");
  form.setNoAnswerNoticeDelay(kNoticeDelay);
  ASSERT_TRUE(fillSettings(chooseSnmpV3(form), user.choice));
  form.Text2->setText("restarted");
  EXPECT_EQ(pressConn(form), kValue);

  agent.restart("80001f88800102030405");
  form.Text4->clear();
  EXPECT_EQ(pressConn(form), kValue) << "restarted as the same engine";

  agent.restart("80001f8880aabbccddeeff");
  form.Text4->clear();
  const QString said = pressConn(form, 4000);
  EXPECT_TRUE(said.startsWith("No answer from 127.0.0.1 port")) << said.toStdString();
  EXPECT_TRUE(said.contains("likely down or unreachable")) << said.toStdString();
  EXPECT_TRUE(said.contains("the next press discovers it again")) << said.toStdString();
  EXPECT_FALSE(said.contains("answered engine discovery")) << "no discovery was made in that press";
  form.Text4->clear();
  EXPECT_EQ(pressConn(form), kValue) << "restarted as another engine";
}

}  // namespace
}  // namespace pellinor

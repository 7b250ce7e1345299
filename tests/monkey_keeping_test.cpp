// A randomised user who keeps, chooses, renames and forgets agents, restarts the program, and
// sometimes has no keyring or loses an entry from it, against snmpd in SNMPv1, SNMPv2c and SNMPv3.
// After every step: the file holds exactly the agents the user kept, under the settings that
// answered, and no secret; the keyring holds no entry of an agent that is not kept; a chosen agent
// fills the boxes as kept and answers "Conn" with nothing typed, or says why its secrets are asked
// for, and answers once they are typed.
//
// PELLINOR_MONKEY_SEED replays a run; PELLINOR_MONKEY_SECONDS lengthens or shortens it.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "ber/ber_tags.h"
#include "keeping/kept_agents.h"
#include "support/memory_keyring.h"
#include "support/step_log.h"
#include "support/test_agent.h"
#include "support/window_driving.h"
#include "window/form1.h"
#include "window/kept_agents_window.h"

namespace pellinor {
namespace {

using namespace pellinor::testing;
using Clock = std::chrono::steady_clock;

// A model of what should be kept runs beside the real window: each step makes one random user
// action through the window's widgets, records the outcome that action should have, then compares
// the agents file and an in-memory keyring with that record. What the boxes hold, which settings
// last answered and which keep still waits for an answer are tracked apart, because a keep takes
// effect at once under answered settings and otherwise at a later successful Conn. The keyring's
// state outlives each window, so a restart finds its entries again. The first failure ends the
// run, with the seed and the recent steps.
constexpr const char* kCommunity = "m0nkey-c0mmunity";
constexpr const char* kAuthPassphrase = "monkey auth pass";
constexpr const char* kPrivPassphrase = "monkey priv pass";

// What the user may have typed: a version, and the community or SNMPv3 user with its settings.
struct Profile {
  const char* what;
  std::uint8_t version;
  const char* second;  // community, or user name
  // Whether the test agent is set up to answer these settings; conn() fails on a mismatch either
  // way, so an answer under the wrong community is as much a failure as silence under the right
  // one.
  bool answers;
  bool authPriv;       // SNMPv3: authPriv with the passphrases above; otherwise noAuthNoPriv
};
// Expected::profile is an index into this table. The SNMPv3 users and the community have to match
// what the KeepingMonkey constructor gives the test agent.
const Profile kProfiles[] = {
    {"SNMPv1", kSnmpV1, kCommunity, true, false},
    {"SNMPv2c", kSnmpV2c, kCommunity, true, false},
    {"SNMPv2c, wrong community", kSnmpV2c, "wrong", false, false},
    {"SNMPv3 authPriv", kSnmpV3, "monkeyuser", true, true},
    {"SNMPv3 noAuthNoPriv", kSnmpV3, "monkeynoauth", true, false},
};
// So few names make clashes frequent, which exercises replacing an agent and refused renames. The
// one with a letter outside ASCII is typed by choose() as "Ger".
const char* const kNames[] = {"core", "edge", "Gerät 3", "printer"};

struct Expected {
  std::string address;
  std::size_t profile = 0;
  // Also true for a profile that has no secrets, such as noAuthNoPriv; false means that secrets
  // existed and the keyring could not take them.
  bool secretsKept = true;
};

class KeepingMonkey {
 public:
  explicit KeepingMonkey(std::uint64_t seed)
      : random_(seed),
        agent_({.community = kCommunity,
                .sysDescr = "Keeping monkey agent",
                .usmUsers = {std::string("monkeyuser SHA \"") + kAuthPassphrase + "\" AES \"" + kPrivPassphrase + "\"",
                             "monkeynoauth"}}),
        keyring_(std::make_shared<MemoryKeyringState>()) {
    // Set before restart() makes the first window, so that a configuration path found through
    // XDG_CONFIG_HOME lies in the temporary directory.
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    // One agent under two addresses. The model compares addresses as text, so settings that
    // answered at one are not taken as answered at the other.
    addresses_ = {"127.0.0.1:" + std::to_string(agent_.port()), "[::1]:" + std::to_string(agent_.port())};
    restart();
  }

  // Ten equal draws weight the actions: typing, Conn and keeping get two in ten each, choosing one
  // in ten, and a restart 1/10 * 2/3, about one step in fifteen. The keyring's draw makes it
  // unavailable one time in four, and it stays so until that draw comes again.
  bool step(std::uint64_t index) {
    log_.step(index);
    switch (pick(10)) {
      case 0: case 1: typeSettings(); break;
      case 2: case 3: conn(); break;
      case 4: case 5: keep(); break;
      case 6: choose(); break;
      case 7: pick(2) ? forget() : rename(); break;
      case 8: pick(3) ? restart() : loseEntry(); break;
      case 9: keyring_->unavailable = pick(4) == 0; log_.note(keyring_->unavailable ? "keyring gone" : "keyring back"); break;
    }
    return failure_.empty() && check();
  }
  std::string failure() const { return failure_; }
  std::string recent() const { return log_.recent(); }
  std::uint64_t kept() const { return keptCount_; }
  std::uint64_t chosen() const { return chosenCount_; }

 private:
  // The distribution includes both ends, hence n - 1. n must be at least 1, since 0 would wrap to
  // the largest size_t; callers return early when their container is empty.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  // Keeps the first reason and returns false, so that check() can return it directly. It reads the
  // responses box, so a window must exist.
  bool fail(const std::string& why) {
    if (failure_.empty()) failure_ = why + "\nresponses: " + form_->Text4->toPlainText().toStdString();
    return false;
  }

  // The old window is destroyed before the new one is made, as when a program ends and starts
  // again. Both get the same keyring state, so its entries, and whether it is unavailable, carry
  // over.
  void restart() {
    log_.note("restart");
    form_.reset();
    form_ = std::make_unique<Form1>(agent_.port());
    // Far shorter than the 4 s that conn() waits, so that an unanswered request has its notice in
    // the box before that wait ends.
    form_->setNoAnswerNoticeDelay(std::chrono::milliseconds(300));
    form_->keeper->useKeyring(std::make_unique<MemoryKeyring>(keyring_));
    form_->show();
    waitUntil([&] { return form_->keeper->loaded(); }, 2000);
    typed_.reset();
    answered_.reset();
    // A keep still waiting for an answer does not outlive the window, so the model drops it too.
    pending_.reset();
  }

  // Fills the boxes from a random profile and address without sending anything. Retyping authPriv
  // passphrases clears answered_ even for the same profile and address, so a keep() straight
  // afterwards is expected to wait for Conn rather than to happen at once.
  void typeSettings() {
    const std::size_t profile = pick(std::size(kProfiles));
    const std::string address = addresses_[pick(addresses_.size())];
    log_.note(std::string("types ") + kProfiles[profile].what + " at " + address);
    const Profile& p = kProfiles[profile];
    form_->Text7->setText(QString::fromStdString(address));
    if (p.version == kSnmpV3) {
      Snmpv3Dialog* dialog = chooseSnmpV3(*form_);
      if (!dialog) return (void)fail("no SNMPv3 settings opened");
      V3Choice choice{"None", "", "None", ""};
      if (p.authPriv) choice = {"SHA-1", kAuthPassphrase, "AES-128", kPrivPassphrase};
      if (!fillSettings(dialog, choice)) return (void)fail("the SNMPv3 settings refused " + std::string(p.what));
    } else {
      form_->versionBox->setCurrentIndex(form_->versionBox->findData(p.version));
    }
    form_->Text2->setText(p.second);
    // Recorded once every box is filled. The true is provisional: keepExpected() works out
    // secretsKept when the keep is made.
    typed_ = Expected{address, profile, true};
    // Passphrases typed again make new keys, which have not been answered under yet.
    if (p.version == kSnmpV3 && p.authPriv && answered_ && kProfiles[answered_->profile].authPriv) answered_.reset();
  }

  // Presses "Conn" and waits for what it comes to; a keep that waited for this answer is made.
  void conn() {
    log_.note("Conn");
    // Emptied first, so that the wait below ends on what this press brings and not on older text.
    form_->Text4->clear();
    form_->Command1->click();
    waitUntil([&] { return !form_->Text4->toPlainText().isEmpty(); }, 4000);
    // The start of the agent's sysDescr as set in the constructor; a notice or an error counts as
    // no answer.
    const bool answered = form_->Text4->toPlainText().startsWith("Keeping monkey agent");
    // After a restart typed_ is empty until settings are typed or an agent is chosen, and the
    // outcome is then not judged.
    if (typed_ && kProfiles[typed_->profile].answers != answered)
      return (void)fail(std::string("Conn under ") + kProfiles[typed_->profile].what + (answered ? " answered" : " did not answer"));
    if (!answered) return;
    answered_ = typed_;
    // A waiting keep is of the agent meant (its address, version and user), whatever was mended since.
    const auto meant = [](const Expected& a, const Expected& b) {
      // The community is left out on purpose of the comparison: a keep waiting under "SNMPv2c,
      // wrong community" is made once "SNMPv2c" answers at the same address. Going from monkeyuser
      // to monkeynoauth is a change of user, so that keep goes on waiting.
      const Profile& x = kProfiles[a.profile];
      const Profile& y = kProfiles[b.profile];
      return a.address == b.address && x.version == y.version && (x.version != kSnmpV3 || std::string(x.second) == y.second);
    };
    if (pending_ && typed_ && meant(pending_->second, *typed_)) {
      // Records the settings that answered, not those the keep was asked under, so a mended
      // community is the one expected to be kept.
      keepExpected(pending_->first, *typed_);
      pending_.reset();
      waitForKept();
    }
  }


  // Works out what a keep must leave behind, given the keyring's state now, and writes it to the
  // model. It is called for settings that have answered, so a profile that does not answer never
  // enters model_.
  void keepExpected(const std::string& name, Expected expected) {
    const Profile& p = kProfiles[expected.profile];
    const bool hasSecrets = p.version != kSnmpV3 || p.authPriv;
    // With the keyring gone, an SNMPv2c agent is kept without its community (false), while
    // monkeynoauth has nothing to lose and stays true.
    expected.secretsKept = !hasSecrets || !keyring_->unavailable;
    const auto was = model_.find(name);
    // A keyring that does not answer leaves an agent kept with its secrets as it was.
    if (was != model_.end() && !expected.secretsKept && was->second.secretsKept &&
        was->second.address == expected.address && was->second.profile == expected.profile)
      return;
    // The replaced agent's entry may still sit in a keyring that cannot be reached, so check()
    // must tolerate its id.
    if (was != model_.end() && !expected.secretsKept) orphans_.insert(idOf(name));
    // Replacing one whose entry the keyring cannot remove now leaves it behind.
    if (was != model_.end() && !hasSecrets && keyring_->unavailable) orphans_.insert(idOf(name));
    // Keeping with secrets writes the entry afresh, so an earlier loss no longer counts.
    if (expected.secretsKept) lost_.erase(idOf(name));
    model_[name] = expected;
    ++keptCount_;
  }

  // Does not itself fail when the time runs out: keep() looks at the text afterwards, and after
  // conn() the step's check() finds an agent missing from the file.
  void waitForKept() {
    waitUntil([&] {
      const QString said = form_->Text4->toPlainText();
      return said.contains("Kept \"") || said.contains("stays as it was kept");
    }, 4000);
  }

  void keep() {
    const std::string name = kNames[pick(std::size(kNames))];
    log_.note("keeps as " + name + " " + idOf(name) + (keyring_->unavailable ? " (no keyring)" : ""));
    form_->Text4->clear();
    form_->askToKeepAgent();
    if (!form_->keepDialog || !form_->keepDialog->isVisible()) {
      // Only an address that cannot be read is refused before the dialog.
      if (!form_->Text4->toPlainText().startsWith("Not kept")) fail("Keep this agent… opened nothing and said nothing");
      return;
    }
    form_->keepDialog->nameBox->setText(QString::fromStdString(name));
    // Read before accept(), which may itself add the name to the program's list.
    const bool clash = idOf(name) != "";
    form_->keepDialog->accept();
    if (clash != form_->keepDialog->isVisible()) return (void)fail("keeping over another agent of that name was not asked");
    // Replaced only when asked once more.
    if (clash) form_->keepDialog->accept();
    if (form_->keepDialog->isVisible()) return (void)fail("Keep pressed again did not close the dialog");
    if (!typed_) return;  // the window's first settings: not modelled
    // Settings equal to those that last answered are kept at once; anything else has to wait for
    // conn().
    if (answered_ && answered_->address == typed_->address && answered_->profile == typed_->profile) {
      keepExpected(name, *typed_);
      pending_.reset();
      waitForKept();
      const QString said = form_->Text4->toPlainText();
      if (!said.contains(QString::fromStdString("Kept \"" + name + "\"")) &&
          !said.contains(QString::fromStdString("\"" + name + "\" stays as it was kept")))
        fail("an answered agent was not kept at once");
    } else {
      // One keep waits at a time: a newer one takes the place of the older.
      pending_ = std::make_pair(name, *typed_);
      if (!form_->Text4->toPlainText().contains("will be kept once")) fail("a keep waiting for an answer did not say so");
    }
  }

  // Asks the program's own list, because the program makes the ids and the model knows agents by
  // name. Empty when no agent has that name, which keep() uses to tell a clash.
  std::string idOf(const std::string& name) const {
    for (const KeptAgent& agent : form_->keeper->agents())
      if (agent.name == name) return agent.id;
    return {};
  }

  // Picks a kept agent, checks how the window fills itself and what it says, types the secrets
  // where they should be asked for, then presses Conn, which must be answered.
  void choose() {
    if (model_.empty()) return;
    auto chosen = model_.begin();
    std::advance(chosen, static_cast<long>(pick(model_.size())));
    const std::string name = chosen->first;
    // A copy, since conn() at the end may replace this very entry of the model.
    const Expected expected = chosen->second;
    const Profile& p = kProfiles[expected.profile];
    log_.note("chooses " + name + " " + idOf(name));
    form_->Text4->clear();
    if (pick(2)) {
      form_->chooseKeptAgent(idOf(name));
    } else {
      // By its name in the address box's list.
      form_->Text7->setFocus();
      form_->Text7->clear();
      // Typed up to its first letter that is not ASCII, which QTest cannot type.
      QString typed;
      for (const QChar c : QString::fromStdString(name)) {
        if (c.unicode() > 0x7e) break;
        typed += c;
      }
      QTest::keyClicks(form_->Text7, typed);
      QAbstractItemView* popup = form_->agentCompleter()->popup();
      if (!waitUntil([&] { return popup->isVisible(); }, 2000)) return (void)fail("no list for " + name);
      // Down takes the first row of the list, so the letters typed have to bring the wanted name
      // to the top.
      QTest::keyClick(popup, Qt::Key_Down);
      QTest::keyClick(popup, Qt::Key_Return);
    }
    ++chosenCount_;
    // Choosing an agent drops a keep that was waiting for other settings.
    pending_.reset();
    // Secrets are at hand when none are needed, or when they were kept, the keyring answers and
    // the entry has not been lost. In any other case the window must ask again.
    const bool secretsThere = p.version == kSnmpV3 && !p.authPriv
                                  ? true
                                  : expected.secretsKept && !keyring_->unavailable && !lost_.count(idOf(name));
    if (!waitUntil([&] { return form_->Text4->toPlainText().contains(secretsThere ? "Press Conn" : "again"); }, 4000))
      return (void)fail("choosing " + name + " did not say " + (secretsThere ? "it is ready" : "why it asks again"));
    if (form_->Text7->text().toStdString() != expected.address) return (void)fail("the address box was not filled");
    if (form_->versionBox->currentData().toUInt() != p.version) return (void)fail("the version was not chosen");
    typed_ = expected;
    if (!secretsThere) {
      // Typed again, as asked, and kept again once it answers.
      if (p.version == kSnmpV3) {
        if (!form_->snmpv3Dialog || !form_->snmpv3Dialog->isVisible()) return (void)fail("the passphrases were not asked for");
        form_->snmpv3Dialog->authPassphraseBox->setText(kAuthPassphrase);
        form_->snmpv3Dialog->privPassphraseBox->setText(kPrivPassphrase);
        form_->snmpv3Dialog->accept();
        if (form_->snmpv3Dialog->isVisible()) return (void)fail("the passphrases typed again were refused");
      } else {
        if (!form_->Text2->text().isEmpty()) return (void)fail("a community stood in the box though none was kept");
        // The right community serves for any SNMPv1 or SNMPv2c agent here, as only settings that
        // answered are in the model.
        form_->Text2->setText(kCommunity);
      }
      // The conn() below completes this keep, and keepExpected() then decides by the keyring's
      // state whether the secrets are stored this time.
      pending_ = std::make_pair(name, expected);
    } else if (form_->Text2->text().toStdString() != p.second) {
      return (void)fail("the second box holds " + form_->Text2->text().toStdString());
    }
    conn();
  }

  KeptAgentsWindow* openList() {
    form_->showKeptAgents();
    return form_->keptAgentsWindow();
  }

  // Finds the row by the name in its first column; false when the list does not show it.
  bool select(KeptAgentsWindow* list, const std::string& name) {
    for (int i = 0; i < list->list->topLevelItemCount(); ++i)
      if (list->list->topLevelItem(i)->text(0).toStdString() == name) {
        list->list->setCurrentItem(list->list->topLevelItem(i));
        return true;
      }
    return false;
  }

  void forget() {
    if (model_.empty()) return;
    auto it = model_.begin();
    std::advance(it, static_cast<long>(pick(model_.size())));
    const std::string name = it->first;
    log_.note("forgets " + name);
    KeptAgentsWindow* list = openList();
    if (!list || !select(list, name)) return (void)fail("the list does not show " + name);
    // Taken while the agent still exists: once it is forgotten, idOf() gives an empty string.
    const std::string id = idOf(name);
    QTest::mouseClick(list->forgetButton, Qt::LeftButton);
    // Asked once more first.
    if (!list->statusLine->text().startsWith("Press Forget this agent again") || idOf(name) != id)
      return (void)fail("a first press of Forget this agent did not ask again: " + list->statusLine->text().toStdString());
    QTest::mouseClick(list->forgetButton, Qt::LeftButton);
    if (!waitUntil([&] { return list->statusLine->text().startsWith(QString::fromStdString("Forgot \"" + name)); }, 4000))
      return (void)fail("forgetting " + name + " said " + list->statusLine->text().toStdString());
    // The entry could not be removed from a keyring that does not answer, so check() must accept
    // it from now on. For an agent without secrets the id is noted too, though it has no entry to
    // match.
    if (keyring_->unavailable && it->second.secretsKept) orphans_.insert(id);
    model_.erase(it);
    list->close();
  }

  void rename() {
    if (model_.empty()) return;
    auto it = model_.begin();
    std::advance(it, static_cast<long>(pick(model_.size())));
    const std::string from = it->first;
    const std::string to = kNames[pick(std::size(kNames))];
    log_.note("renames " + from + " " + idOf(from) + " to " + to);
    KeptAgentsWindow* list = openList();
    if (!list || !select(list, from)) return (void)fail("the list does not show " + from);
    list->nameBox->setText(QString::fromStdString(to));
    QTest::mouseClick(list->renameButton, Qt::LeftButton);
    // Renaming an agent to its own name is no clash and has to succeed.
    const bool taken = to != from && model_.count(to);
    const QString said = list->statusLine->text();
    if (taken != said.startsWith("Not renamed")) return (void)fail("renaming said " + said.toStdString());
    if (!taken) {
      // Copied before the erase, which also makes renaming to the same name work. lost_ and
      // orphans_ go by id, so a rename leaves them alone.
      const Expected moved = it->second;
      model_.erase(it);
      model_[to] = moved;
    }
    list->close();
  }

  // Removes an entry without telling the program, whether or not the keyring is available just
  // then. The loss shows when choose() picks that agent and expects to be asked for its secrets.
  void loseEntry() {
    if (keyring_->entries.empty()) return;
    auto it = keyring_->entries.begin();
    std::advance(it, static_cast<long>(pick(keyring_->entries.size())));
    log_.note("the keyring loses " + it->first.toStdString());
    // Noted before the erase, which destroys the key that the iterator points to.
    lost_.insert(it->first.toStdString());
    keyring_->entries.erase(it);
  }

  // Judges the file as it stands on disk, not the program's list in memory, so a change that was
  // shown but not written is caught.
  bool check() {
    // Work the keep set off (a replaced entry's removal) is done before anything is judged.
    QTest::qWait(1);
    std::ifstream in(form_->keeper->filePath().toStdString());
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    // A plain search of the raw text, so a secret is found in whatever field it landed.
    if (file.find(kCommunity) != std::string::npos || file.find(kAuthPassphrase) != std::string::npos ||
        file.find(kPrivPassphrase) != std::string::npos)
      return fail("the file holds a secret");
    const AgentsFile read = readAgents(file);
    if (!read.problems.empty()) return fail("the file does not read back: " + read.problems.front());
    if (read.agents.size() != model_.size()) return fail("the file holds " + std::to_string(read.agents.size()) + " agents");
    std::set<std::string> ids;
    for (const KeptAgent& agent : read.agents) {
      const auto expected = model_.find(agent.name);
      if (expected == model_.end()) return fail("the file holds " + agent.name + ", which is not kept");
      const Profile& p = kProfiles[expected->second.profile];
      // The community is not compared, since the file must not hold it; the user name matters for
      // SNMPv3 alone.
      if (agent.address != expected->second.address || agent.version != p.version ||
          (p.version == kSnmpV3 && agent.user != p.second) || agent.secretsKept != expected->second.secretsKept)
        return fail(agent.name + " is not kept as it answered: the file has " + agent.address + " " +
                    versionName(agent.version) + " " + agent.user + (agent.secretsKept ? " with" : " without") +
                    " secrets; expected " + expected->second.address + " " + p.what +
                    (expected->second.secretsKept ? " with" : " without") + " secrets");
      ids.insert(agent.id);
    }
    // Checked in one direction: every entry needs a kept agent or an excuse in orphans_. A kept
    // agent whose entry is missing passes here and is caught by choose().
    for (const auto& [key, octets] : keyring_->entries)
      if (!ids.count(key.toStdString()) && !orphans_.count(key.toStdString()))
        return fail("the keyring holds an entry of no kept agent");
    return true;
  }

  std::mt19937_64 random_;
  QTemporaryDir config_;
  TestAgent agent_;
  std::shared_ptr<MemoryKeyringState> keyring_;
  std::vector<std::string> addresses_;
  // Declared after the configuration directory, the agent and the keyring state, so the window is
  // destroyed before them.
  std::unique_ptr<Form1> form_;
  // What the boxes hold, and the settings that last answered; both are empty after a restart.
  std::optional<Expected> typed_, answered_;
  std::optional<std::pair<std::string, Expected>> pending_;
  std::map<std::string, Expected> model_;
  std::set<std::string> orphans_;  // left in the keyring by a forget while it did not answer
  std::set<std::string> lost_;     // entries the keyring lost behind the program's back
  StepLog log_;
  std::string failure_;
  std::uint64_t keptCount_ = 0, chosenCount_ = 0;
};

TEST(RandomisedUser, KeepsChoosesAndForgetsAgentsAndLosesNothing) {
  const std::uint64_t seed = testing::envNumber("PELLINOR_MONKEY_SEED", std::random_device{}());
  // A third of the time given, plus one so that it is never zero: the default 60 gives 21 s, and 0
  // gives 1 s.
  const std::uint64_t seconds = testing::envNumber("PELLINOR_MONKEY_SECONDS", 60) / 3 + 1;
  std::printf("keeping monkey: seed %llu (PELLINOR_MONKEY_SEED=%llu replays it), %llu s\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seconds));
  KeepingMonkey monkey(seed);
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::uint64_t done = 0;
  // The clock is read between steps, so a step under way is finished even past the deadline. As
  // time and not a count ends the run, replaying a late failure on a slower machine may need more
  // seconds.
  for (; Clock::now() < deadline; ++done)
    ASSERT_TRUE(monkey.step(done)) << monkey.failure() << "\nseed " << seed << ", the last steps:\n" << monkey.recent();
  std::printf("keeping monkey: %llu steps, %llu keeps, %llu choices\n", static_cast<unsigned long long>(done),
              static_cast<unsigned long long>(monkey.kept()), static_cast<unsigned long long>(monkey.chosen()));
}

}  // namespace
}  // namespace pellinor

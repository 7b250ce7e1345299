// A randomised user who chooses SNMPv3 against a local snmpd: the version list from the
// keyboard, the settings dialog filled rightly, wrongly or left, user names and communities
// typed, presses with and without Shift, twice in a row. After every step: the second box holds
// what its kind of version last held, no passphrase appears in any text on offer, and the
// agent's value shows exactly when the settings and the user name are those of one of its users.
//
// PELLINOR_MONKEY_SEED replays a run; PELLINOR_MONKEY_V3_EVENTS and PELLINOR_MONKEY_V3_SECONDS
// lengthen or shorten it.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <deque>
#include <random>
#include <set>

#include "support/test_agent.h"
#include "support/usm_users.h"
#include "support/step_log.h"
#include "window/form1.h"
#include "window/snmpv3_dialog.h"

namespace pellinor {
namespace {

using namespace pellinor::testing;
using Clock = std::chrono::steady_clock;

// Plays random user actions on a real Form1 against a local agent and judges the window after each
// one. V3Monkey keeps a small model beside the form: what the second box last held for each kind
// of version, the settings in force, and the passphrases typed. An action drives the widgets and
// updates the model, then check() compares the two; press() also judges the agent's answer against
// the model. The first failure is kept and ends the run. All choices come from one seeded
// generator.
const QString kSysDescr = QStringLiteral("Pellinor randomised SNMPv3 agent");

// Compared as a whole to decide whether a user's settings are in force, so one extra letter in a
// passphrase makes them no user's. The default value equals the settings of "noauth".
struct Settings {
  QString auth;  // empty: no authentication
  QString authPassphrase;
  QString priv;  // empty: no privacy
  QString privPassphrase;
  bool operator==(const Settings&) const = default;
};

struct User {
  QString name;
  const char* snmpdAuth;
  const char* snmpdPriv;
  Settings settings;
};

// The agent is started with userLines(), so the names, protocols and passphrases here have to
// agree with that list, or press() reports missing values.
const User kUsers[] = {
    {"sha1aes", "SHA", "AES", {"SHA-1", "sha1 passphrase", "AES-128", "aes passphrase"}},
    {"md5des", "MD5", "DES", {"MD5", "md5 passphrase", "DES", "des passphrase"}},
    {"sha512only", "SHA-512", nullptr, {"SHA-512", "sha512 passphrase", "", ""}},
    {"noauth", nullptr, nullptr, {}},
};

class V3Monkey {
 public:
  V3Monkey(std::uint64_t seed, std::uint16_t agentPort) : random_(seed), form_(agentPort) {
    // Far below the 3000 ms that press() waits, so that a press without an answer has time to put
    // its notice in the responses box.
    form_.setNoAnswerNoticeDelay(std::chrono::milliseconds(400));
    form_.Text7->setText("127.0.0.1");
    form_.show();
    QApplication::setActiveWindow(&form_);
    if (!QTest::qWaitForWindowExposed(&form_)) std::printf("monkey v3: the window was not exposed\n");
    // Only the community's text is taken from the form. The entry for SNMPv3 comes into being
    // empty on first use, so the user name is expected to start empty.
    text2_[false] = form_.Text2->text();
  }

  // Out of 100 picks, 20 change the version, 8 reopen the settings, 17 type a name, 10 choose an
  // OID, 35 press once and 10 press twice. A pick of 60 presses once, with Shift one time in five.
  // The index is stored first because note() and fail() read it.
  bool step(std::uint64_t index) {
    index_ = index;
    const int pick = std::uniform_int_distribution<int>(0, 99)(random_);
    if (pick < 20) chooseVersion();
    else if (pick < 28) reopenSettings();
    else if (pick < 45) typeName();
    else if (pick < 55) chooseOid();
    else if (pick < 90) press(chance(20), false);
    else press(false, true);
    return check();
  }

  const std::string& failure() const { return failure_; }
  std::string recentSteps() const {
    return log_.recent();
  }
  int answers() const { return answers_; }
  int presses() const { return presses_; }

 private:
  // The list must not be empty, as size() - 1 would wrap round. The reference points into the
  // caller's vector, often a temporary, so the result has to be copied or used up within the same
  // statement.
  template <typename T>
  const T& oneOf(const std::vector<T>& choices) {
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random_)];
  }
  bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random_) < percent; }
  void note(std::string what) {
    log_.step(index_);
    log_.note(std::move(what));
  }
  // Keeps the first reason only, as later ones may just follow from it. It returns false so that
  // check() can pass the result straight on.
  bool fail(const std::string& why) {
    if (failure_.empty()) failure_ = "step " + std::to_string(index_) + ": " + why;
    return false;
  }
  bool v3() const { return form_.versionBox->currentData().toUInt() == kSnmpV3; }

  void chooseVersion() {
    const Qt::Key key = oneOf(std::vector<Qt::Key>{Qt::Key_Down, Qt::Key_Up, Qt::Key_Home, Qt::Key_End});
    const bool wasV3 = v3();
    form_.versionBox->setFocus();
    QTest::keyClick(form_.versionBox, key);
    note("key " + std::to_string(key) + " on the version list: " + form_.versionBox->currentText().toStdString());
    // A key may leave the list where it was, so the dialog is awaited only when the version turns
    // into SNMPv3. Leaving SNMPv3 does not touch settings_: they are expected to be in force still
    // on return.
    if (v3() && !wasV3) {
      if (!dialogOpen()) return void(fail("choosing SNMPv3 opened no settings"));
      handleDialog();
    }
  }

  // Picks the entry that is already current, through the popup, which chooseVersion() does not
  // cover. Under another version there is nothing to reopen, so an ordinary version change takes
  // its place.
  void reopenSettings() {
    if (!v3()) return chooseVersion();
    form_.versionBox->showPopup();
    QTest::keyClick(form_.versionBox->view(), Qt::Key_Return);
    note("SNMPv3 chosen again");
    if (!dialogOpen()) return void(fail("choosing SNMPv3 again opened no settings"));
    handleDialog();
  }

  // Waits up to about a second in steps of 5 ms, with events running meanwhile. The pointer is
  // read afresh each time because it may be null until the dialog is made.
  bool dialogOpen() {
    for (int waited = 0; waited < 1000 && !(form_.snmpv3Dialog && form_.snmpv3Dialog->isVisible()); waited += 5) QTest::qWait(5);
    return form_.snmpv3Dialog && form_.snmpv3Dialog->isVisible();
  }

  void fill(const Settings& settings) {
    Snmpv3Dialog* dialog = form_.snmpv3Dialog;
    // "forgotten" is no protocol in kUsers, so until an OK replaces it no user name is expected to
    // bring a value. Settings without authentication have no keys to lose and stay as they are.
    if (dialog->forgetButton->isEnabled()) {
      QTest::mouseClick(dialog->forgetButton, Qt::LeftButton);
      // The keys in force are wiped at once, whether or not new settings are taken after: until
      // they are, no user's keys are in force.
      if (!settings_.auth.isEmpty()) settings_ = Settings{QStringLiteral("forgotten"), {}, {}, {}};
    }
    dialog->authProtocolBox->setCurrentText(settings.auth.isEmpty() ? QStringLiteral("None") : settings.auth);
    dialog->privProtocolBox->setCurrentText(settings.priv.isEmpty() ? QStringLiteral("None") : settings.priv);
    for (auto [box, text] : {std::pair{dialog->authPassphraseBox, settings.authPassphrase},
                             std::pair{dialog->privPassphraseBox, settings.privPassphrase}}) {
      box->clear();
      QTest::keyClicks(box, text);
      // Counted as soon as it is typed, whether or not the dialog takes it. The empty text must
      // stay out: every string contains it, so check() would fail at once.
      if (text.size() >= 8) passphrases_.insert(text);
    }
  }

  // Of ten draws, 0 to 4 enter a user's own settings, 5 spoils the authentication passphrase, 6
  // and 7 enter settings to be refused, and 8 and 9 leave with Escape.
  void handleDialog() {
    Snmpv3Dialog* dialog = form_.snmpv3Dialog;
    const int what = std::uniform_int_distribution<int>(0, 9)(random_);
    if (what < 6) {
      Settings settings = oneOf(std::vector<User>(std::begin(kUsers), std::end(kUsers))).settings;
      // "sha1 passphrase" becomes "sha1 passphrasex": long enough for the dialog to take, yet
      // equal to no entry of kUsers, so press() then expects no value.
      if (what == 5 && !settings.auth.isEmpty()) settings.authPassphrase += "x";  // one wrong passphrase
      fill(settings);
      QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
      note("settings OK: " + settings.auth.toStdString() + "/" + settings.priv.toStdString() +
           (what == 5 ? " with a wrong passphrase" : ""));
      if (dialog->isVisible()) return void(fail("valid settings were refused: " + dialog->problemLabel->text().toStdString()));
      // Recorded only once the dialog has closed on OK. Refused settings and Escape leave the
      // model alone, apart from the wipe that fill() may have noted.
      settings_ = settings;
    } else if (what < 8) {
      // Each of the three has one passphrase that is empty or only five characters long.
      fill(oneOf(std::vector<Settings>{{"SHA-1", "", "AES-128", "pr1vacy-alone"}, {"MD5", "short", "", ""},
                                       {"SHA-256", "long enough", "AES-256", "short"}}));
      QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
      note("settings that cannot work, then Escape");
      if (!dialog->isVisible() || dialog->problemLabel->text().isEmpty())
        return void(fail("settings that cannot work were taken without a word"));
      QTest::keyClick(dialog, Qt::Key_Escape);
    } else {
      note("settings left with Escape");
      QTest::keyClick(dialog, Qt::Key_Escape);
    }
    if (dialog->isVisible()) fail("the settings stayed open");
  }

  void typeName() {
    QString name = oneOf(std::vector<QString>{"sha1aes", "md5des", "sha512only", "noauth", "public", "nobody", "",
                                              QString(40, 'u'), QStringLiteral("Grüße")});
    // Often the user whose settings are in force, so that answers come as often as refusals.
    for (const User& user : kUsers)
      if (v3() && user.settings == settings_ && chance(50)) name = user.name;
    form_.Text2->setFocus();
    form_.Text2->selectAll();
    QTest::keyClick(form_.Text2, Qt::Key_Delete);
    // Typed where the test library can type it; otherwise put in as an input method would.
    bool ascii = true;
    // "Grüße" holds characters above 0x7F and goes in through insert(). An empty name counts as
    // ASCII and types nothing, leaving the box cleared.
    for (const QChar c : name) ascii &= c.unicode() < 0x80;
    if (ascii) QTest::keyClicks(form_.Text2, name);
    else form_.Text2->insert(name);
    // Taken from the box and not from name, so the model stays right even if the box holds less
    // than was typed.
    text2_[v3()] = form_.Text2->text();
    note("typed \"" + name.toStdString() + "\" into " + form_.Label2->text().toStdString());
  }

  void chooseOid() {
    const QString oid = oneOf(std::vector<QString>{"1.3.6.1.2.1.1.1.0", "sysDescr.0", "sysName.0", "1.3.6.1.2.1.1.99.0", "1.3.6.x"});
    form_.Text3->setText(oid);
    note("OID " + oid.toStdString());
  }

  void press(bool shift, bool twice) {
    const QString oid = form_.Text3->text();
    if (twice) form_.Command1->click();
    QTest::mouseClick(form_.Command1, Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier);
    QTest::keyRelease(form_.Command1, Qt::Key_Shift, Qt::NoModifier);
    ++presses_;
    note(std::string(twice ? "pressed twice" : shift ? "pressed with Shift" : "pressed") + " as " +
         form_.versionBox->currentText().toStdString() + " \"" + form_.Text2->text().toStdString() + "\" for " +
         oid.toStdString());
    // Ends at the first text to appear; the 20 ms after it let a text that follows closely replace
    // it before the box is read.
    for (int waited = 0; waited < 3000 && form_.Text4->toPlainText().isEmpty(); waited += 5) QTest::qWait(5);
    QTest::qWait(20);
    const QString shown = form_.Text4->toPlainText();
    if (shown.isEmpty()) return void(fail("a press left the responses box empty"));
    // With Shift, or for another object, the value is not demanded. The opposite rule below holds
    // for every press: the value may show only with the right credentials.
    const bool sysDescr = (oid == "1.3.6.1.2.1.1.1.0" || oid == "sysDescr.0") && !shift;
    bool rightCredentials = form_.Text2->text() == "public";
    if (v3()) {
      rightCredentials = false;
      // Name and settings must match in the same row: "sha1aes" typed while the settings of
      // "md5des" are in force is no match.
      for (const User& user : kUsers) rightCredentials |= user.name == form_.Text2->text() && user.settings == settings_;
    }
    if (shown == kSysDescr) {
      ++answers_;
      if (!rightCredentials) return void(fail("the agent's value shows for settings that are not its user's"));
    }
    if (sysDescr && rightCredentials && shown != kSysDescr) return void(fail("no value for a user's own settings: " + shown.toStdString()));
  }

  // Actions return nothing, so a failure they recorded is picked up here before the window is
  // looked at.
  bool check() {
    if (!failure_.empty()) return false;
    if (form_.Text2->text() != text2_[v3()])
      return fail("the second box holds \"" + form_.Text2->text().toStdString() + "\", not \"" + text2_[v3()].toStdString() + "\"");
    if (form_.Label2->text() != (v3() ? "User Name" : "Community String")) return fail("the caption reads " + form_.Label2->text().toStdString());
    if (form_.Text2->accessibleName() != form_.Label2->text()) return fail("the second box is read out as another caption");
    // findChildren() leaves out the form itself, so it is added by hand.
    QList<QWidget*> widgets = form_.findChildren<QWidget*>();
    widgets.append(&form_);
    for (QWidget* widget : widgets) {
      QStringList texts{widget->accessibleName(), widget->accessibleDescription(), widget->toolTip()};
      // text() gives the real content even where the echo mode hides it, so a passphrase left in a
      // hidden box counts too.
      if (auto* line = qobject_cast<QLineEdit*>(widget)) texts << line->text();
      if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
      for (const QString& text : texts)
        for (const QString& secret : passphrases_)
          if (text.contains(secret)) return fail(std::string("a passphrase is on offer in ") + widget->metaObject()->className());
    }
    // The loop above reads line edits and labels, not this box. The passphrases in kUsers end in
    // "passphrase", so one quoted in a message would end with this text.
    if (form_.Text4->toPlainText().contains("passphrase\"")) return fail("a passphrase is quoted");
    return true;
  }

  std::mt19937_64 random_;
  Form1 form_;
  std::map<bool, QString> text2_;  // what the second box holds for SNMPv3 (true) and the others
  Settings settings_;              // the settings in force
  std::set<QString> passphrases_;  // every passphrase typed
  std::uint64_t index_ = 0;
  testing::StepLog log_;
  std::string failure_;
  int answers_ = 0, presses_ = 0;
};

TEST(RandomisedUser, ChoosesSnmpV3AgainstALocalAgent) {
  const std::uint64_t seed = testing::envNumber("PELLINOR_MONKEY_SEED", std::random_device{}());
  const std::uint64_t events = testing::envNumber("PELLINOR_MONKEY_V3_EVENTS", 400);
  const std::uint64_t seconds = testing::envNumber("PELLINOR_MONKEY_V3_SECONDS", 30);
  std::printf("monkey v3: seed %llu (PELLINOR_MONKEY_SEED=%llu replays it), up to %llu events or %llu s\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(events), static_cast<unsigned long long>(seconds));
  // Declared before the monkey, which needs its port, and so destroyed after it: the agent is
  // there for as long as the window is.
  TestAgent agent({.sysDescr = kSysDescr.toStdString(), .usmUsers = userLines()});
  V3Monkey monkey(seed, agent.port());
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::uint64_t done = 0;
  // The time is looked at between steps only, so the last step may run past the deadline. With the
  // same seed, a slower machine may get through fewer steps.
  for (; done < events && Clock::now() < deadline; ++done)
    ASSERT_TRUE(monkey.step(done)) << monkey.failure() << "\nseed " << seed << ", the last steps:\n" << monkey.recentSteps();
  std::printf("monkey v3: %llu events, %d presses, %d answers shown\n", static_cast<unsigned long long>(done),
              monkey.presses(), monkey.answers());
  // Guards against a run that passes because it hardly did anything. A setting of 10 events or
  // fewer cannot satisfy it.
  EXPECT_GT(monkey.presses(), 10);
}

}  // namespace
}  // namespace pellinor

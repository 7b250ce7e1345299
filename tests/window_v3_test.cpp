// SNMPv3 through the window: the version list opens the settings, the second box turns into the
// user name, and a press asks Debian's snmpd as each kind of user. Each refusal and each report is
// said in words; a forged answer from a scripted agent never shows; no secret is left in any text
// the window or its dialog offers.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include "security/usm_message.h"
#include "support/arcs.h"
#include "support/usm_users.h"
#include "support/test_agent.h"
#include "support/window_driving.h"
#include "window/form1.h"
#include "window/snmpv3_dialog.h"

namespace pellinor {
namespace {

using namespace pellinor::testing;

struct User {
  const char* name;
  const char* snmpdAuth;
  const char* snmpdPriv;
  V3Choice choice;
};

const User kUsers[] = {
    {"md5des", "MD5", "DES", {"MD5", "md5 passphrase", "DES", "des passphrase"}},
    {"sha1aes", "SHA", "AES", {"SHA-1", "sha1 passphrase", "AES-128", "aes passphrase"}},
    {"sha256aes256", "SHA-256", "AES-256", {"SHA-256", "sha256 passphrase", "AES-256", "aes256 passphrase"}},
    {"sha512only", "SHA-512", nullptr, {"SHA-512", "sha512 passphrase", "None", ""}},
    {"sha1only", "SHA", nullptr, {"SHA-1", "sha1 passphrase", "None", ""}},
    {"noauth", nullptr, nullptr, {"None", "", "None", ""}},
};

// Every text the window and its dialog offer to eyes and to assistive technology.
QStringList offeredTexts(QWidget* top) {
  QStringList texts;
  QList<QWidget*> widgets = top->findChildren<QWidget*>();
  widgets.append(top);
  for (QWidget* widget : widgets) {
    texts << widget->accessibleName() << widget->accessibleDescription() << widget->toolTip() << widget->windowTitle();
    if (auto* line = qobject_cast<QLineEdit*>(widget)) texts << line->text() << line->placeholderText();
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
  }
  if (auto* form = qobject_cast<Form1*>(top)) texts << form->Text4->toPlainText() << form->meaningLine->meaning();
  return texts;
}

class WindowV3 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    agent_ = new TestAgent({.sysDescr = "Pellinor SNMPv3 window agent", .usmUsers = userLines()});
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }
  void SetUp() override {
    form_.Text7->setText("127.0.0.1");
    form_.setNoAnswerNoticeDelay(std::chrono::milliseconds(1500));
  }

  // Chooses SNMPv3 with `choice`, as user `name`.
  void use(const char* name, const V3Choice& choice) {
    Snmpv3Dialog* dialog = chooseSnmpV3(form_);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(fillSettings(dialog, choice)) << dialog->problemLabel->text().toStdString();
    form_.Text2->setText(name);
  }

  static inline TestAgent* agent_ = nullptr;
  Form1 form_{agent_->port()};
};

// Each kind of user gets the value, its identifier written back and its meaning said; a second
// press to the same agent needs no discovery and answers the same.
TEST_F(WindowV3, EachKindOfUserIsAnswered) {
  for (const User& user : kUsers) {
    SCOPED_TRACE(user.name);
    use(user.name, user.choice);
    form_.Text3->setText("sysDescr.0");
    EXPECT_EQ(pressConn(form_), "Pellinor SNMPv3 window agent");
    EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.1.0");
    EXPECT_TRUE(form_.meaningLine->meaning().contains("sysDescr")) << form_.meaningLine->meaning().toStdString();
    form_.Text3->setText("1.3.6.1.2.1.1.5.0");
    EXPECT_FALSE(pressConn(form_).isEmpty());
    EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.5.0");
  }
  // GetNext with Shift steps as with the other versions.
  form_.Text3->setText("1.3.6.1.2.1.1.1.0");
  QTest::mouseClick(form_.Command1, Qt::LeftButton, Qt::ShiftModifier);
  QTest::keyRelease(form_.Command1, Qt::Key_Shift, Qt::NoModifier);
  waitUntil([&] { return !form_.Text4->toPlainText().isEmpty(); });
  EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.2.0");
}

// Each refusal names its cause.
TEST_F(WindowV3, EachReportIsSaidByItsCause) {
  const V3Choice sha1aes = kUsers[1].choice;
  V3Choice wrongAuth = sha1aes;
  wrongAuth.authPassphrase = "not the passphrase";
  V3Choice privacyNotAllowed = kUsers[3].choice;
  privacyNotAllowed.priv = "AES-128";
  privacyNotAllowed.privPassphrase = "privacy passphrase";
  const struct {
    const char* what;
    const char* user;
    V3Choice choice;
    const char* says;
  } cases[] = {
      {"an unknown user", "nobody", sha1aes, "The agent knows no SNMPv3 user named \"nobody\"."},
      {"a wrong authentication passphrase", "sha1aes", wrongAuth, "authentication passphrase or protocol is wrong"},
      {"a level the user lacks", "sha512only", privacyNotAllowed, "security level"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    use(c.user, c.choice);
    EXPECT_TRUE(pressConn(form_).contains(c.says)) << form_.Text4->toPlainText().toStdString();
    EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.1.0") << "the OID box keeps what was asked";
  }
}

// snmpd drops what it cannot decrypt: the no-answer notice names the privacy passphrase.
TEST_F(WindowV3, AWrongPrivacyPassphraseIsTheNoticesLikeliestCause) {
  V3Choice wrongPrivacy = kUsers[1].choice;
  wrongPrivacy.privPassphrase = "not the privacy passphrase";
  use("sha1aes", wrongPrivacy);
  const QString said = pressConn(form_, 4000);
  EXPECT_TRUE(said.startsWith("No answer from 127.0.0.1 port")) << said.toStdString();
  EXPECT_TRUE(said.contains("privacy passphrase")) << said.toStdString();
  EXPECT_TRUE(said.contains("AES-128")) << said.toStdString();
}

// An answer says only that the keys it came under worked: a privacy passphrase typed anew after
// it is named as what changed, rather than the agent said to be down or the user doubted alone.
TEST_F(WindowV3, AfterAnAnswerAChangedPrivacyPassphraseIsNamed) {
  use("sha1aes", kUsers[1].choice);
  form_.Text3->setText("1.3.6.1.2.1.1.1.0");
  ASSERT_EQ(pressConn(form_), "Pellinor SNMPv3 window agent");

  const auto retypePrivacy = [&](const QString& passphrase) {
    Snmpv3Dialog* dialog = chooseSnmpV3(form_);
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->privPassphraseBox, passphrase);  // the authentication key is kept
    QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    ASSERT_FALSE(dialog->isVisible()) << dialog->problemLabel->text().toStdString();
  };
  retypePrivacy("not the privacy passphrase");
  const QString said = pressConn(form_, 4000);
  EXPECT_TRUE(said.startsWith("No answer from 127.0.0.1 port")) << said.toStdString();
  EXPECT_TRUE(said.contains("what changed since it last answered user \"sha1aes\": the privacy passphrase (AES-128 was used"))
      << said.toStdString();
  EXPECT_FALSE(said.contains("down or unreachable")) << said.toStdString();
  EXPECT_FALSE(said.contains("authentication passphrase")) << said.toStdString();

  retypePrivacy(kUsers[1].choice.privPassphrase);
  EXPECT_EQ(pressConn(form_), "Pellinor SNMPv3 window agent");
}

// The second box holds the community for SNMPv1 and SNMPv2c and the user name for SNMPv3, each
// put back on switching, with its caption read by a screen reader.
TEST_F(WindowV3, TheSecondBoxSwitchesBetweenCommunityAndUserName) {
  form_.Text2->setText("private-community");
  Snmpv3Dialog* dialog = chooseSnmpV3(form_);
  ASSERT_NE(dialog, nullptr);
  dialog->reject();
  EXPECT_EQ(form_.Label2->text(), "User Name");
  EXPECT_EQ(form_.Text2->accessibleName(), "User Name");
  EXPECT_EQ(form_.Text2->text(), "");
  form_.Text2->setText("sha1aes");
  form_.versionBox->setCurrentIndex(1);
  EXPECT_EQ(form_.Label2->text(), "Community String");
  EXPECT_EQ(form_.Text2->accessibleName(), "Community String");
  EXPECT_EQ(form_.Text2->text(), "private-community");
  form_.versionBox->setCurrentIndex(0);
  EXPECT_EQ(form_.Text2->text(), "private-community");
  form_.versionBox->setCurrentIndex(2);
  EXPECT_EQ(form_.Text2->text(), "sha1aes");
}

// The dialog refuses in words what cannot work, and keeps everything typed; choosing SNMPv3
// again opens it again with the keys kept, never the passphrases.
TEST_F(WindowV3, TheSettingsRefuseWhatCannotWorkAndKeepNoPassphrase) {
  Snmpv3Dialog* dialog = chooseSnmpV3(form_);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->authProtocolBox->currentText(), "SHA-1");
  EXPECT_EQ(dialog->privProtocolBox->currentText(), "AES-128");
  EXPECT_EQ(dialog->authPassphraseBox->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog->privPassphraseBox->echoMode(), QLineEdit::Password);
  QStringList auths, privs;
  for (int i = 0; i < dialog->authProtocolBox->count(); ++i) auths << dialog->authProtocolBox->itemText(i);
  for (int i = 0; i < dialog->privProtocolBox->count(); ++i) privs << dialog->privProtocolBox->itemText(i);
  EXPECT_EQ(auths, (QStringList{"None", "MD5", "SHA-1", "SHA-224", "SHA-256", "SHA-384", "SHA-512"}));
  EXPECT_EQ(privs, (QStringList{"None", "DES", "AES-128", "AES-192", "AES-256", "AES-192-C", "AES-256-C", "3DES"}));
  EXPECT_EQ(dialog->authPassphraseBox->accessibleName(), "Authentication passphrase");
  EXPECT_EQ(dialog->privPassphraseBox->accessibleName(), "Privacy passphrase");
  EXPECT_EQ(dialog->contextNameBox->accessibleName(), "Context name");

  const struct {
    const char* what;
    V3Choice choice;
    const char* says;
  } refused[] = {
      {"privacy without authentication", {"SHA-1", "", "AES-128", "privacy passphrase"}, "needs an authentication passphrase"},
      {"a short authentication passphrase", {"SHA-1", "seven c", "AES-128", ""}, "at least 8"},
      {"a short privacy passphrase", {"SHA-1", "long enough", "AES-128", "short"}, "at least 8"},
      {"a long context", {"SHA-1", "", "AES-128", "", QString(33, 'c')}, "at most 32 octets"},
      {"privacy under authentication None", {"None", "", "AES-128", "privacy passphrase"}, "no privacy without authentication"},
      {"an authentication protocol without its passphrase", {"SHA-256", "", "None", ""}, "SHA-256 needs an authentication passphrase"},
      {"a privacy protocol without its passphrase", {"MD5", "long enough", "DES", ""}, "DES needs a privacy passphrase"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(fillSettings(dialog, c.choice));
    EXPECT_TRUE(dialog->problemLabel->text().contains(c.says)) << dialog->problemLabel->text().toStdString();
    QAccessibleInterface* problem = QAccessible::queryAccessibleInterface(dialog->problemLabel);
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(problem->text(QAccessible::Name).contains(c.says)) << "a screen reader reads the problem itself";
    EXPECT_EQ(dialog->authPassphraseBox->text(), c.choice.authPassphrase) << "nothing typed is lost";
    EXPECT_EQ(dialog->privPassphraseBox->text(), c.choice.privPassphrase) << "nothing typed is lost";
  }

  const QString authPassphrase = "sha1 passphrase";
  const QString privPassphrase = "aes passphrase";
  ASSERT_TRUE(fillSettings(dialog, {"SHA-1", authPassphrase, "AES-128", privPassphrase}));
  EXPECT_TRUE(dialog->authPassphraseBox->text().isEmpty()) << "the passphrase copies are cleared";
  EXPECT_TRUE(dialog->privPassphraseBox->text().isEmpty());

  form_.Text2->setText("sha1aes");
  EXPECT_EQ(pressConn(form_), "Pellinor SNMPv3 window agent");

  // Open again: the keys are kept, so OK as it stands still gets answers.
  dialog = chooseSnmpV3(form_);
  EXPECT_TRUE(dialog->levelLabel->text().contains("authPriv"));
  EXPECT_FALSE(dialog->authPassphraseBox->placeholderText().isEmpty());
  for (const QString& text : offeredTexts(&form_) + offeredTexts(dialog)) {
    EXPECT_FALSE(text.contains(authPassphrase) || text.contains(privPassphrase)) << text.toStdString();
  }
  // Another authentication protocol needs the passphrase again: the kept key was made with SHA-1.
  dialog->authProtocolBox->setCurrentText("SHA-256");
  QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->problemLabel->text().contains("Type the authentication passphrase again"));
  dialog->authProtocolBox->setCurrentText("SHA-1");
  QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
  ASSERT_FALSE(dialog->isVisible());
  form_.Text3->setText("1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(pressConn(form_), "Pellinor SNMPv3 window agent");

  // Forgotten, the keys are gone: the user is asked without authentication, which its access
  // rules do not allow.
  dialog = chooseSnmpV3(form_);
  QTest::mouseClick(dialog->forgetButton, Qt::LeftButton);
  EXPECT_TRUE(dialog->levelLabel->text().contains("noAuthNoPriv"));
  QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
  EXPECT_TRUE(pressConn(form_).contains("do not let user \"sha1aes\" read this object at security level noAuthNoPriv"))
      << form_.Text4->toPlainText().toStdString();
}

// The two lists set the level, which the dialog says as they change; a passphrase is asked for
// only under a protocol.
TEST_F(WindowV3, TheProtocolListsSetTheLevel) {
  Snmpv3Dialog* dialog = chooseSnmpV3(form_);
  ASSERT_NE(dialog, nullptr);
  const struct {
    const char* auth;
    const char* priv;
    const char* level;
  } cases[] = {
      {"None", "None", "noAuthNoPriv"},
      {"MD5", "None", "authNoPriv"},
      {"SHA-512", "AES-256", "authPriv"},
      {"None", "DES", "none: privacy needs authentication"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.auth) + "/" + c.priv);
    dialog->authProtocolBox->setCurrentText(c.auth);
    dialog->privProtocolBox->setCurrentText(c.priv);
    EXPECT_EQ(dialog->levelLabel->text(), QString("Security level: ") + c.level);
    EXPECT_EQ(dialog->authPassphraseBox->isEnabled(), QString(c.auth) != "None");
    EXPECT_EQ(dialog->privPassphraseBox->isEnabled(), QString(c.priv) != "None");
  }
  dialog->reject();
}

// From an authPriv user to an authNoPriv one with the same authentication passphrase: privacy
// None is the one choice, and the kept authentication key goes on being used.
TEST_F(WindowV3, PrivacyNoneIsTheOneChoiceToAnAuthNoPrivUser) {
  use("sha1aes", kUsers[1].choice);
  EXPECT_EQ(pressConn(form_), "Pellinor SNMPv3 window agent");
  Snmpv3Dialog* dialog = chooseSnmpV3(form_);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->privProtocolBox->currentText(), "AES-128") << "the settings in force are shown";
  dialog->privProtocolBox->setCurrentText("None");
  EXPECT_EQ(dialog->levelLabel->text(), "Security level: authNoPriv");
  QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
  ASSERT_FALSE(dialog->isVisible()) << dialog->problemLabel->text().toStdString();
  form_.Text2->setText("sha1only");
  EXPECT_EQ(pressConn(form_), "Pellinor SNMPv3 window agent");

  // Reopened, the lists show what is in force, None included.
  dialog = chooseSnmpV3(form_);
  EXPECT_EQ(dialog->authProtocolBox->currentText(), "SHA-1");
  EXPECT_EQ(dialog->privProtocolBox->currentText(), "None");
  EXPECT_EQ(dialog->levelLabel->text(), "Security level: authNoPriv");
  dialog->reject();
}

// Without its module, or with one built for another interface, SNMPv3 says so, on choosing it and
// on each press, and sends nothing.
TEST(WindowV3Module, AMissingModuleIsSaidAndNothingIsSent) {
  QUdpSocket agent;
  ASSERT_TRUE(agent.bind(QHostAddress::LocalHost, 0));
  const std::pair<QString, QString> modules[] = {
      {"/nonexistent/pellinor-snmpv3.so", "It is not installed"},
      {QCoreApplication::applicationFilePath(), "pellinor-snmpv3.so"},
      {PELLINOR_OTHER_VERSION_MODULE, "built for another version of Pellinor"}};
  for (const auto& [module, says] : modules) {
    SCOPED_TRACE(module.toStdString());
    qputenv("PELLINOR_SNMPV3_MODULE", module.toLocal8Bit());
    Form1 form(agent.localPort());
    form.Text7->setText("127.0.0.1");
    form.versionBox->setFocus();
    QTest::keyClick(form.versionBox, Qt::Key_End);
    EXPECT_TRUE(form.Text4->toPlainText().startsWith("SNMPv3 is not available")) << form.Text4->toPlainText().toStdString();
    EXPECT_TRUE(form.Text4->toPlainText().contains(says)) << form.Text4->toPlainText().toStdString();
    EXPECT_TRUE(!form.snmpv3Dialog || !form.snmpv3Dialog->isVisible());
    form.Text4->clear();
    EXPECT_TRUE(pressConn(form).startsWith("SNMPv3 is not available"));
    QTest::qWait(100);
    EXPECT_FALSE(agent.hasPendingDatagrams());
  }
  qunsetenv("PELLINOR_SNMPV3_MODULE");
}

// A scripted agent: discovery gets a report naming its engine; the request gets forged answers
// (signed with another key, for another msgID, unsigned), none of which may show, and then the
// genuine one.
TEST(WindowV3Forgery, ForgedAnswersShowNothing) {
  QUdpSocket scripted;
  ASSERT_TRUE(scripted.bind(QHostAddress::LocalHost, 0));
  Form1 form(scripted.localPort());
  form.Text7->setText("127.0.0.1");
  Snmpv3Dialog* dialog = chooseSnmpV3(form);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(fillSettings(dialog, {"SHA-1", "the real passphrase", "AES-128", "the real privacy"}));
  form.Text2->setText("operator");

  const Octets engineId = {0x80, 0x00, 0x1f, 0x88, 0x04, 'f', 'a', 'k', 'e'};
  const auto userKeyedWith = [&](const char* passphrase) {
    return localizedUser("operator", AuthProtocol::Sha1, passphrase, PrivProtocol::Aes128, "the real privacy", engineId);
  };
  const auto next = [&]() {
    waitUntil([&] { return scripted.hasPendingDatagrams(); }, 2000);
    return scripted.receiveDatagram();
  };
  const auto reply = [&](const QNetworkDatagram& to, std::int32_t msgId, std::uint8_t tag, const char* oid, const UsmUser& user) {
    const Expected<Octets> built = buildV3Request(
        {.msgId = msgId, .requestId = msgId, .pdu = {tag, arcsOf(oid)}, .contextName = "", .salt = 1}, {engineId, 1, 100}, user, false);
    ASSERT_TRUE(built.ok());
    scripted.writeDatagram(reinterpret_cast<const char*>(built.value().data()), static_cast<qint64>(built.value().size()),
                           to.senderAddress(), static_cast<quint16>(to.senderPort()));
  };

  form.Command1->click();
  const QNetworkDatagram discovery = next();
  const Bytes discoveryOctets(reinterpret_cast<const std::uint8_t*>(discovery.data().constData()),
                              static_cast<std::size_t>(discovery.data().size()));
  const Expected<V3Message> asked = readV3Message(discoveryOctets);
  ASSERT_TRUE(asked.ok());
  reply(discovery, asked.value().msgId, kReport, "1.3.6.1.6.3.15.1.1.4.0", {});

  const QNetworkDatagram request = next();
  const Bytes requestOctets(reinterpret_cast<const std::uint8_t*>(request.data().constData()),
                            static_cast<std::size_t>(request.data().size()));
  const Expected<V3Message> read = readV3Message(requestOctets);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().engine.engineId, engineId);
  EXPECT_TRUE(authenticates(userKeyedWith("the real passphrase"), requestOctets, read.value()));
  const std::int32_t msgId = read.value().msgId;
  reply(request, msgId, kGetResponse, "1.3.6.1.2.1.1.5.0", userKeyedWith("a guessed passphrase"));
  reply(request, msgId + 1, kGetResponse, "1.3.6.1.2.1.1.6.0", userKeyedWith("the real passphrase"));
  reply(request, msgId, kGetResponse, "1.3.6.1.2.1.1.7.0", {});
  QTest::qWait(300);
  EXPECT_EQ(form.Text4->toPlainText(), "") << "nothing forged shows";
  EXPECT_EQ(form.Text3->text(), "1.3.6.1.2.1.1.1.0");

  reply(request, msgId, kGetResponse, "1.3.6.1.2.1.1.1.0", userKeyedWith("the real passphrase"));
  EXPECT_TRUE(waitUntil([&] { return !form.Text4->toPlainText().isEmpty(); }, 2000));
  EXPECT_EQ(form.Text4->toPlainText(), "NULL ");
}

}  // namespace
}  // namespace pellinor

// Setting values through the real windows against Debian's snmpd, started with a write community
// and SNMPv3 users allowed to write: set and read back in every version, the agent's refusals said
// by their cause, a value the SYNTAX cannot hold refused with nothing on the wire.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QNetworkDatagram>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include "support/arcs.h"
#include "support/counting_agent.h"
#include "support/test_agent.h"
#include "support/usm_users.h"
#include "support/window_driving.h"
#include "window/mib_tree_window.h"
#include "window/set_dialog.h"
#include "window/walk_model.h"
#include "window/walk_window.h"

namespace pellinor {
namespace {

using testing::TestAgent;
using testing::named;
using testing::waitUntil;

// The Set window that opened last, once it has read the object's value.
SetDialog* openedSet(Form1& form, const QList<SetDialog*>& before) {
  SetDialog* opened = nullptr;
  waitUntil([&] {
    for (SetDialog* dialog : form.findChildren<SetDialog*>())
      if (!before.contains(dialog) && dialog->isVisible()) opened = dialog;
    return opened != nullptr;
  });
  if (opened) waitUntil([&] { return opened->currentLine->text() != QStringLiteral("Reading…"); });
  return opened;
}

// Opens the tree, finds `name` and presses "Set…" by keyboard.
SetDialog* setFromTree(Form1& form, const QString& name) {
  const QList<SetDialog*> before = form.findChildren<SetDialog*>();
  form.showMibTree();
  MibTreeWindow* tree = form.mibTree();
  QLineEdit* find = named<QLineEdit>(tree, QStringLiteral("Find"));
  find->setFocus();
  find->selectAll();
  QTest::keyClick(find, Qt::Key_Backspace);
  QTest::keyClicks(find, name);
  QTest::keyClick(find, Qt::Key_Return);
  QPushButton* set = named<QPushButton>(tree, QStringLiteral("Set"));
  if (!set || !set->isEnabled()) return nullptr;
  set->setFocus();
  QTest::keyClick(set, Qt::Key_Space);
  return openedSet(form, before);
}

// Presses "Set" and waits until the read after it has said what the agent holds.
QString pressSet(SetDialog* dialog) {
  QTest::mouseClick(dialog->setButton, Qt::LeftButton);
  // Under way, the line ends in an ellipsis: "Setting …", "Reading … again…".
  waitUntil([&] { return !dialog->resultLine->text().endsWith(QStringLiteral("…")); }, 8000);
  return dialog->resultLine->text();
}

void typeValue(SetDialog* dialog, const QString& value) {
  dialog->valueBox->setFocus();
  dialog->valueBox->selectAll();
  QTest::keyClick(dialog->valueBox, Qt::Key_Backspace);
  QTest::keyClicks(dialog->valueBox, value);
}

void closeSet(SetDialog* dialog) {
  QPointer<SetDialog> going = dialog;
  dialog->close();
  waitUntil([&] { return going.isNull(); }, 1000);
}

class SetAgainstAgent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::AgentOptions options;
    options.writeCommunity = "private";
    options.usmUsers = {"sha1aes SHA \"sha1 passphrase\" AES \"aes passphrase\""};
    agent_ = new TestAgent(options);
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }
  static inline TestAgent* agent_ = nullptr;
};

// Each object is set to a value of its own in each version, read back by the window itself, and
// the agent's own answer to a Get shows it afterwards.
TEST_F(SetAgainstAgent, SystemObjectsAreSetAndReadBackInEveryVersion) {
  const char* objects[] = {"sysLocation", "sysContact", "sysName"};
  for (const char* version : {"SNMPv1", "SNMPv2c", "SNMPv3"}) {
    SCOPED_TRACE(version);
    Form1 form(agent_->port());
    form.show();
    form.Text7->setText(QStringLiteral("127.0.0.1"));
    form.Text2->setText(QStringLiteral("public"));
    if (QString(version) == "SNMPv3") {
      Snmpv3Dialog* settings = testing::chooseSnmpV3(form);
      ASSERT_NE(settings, nullptr);
      ASSERT_TRUE(testing::fillSettings(settings, {"SHA-1", "sha1 passphrase", "AES-128", "aes passphrase"}));
      form.Text2->setText(QStringLiteral("sha1aes"));
    } else {
      form.versionBox->setCurrentText(version);
    }
    for (const char* object : objects) {
      SCOPED_TRACE(object);
      SetDialog* dialog = setFromTree(form, object);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Set SNMPv2-MIB::%1.0 at 127.0.0.1 port %2").arg(object).arg(agent_->port()));
      EXPECT_EQ(dialog->writeCommunity->isVisible(), QString(version) != "SNMPv3");
      if (dialog->writeCommunity->isVisible()) {
        EXPECT_EQ(dialog->writeCommunity->text(), QStringLiteral("public")) << "filled with the main window's";
        dialog->writeCommunity->setText(QStringLiteral("private"));
      }
      const QString value = QStringLiteral("%1 by %2, rack 3").arg(object, version);
      typeValue(dialog, value);
      // Enter in the value box does not send.
      QTest::keyClick(dialog->valueBox, Qt::Key_Return);
      EXPECT_TRUE(dialog->resultLine->text().isEmpty()) << dialog->resultLine->text().toStdString();
      EXPECT_TRUE(dialog->confirmLine->text().contains(QStringLiteral("to \"%1\"").arg(value)))
          << dialog->confirmLine->text().toStdString();
      const QString result = pressSet(dialog);
      EXPECT_TRUE(result.startsWith(QStringLiteral("The agent took the Set.")) &&
                  result.contains(QStringLiteral("now holds \"%1\", as sent.").arg(value)))
          << result.toStdString();
      closeSet(dialog);
      form.Text3->setText(QStringLiteral("%1.0").arg(object));
      EXPECT_EQ(testing::pressConn(form).trimmed(), value);
    }
  }
}

// sysDescr is fixed by the agent's configuration. Sent anyway as text (the type list's path for
// what the SYNTAX would refuse), the agent's refusal is said by its cause in each version.
TEST_F(SetAgainstAgent, TheAgentsRefusalsAreSaidByTheirCause) {
  struct Case {
    const char* version;
    const char* object;
    const char* oid;
    const char* typedAs;  // the type list's words
    QString value;
    std::vector<const char*> said;
  };
  const Case cases[] = {
      {"SNMPv1", "sysDescr.0", "1.3.6.1.2.1.1.1.0", "Text", "new description", {"noSuchName", "SNMPv2c would name which"}},
      {"SNMPv2c", "sysDescr.0", "1.3.6.1.2.1.1.1.0", "Text", "new description", {"notWritable", "cannot be written"}},
      {"SNMPv2c", "sysLocation.0", "1.3.6.1.2.1.1.6.0", "Integer", "7", {"wrongType", "type its SYNTAX names"}},
      {"SNMPv2c", "sysLocation.0", "1.3.6.1.2.1.1.6.0", "Text", QString(300, QLatin1Char('x')), {"wrongLength", "too long"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.object + " as " + c.typedAs);
    Form1 form(agent_->port());
    form.show();
    form.versionBox->setCurrentText(c.version);
    form.Text2->setText(QStringLiteral("public"));
    // A walk's row opens a Set of any object, whatever its MAX-ACCESS.
    form.Text3->setText(QStringLiteral("system"));
    form.walkButton->click();
    WalkWindow* walk = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      return (walk = form.findChild<WalkWindow*>()) && walk->statusLine()->text().startsWith(QStringLiteral("Done"));
    }, 8000));
    QTableView* list = walk->listView();
    int row = -1;
    const Arcs wanted = arcsOf(c.oid);
    for (std::size_t i = 0; i < walk->listModel().rows().size(); ++i)
      if (walk->listModel().rows().at(i).oid == wanted) row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    list->setCurrentIndex(list->model()->index(row, 0));
    QAction* set = nullptr;
    for (QAction* action : list->actions())
      if (action->text() == QStringLiteral("Set…")) set = action;
    ASSERT_NE(set, nullptr);
    const QList<SetDialog*> before = form.findChildren<SetDialog*>();
    set->trigger();
    SetDialog* dialog = openedSet(form, before);
    ASSERT_NE(dialog, nullptr);
    dialog->typeList->setCurrentText(c.typedAs);
    dialog->writeCommunity->setText(QStringLiteral("private"));
    typeValue(dialog, c.value);
    const QString result = pressSet(dialog);
    for (const char* part : c.said) EXPECT_TRUE(result.contains(part)) << part << " in: " << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral(" still holds ")))
        << "the read after the refusal says what the agent holds: " << result.toStdString();
    closeSet(dialog);
  }
}

// What the SYNTAX cannot hold, or an object the agent will not be asked to write, is refused in
// words before anything is sent: the agent stand-in hears the read when the window opens, and
// nothing after.
TEST(SetRefusedBeforeSending, NothingGoesOnTheWire) {
  struct Case {
    const char* object;
    QString value;
    const char* typedAs;  // null: as its SYNTAX
    const char* said;
  };
  const Case cases[] = {
      {"1.3.6.1.2.1.1.6.0", QString(256, QLatin1Char('x')), nullptr, "at most 255 octets"},
      {"1.3.6.1.2.1.1.1.0", QStringLiteral("new description"), nullptr, "read-only"},
      {"1.3.6.1.4.1.99999.1.0", QStringLiteral("10.0.0"), "IP address", "10.0.0"},
      {"1.3.6.1.4.1.99999.1.0", QStringLiteral("1.3.x"), "Object identifier", "\"x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    testing::CountingAgent agent;
    Form1 form(agent.port());
    form.show();
    form.Text2->setText(QStringLiteral("public"));
    // The window opens on the object, reads it (the stand-in does not answer) and waits.
    auto* dialog = new SetDialog(std::shared_ptr<const MibIndex>(std::shared_ptr<void>(), &standardMibIndex()),
                                 arcsOf(c.object), Target{"127.0.0.1", agent.port(), kSnmpV2c, "public"},
                                 QStringLiteral("127.0.0.1"), nullptr, QString(), &form);
    dialog->show();
    EXPECT_EQ(agent.received(), 1) << "the value is read when the window opens";
    if (c.typedAs) dialog->typeList->setCurrentText(c.typedAs);
    typeValue(dialog, c.value);
    QTest::mouseClick(dialog->setButton, Qt::LeftButton);
    EXPECT_TRUE(dialog->resultLine->text().startsWith(QStringLiteral("Not sent: ")) &&
                dialog->resultLine->text().contains(c.said))
        << dialog->resultLine->text().toStdString();
    EXPECT_EQ(agent.received(), 0) << "nothing was sent";
    closeSet(dialog);
  }
}


// A Set that gets no answer is never sent again: the window says the agent may still have applied
// it, and one Get follows to tell.
TEST(SetUnanswered, IsNotResentAndIsReadAgainOnce) {
  testing::CountingAgent agent;
  Form1 form(agent.port());
  auto* dialog = new SetDialog(std::shared_ptr<const MibIndex>(std::shared_ptr<void>(), &standardMibIndex()),
                               arcsOf("1.3.6.1.2.1.1.6.0"), Target{"127.0.0.1", agent.port(), kSnmpV2c, "public"},
                               QStringLiteral("127.0.0.1"), nullptr, QString(), &form);
  dialog->setWait(std::chrono::milliseconds(300));
  dialog->show();
  EXPECT_EQ(agent.received(), 1) << "the value is read when the window opens";
  typeValue(dialog, QStringLiteral("Lab 3"));
  QTest::mouseClick(dialog->setButton, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return dialog->resultLine->text().contains(QStringLiteral("may still have applied")); }));
  EXPECT_TRUE(dialog->resultLine->text().contains(QStringLiteral("Reading SNMPv2-MIB::sysLocation.0 again to tell…")))
      << dialog->resultLine->text().toStdString();
  // A second press while the Set is under way sends nothing either.
  QTest::mouseClick(dialog->setButton, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !dialog->resultLine->text().endsWith(QStringLiteral("…")); }));
  EXPECT_EQ(agent.received(1500), 2) << "the SetRequest once, and the Get after it; nothing more";
  EXPECT_TRUE(dialog->resultLine->text().endsWith(QStringLiteral("No answer from 127.0.0.1 port %1 after 0.3 seconds.").arg(agent.port())))
      << dialog->resultLine->text().toStdString();
  closeSet(dialog);
}


// The octets typed in hex are what a switch to text shows, and only where they are text: octets
// that are none stay in hex rather than change on the way. Escape closes the window.
TEST(SetWindow, HexBecomesTextOnlyWhereTheOctetsAreText) {
  testing::CountingAgent agent;
  Form1 form(agent.port());
  auto* dialog = new SetDialog(std::shared_ptr<const MibIndex>(std::shared_ptr<void>(), &standardMibIndex()),
                               arcsOf("1.3.6.1.2.1.2.2.1.6.1"), Target{"127.0.0.1", agent.port(), kSnmpV2c, "public"},
                               QStringLiteral("127.0.0.1"), nullptr, QString(), &form);
  dialog->show();
  ASSERT_TRUE(dialog->hexForm->isVisible());
  struct Case {
    QString hex;
    bool becomesText;
    QString text;
  };
  const Case cases[] = {{QStringLiteral("41 42 43"), true, QStringLiteral("ABC")},
                        {QStringLiteral("ff 00 41"), false, {}},
                        {QStringLiteral("e2 82 ac"), true, QStringLiteral("€")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex.toStdString());
    dialog->hexForm->setChecked(true);
    typeValue(dialog, c.hex);
    dialog->textForm->click();
    EXPECT_EQ(dialog->textForm->isChecked(), c.becomesText);
    EXPECT_EQ(dialog->valueBox->text(), c.becomesText ? c.text : c.hex);
    if (!c.becomesText) EXPECT_TRUE(dialog->resultLine->text().contains(QStringLiteral("stay in hex")));
  }
  QPointer<SetDialog> going = dialog;
  dialog->activateWindow();
  dialog->valueBox->setFocus();
  QTest::keyClick(dialog->valueBox, Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return going.isNull() || !going->isVisible(); }, 1000)) << "Escape closes the window";
}

}  // namespace
}  // namespace pellinor

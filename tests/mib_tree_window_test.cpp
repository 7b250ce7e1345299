// The MIB tree window through the real main window: reached, searched and used by keyboard alone
// with the accessible names a screen reader gives; against Debian's snmpd, its Get and what the
// agent has, counted as snmpwalk counts; against a recording of a real device served by snmpsim,
// the enterprise objects no loaded module names.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTreeView>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

#include "support/snmpsim_agent.h"
#include "support/test_agent.h"
#include "support/window_driving.h"
#include "window/mib_tree_model.h"
#include "window/mib_tree_window.h"
#include "window/walk_model.h"
#include "window/walk_window.h"
#include "window/watch_window.h"

namespace pellinor {
namespace {

using testing::TestAgent;
using testing::named;
using testing::waitUntil;

// Opens the tree from the main window's button, by keyboard.
MibTreeWindow* openTree(Form1& form) {
  QPushButton* button = named<QPushButton>(&form, QStringLiteral("MIB tree"));
  // A missing button gives null rather than a crash, and the callers assert on the pointer before
  // using it.
  if (!button) return nullptr;
  button->setFocus();
  // Space presses the button that has the focus, so this also proves that the button can take the
  // focus and be used without a mouse.
  QTest::keyClick(button, Qt::Key_Space);
  return form.mibTree();
}

// Types `text` into Find as a user does, and chooses the best match with Enter.
void findAndChoose(MibTreeWindow* tree, const QString& text) {
  QLineEdit* find = named<QLineEdit>(tree, QStringLiteral("Find"));
  find->setFocus();
  // The old query must go first, or the new text would be added to it and the search would be for
  // both together. Clearing it with keys sends the same change signals a user would cause.
  find->selectAll();
  QTest::keyClick(find, Qt::Key_Backspace);
  QTest::keyClicks(find, text);
  QTest::keyClick(find, Qt::Key_Return);
}

// The label is the name and the last arc in brackets, such as "sysName (5)". Tests compare up to
// the bracket, so that a longer name with the same beginning does not pass.
QString selectedLabel(MibTreeWindow* tree) {
  return QString::fromStdString(tree->model().tree().label(tree->selectedNode()));
}

QString detailsText(MibTreeWindow* tree) { return named<QPlainTextEdit>(tree, QStringLiteral("Object details"))->toPlainText(); }

void pressByKeyboard(MibTreeWindow* tree, const QString& name) {
  QPushButton* button = named<QPushButton>(tree, name);
  // ASSERT leaves only this helper, not the test that called it. The test goes on with the failure
  // recorded and the button not pressed.
  ASSERT_NE(button, nullptr) << name.toStdString();
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Space);
}

TEST(MibTreeWindow, FoundReadAndUsedByKeyboardAlone) {
  Form1 form;
  form.show();
  MibTreeWindow* tree = openTree(form);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->windowTitle(), QStringLiteral("MIB tree"));
  EXPECT_TRUE(tree->isVisible());
  // Asked again, the one window comes up again.
  EXPECT_EQ(openTree(form), tree);
  // The equal pointer shows that the same window was returned; the count shows that no second one
  // was made beside it.
  EXPECT_EQ(form.findChildren<MibTreeWindow*>().size(), 1);

  findAndChoose(tree, QStringLiteral("hrStorageAllocationF"));
  // The query was cut short after "F", so this checks that Enter completes it to the best match
  // and that the match is then selected in the tree.
  EXPECT_TRUE(selectedLabel(tree).startsWith("hrStorageAllocationFailures (")) << selectedLabel(tree).toStdString();
  const QString details = detailsText(tree);
  for (const char* expected : {"HOST-RESOURCES-MIB::hrStorageAllocationFailures", "OID: 1.3.6.1.2.1.25.2.3.1.7",
                               "Kind: column", "SYNTAX: Counter32", "MAX-ACCESS: read-only", "INDEX: { hrStorageIndex }",
                               "DESCRIPTION:", "could not be honored"})
    EXPECT_TRUE(details.contains(QLatin1String(expected))) << expected << "\n" << details.toStdString();

  // A description's words find what no name says; Down and Enter choose from the list.
  QLineEdit* find = named<QLineEdit>(tree, QStringLiteral("Find"));
  // Typing replaces the selected text, so no Backspace is needed here. Enter is left out on
  // purpose: the list has to fill while the user types.
  find->selectAll();
  QTest::keyClicks(find, QStringLiteral("not enough storage"));
  QListWidget* matches = named<QListWidget>(tree, QStringLiteral("Matches"));
  ASSERT_GT(matches->count(), 0);
  QTest::keyClick(find, Qt::Key_Down);
  // The question is put to the tree window, which remembers its focused child even when the
  // platform has not made the window active. Asking the list whether it has the focus could fail
  // on a test display.
  EXPECT_EQ(tree->focusWidget(), matches);
  QTest::keyClick(matches, Qt::Key_Return);
  EXPECT_TRUE(selectedLabel(tree).startsWith("hrStorageAllocationFailures (")) << selectedLabel(tree).toStdString();

  // Nothing found is said in words, and the tree stays where it was.
  findAndChoose(tree, QStringLiteral("zzqqxxnothing"));
  QLabel* note = named<QLabel>(tree, QStringLiteral("Find result"));
  EXPECT_TRUE(note->text().startsWith("No object of the loaded MIBs")) << note->text().toStdString();
  // A failed search must not clear or move the selection, because Get, Use and Watch act on the
  // selected node.
  EXPECT_TRUE(selectedLabel(tree).startsWith("hrStorageAllocationFailures ("));

  // Get on what has no value sends nothing, and says why.
  QSignalSpy gets(tree, &MibTreeWindow::getRequested);
  findAndChoose(tree, QStringLiteral("ifTable"));
  pressByKeyboard(tree, QStringLiteral("Get"));
  // The spy was set up before the button was pressed, so a request sent straight away would have
  // been counted.
  EXPECT_EQ(gets.count(), 0);
  EXPECT_TRUE(detailsText(tree).startsWith("Get: nothing was sent: IF-MIB::ifTable is a table")) << detailsText(tree).toStdString();

  // Use puts the name into the OID box, a scalar's with its instance.
  findAndChoose(tree, QStringLiteral("sysDescr"));
  pressByKeyboard(tree, QStringLiteral("Use"));
  // The name goes in with its module, and a scalar gets .0, its only instance. A column, tried
  // next, goes in bare because its instances depend on the agent.
  EXPECT_EQ(form.Text3->text(), QStringLiteral("SNMPv2-MIB::sysDescr.0"));
  findAndChoose(tree, QStringLiteral("IF-MIB::ifInOctets"));
  pressByKeyboard(tree, QStringLiteral("Use"));
  EXPECT_EQ(form.Text3->text(), QStringLiteral("IF-MIB::ifInOctets"));

  // The tree's rows tell their kind in words.
  const QModelIndex current = named<QTreeView>(tree, QStringLiteral("MIB objects"))->currentIndex();
  // The name, the kind and the module are all in the accessible text, so a screen reader user need
  // not go to the details pane to learn what a row is.
  EXPECT_TRUE(current.data(Qt::AccessibleTextRole).toString().startsWith("ifInOctets (10), column, defined in IF-MIB"))
      << current.data(Qt::AccessibleTextRole).toString().toStdString();
}

TEST(MibTreeWindow, OpensAtTheObjectOfTheOidBoxAndOfAWalkRow) {
  Form1 form;
  form.show();
  form.Text3->setText(QStringLiteral("ifOperStatus.3"));
  // The OID box's context menu, opened by keyboard.
  form.Text3->setFocus();
  QTest::keyClick(form.Text3, Qt::Key_Menu);
  QMenu* menu = nullptr;
  // The result is not checked, because a platform may never show the menu for this key; the wait
  // then runs out and the request is sent directly below. The lambda writes to menu outside it, so
  // the pointer is still there after the wait.
  waitUntil([&] {
    for (QMenu* each : form.Text3->findChildren<QMenu*>())
      if (each->isVisible()) menu = each;
    return menu != nullptr;
  });
  if (!menu)  // a platform without the keyboard's context menu event: the same request
    emit form.Text3->customContextMenuRequested(QPoint(2, 2));
  // After the keyboard worked, this returns at once with the same menu. After the direct request,
  // it waits for the menu to appear.
  waitUntil([&] {
    for (QMenu* each : form.Text3->findChildren<QMenu*>())
      if (each->isVisible()) menu = each;
    return menu != nullptr;
  });
  ASSERT_NE(menu, nullptr);
  QAction* show = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == QStringLiteral("Show in MIB tree")) show = action;
  ASSERT_NE(show, nullptr);
  show->trigger();
  // Triggering the action from code does not close the menu as a click would, and an open popup
  // would keep taking the input meant for the windows tested next.
  menu->close();
  ASSERT_NE(form.mibTree(), nullptr);
  // The box held ifOperStatus.3. Instances have no nodes, so the tree opens at the column.
  EXPECT_TRUE(selectedLabel(form.mibTree()).startsWith("ifOperStatus (8)")) << selectedLabel(form.mibTree()).toStdString();

  // A row of a walk window: its object.
  auto* walk = new WalkWindow(standardMibIndex().byOid().empty() ? nullptr : std::shared_ptr<const MibIndex>(std::shared_ptr<void>(), &standardMibIndex()),
                              QStringLiteral("system"), QStringLiteral("127.0.0.1"), Arcs{1, 3, 6, 1, 2, 1, 1}, &form);
  // The form is the parent, so it deletes the walk window at the end of the test if nobody has
  // closed it before.
  walk->setAttribute(Qt::WA_DeleteOnClose);
  // The test made this window itself, so it has to connect the signal to the form; without this
  // the action below would reach nobody.
  QObject::connect(walk, &WalkWindow::showInTreeRequested, &form, [&form](const Arcs& oid) { form.showMibTree(oid); });
  // The one row is an instance, sysName with the index 0. The tree has no node for it, so the
  // check below expects the object above it.
  walk->addBindings({VarBind{Arcs{1, 3, 6, 1, 2, 1, 1, 5, 0}, SnmpValue::ofOctets(SnmpValue::Kind::OctetString, {'h', 'o', 's', 't'})}});
  walk->finish(WalkWindow::End::Done);
  walk->show();
  QTableView* rows = named<QTableView>(walk, QStringLiteral("Objects found"));
  ASSERT_NE(rows, nullptr);
  // The table is read only once its row is there; an index taken from an empty model would be
  // invalid and the action would have no row to work on.
  waitUntil([&] { return rows->model()->rowCount() == 1; });
  // The action works on the current row, so one has to be made current before it is triggered.
  rows->setCurrentIndex(rows->model()->index(0, 0));
  QAction* inTree = nullptr;
  for (QAction* action : rows->actions())
    if (action->text() == QStringLiteral("Show in MIB tree")) inTree = action;
  ASSERT_NE(inTree, nullptr);
  inTree->trigger();
  EXPECT_TRUE(selectedLabel(form.mibTree()).startsWith("sysName (5)")) << selectedLabel(form.mibTree()).toStdString();
  EXPECT_EQ(form.findChildren<MibTreeWindow*>().size(), 1);
}

// What lays the tree out anew while a Get waits (the end of an agent walk, marks let go, the
// filter) keeps the node selected, and the Get's answer still shows.
TEST(MibTreeWindow, AGetWaitingOnANodeOutlastsTheTreeLaidOutAnew) {
  // The pointer shares ownership with an empty one, so it points at the built-in index but owns
  // nothing and never deletes it. An ordinary shared_ptr would try to free an object that was not
  // made with new.
  const std::shared_ptr<const MibIndex> names(std::shared_ptr<void>(), &standardMibIndex());
  // Each change is a step that lays out the rows again. The first one delivers the end of the walk
  // itself, so its walk must still be running when it is called; the other two need marks that are
  // already there.
  const std::pair<const char*, std::function<void(MibTreeWindow&)>> changes[] = {
      {"an agent walk ends",
       [](MibTreeWindow& tree) {
         WalkProgress done;
         done.rows.push_back(VarBind{Arcs{1, 3, 6, 1, 2, 1, 1, 5, 0}, SnmpValue::ofOctets(SnmpValue::Kind::OctetString, {'h'})});
         done.end = Walk::End::Done;
         tree.agentWalkProgress(std::move(done));
       }},
      {"the marks are let go", [](MibTreeWindow& tree) { tree.forgetAgentMarks(QStringLiteral("the agent changed")); }},
      {"only what the agent has", [](MibTreeWindow& tree) { tree.onlyAgentBox->setChecked(true); }},
  };
  for (const auto& [what, change] : changes) {
    // Each change gets a fresh window, so marks, filter or a waiting Get from one case cannot help
    // or spoil the next.
    MibTreeWindow tree(names);
    tree.show();
    findAndChoose(&tree, QStringLiteral("sysName"));
    // Marks of an agent walk under the node, so that every change has something to lay out.
    QSignalSpy walks(&tree, &MibTreeWindow::agentWalkRequested);
    // This only sends the request. No agent is connected here, so the test plays its part and
    // hands over the walk's result itself.
    tree.showAgentButton->click();
    ASSERT_EQ(walks.count(), 1) << what;
    // For the first case the walk stays open, because its end is the change being tested. For the
    // other two it ends now with one instance, sysName.0, so that there are marks to let go or to
    // filter by.
    if (std::string_view(what) != "an agent walk ends") {
      WalkProgress done;
      done.rows.push_back(VarBind{Arcs{1, 3, 6, 1, 2, 1, 1, 5, 0}, SnmpValue::ofOctets(SnmpValue::Kind::OctetString, {'h'})});
      done.end = Walk::End::Done;
      tree.agentWalkProgress(std::move(done));
    }
    QSignalSpy gets(&tree, &MibTreeWindow::getRequested);
    // Nothing answers the request, so the Get is still waiting when the tree is laid out anew. The
    // order matters: Get first, then the change, then the answer.
    tree.getButton->click();
    ASSERT_EQ(gets.count(), 1) << what;
    change(tree);
    // With the filter on, the node stays because the walk found sysName.0 under it. If the
    // selection were lost here, the answer below would have no node to show itself on.
    EXPECT_TRUE(selectedLabel(&tree).startsWith("sysName (5)")) << what << ": " << selectedLabel(&tree).toStdString();
    tree.showGot(QStringLiteral("host"), QStringLiteral("SNMPv2-MIB::sysName.0 = host"), Arcs{1, 3, 6, 1, 2, 1, 1, 5, 0});
    // The heading names the instance asked for, with its .0, and the value follows on its own
    // line. It has to come first, before the definition.
    EXPECT_TRUE(detailsText(&tree).startsWith("Get SNMPv2-MIB::sysName.0:\nhost\n")) << what << ":\n" << detailsText(&tree).toStdString();
  }
}

// snmpwalk's count of instances under a subtree.
std::size_t snmpwalkCount(std::uint16_t port, const std::string& subtree) {
  // With -On each instance begins with a numeric identifier and its leading dot, which the count
  // below relies on. Error messages are thrown away, so a failed walk simply counts nothing.
  const std::string command = "snmpwalk -v2c -c public -On -Oq -t 2 -r 1 127.0.0.1:" + std::to_string(port) + " " +
                              subtree + " 2>/dev/null";
  std::size_t count = 0;
  FILE* pipe = popen(command.c_str(), "r");
  // Zero is no silent pass: the caller asserts that the count is above zero before comparing, so a
  // tool that cannot be run fails the test. The dot test in the loop keeps the further lines of a
  // value that spans several lines from counting as instances.
  if (!pipe) return 0;
  char line[8192];
  while (std::fgets(line, sizeof line, pipe))
    if (line[0] == '.') ++count;
  pclose(pipe);
  return count;
}

class MibTreeAgainstAgent : public ::testing::Test {
 protected:
  // One agent serves every test of this fixture, started before the first and deleted after the
  // last. Tests may therefore read from it but should not rely on being the first to ask.
  static void SetUpTestSuite() { agent_ = new TestAgent(); }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }
  static inline TestAgent* agent_ = nullptr;
};

TEST_F(MibTreeAgainstAgent, GetShowsWhatConnShowsAndAColumnsFirstInstance) {
  Form1 form(agent_->port());
  form.show();
  form.versionBox->setCurrentIndex(1);
  form.Text3->setText(QStringLiteral("sysDescr.0"));
  // The same object is read first through the main window. Its text is the measure for the tree's
  // Get, so the test needs no knowledge of what this machine's description says.
  const QString pressed = testing::pressConn(form);
  MibTreeWindow* tree = openTree(form);
  ASSERT_NE(tree, nullptr);
  findAndChoose(tree, QStringLiteral("sysDescr"));
  pressByKeyboard(tree, QStringLiteral("Get"));
  // The answer comes later through the event loop. The wait is for the pending words to go, not
  // for a certain answer, so whatever replaces them ends it, and the next check prints it.
  ASSERT_TRUE(waitUntil([&] { return !detailsText(tree).contains(QStringLiteral("asking the agent")); }));
  EXPECT_TRUE(detailsText(tree).startsWith("Get SNMPv2-MIB::sysDescr.0:\n" + pressed.trimmed()))
      << detailsText(tree).toStdString() << "\nConn showed: " << pressed.toStdString();

  findAndChoose(tree, QStringLiteral("IF-MIB::ifDescr"));
  pressByKeyboard(tree, QStringLiteral("Get"));
  ASSERT_TRUE(waitUntil([&] { return !detailsText(tree).contains(QStringLiteral("asking the agent")); }));
  // A column has no value of its own, so the heading names the instance that the agent gave, here
  // 1, and not the column that was selected.
  EXPECT_TRUE(detailsText(tree).startsWith("Get IF-MIB::ifDescr.1:\n")) << detailsText(tree).toStdString();

  // Watch of a column asks for the instance, the agent's first offered.
  pressByKeyboard(tree, QStringLiteral("Watch"));
  QInputDialog* dialog = nullptr;
  // The pointer is assigned inside the condition, so it is kept for the lines below. Being found
  // is not enough: the dialog must also be visible before it is read and accepted.
  ASSERT_TRUE(waitUntil([&] { return (dialog = tree->findChild<QInputDialog*>()) && dialog->isVisible(); }));
  EXPECT_EQ(dialog->textValue(), QStringLiteral("1"));
  dialog->accept();
  WatchWindow* watch = nullptr;
  // The watch window is looked for under the form, not under the tree, so it belongs to the main
  // window and does not depend on the tree staying open.
  ASSERT_TRUE(waitUntil([&] { return (watch = form.findChild<WatchWindow*>()) != nullptr; }));
  EXPECT_TRUE(watch->windowTitle().contains(QStringLiteral("IF-MIB::ifDescr.1"))) << watch->windowTitle().toStdString();
  watch->close();
}

TEST_F(MibTreeAgainstAgent, WhatTheAgentHasIsCountedAsSnmpwalkCountsIt) {
  Form1 form(agent_->port());
  form.show();
  form.versionBox->setCurrentIndex(1);
  form.Text7->setText(QStringLiteral("127.0.0.1:%1").arg(agent_->port()));
  MibTreeWindow* tree = openTree(form);
  ASSERT_NE(tree, nullptr);
  // Nothing selected: the whole tree.
  pressByKeyboard(tree, QStringLiteral("Show what the agent has"));
  QLabel* status = named<QLabel>(tree, QStringLiteral("Tree status"));
  ASSERT_NE(status, nullptr);
  // The whole tree takes many requests, so this wait is far longer than the usual one. Only
  // "Done:" ends it; a walk that stops early says something else and fails here with its text.
  ASSERT_TRUE(waitUntil([&] { return status->text().startsWith("Done:"); }, 60000)) << status->text().toStdString();
  const MibTree& names = tree->model().tree();
  // These are a group of scalars, a group with a table in it, and a single column, so the sums are
  // checked at three depths. Both counts come from the same agent, one after the other.
  for (const char* subtree : {"1.3.6.1.2.1.1", "1.3.6.1.2.1.2", "1.3.6.1.2.1.2.2.1.2"}) {
    Arcs oid;
    ASSERT_TRUE(parseDottedArcs(subtree, oid));
    const std::size_t expected = snmpwalkCount(agent_->port(), subtree);
    // Without this, an agent or a tool that gives nothing would make 0 equal to 0 and prove
    // nothing.
    ASSERT_GT(expected, 0u) << subtree;
    EXPECT_EQ(tree->model().countUnder(names.at(oid)), expected) << subtree;
  }
  // What the agent has nothing under is greyed, then hidden on request.
  MibTree::NodeId none = MibTree::kNone;
  // Which groups are empty depends on how snmpd is built and set up, so one is looked for at run
  // time. The last empty one is kept; any would do.
  for (const MibTree::NodeId child : names.node(names.at(Arcs{1, 3, 6, 1, 2, 1})).children)
    if (tree->model().countUnder(child) == 0) none = child;
  ASSERT_NE(none, MibTree::kNone) << "snmpd has something under every module of mib-2";
  ASSERT_EQ(tree->model().countUnder(none), 0u);
  // The index must be valid at this point, since the row is still shown, only in another colour.
  // After the filter is switched on, the same call gives an invalid index, which is how the model
  // says that a node has no row.
  EXPECT_TRUE(tree->model().indexOf(none).data(Qt::ForegroundRole).isValid());
  QCheckBox* only = named<QCheckBox>(tree, QStringLiteral("Only what the agent has"));
  only->setFocus();
  QTest::keyClick(only, Qt::Key_Space);
  EXPECT_FALSE(tree->model().indexOf(none).isValid());
  // The filter must hide only what is empty: the system group has instances, so its row has to
  // remain.
  EXPECT_TRUE(tree->model().indexOf(names.at(Arcs{1, 3, 6, 1, 2, 1, 1})).isValid());
  // A change of agent lets go of what was found.
  QTest::keyClicks(form.Text7, QStringLiteral("0"));
  // One more digit typed into the address is enough, with no button pressed. The counts belong to
  // the agent that gave them and would be wrong beside another address.
  EXPECT_FALSE(tree->model().marked());
  EXPECT_TRUE(status->text().startsWith("Ended:")) << status->text().toStdString();
}

TEST(MibTreeAgainstRecording, EnterpriseObjectsOfAModuleNotLoadedAreListedUnderTheirNearestNode) {
  const std::string path = "/usr/share/doc/snmpsim/examples/data/recorded/winxp-full-walk.snmprec.gz";
  // The recording is part of an installed package, so a machine without it skips the test rather
  // than failing it.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing (the snmpsim package's examples)";
  FILE* pipe = popen(("gzip -dc '" + path + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  // The name of the context is also typed as the community below; the two must be the same,
  // because the simulator picks the recording by it.
  testing::SnmpsimContext context{"winxp", {}};
  std::size_t lanManager = 0;
  char line[8192];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string record(line);
    while (!record.empty() && (record.back() == '\n' || record.back() == '\r')) record.pop_back();
    if (record.empty() || record[0] == '#') continue;
    // The comparison adds 1 or 0. The dot at the end of the prefix matters: without it, an
    // enterprise such as 770 would be counted as well. The expected number thus comes from the
    // recording itself and not from a fixed figure.
    lanManager += record.starts_with("1.3.6.1.4.1.77.");
    context.records.push_back(record);
  }
  pclose(pipe);
  // Were the recording to hold nothing there, the row looked for below would rightly be missing,
  // so this tells a changed recording from a fault in the tree.
  ASSERT_GT(lanManager, 0u);
  testing::SnmpsimAgent agent({.contexts = {context}});
  Form1 form(agent.port());
  form.show();
  form.versionBox->setCurrentIndex(1);
  form.Text2->setText(QStringLiteral("winxp"));
  MibTreeWindow* tree = openTree(form);
  ASSERT_NE(tree, nullptr);
  // The selection serves twice: the agent is asked with this node chosen, and the rows below it
  // are read afterwards through the same selected node.
  findAndChoose(tree, QStringLiteral("1.3.6.1.4.1"));
  EXPECT_TRUE(selectedLabel(tree).startsWith("enterprises (1)")) << selectedLabel(tree).toStdString();
  pressByKeyboard(tree, QStringLiteral("Show what the agent has"));
  QLabel* status = named<QLabel>(tree, QStringLiteral("Tree status"));
  ASSERT_TRUE(waitUntil([&] { return status->text().startsWith("Done:"); }, 60000)) << status->text().toStdString();
  // The row under enterprises that no loaded module names, with the recording's count.
  const MibTreeModel& model = tree->model();
  // The index is taken only after the walk is done, because the rows for unknown objects come into
  // being with its marks and an older index might no longer fit.
  const QModelIndex enterprises = model.indexOf(tree->selectedNode());
  bool found = false;
  for (int row = 0; row < model.rowCount(enterprises); ++row) {
    // Both cells are reached through the parent index. Without it, the row number would be counted
    // at the top of the tree.
    const QModelIndex name = model.index(row, MibTreeModel::kObjectColumn, enterprises);
    // Such a row has no name to show, so it gives the whole identifier down to the first arc below
    // enterprises. Everything deeper is gathered in it.
    if (name.data().toString() != QStringLiteral("(not in the loaded MIBs) 1.3.6.1.4.1.77")) continue;
    found = true;
    // The cell holds plain digits, so the number is compared as text. It equals the count of
    // records read above only if no instance was lost or counted twice on the way.
    EXPECT_EQ(model.index(row, MibTreeModel::kAgentColumn, enterprises).data().toString(), QString::number(lanManager));
  }
  EXPECT_TRUE(found) << "no row for 1.3.6.1.4.1.77 under enterprises";
}

}  // namespace
}  // namespace pellinor

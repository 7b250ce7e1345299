// The window of one walk, fed with made-up bindings as the walk would feed it, on Qt's offscreen
// platform.
#include <gtest/gtest.h>

#include <limits>

#include <QApplication>
#include <QClipboard>
#include <QRegularExpression>
#include <QFile>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "mib/mib_index.h"
#include "ber/ber_tags.h"
#include "support/window_driving.h"
#include "window/walk_model.h"
#include "walk/walk_rows.h"
#include "window/walk_window.h"

namespace pellinor {
namespace {

using testing::waitUntil;

// An aliasing pointer with an empty owner has no control block, so copies count nothing and the
// last one to go deletes nothing. The index behind the reference must therefore outlive every
// window that holds the pointer.
std::shared_ptr<const MibIndex> standardNames() {
  return std::shared_ptr<const MibIndex>(std::shared_ptr<void>(), &standardMibIndex());
}

// Checks with EXPECT because ASSERT returns without a value and cannot be used in a function that
// returns one. After a parse failure the test goes on with whatever arcs were filled in.
Arcs arcsOf(const char* dotted) {
  Arcs arcs;
  EXPECT_TRUE(parseDottedArcs(dotted, arcs)) << dotted;
  return arcs;
}

// A view made from a string literal ends at its first zero byte, so values that hold such a byte
// are given as byte lists through octets() instead.
Octets textOctets(std::string_view text) { return Octets(text.begin(), text.end()); }

VarBind binding(const char* oid, SnmpValue value) { return {arcsOf(oid), std::move(value)}; }
SnmpValue integer(std::int64_t value) { return SnmpValue::ofInteger(value); }
SnmpValue octets(Octets value) { return SnmpValue::ofOctets(SnmpValue::Kind::OctetString, std::move(value)); }
SnmpValue text(std::string_view value) { return octets(textOctets(value)); }

std::unique_ptr<WalkWindow> ifTableWindow() {
  return std::make_unique<WalkWindow>(standardNames(), "IF-MIB::ifTable", "10.0.0.1", arcsOf("1.3.6.1.2.1.2.2"));
}

// An index outside the model gives an invalid variant, which reads as an empty string. A check
// that a cell is empty therefore needs a separate check of the row and column counts.
QString cell(const QAbstractItemModel& model, int row, int column) { return model.index(row, column).data().toString(); }

// Adds a batch and waits until the list shows it.
void addShown(WalkWindow& window, std::vector<VarBind> batch) {
  // Taken before the call, because the batch is moved away on the next line and its size is lost.
  // The sum is right only if earlier batches are already shown: rows still waiting would carry the
  // count past it.
  const int expected = window.listView()->model()->rowCount() + static_cast<int>(batch.size());
  window.addBindings(std::move(batch));
  EXPECT_TRUE(waitUntil([&] { return window.listView()->model()->rowCount() == expected; }, 2000));
}

TEST(WalkWindow, TitleNamesWhatIsWalkedAndWhere) {
  auto window = ifTableWindow();
  EXPECT_EQ(window->windowTitle(), "Walk of IF-MIB::ifTable at 10.0.0.1");
  EXPECT_TRUE(window->isWindow());
  const auto& model = *window->listView()->model();
  const QStringList headings = {"OID", "Name", "Type", "Value", "Meaning"};
  ASSERT_EQ(model.columnCount(), headings.size());
  for (int column = 0; column < headings.size(); ++column)
    EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), headings[column]);
}

TEST(WalkWindow, EveryControlHasAnAccessibleName) {
  auto window = ifTableWindow();
  EXPECT_EQ(window->statusLine()->accessibleName(), "Walk status");
  EXPECT_EQ(window->stopButton()->accessibleName(), "Stop");
  EXPECT_EQ(window->saveButton()->accessibleName(), "Save as CSV");
  // A window whose walk has no table returns null here, so the test must stop before the next line
  // uses the pointer.
  ASSERT_NE(window->tableView(), nullptr);
  EXPECT_EQ(window->tableView()->accessibleName(), "Table");
  EXPECT_EQ(window->tabs()->tabText(1), "Table");
  // The wording of these two names is left open. They only have to be there for a screen reader to
  // say.
  EXPECT_FALSE(window->listView()->accessibleName().isEmpty());
  EXPECT_FALSE(window->tabs()->accessibleName().isEmpty());
}

// One binding and the texts expected in columns 1 to 4. Column 0 has no field, as its text is
// worked out from the binding's own OID.
struct RowCase {
  const char* what;
  VarBind bound;
  const char* name;
  const char* type;
  const char* value;
  const char* meaning;
};

TEST(WalkWindow, RowsShowOidNameTypeValueAndMeaningAsTheMainWindowWould) {
  // Time ticks count hundredths of a second: 931425140 is 9314251.40 s, and taking off 107 days
  // (9244800 s) leaves 69451.40 s, which is 19:17:31.40. Value and meaning differ where the MIB
  // adds something, as with 1 and up(1), and are the same where it does not, as with 42 under an
  // unknown object.
  const RowCase cases[] = {
      {"enumeration", binding("1.3.6.1.2.1.2.2.1.8.3", integer(1)), "IF-MIB::ifOperStatus.3", "INTEGER", "1",
       "up(1)"},
      {"text", binding("1.3.6.1.2.1.2.2.1.2.3", text("eth0")), "IF-MIB::ifDescr.3",
       "OCTET STRING", "eth0", "eth0"},
      {"binary in hex", binding("1.3.6.1.2.1.2.2.1.6.2", octets({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e})),
       "IF-MIB::ifPhysAddress.2", "OCTET STRING", "00 1A 2B 3C 4D 5E", "00:1a:2b:3c:4d:5e"},
      {"time ticks", binding("1.3.6.1.2.1.1.3.0", SnmpValue::ofNumber(SnmpValue::Kind::TimeTicks, 0x37846B74)), "SNMPv2-MIB::sysUpTime.0",
       "TimeTicks", "931425140", "107 days, 19:17:31.40"},
      {"IP address", binding("1.3.6.1.2.1.4.20.1.1.10.0.0.1", SnmpValue::ofOctets(SnmpValue::Kind::IpAddress, {10, 0, 0, 1})),
       "IP-MIB::ipAdEntAddr.10.0.0.1", "IpAddress", "10.0.0.1", "10.0.0.1"},
      {"Counter64 at its top", binding("1.3.6.1.2.1.31.1.1.1.6.2", SnmpValue::ofNumber(SnmpValue::Kind::Counter64, 0xFFFFFFFFFFFFFFFFu)),
       "IF-MIB::ifHCInOctets.2", "Counter64", "18446744073709551615", "18446744073709551615"},
      {"identifier", binding("1.3.6.1.2.1.1.2.0", SnmpValue::ofOid(arcsOf("1.3.6.1.6.3.1.1.5.1"))),
       "SNMPv2-MIB::sysObjectID.0", "OBJECT IDENTIFIER", "1.3.6.1.6.3.1.1.5.1", "SNMPv2-MIB::coldStart"},
      {"under no known object", binding("1.3.6.1.4.1.99999.1.2.0", integer(42)),
       "SNMPv2-SMI::enterprises.99999.1.2.0", "INTEGER", "42", "42"},
      {"an exception", binding("1.3.6.1.2.1.2.2.1.8.9", SnmpValue{.kind = SnmpValue::Kind::NoSuchInstance}), "IF-MIB::ifOperStatus.9",
       "noSuchInstance", "No such instance at this agent (noSuchInstance).", "noSuchInstance"},
  };
  auto window = ifTableWindow();
  std::vector<VarBind> batch;
  for (const RowCase& c : cases) batch.push_back(c.bound);
  addShown(*window, batch);
  const auto& model = *window->listView()->model();
  // Rows and cases are matched by position below, so a row too many would read past the end of the
  // array.
  ASSERT_EQ(model.rowCount(), static_cast<int>(std::size(cases)));
  for (int row = 0; row < model.rowCount(); ++row) {
    const RowCase& c = cases[row];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cell(model, row, 0).toStdString(), dottedText(c.bound.oid));
    EXPECT_EQ(cell(model, row, 1), c.name);
    EXPECT_EQ(cell(model, row, 2), c.type);
    EXPECT_EQ(cell(model, row, 3), c.value);
    EXPECT_EQ(cell(model, row, 4), c.meaning);
  }
}

TEST(WalkWindow, AnswersArrivingTogetherAreInsertedWithOneSignalInArrivalOrder) {
  auto window = ifTableWindow();
  const auto& model = *window->listView()->model();
  // Attached before the first batch, so that no insertion goes uncounted.
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  std::vector<VarBind> first, second, third;
  for (int i = 1; i <= 50; ++i)
    first.push_back(binding(("1.3.6.1.2.1.2.2.1.1." + std::to_string(i)).c_str(), integer(static_cast<std::int64_t>(i))));
  // Out of order as an agent may give them: shown as given.
  second.push_back(binding("1.3.6.1.2.1.2.2.1.1.7", integer(7)));
  third.push_back(binding("1.3.6.1.2.1.2.2.1.2.1", text("lo")));
  window->addBindings(first);
  window->addBindings(second);
  // Both calls are made before the event loop runs again, so their bindings have to wait together
  // and go in with a single signal.
  ASSERT_TRUE(waitUntil([&] { return inserted.size() == 1; }, 2000));
  // The signal carries the parent, the first row and the last row, both rows included. Fifty
  // bindings and one more fill rows 0 to 50.
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 50);
  // The single binding of the second batch sits after the one ending in 50, although its OID sorts
  // before most of them and is in the list already. Rows are neither sorted nor merged.
  EXPECT_EQ(cell(model, 50, 0), "1.3.6.1.2.1.2.2.1.1.7");
  window->addBindings(third);
  ASSERT_TRUE(waitUntil([&] { return inserted.size() == 2; }, 2000));
  // A single new row has the same first and last number: 51, right after the 51 rows shown before.
  EXPECT_EQ(inserted[1][1].toInt(), 51);
  EXPECT_EQ(inserted[1][2].toInt(), 51);
  // The end shows at once what has not been shown yet.
  window->addBindings(second);
  // The count is read next without running the event loop, so finish() itself has to put in the
  // waiting binding: 51 + 1 + 1 = 53.
  window->finish(WalkWindow::End::Done);
  EXPECT_EQ(model.rowCount(), 53);
  // Runs the event loop for a while, so that a late second insertion of the same rows would show
  // up as a fourth signal.
  QTest::qWait(150);
  EXPECT_EQ(inserted.size(), 3);
}

// Rows are kept in chunks, each value in a compact form of its own: identifiers with large arcs,
// values of every kind at their edges, and rows on both sides of a chunk's end come back as they
// went in, in the list and in the copy the table is laid out from.
TEST(WalkRows, BindingsComeBackWholeAcrossChunks) {
  using Kind = SnmpValue::Kind;
  // For a kind without a name of its own the tag is part of the value, so both the contents and
  // the tag have to survive storage.
  SnmpValue other = SnmpValue::ofOctets(Kind::Other, {0x80, 0x00});
  other.otherTag = 0x03;
  // Picked for edges where a short encoding can go wrong: 128 no longer fits one signed byte,
  // 0x100 has a zero low byte, and an empty Null must stay distinct from a Null holding one byte.
  // The nine bytes of the last entry are more than a 64-bit counter can take.
  const SnmpValue values[] = {
      integer(0),
      integer(-1),
      integer(std::numeric_limits<std::int64_t>::min()),
      integer(std::numeric_limits<std::int64_t>::max()),
      integer(128),
      SnmpValue::ofNumber(Kind::Counter64, std::numeric_limits<std::uint64_t>::max()),
      SnmpValue::ofNumber(Kind::Counter32, 0),
      SnmpValue::ofNumber(Kind::Unsigned32, 4294967295u),
      SnmpValue::ofNumber(Kind::TimeTicks, 0x100),
      octets({}),
      text("eth0"),
      SnmpValue::ofOctets(Kind::Opaque, {0x9F, 0x78, 0x04}),
      SnmpValue::ofOctets(Kind::IpAddress, {192, 168, 0, 255}),
      SnmpValue::ofOid(arcsOf("1.3.6.1.4.1.4294967295.0.127.128")),
      SnmpValue{.kind = Kind::Null},
      SnmpValue::ofOctets(Kind::Null, {0x00}),
      SnmpValue{.kind = Kind::NoSuchObject},
      SnmpValue{.kind = Kind::NoSuchInstance},
      SnmpValue{.kind = Kind::EndOfMibView},
      other,
      decodedOrKept(kCounter, Octets(9, 0x01)),
  };
  WalkRows rows;
  std::vector<VarBind> given;
  // Two full chunks and three rows of a third, so that both full chunks and a partly filled one
  // are read back.
  const std::size_t count = WalkRows::kChunkRows * 2 + 3;
  for (std::size_t i = 0; i < count; ++i) {
    // In base 128, as BER writes arcs, 127 is the last to fit one byte, 128 the first to need two
    // and 16384 the first to need three; 0xFFFFFFFF is the largest arc. The arc holding i makes
    // each OID different, so a row fetched from the wrong place cannot pass.
    Arcs oid = {1, 3, 6, 1, 4, 1, 0xFFFFFFFFu, static_cast<std::uint32_t>(i), 0, 127, 128, 16384};
    given.push_back({oid, values[i % std::size(values)]});
    rows.append(given.back());
  }
  ASSERT_EQ(rows.size(), count);
  // The first row, the last of the first chunk, the first of the second chunk, and the last row of
  // all, which lies in the partly filled chunk.
  for (const std::size_t i : {std::size_t{0}, WalkRows::kChunkRows - 1, WalkRows::kChunkRows, count - 1}) {
    const VarBind back = rows.at(i);
    EXPECT_EQ(back.oid, given[i].oid) << i;
    EXPECT_EQ(back.value, given[i].value) << i;
  }
  const std::vector<VarBind> copied = WalkRows::bindingsOf(rows.snapshot());
  ASSERT_EQ(copied.size(), count);
  // Here each row is compared, and the first mismatch ends the test: one wrong offset would
  // otherwise report thousands of rows.
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_EQ(copied[i].oid, given[i].oid) << i;
    ASSERT_EQ(copied[i].value, given[i].value) << i;
  }
  // Rows added after a copy was taken do not show in it.
  rows.append(given[0]);
  // A new snapshot has to include the row just appended to the partly filled chunk.
  EXPECT_EQ(WalkRows::bindingsOf(rows.snapshot()).size(), count + 1);
  EXPECT_EQ(copied.size(), count);
}

// A comma, quotes, a line break, and a tab with letters beyond ASCII: what the CSV file and the
// clipboard have to quote or carry through. The last binding is an enumeration, whose value and
// meaning differ.
std::vector<VarBind> awkwardTexts() {
  // The literal is split after \x9F because a hex escape takes in all the hex digits that follow
  // it, and the letter e is one.
  return {binding("1.3.6.1.2.1.2.2.1.2.1", text("a,b")),
          binding("1.3.6.1.2.1.2.2.1.2.2", text("say \"hi\"")),
          binding("1.3.6.1.2.1.2.2.1.2.3", text("two\r\nlines")),
          binding("1.3.6.1.2.1.2.2.1.2.4", text("Gr\xC3\xBC\xC3\x9F" "e\tdraußen")),
          binding("1.3.6.1.2.1.2.2.1.8.4", integer(2))};
}

TEST(WalkWindow, SavesEveryRowAsCsvThroughTheSaveDialog) {
  QTemporaryDir folder;
  const QString path = folder.filePath("walk.csv");
  auto window = ifTableWindow();
  QString suggested;
  // Takes the place of the save dialog, which would block the test. It notes the name offered and
  // answers with the path to write.
  window->setFileNameAsker([&](QWidget*, const QString& offered) {
    suggested = offered;
    return path;
  });
  window->addBindings(awkwardTexts());
  window->finish(WalkWindow::End::Done);
  // The click runs the whole save before it returns, so the file can be read straight away.
  window->saveButton()->click();

  QFile file(path);
  // Opened without the text flag, so that the line ends are compared byte for byte on each
  // platform.
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray written = file.readAll();
  // The meaning line shows a text on one line, its breaks and tabs as spaces; the value keeps them.
  const QByteArray expected =
      "OID,Name,Type,Value,Meaning\r\n"
      "1.3.6.1.2.1.2.2.1.2.1,IF-MIB::ifDescr.1,OCTET STRING,\"a,b\",\"a,b\"\r\n"
      "1.3.6.1.2.1.2.2.1.2.2,IF-MIB::ifDescr.2,OCTET STRING,\"say \"\"hi\"\"\",\"say \"\"hi\"\"\"\r\n"
      "1.3.6.1.2.1.2.2.1.2.3,IF-MIB::ifDescr.3,OCTET STRING,\"two\nlines\",two lines\r\n"
      "1.3.6.1.2.1.2.2.1.2.4,IF-MIB::ifDescr.4,OCTET STRING,Gr\xC3\xBC\xC3\x9F" "e\tdrau\xC3\x9F" "en,Gr\xC3\xBC\xC3\x9F" "e drau\xC3\x9F" "en\r\n"
      "1.3.6.1.2.1.2.2.1.8.4,IF-MIB::ifOperStatus.4,INTEGER,2,down(2)\r\n";
  // Records end in \r\n, while the break inside a value is written as a bare \n. Fields with a
  // comma, a quote or a break are quoted, and inner quotes are doubled, so say "hi" becomes "say
  // ""hi""". A tab alone needs no quotes here.
  EXPECT_EQ(written.toStdString(), expected.toStdString());
  // The name comes from the window's title with the two colons turned into a space, as a colon is
  // not allowed in file names on Windows. Only the end is compared, which leaves room for a folder
  // in front.
  EXPECT_TRUE(suggested.endsWith("IF-MIB ifTable at 10.0.0.1.csv")) << suggested.toStdString();
  EXPECT_TRUE(window->statusLine()->text().startsWith("Done: ")) << window->statusLine()->text().toStdString();
  EXPECT_TRUE(window->statusLine()->text().contains("Saved 5 rows to " + path));
}

TEST(WalkWindow, CtrlSAsksForAFileAndCancellingWritesNothing) {
  auto window = ifTableWindow();
  window->show();
  QApplication::setActiveWindow(window.get());
  // Shortcuts work only in the active window, so without this wait the key press could be lost.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  int asked = 0;
  window->setFileNameAsker([&](QWidget*, const QString&) {
    ++asked;
    // An empty name is how the asker says that the user cancelled.
    return QString();
  });
  window->addBindings(awkwardTexts());
  QTest::keyClick(window->listView(), Qt::Key_S, Qt::ControlModifier);
  // Shows that the shortcut did reach the asker. Without it the next check would also pass if the
  // key had done nothing.
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(window->statusLine()->text().contains("Saved"));
}

TEST(WalkWindow, AFailedSaveIsSaidAndLosesNothing) {
  QTemporaryDir folder;
  // A missing folder makes the save fail for each user, even one whom file permissions do not hold
  // back.
  const QString path = folder.filePath("no such folder/walk.csv");
  auto window = ifTableWindow();
  window->setFileNameAsker([&](QWidget*, const QString&) { return path; });
  window->addBindings(awkwardTexts());
  EXPECT_FALSE(window->saveAsCsv());
  const QString status = window->statusLine()->text();
  // What follows the colon is the reason, whose words depend on the platform, so it is not
  // compared.
  EXPECT_TRUE(status.contains("Could not save to " + path + ": ")) << status.toStdString();
  EXPECT_TRUE(status.contains("Nothing was lost")) << status.toStdString();
  // The event loop has not run since addBindings(), so the save has to bring the waiting bindings
  // into the list even when it then fails.
  EXPECT_EQ(window->listView()->model()->rowCount(), 5);
  EXPECT_FALSE(QFile::exists(path));
  // The note stays when the status line is written again.
  window->finish(WalkWindow::End::Done);
  EXPECT_TRUE(window->statusLine()->text().startsWith("Done: "));
  EXPECT_TRUE(window->statusLine()->text().contains("Could not save"));
}

TEST(WalkWindow, CtrlCCopiesTheSelectedRowsTabSeparated) {
  auto window = ifTableWindow();
  window->show();
  // The rows must be in the model before they are selected, as an index to a row not there yet
  // selects nothing.
  addShown(*window, awkwardTexts());
  QTableView* view = window->listView();
  view->setFocus();
  auto* selection = view->selectionModel();
  // Selected last row first: copied in the list's order all the same.
  selection->select(view->model()->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Select without Clear adds to the earlier selection, and Rows widens the one index to its whole
  // row.
  selection->select(view->model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  selection->select(view->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Makes sure that text left by something else cannot pass for the copy.
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  // Each row ends in \n. The value with a tab is quoted so that it stays one cell when pasted,
  // while its meaning, where the tab is a space, needs no quotes.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "1.3.6.1.2.1.2.2.1.2.1\tIF-MIB::ifDescr.1\tOCTET STRING\ta,b\ta,b\n"
            "1.3.6.1.2.1.2.2.1.2.4\tIF-MIB::ifDescr.4\tOCTET STRING\t\"Gr\xC3\xBC\xC3\x9F" "e\tdrau\xC3\x9F" "en\"\tGr\xC3\xBC\xC3\x9F" "e drau\xC3\x9F" "en\n"
            "1.3.6.1.2.1.2.2.1.8.4\tIF-MIB::ifOperStatus.4\tINTEGER\t2\tdown(2)\n");
}

// Only the start of the line is given, because the elapsed time at its end differs from run to
// run.
struct EndCase {
  WalkWindow::End how;
  const char* reason;
  const char* startsWith;
};

TEST(WalkWindow, StatusLineSaysProgressThenHowTheWalkEnded) {
  // The reason is closed with exactly one full stop: the one ending in 2.4 gets it added, while
  // the genErr one brings its own and is not given a second.
  const EndCase cases[] = {
      {WalkWindow::End::Done, "", "Done: 5 objects found, 7 requests sent, "},
      {WalkWindow::End::Stopped, "", "Stopped: 5 objects found, 7 requests sent, "},
      {WalkWindow::End::Ended, "OIDs not increasing: 1.3.6.1.2.1.2.2.1.2.3 after 1.3.6.1.2.1.2.2.1.2.4",
       "Ended: OIDs not increasing: 1.3.6.1.2.1.2.2.1.2.3 after 1.3.6.1.2.1.2.2.1.2.4. 5 objects found, 7 requests sent, "},
      {WalkWindow::End::Ended, "The agent answered genErr (error-status 5, error-index 1).",
       "Ended: The agent answered genErr (error-status 5, error-index 1). 5 objects found, "},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.startsWith);
    // A new window for each case, since an ended walk cannot be started again in the same one.
    auto window = ifTableWindow();
    window->addBindings(awkwardTexts());
    window->setProgress(7, "The agent stopped answering; sending again.");
    // The line may be written some time after the calls, so the test waits for the count before it
    // compares the rest.
    EXPECT_TRUE(waitUntil([&] { return window->statusLine()->text().contains("5 objects found"); }, 2000));
    EXPECT_TRUE(window->statusLine()->text().startsWith("Walking: 5 objects found, 7 requests sent, "));
    EXPECT_TRUE(window->statusLine()->text().endsWith("The agent stopped answering; sending again."));
    EXPECT_TRUE(window->stopButton()->isEnabled());

    window->finish(c.how, c.reason);
    const QString status = window->statusLine()->text();
    EXPECT_TRUE(status.startsWith(c.startsWith)) << status.toStdString();
    // The elapsed time closes the line, in seconds with one decimal, as in " 0.1 s.".
    EXPECT_TRUE(status.contains(QRegularExpression(" \\d+\\.\\d s\\.$"))) << status.toStdString();
    // The note given with the progress belongs to the running walk and goes away at its end,
    // unlike the note about a save.
    EXPECT_FALSE(status.contains("stopped answering"));
    EXPECT_FALSE(window->stopButton()->isEnabled());
    // What comes after the end changes nothing.
    window->finish(WalkWindow::End::Done);
    window->setProgress(99, "late");
    // Leaves time for a pending refresh of the line, which could otherwise write the late progress
    // after the check.
    QTest::qWait(300);
    EXPECT_EQ(window->statusLine()->text(), status);
  }
}

TEST(WalkWindow, StopAsksTheWalkToStopAndKeepsTheRows) {
  auto window = ifTableWindow();
  QSignalSpy stop(window.get(), &WalkWindow::stopRequested);
  window->addBindings(awkwardTexts());
  window->stopButton()->click();
  EXPECT_EQ(stop.size(), 1);
  // Nobody answers the signal in this test, so the window has to show the stop by itself, rows
  // included, without waiting for the walk to confirm it.
  EXPECT_TRUE(window->statusLine()->text().startsWith("Stopped: 5 objects found"));
  EXPECT_FALSE(window->stopButton()->isEnabled());
  EXPECT_EQ(window->listView()->model()->rowCount(), 5);
  // The walk saying so in turn changes nothing.
  window->finish(WalkWindow::End::Stopped);
  // Being told of the end must not ask for another stop.
  EXPECT_EQ(stop.size(), 1);
  EXPECT_TRUE(window->statusLine()->text().startsWith("Stopped: "));
}

TEST(WalkWindow, ClosingTheWindowStopsARunningWalkOnly) {
  auto running = ifTableWindow();
  running->show();
  QSignalSpy stopRunning(running.get(), &WalkWindow::stopRequested);
  running->close();
  EXPECT_EQ(stopRunning.size(), 1);

  auto done = ifTableWindow();
  done->show();
  QSignalSpy stopDone(done.get(), &WalkWindow::stopRequested);
  // The spy is already listening, so a stop asked for by finish() itself would be counted as well
  // as one from close().
  done->finish(WalkWindow::End::Done);
  done->close();
  EXPECT_EQ(stopDone.size(), 0);
}

// Two interfaces in column order, as a walk returns them. Only interface 2 has an ifOperStatus,
// which leaves a hole in the table for interface 1.
std::vector<VarBind> twoInterfaces() {
  return {binding("1.3.6.1.2.1.2.2.1.1.1", integer(1)),
          binding("1.3.6.1.2.1.2.2.1.1.2", integer(2)),
          binding("1.3.6.1.2.1.2.2.1.2.1", text("lo")),
          binding("1.3.6.1.2.1.2.2.1.2.2", text("eth0")),
          binding("1.3.6.1.2.1.2.2.1.8.2", integer(1))};
}

TEST(WalkWindow, AWalkedTableIsLaidOutInItsTabWhenTheWalkEnds) {
  auto window = ifTableWindow();
  window->addBindings(twoInterfaces());
  window->finish(WalkWindow::End::Done);
  // The layout may be ready only after finish() has returned, so the table's model is not looked
  // at before it has settled.
  ASSERT_TRUE(waitUntil([&] { return window->tableSettled(); }));
  const auto& model = *window->tableView()->model();
  ASSERT_TRUE(window->tableLayoutShown().has_value());
  // The columns that identify a row come first. Their number is read from the layout, so the test
  // does not depend on how many there are.
  const std::size_t indexColumns = window->tableLayoutShown()->indexColumns;
  QStringList headings;
  for (int column = static_cast<int>(indexColumns); column < model.columnCount(); ++column)
    headings << model.headerData(column, Qt::Horizontal).toString();
  // Every columnar object of ifEntry, in the MIB's order, whether the agent returned it or not.
  ASSERT_GE(headings.size(), 8);
  EXPECT_EQ(headings.mid(0, 3), QStringList({"ifIndex", "ifDescr", "ifType"}));
  ASSERT_EQ(model.rowCount(), 2);
  // A missing heading gives -1 and so a column before the first object's, which the next check
  // catches before any cell is read.
  const int operStatus = static_cast<int>(indexColumns) + static_cast<int>(headings.indexOf("ifOperStatus"));
  ASSERT_GT(operStatus, static_cast<int>(indexColumns));
  EXPECT_EQ(cell(model, 1, operStatus), "up(1)");
  EXPECT_EQ(cell(model, 0, operStatus), "") << "a cell the agent did not return is empty";
}

TEST(WalkWindow, WhileRunningTheTableFollowsOnlyWhenItsTabIsShown) {
  auto window = ifTableWindow();
  window->show();
  std::vector<VarBind> all = twoInterfaces();
  // Only the two ifIndex bindings, which already make two rows.
  window->addBindings({all.begin(), all.begin() + 2});
  QTest::qWait(50);
  EXPECT_FALSE(window->tableLayoutShown().has_value()) << "not laid out while nobody looks";
  QSignalSpy laidOut(window.get(), &WalkWindow::tableLaidOut);
  // Tab 1 holds the table. Showing it has to start a layout of what has arrived so far, without a
  // new binding.
  window->tabs()->setCurrentIndex(1);
  ASSERT_TRUE(waitUntil([&] { return laidOut.size() == 1; }));
  EXPECT_EQ(window->tableView()->model()->rowCount(), 2);
  window->addBindings({all.begin() + 2, all.end()});
  ASSERT_TRUE(waitUntil([&] { return laidOut.size() == 2; }, 3000)) << "laid out again while its tab is shown";
  // The layout's headings include the index columns, so they match the model's full width.
  EXPECT_EQ(window->tableView()->model()->columnCount(), static_cast<int>(window->tableLayoutShown()->headings.size()));
  // The later bindings belong to the same two interfaces, so they fill cells and add no rows.
  EXPECT_EQ(window->tableView()->model()->rowCount(), 2);
}

TEST(WalkWindow, NoTableTabForAScalarGroup) {
  WalkWindow window(standardNames(), "SNMPv2-MIB::system", "127.0.0.1", arcsOf("1.3.6.1.2.1.1"));
  EXPECT_EQ(window.tableView(), nullptr);
  EXPECT_EQ(window.tabs()->count(), 1);
  window.addBindings({binding("1.3.6.1.2.1.1.1.0", text("Linux"))});
  window.finish(WalkWindow::End::Done);
  // With no table there is nothing to lay out, so it counts as settled at once and a caller
  // waiting for that does not wait in vain.
  EXPECT_TRUE(window.tableSettled());
}

TEST(WalkWindow, KeyboardReachesTheListAndBothButtons) {
  auto window = ifTableWindow();
  window->show();
  QApplication::setActiveWindow(window.get());
  window->listView()->setFocus();
  std::vector<QWidget*> reached;
  // More presses than the three controls need, because other widgets, such as the tab bar, may
  // take the focus in between.
  for (int i = 0; i < 6; ++i) {
    reached.push_back(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  // The casts give the list one element type, which the loop cannot deduce from a table view and
  // two buttons.
  for (QWidget* control : {static_cast<QWidget*>(window->listView()), static_cast<QWidget*>(window->stopButton()),
                           static_cast<QWidget*>(window->saveButton())})
    EXPECT_NE(std::find(reached.begin(), reached.end(), control), reached.end()) << control->accessibleName().toStdString();
}

}  // namespace
}  // namespace pellinor

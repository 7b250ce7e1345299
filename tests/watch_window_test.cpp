// The watch window fed by hand from a sample store, as a watch would feed it; its CSV and table
// texts; the Watch buttons of the main and the walk window, with what they refuse; and every status
// line as a screen reader reads it. On Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "ber/oid.h"
#include "support/arcs.h"
#include "support/counting_agent.h"
#include "support/csv.h"
#include "support/window_driving.h"
#include "window/form1.h"
#include "window/walk_model.h"
#include "window/walk_window.h"
#include "window/watch_window.h"

namespace pellinor {
namespace {

using testing::CsvRecord;
using testing::fileText;
using testing::parseCsv;
using testing::waitUntil;

// The aliasing constructor pairs an empty owner with the index's address, so the pointer works as
// usual but owns nothing and deletes nothing. The index behind standardMibIndex() must therefore
// outlive every window that is given this pointer.
std::shared_ptr<const MibIndex> standardNames() {
  return std::shared_ptr<const MibIndex>(std::shared_ptr<void>(), &standardMibIndex());
}


// What a screen reader is told of a widget: its name and its description.
QString accessibleText(QWidget* widget, QAccessible::Text which) {
  // Qt returns null for a widget it has no accessible interface for. The placeholder text turns
  // that into a readable mismatch in the test's output instead of a crash.
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face ? face->text(which) : QStringLiteral("<no interface>");
}

// The name is a fixed label and the description has to follow the shown text. The check for
// emptiness is needed because a blank label with a blank description would pass the last
// comparison. All three are EXPECTs, so a loop over several steps goes on after a mismatch, and
// `step` says which one it was.
void expectReadAsShown(QLabel* status, const QString& name, const std::string& step) {
  EXPECT_EQ(accessibleText(status, QAccessible::Name), name) << step;
  EXPECT_FALSE(status->text().isEmpty()) << step;
  EXPECT_EQ(accessibleText(status, QAccessible::Description), status->text()) << step;
}

// Milliseconds since 1970 in UTC. The odd 123 ms at the end makes lost or rounded milliseconds
// visible in the expected CSV times.
constexpr std::int64_t kNoon = 1'797'165'605'123;  // 2026-12-13T12:40:05.123Z

// ifInOctets.1 (a bits-per-second line), ifOperStatus.1 (an enumeration) and sysUpTime.0.
struct ThreeObjects {
  // The order here is the order everywhere: the store's lines, the arrays in poll(), the table's
  // columns 1 to 3 (column 0 is the time) and the index given to lineStopped(), where 1 means
  // ifOperStatus.1.
  std::vector<WatchedObject> objects = {{arcsOf("1.3.6.1.2.1.2.2.1.10.1"), "IF-MIB::ifInOctets.1"},
                                        {arcsOf("1.3.6.1.2.1.2.2.1.8.1"), "IF-MIB::ifOperStatus.1"},
                                        {arcsOf("1.3.6.1.2.1.1.3.0"), "SNMPv2-MIB::sysUpTime.0"}};
  // The lines must stand in the same order as `objects`, since values and points are matched to
  // them by position. The last argument is the wall clock time, in milliseconds, of t = 0.
  SampleStore store{{{"IF-MIB::ifInOctets.1", LineUnit::BitsPerSecond}, {"IF-MIB::ifOperStatus.1", LineUnit::Plain},
                     {"SNMPv2-MIB::sysUpTime.0", LineUnit::Seconds}},
                    static_cast<double>(kNoon)};

  // One answered poll: the counter's value and its rate (octets a second, which the store keeps
  // in bits for this line), the status, the agent's ticks.
  void poll(double t, std::uint64_t octets, std::optional<double> octetsPerSecond, std::int64_t status,
            std::uint32_t ticks) {
    // Each value fills only the field that fits its type: signed for the INTEGER, unsigned for the
    // counter and the ticks.
    const PolledValue values[] = {{.type = ValueType::Counter32, .unsignedValue = octets},
                                  {.type = ValueType::Integer, .signedValue = status},
                                  {.type = ValueType::TimeTicks, .unsignedValue = ticks}};
    // Only the counter's point can be empty, as on a first poll, which has no earlier value to
    // compare with. TimeTicks are hundredths of a second, and dividing by 100.0 keeps the
    // fraction: 1150 ticks are drawn as 11.5 seconds.
    const RatePoint points[] = {{.drawn = octetsPerSecond}, {.drawn = static_cast<double>(status)},
                                {.drawn = ticks / 100.0}};
    // `t` is in seconds from the start, and the wall clock time follows from it. Multiplying
    // before the cast keeps fractions of a second: t = 10.5 gives kNoon + 10500 ms, which is
    // 12:40:15.623.
    store.addPoll(t, kNoon + static_cast<std::int64_t>(t * 1000), values, points);
  }
};

// The window is given the address of fed.store, so `fed` must outlive it; the tests declare `fed`
// first so that it is destroyed last. Filling the store does not tell the window anything: a test
// calls polled() or gap() afterwards.
std::unique_ptr<WatchWindow> windowOver(ThreeObjects& fed) {
  auto window = std::make_unique<WatchWindow>(standardNames(), "IF-MIB::ifInOctets.1", "10.0.0.1", fed.objects);
  window->setStore(&fed.store);
  return window;
}

TEST(WatchWindow, TitleTableAndInterval) {
  ThreeObjects fed;
  auto window = windowOver(fed);
  EXPECT_EQ(window->windowTitle(), "Watch of IF-MIB::ifInOctets.1 at 10.0.0.1");
  const QAbstractItemModel& model = *window->samplesView()->model();
  // One column for the time and one for each of the three objects. This is an ASSERT because the
  // header checks below mean little if the columns are wrong.
  ASSERT_EQ(model.columnCount(), 4);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Time");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "IF-MIB::ifInOctets.1");

  QSpinBox* interval = window->intervalBox();
  EXPECT_EQ(interval->accessibleName(), "Interval");
  EXPECT_EQ(interval->value(), 5);
  EXPECT_EQ(interval->minimum(), 1);
  EXPECT_EQ(interval->maximum(), 3600);
  // Out of range is refused by the box itself, typed or set.
  for (const int refused : {0, -3, 3601, 100000}) {
    // QSpinBox moves a value outside its range to the nearest bound, so 0 and -3 become 1, and
    // 3601 and 100000 become 3600.
    interval->setValue(refused);
    EXPECT_GE(interval->value(), 1);
    EXPECT_LE(interval->value(), 3600);
  }
  interval->setValue(5);
  // With the old digit selected, the typed ones replace it instead of being added to it. Typing
  // passes through the box's validator, a different path from setValue() above, so it is tried
  // separately.
  interval->selectAll();
  QTest::keyClicks(interval, "9999");
  EXPECT_LE(interval->value(), 3600);
}

// Each poll's row: its time, then a counter's rate in the line's unit, an enumeration's label and
// TimeTicks as a duration; a poll without an answer says so.
TEST(WatchWindow, TheTableShowsRatesLabelsAndDurations) {
  ThreeObjects fed;
  auto window = windowOver(fed);
  fed.poll(0, 1000, std::nullopt, 1, 100);
  // The rate is handed in, not worked out by poll(), but it agrees with the counter: (6000 - 1000)
  // / 5 seconds = 1000 octets a second.
  fed.poll(5, 6000, 1000, 2, 600);
  fed.store.addGap(10, kNoon + 10'000);
  // One call after three additions: the model has to catch up with everything the store gained,
  // the gap included, and not just add a single row.
  window->polled();
  const QAbstractItemModel& model = *window->samplesView()->model();
  ASSERT_EQ(model.rowCount(), 3);
  // The way the time is written is left open here; the test only asks that something is shown.
  EXPECT_FALSE(model.index(0, 0).data().toString().isEmpty());
  // Row 0 has a counter value but no rate, so the raw value is shown with a note. The ticks 100
  // and 600 become 1.00 and 6.00 seconds. Row 2 is the gap. Cell (1, 1) is missing from the list
  // because it is checked on its own below.
  const struct {
    int row, column;
    QString text;
  } cells[] = {
      {0, 1, "1000 (no rate yet)"}, {0, 2, "up(1)"},        {0, 3, "0:00:01.00"},
      {1, 2, "down(2)"},            {1, 3, "0:00:06.00"},   {2, 1, "no answer"},
  };
  for (const auto& c : cells) EXPECT_EQ(model.index(c.row, c.column).data().toString(), c.text) << c.row << "," << c.column;
  // 1000 octets a second are 8 kbit/s, written as the chart writes it.
  EXPECT_TRUE(model.index(1, 1).data().toString().contains("bit/s")) << model.index(1, 1).data().toString().toStdString();
}

// The CSV: the header, one row per object per answered poll, ISO times in UTC, values as the agent
// sent them, the rate per second of the counter's own unit (octets, not bits), empty where none.
TEST(WatchWindow, CsvHasOneRowPerObjectPerAnsweredPoll) {
  ThreeObjects fed;
  auto window = windowOver(fed);
  fed.poll(0, 1000, std::nullopt, 1, 100);
  // The gap must leave no trace in the file: two answered polls of three objects make six rows,
  // seven records with the header.
  fed.store.addGap(5, kNoon + 5000);
  // 4294967295 is the largest Counter32, which would come out negative if it passed through a
  // signed 32-bit number. The rate 2.5 is kept in the store as 20 bits a second, so the writer has
  // to divide by 8 again to give 2.5.
  fed.poll(10.5, 4294967295u, 2.5, 2, 1150);
  window->polled();
  QTemporaryDir dir;
  const QString path = dir.filePath("watch.csv");
  ASSERT_EQ(window->writeCsv(path), QString());
  std::string why;
  const auto records = parseCsv(fileText(path.toStdString()), &why);
  ASSERT_TRUE(records) << why;
  const std::vector<CsvRecord> expected = {
      {"Time", "OID", "Name", "Type", "Value", "Rate"},
      {"2026-12-13T12:40:05.123Z", "1.3.6.1.2.1.2.2.1.10.1", "IF-MIB::ifInOctets.1", "Counter32", "1000", ""},
      {"2026-12-13T12:40:05.123Z", "1.3.6.1.2.1.2.2.1.8.1", "IF-MIB::ifOperStatus.1", "INTEGER", "1", ""},
      {"2026-12-13T12:40:05.123Z", "1.3.6.1.2.1.1.3.0", "SNMPv2-MIB::sysUpTime.0", "TimeTicks", "100", ""},
      {"2026-12-13T12:40:15.623Z", "1.3.6.1.2.1.2.2.1.10.1", "IF-MIB::ifInOctets.1", "Counter32", "4294967295", "2.5"},
      {"2026-12-13T12:40:15.623Z", "1.3.6.1.2.1.2.2.1.8.1", "IF-MIB::ifOperStatus.1", "INTEGER", "2", ""},
      {"2026-12-13T12:40:15.623Z", "1.3.6.1.2.1.1.3.0", "SNMPv2-MIB::sysUpTime.0", "TimeTicks", "1150", ""},
  };
  // Comparing the whole list also fixes the order of the rows, by poll and then by object, and
  // catches any extra row.
  EXPECT_EQ(*records, expected);
}

TEST(WatchWindow, TextsForTimesRatesAndSampledValues) {
  // The case of -1 ms needs rounding down to the earlier second. Cutting towards zero would give
  // second 0 with a negative millisecond part instead of 23:59:59.999 on the day before.
  const struct {
    std::int64_t ms;
    const char* text;
  } times[] = {{0, "1970-01-01T00:00:00.000Z"}, {kNoon, "2026-12-13T12:40:05.123Z"}, {-1, "1969-12-31T23:59:59.999Z"}};
  for (const auto& c : times) EXPECT_EQ(isoUtcText(c.ms), c.text);
  // Rates are rounded to at most three decimals without trailing zeros, and without an exponent:
  // 1234.5678 gives 1234.568, 0.0004 gives 0, and 1e12 is written out in full.
  const struct {
    double rate;
    const char* text;
  } rates[] = {{0, "0"}, {2.5, "2.5"}, {1e12, "1000000000000"}, {0.0004, "0"}, {1234.5678, "1234.568"}};
  for (const auto& c : rates) EXPECT_EQ(rateText(c.rate), c.text) << c.rate;
  using Kind = SnmpValue::Kind;
  // The sample of type Other holds only a pointer to this value, so it has to stay alive until the
  // loop below is done.
  const SnmpValue text = SnmpValue::ofOctets(Kind::OctetString, {'u', 'p'});
  // A sample turned back into an SNMP value. A stored zero is still a value, while None gives
  // nullopt, so the two must not be mixed up. Gauge32 comes back as Kind::Unsigned32, the one pair
  // here whose names differ.
  const struct {
    StoredSample sample;
    std::optional<SnmpValue> value;
  } values[] = {
      {{.type = ValueType::Integer, .signedValue = 0}, SnmpValue::ofInteger(0)},
      {{.type = ValueType::Integer, .signedValue = -129}, SnmpValue::ofInteger(-129)},
      {{.type = ValueType::Counter32, .unsignedValue = 4294967295u}, SnmpValue::ofNumber(Kind::Counter32, 4294967295u)},
      {{.type = ValueType::Counter64, .unsignedValue = 0x10000}, SnmpValue::ofNumber(Kind::Counter64, 0x10000)},
      {{.type = ValueType::Gauge32, .unsignedValue = 7}, SnmpValue::ofNumber(Kind::Unsigned32, 7)},
      {{.type = ValueType::TimeTicks, .unsignedValue = 100}, SnmpValue::ofNumber(Kind::TimeTicks, 100)},
      {{.type = ValueType::Other, .other = &text}, text},
      {{.type = ValueType::None}, std::nullopt},
  };
  for (const auto& c : values) EXPECT_EQ(sampleValue(c.sample), c.value);
}

// A failed save says so and loses nothing.
TEST(WatchWindow, AFailedSaveIsSaidAndLosesNothing) {
  ThreeObjects fed;
  auto window = windowOver(fed);
  fed.poll(0, 1000, std::nullopt, 1, 100);
  window->polled();
  // The asker supplies the file name, so nobody has to choose one. Its directory does not exist,
  // so the file cannot be created and the save has to fail.
  window->setFileNameAsker([](QWidget*, const QString&) { return QStringLiteral("/nonexistent-dir/watch.csv"); });
  EXPECT_FALSE(window->saveAsCsv());
  EXPECT_TRUE(window->statusLine()->text().contains("Could not save")) << window->statusLine()->text().toStdString();
  // The row polled before the failed save is still in the table, so the samples can be saved again
  // under another name.
  EXPECT_EQ(window->samplesView()->model()->rowCount(), 1);
}

// Whatever the status line says, a screen reader is told the same, under the same name.
TEST(WatchWindow, TheStatusLineIsReadAsItIsShownAfterEveryKindOfChange) {
  ThreeObjects fed;
  auto window = windowOver(fed);
  window->show();
  QLabel* status = window->statusLine();
  expectReadAsShown(status, "Watch status", "at start");
  const QString start = status->text();
  // The gap and the waiting are given the present time, while the answered poll carries a time
  // based on kNoon.
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  // The steps run in this order on one window, and later ones rely on earlier ones. "resumed"
  // expects the slow agent notice back after the pause hid it, and "interval" expects the stopped
  // line to be still mentioned. "ended" has to be last, since it disables the Pause button that
  // two of the steps click.
  const struct {
    const char* step;
    std::function<void()> act;
    const char* says;
  } steps[] = {
      {"answered", [&] { fed.poll(0, 1000, std::nullopt, 1, 100); window->polled(); }, "Last answer at"},
      {"gap", [&] { fed.store.addGap(5, now); window->gap(now); }, "gap"},
      {"slow agent", [&] { window->waiting(now); }, "slow agent since"},
      {"line stopped", [&] { window->lineStopped(1, "the agent answered noSuchInstance"); }, "ifOperStatus.1 is no longer asked"},
      {"paused", [&] { window->pauseButton()->click(); }, "Paused"},
      {"resumed", [&] { window->pauseButton()->click(); }, "slow agent"},
      {"interval", [&] { window->intervalBox()->setValue(7); }, "ifOperStatus.1"},
      {"ended", [&] { window->finish("the agent stopped answering"); }, "Ended: the agent stopped answering"},
  };
  for (const auto& s : steps) {
    s.act();
    EXPECT_TRUE(status->text().contains(s.says)) << s.step << ": " << status->text().toStdString();
    expectReadAsShown(status, "Watch status", s.step);
  }
  // A label stuck at its first text would still be read as it is shown, so the text is also
  // required to have changed.
  EXPECT_NE(status->text(), start);
  // Once the watch has ended there is nothing left to pause or resume.
  EXPECT_FALSE(window->pauseButton()->isEnabled());
}

TEST(WatchWindow, PauseBecomesResumeAndTellsWhoeverRunsTheWatch) {
  ThreeObjects fed;
  auto window = windowOver(fed);
  std::vector<bool> told;
  // The signal carries the new state: true on the click that pauses, false on the click that
  // resumes. Comparing the whole list at the end also catches a signal sent twice.
  QObject::connect(window.get(), &WatchWindow::pauseChanged, [&](bool paused) { told.push_back(paused); });
  window->pauseButton()->click();
  EXPECT_EQ(window->pauseButton()->text(), "Resume");
  EXPECT_EQ(window->pauseButton()->accessibleName(), "Resume");
  window->pauseButton()->click();
  EXPECT_EQ(window->pauseButton()->text(), "Pause");
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

// Old samples let go: the status says from when the chart holds data.
TEST(WatchWindow, TheStatusSaysFromWhenOnceOldSamplesWereDropped) {
  std::vector<WatchedObject> objects = {{arcsOf("1.3.6.1.2.1.1.3.0"), "SNMPv2-MIB::sysUpTime.0"}};
  // Twelve polls a second apart are far younger than 3600 seconds, so it is the limit of 4 samples
  // that makes the store drop old polls.
  SampleStore store({{"SNMPv2-MIB::sysUpTime.0", LineUnit::Seconds}}, static_cast<double>(kNoon),
                    SampleStore::Limits{.maxSamples = 4, .maxAgeSeconds = 3600});
  WatchWindow window(standardNames(), "SNMPv2-MIB::sysUpTime.0", "10.0.0.1", objects);
  window.setStore(&store);
  for (int poll = 0; poll < 12; ++poll) {
    const PolledValue value{.type = ValueType::TimeTicks, .unsignedValue = static_cast<std::uint64_t>(poll * 100)};
    const RatePoint point{.drawn = poll * 1.0};
    // The store has a single line, so each poll passes spans of length one over the two local
    // variables.
    store.addPoll(poll, kNoon + poll * 1000, std::span(&value, 1), std::span(&point, 1));
    // Called after every poll, so the model also has to follow the store while old polls leave it,
    // not just once at the end.
    window.polled();
  }
  // Without a dropped poll the status would have no reason to say from when it holds data, so the
  // checks below would prove nothing.
  ASSERT_GT(store.droppedPolls(), 0u);
  EXPECT_EQ(static_cast<std::size_t>(window.samplesView()->model()->rowCount()), store.pollCount());
  EXPECT_TRUE(window.statusLine()->text().contains("holds data from")) << window.statusLine()->text().toStdString();
  expectReadAsShown(window.statusLine(), "Watch status", "dropped");
}

using ListeningAgent = testing::CountingAgent;

// Finds watch windows at any depth below `parent` and takes the last one found. It returns null
// when there is none, which the walk test uses to show that no window was opened.
WatchWindow* newestWatch(QWidget& parent) {
  const auto windows = parent.findChildren<WatchWindow*>();
  return windows.isEmpty() ? nullptr : windows.back();
}

TEST(Window, TheWatchButtonTakesFreeSpaceOnly) {
  Form1 form;
  form.show();
  QPushButton* watch = form.watchButton;
  EXPECT_EQ(watch->text(), "Watch");
  EXPECT_EQ(watch->accessibleName(), "Watch");
  EXPECT_FALSE(watch->toolTip().isEmpty());
  EXPECT_EQ(watch->accessibleDescription(), watch->toolTip());
  // The exact place is pinned, so moving the button in the form means changing this line too. The
  // rectangle covers x 392 to 432 and y 42 to 55.
  EXPECT_EQ(watch->geometry(), QRect(392, 42, 41, 14));
  // Its text fits its face.
  EXPECT_LE(watch->fontMetrics().horizontalAdvance(watch->text()), watch->width());
  // Only direct children are compared, because geometry() is relative to the parent and can be
  // compared only among siblings. Hidden widgets are skipped, so the form must be shown first:
  // before that, isVisible() is false for all of them and the loop would check nothing.
  for (QWidget* other : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other == watch || !other->isVisible()) continue;
    EXPECT_FALSE(watch->geometry().intersects(other->geometry())) << other->metaObject()->className() << " "
                                                                  << other->accessibleName().toStdString();
  }
  // Its place in the tab order, right after Walk, is checked with the others' (TabMoves...).
}

// Input that cannot be watched is said in the watch's window, and nothing is sent.
TEST(Window, WhatCannotBeWatchedIsSaidAndNothingIsSent) {
  ListeningAgent agent;
  // The form is built with the counting socket's port, so a request sent by mistake would arrive
  // there and be counted.
  Form1 form(agent.port());
  form.show();
  // Among the cases are a misspelt name, which the message has to repeat, and a whole table, which
  // is not a single value that can be polled.
  const struct {
    QString oid;
    QString says;
  } cases[] = {
      {"", ""},
      {"ifInOctetz.1", "ifInOctetz"},
      {"IF-MIB::ifTable", "table"},
      {"1.3.6.1.2.1.x", ""},
  };
  for (const auto& c : cases) {
    form.Text3->setText(c.oid);
    form.watchButton->click();
    // Unlike a refusal in the walk window, a refusal from the main window still opens a watch
    // window, and that window starts out ended.
    WatchWindow* window = newestWatch(form);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->statusLine()->text().startsWith("Ended:")) << window->statusLine()->text().toStdString();
    EXPECT_TRUE(window->statusLine()->text().contains(c.says)) << window->statusLine()->text().toStdString();
    EXPECT_FALSE(window->pauseButton()->isEnabled());
    // The wait gives a datagram sent by mistake time to arrive before the count is taken as zero.
    EXPECT_EQ(agent.received(300), 0) << c.oid.toStdString();
    window->close();
    QApplication::processEvents();
  }
}

// Rows of a walk that cannot make one watch are refused where they were chosen, in the words of the
// watch's one judge: no watch window opens, and nothing is sent.
TEST(Window, RowsOfAWalkThatCannotBeWatchedAreSaidInTheWalkWindow) {
  ListeningAgent agent;
  Form1 form(agent.port());
  form.show();
  form.Text3->setText("IF-MIB::ifInErrors");
  form.walkButton->click();
  const auto walks = form.findChildren<WalkWindow*>();
  ASSERT_EQ(walks.size(), 1);
  WalkWindow* walk = walks.back();
  // The walk is stopped at once, so the list holds just the rows added by hand below.
  walk->stopButton()->click();
  std::vector<VarBind> batch;
  // Nine rows, one more than the eight a watch accepts.
  for (int n = 1; n <= 9; ++n)
    batch.push_back({arcsOf(("1.3.6.1.2.1.2.2.1.14." + std::to_string(n)).c_str()), SnmpValue::ofNumber(SnmpValue::Kind::Counter32, 1)});
  walk->addBindings(batch);
  QItemSelectionModel* selection = walk->listView()->selectionModel();
  ASSERT_TRUE(waitUntil([&] { return walk->listView()->model()->rowCount() == 9; }, 2000));
  // Takes in the requests the walk itself sent, so that the later count of zero speaks only of the
  // refused watch.
  agent.received(300);
  for (int row = 0; row < 9; ++row)
    selection->select(walk->listView()->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  walk->watchButton()->click();
  EXPECT_EQ(newestWatch(form), nullptr) << "no watch window for what cannot be watched";
  EXPECT_TRUE(walk->statusLine()->text().contains("Not watched: a watch asks for at most 8 objects, and 9 were chosen."))
      << walk->statusLine()->text().toStdString();
  // Guards against a doubled full stop where the refusal, already a full sentence, is put into the
  // status line.
  EXPECT_FALSE(walk->statusLine()->text().contains("..")) << walk->statusLine()->text().toStdString();
  expectReadAsShown(walk->statusLine(), "Walk status", "refused");
  EXPECT_EQ(agent.received(300), 0);

  // Eight of them make a watch.
  selection->select(walk->listView()->model()->index(8, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  // With row 8, the ninth, deselected, exactly the limit of eight is left, so the same button now
  // opens a window and polls go out.
  walk->watchButton()->click();
  WatchWindow* watch = newestWatch(form);
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->samplesModel().objects().size(), 8u);
  EXPECT_GT(agent.received(1000), 0);
  watch->close();
}

// The walk window's Watch asks for what is selected; with nothing selected it says so there.
TEST(WalkWindow, WatchAsksForTheSelectedRows) {
  std::vector<VarBind> batch;
  for (int n = 1; n <= 10; ++n)
    batch.push_back({arcsOf(("1.3.6.1.2.1.2.2.1.10." + std::to_string(n)).c_str()), SnmpValue::ofNumber(SnmpValue::Kind::Counter32, 1)});
  // This window has no main window around it, so the test sees only the signal it sends and no
  // watch is started.
  WalkWindow window(standardNames(), "IF-MIB::ifInOctets", "10.0.0.1", arcsOf("1.3.6.1.2.1.2.2.1.10"));
  window.addBindings(batch);
  window.finish(WalkWindow::End::Done);
  std::vector<std::vector<Arcs>> asked;
  QObject::connect(&window, &WalkWindow::watchRequested, [&](const std::vector<Arcs>& oids) { asked.push_back(oids); });
  EXPECT_EQ(window.watchButton()->accessibleName(), "Watch");
  QItemSelectionModel* selection = window.listView()->selectionModel();
  // Clears the earlier selection first, since Select only adds rows; without that, the case of 8
  // after 9 would still have nine rows selected.
  const auto select = [&](int rows) {
    selection->clearSelection();
    for (int row = 0; row < rows; ++row)
      selection->select(window.listView()->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };
  // Nine rows are asked for just like eight: the walk window passes on the selection whatever its
  // size, and the limit is judged by whoever receives the signal. Only an empty selection is
  // answered by the walk window itself.
  const struct {
    int selected;
    bool asks;
    const char* says;
  } cases[] = {{0, false, "Select the rows to watch"}, {9, true, ""}, {8, true, ""}, {1, true, ""}};
  for (const auto& c : cases) {
    select(c.selected);
    asked.clear();
    window.watchButton()->click();
    EXPECT_EQ(asked.size(), c.asks ? 1u : 0u) << c.selected;
    if (c.asks) {
      // An ASSERT, because the next line reads the first element and needs the list to have one.
      ASSERT_EQ(asked[0].size(), static_cast<std::size_t>(c.selected));
      EXPECT_EQ(asked[0][0], arcsOf("1.3.6.1.2.1.2.2.1.10.1"));
    } else {
      EXPECT_TRUE(window.statusLine()->text().contains(c.says)) << window.statusLine()->text().toStdString();
    }
    expectReadAsShown(window.statusLine(), "Walk status", std::to_string(c.selected) + " selected");
  }
}

TEST(WalkWindow, TheStatusLineIsReadAsItIsShown) {
  WalkWindow window(standardNames(), "SNMPv2-MIB::system", "10.0.0.1", arcsOf("1.3.6.1.2.1.1"));
  window.show();
  expectReadAsShown(window.statusLine(), "Walk status", "at start");
  window.addBindings({{arcsOf("1.3.6.1.2.1.1.1.0"), SnmpValue::ofOctets(SnmpValue::Kind::OctetString, {'x'})}});
  window.setProgress(3, "The agent is slow to answer.");
  // The new text need not be there as soon as setProgress() returns, so the test waits up to two
  // seconds for it before comparing what is read with what is shown.
  EXPECT_TRUE(waitUntil([&] { return window.statusLine()->text().contains("slow"); }, 2000));
  expectReadAsShown(window.statusLine(), "Walk status", "progress");
  window.finish(WalkWindow::End::Ended, "the agent stopped answering");
  expectReadAsShown(window.statusLine(), "Walk status", "ended");
}

// Here the name as well as the description is the full meaning, unlike the status lines, which
// keep a fixed name. Two meanings are set one after the other on the same line, so text left over
// from the first would fail the second round.
TEST(Window, TheMeaningLineIsReadAsItIsShown) {
  Form1 form;
  form.show();
  for (const QString& meaning : {QStringLiteral("IF-MIB::ifOperStatus.1 = up(1)"),
                                QStringLiteral("SNMPv2-MIB::sysUpTime.0 = 1 day, 0:00:00.00")}) {
    form.meaningLine->setMeaning(meaning);
    EXPECT_EQ(accessibleText(form.meaningLine, QAccessible::Name), meaning);
    EXPECT_EQ(accessibleText(form.meaningLine, QAccessible::Description), meaning);
  }
}

}  // namespace
}  // namespace pellinor

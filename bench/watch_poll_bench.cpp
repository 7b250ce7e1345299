// A watch of 8 counters at one poll a second, through the real windows: a walk of ifInOctets from
// the main window, its 8 rows selected and "Watch" pressed in the walk's window, against the
// bench's loopback agent (sysUpTime.0 and ifInOctets.1 to 8 growing at known rates).
//
// 1. The process's CPU time over wall time while the watch runs, as a percentage of one core,
//    against the same windows for as long with the watch paused (the main window shown, the watch
//    window open, nothing sent). The agent's thread is left out of both.
// 2. A poll's cost from the agent's sending of the answer to the new row in the samples table with
//    the chart and the table repainted, median over many polls, beside a press of "Conn" in the
//    same run: from the agent's sending to the value in the responses box repainted, and from the
//    press to the value shown (as press_bench times it).
//
// Usage: watch_poll_bench [SECONDS [POLLS [PRESSES]]]   (default 60 s each way, 40 polls, 200 presses)
#include <time.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "window/form1.h"
#include "window/meaning_line.h"
#include "window/walk_window.h"
#include "window/watch_chart.h"
#include "window/watch_window.h"
#include "watch_agent.h"

using namespace pellinor;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double processCpuSeconds() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

void runEventsFor(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  loop.exec();
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds most) {
  const auto until = Clock::now() + most;
  while (!done() && Clock::now() < until) runEventsFor(std::chrono::milliseconds(10));
  return done();
}

// The process's CPU, less the agent's thread, over wall time for `span`: per cent of one core.
double cpuPercentOver(WatchAgent& agent, std::chrono::seconds span) {
  const double cpuBefore = processCpuSeconds() - agent.threadCpuSeconds();
  const auto wallBefore = Clock::now();
  runEventsFor(span);
  const double cpu = processCpuSeconds() - agent.threadCpuSeconds() - cpuBefore;
  const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  return 100.0 * cpu / wall;
}

double microsecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The walk's 8 rows watched from its window; null, with why on stderr, if that did not come about.
WatchWindow* watchTheWalkedCounters(Form1& form, WatchAgent& agent) {
  form.Text7->setText(QStringLiteral("127.0.0.1:%1").arg(agent.port()));
  form.Text3->setText(QStringLiteral("1.3.6.1.2.1.2.2.1.10"));
  form.walkButton->click();
  const auto walks = form.findChildren<WalkWindow*>();
  if (walks.isEmpty()) return nullptr;
  WalkWindow* walk = walks.back();
  if (!waitFor([&] { return !walk->running(); }, std::chrono::seconds(10)) ||
      walk->listView()->model()->rowCount() != WatchAgent::kInterfaces) {
    std::fprintf(stderr, "watch: the walk found %d rows: %s\n", walk->listView()->model()->rowCount(),
                 qPrintable(walk->statusLine()->text()));
    return nullptr;
  }
  walk->listView()->selectAll();
  walk->watchButton()->click();
  const auto watches = form.findChildren<WatchWindow*>();
  if (watches.isEmpty()) return nullptr;
  walk->close();
  WatchWindow* watch = watches.back();
  watch->intervalBox()->setValue(1);
  return watch;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::chrono::seconds span(argc > 1 ? std::atoi(argv[1]) : 60);
  const int polls = argc > 2 ? std::atoi(argv[2]) : 40;
  const int presses = argc > 3 ? std::atoi(argv[3]) : 200;

  WatchAgent agent;
  Form1 form(agent.port());
  form.show();
  WatchWindow* watch = watchTheWalkedCounters(form, agent);
  if (!watch) {
    std::fprintf(stderr, "watch: no watch window came of the walk's Watch\n");
    return 1;
  }
  const QAbstractItemModel& samples = *watch->samplesView()->model();
  // Two answered polls, the first rates, and a little more for the caches to settle.
  if (!waitFor([&] { return samples.rowCount() >= 3; }, std::chrono::seconds(10))) {
    std::fprintf(stderr, "watch: no answer: %s\n", qPrintable(watch->statusLine()->text()));
    return 1;
  }
  runEventsFor(std::chrono::seconds(2));

  // 1. CPU while watching, then for as long paused.
  const int rowsBefore = samples.rowCount();
  const double watching = cpuPercentOver(agent, span);
  const int rowsWatched = samples.rowCount() - rowsBefore;
  watch->pauseButton()->click();
  runEventsFor(std::chrono::seconds(1));
  const double idle = cpuPercentOver(agent, span);
  std::fprintf(stderr, "watch: last row: %s | %s | %s\n", qPrintable(samples.index(samples.rowCount() - 1, 0).data().toString()),
               qPrintable(samples.index(samples.rowCount() - 1, 1).data().toString()),
               qPrintable(samples.index(samples.rowCount() - 1, samples.columnCount() - 1).data().toString()));
  if (rowsWatched < span.count() * 9 / 10) {
    std::fprintf(stderr, "watch: only %d polls answered in %lld s\n", rowsWatched, static_cast<long long>(span.count()));
    return 1;
  }
  std::printf("watch: 8 counters and sysUpTime.0 at 1 s for %lld s (%d polls): CPU %.3f %% of one core; the same "
              "windows with the watch paused %.3f %%: watching/paused %.2f (target at most 0.5 %%)\n",
              static_cast<long long>(span.count()), rowsWatched, watching, idle, watching / std::max(idle, 1e-6));

  // 2. A poll's cost: from the agent's sending to the row shown and the chart and table repainted.
  std::vector<double> pollCosts, rowCosts;
  QObject context;
  QObject::connect(&samples, &QAbstractItemModel::rowsInserted, &context, [&] {
    const Clock::time_point sent = agent.lastSent();
    rowCosts.push_back(microsecondsSince(sent));
    // Queued: after the window has told the chart as well, once the answer's handling is over.
    QMetaObject::invokeMethod(&context, [&, sent] {
      watch->chart()->repaint();
      watch->samplesView()->viewport()->repaint();
      pollCosts.push_back(microsecondsSince(sent));
    }, Qt::QueuedConnection);
  });
  watch->pauseButton()->click();
  waitFor([&] { return pollCosts.size() >= static_cast<std::size_t>(polls); }, std::chrono::seconds(polls * 2 + 10));
  watch->pauseButton()->click();
  QObject::disconnect(&samples, nullptr, &context, nullptr);
  if (pollCosts.size() < static_cast<std::size_t>(polls)) {
    std::fprintf(stderr, "watch: %zu of %d polls answered\n", pollCosts.size(), polls);
    return 1;
  }

  // The press, the same way: from the agent's sending to the value in the responses box repainted.
  form.Text3->setText(QStringLiteral("1.3.6.1.2.1.1.1.0"));
  std::vector<double> pressArrival, pressWhole;
  for (int i = 0; i < presses + 20; ++i) {
    QEventLoop loop;
    const auto connection = QObject::connect(form.Text4, &QPlainTextEdit::textChanged, &loop, [&] {
      if (!form.Text4->toPlainText().isEmpty()) loop.quit();
    });
    const auto start = Clock::now();
    form.Command1->click();
    if (form.Text4->toPlainText().isEmpty()) loop.exec();
    const double whole = microsecondsSince(start);
    QObject::disconnect(connection);
    form.Text4->viewport()->repaint();
    form.meaningLine->repaint();
    const double arrival = microsecondsSince(agent.lastSent());
    if (i >= 20) {  // the first warm the path
      pressWhole.push_back(whole);
      pressArrival.push_back(arrival);
    }
  }
  if (form.Text4->toPlainText() != WatchAgent::kSysDescr) {
    std::fprintf(stderr, "watch: the press showed %s\n", qPrintable(form.Text4->toPlainText()));
    return 1;
  }
  const double poll = median(pollCosts), press = median(pressArrival);
  std::printf("watch: a poll from the agent's answer sent to its row shown, chart and table repainted: median %.1f us "
              "over %d polls; a press from the answer sent to the value shown and repainted: median %.1f us over %d "
              "presses: poll/press %.2f\n",
              poll, polls, press, presses, poll / press);
  std::printf("watch: of a poll's cost, the answer sent to the row inserted in the samples table: median %.1f us\n",
              median(rowCosts));
  std::printf("watch: the same run's \"Conn\" to value shown (as press_bench times it): median %.1f us\n",
              median(pressWhole));
  return 0;
}

// The walk window while a large table arrives: feeds it ifTable-like bindings in batches as a
// GetBulk walk would deliver them, as fast as the event loop takes them, then ends the walk and
// waits for the table to be laid out. Prints the longest event-loop stall and the growth of peak
// resident memory per object, values, list and table all included.
//
// Usage: walk_window_bench [OBJECTS] [PER_ANSWER] [table]   (default 100000 25; "table" shows
// the Table tab while the rows arrive)
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "ber/ber_tags.h"
#include "window/walk_model.h"
#include "window/walk_window.h"

using namespace pellinor;

namespace {

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Object `n` of a walk of ifTable with `interfaces` rows: column by column, as GetNext orders it.
VarBind ifTableObject(std::size_t n, std::size_t interfaces) {
  using Kind = SnmpValue::Kind;
  const auto column = static_cast<std::uint32_t>(n / interfaces % 22 + 1);
  const auto index = static_cast<std::uint32_t>(n % interfaces + 1);
  VarBind binding{{1, 3, 6, 1, 2, 1, 2, 2, 1, column, index}, {}};
  switch (column) {
    case 2: {
      const std::string name = "GigabitEthernet1/0/" + std::to_string(index);
      binding.value = SnmpValue::ofOctets(Kind::OctetString, Octets(name.begin(), name.end()));
      break;
    }
    case 6:
      binding.value = SnmpValue::ofOctets(Kind::OctetString, {0x00, 0x1a, 0x2b, static_cast<std::uint8_t>(index >> 16),
                                                              static_cast<std::uint8_t>(index >> 8),
                                                              static_cast<std::uint8_t>(index)});
      break;
    case 5: binding.value = SnmpValue::ofNumber(Kind::Unsigned32, 1000000000); break;
    case 9: binding.value = SnmpValue::ofNumber(Kind::TimeTicks, 123456 + index); break;
    case 22: binding.value = SnmpValue::ofOid({0, 0}); break;
    case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 19: case 20:
      binding.value = SnmpValue::ofNumber(Kind::Counter32, 0x80000000u + index * 977u); break;
    default: binding.value = SnmpValue::ofInteger(column == 1 ? index : column == 4 ? 1500 : 1);
  }
  return binding;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::size_t total = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  const std::size_t perAnswer = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 25;
  const bool tableShown = argc > 3 && std::strcmp(argv[3], "table") == 0;
  const std::size_t interfaces = std::max<std::size_t>(1, total / 22);
  auto names = std::shared_ptr<const MibIndex>(std::shared_ptr<void>(), &standardMibIndex());

  auto* window = new WalkWindow(names, "IF-MIB::ifTable", "127.0.0.1", {1, 3, 6, 1, 2, 1, 2, 2});
  window->show();
  if (tableShown) window->tabs()->setCurrentIndex(1);
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 5);
  const long rssBefore = residentKiB();
  long rssPeak = rssBefore;

  // The loop's longest stall: a timer that should fire every 5 ms notes the largest gap it sees.
  QElapsedTimer sinceTick;
  sinceTick.start();
  qint64 longestGapMs = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longestGapMs = std::max(longestGapMs, sinceTick.restart());
    rssPeak = std::max(rssPeak, residentKiB());
  });
  tick.start(5);

  // One answer per turn of the event loop, as quickly as the window takes them.
  std::size_t sent = 0, requests = 0;
  QElapsedTimer feeding;
  feeding.start();
  QTimer feeder;
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    std::vector<VarBind> batch;
    const std::size_t upTo = std::min(total, sent + perAnswer);
    batch.reserve(upTo - sent);
    for (; sent < upTo; ++sent) batch.push_back(ifTableObject(sent, interfaces));
    window->addBindings(std::move(batch));
    window->setProgress(++requests, QString());
    if (sent == total) {
      feeder.stop();
      window->finish(WalkWindow::End::Done);
    }
  });
  feeder.start(0);
  while (window->running()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  const qint64 stallWhileArriving = longestGapMs;
  longestGapMs = 0;
  while (!window->tableSettled()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  const qint64 allMs = feeding.elapsed();
  QElapsedTimer after;
  after.start();
  while (after.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 5);
  tick.stop();
  const qint64 stallAtEnd = longestGapMs;
  rssPeak = std::max({rssPeak, residentKiB(), peakResidentKiB()});

  const double perObject = static_cast<double>(rssPeak - rssBefore) * 1024.0 / static_cast<double>(total);
  const auto& table = window->tableLayoutShown();
  std::printf("walk window: %zu objects in answers of %zu, %zu requests, rows and table done in %lld ms%s\n", total,
              perAnswer, requests, static_cast<long long>(allMs), tableShown ? " (Table tab shown throughout)" : "");
  std::printf("walk window: list rows %d, table rows %zu\n", window->listModel().rowCount(), table ? table->rows.size() : 0);
  std::printf("walk window: longest event-loop stall %lld ms while rows arrive (target at most 16), %lld ms from the "
              "end to the table laid out and shown\n",
              static_cast<long long>(stallWhileArriving), static_cast<long long>(stallAtEnd));
  std::printf("walk window: peak resident memory growth %ld KiB, %.0f bytes per object (target at most 400)\n",
              rssPeak - rssBefore, perObject);
  const bool whole = window->listModel().rowCount() == static_cast<int>(total);
  delete window;
  return whole ? 0 : 1;
}

// A real walk, from a press of "Walk" to the walk window's status line saying "Done:", against
// the command-line walkers (snmpbulkwalk with the same max-repetitions, snmpwalk with SNMPv1)
// and against the raw sequence of round trips (a plain socket client sending the same requests,
// each after the last answer), all in one run on the same agent and subtree, interleaved. Also
// the walkers' time at other GetBulk sizes, and a walk of a private snmpd's whole MIB-2.
//
// Usage: walk_bench [OBJECTS [ROUNDS]]   (default 100000 3): the comparisons above, against a
//                                        table of OBJECTS from the bench's own agent, answering
//                                        at once and then after 0.2 ms
//        walk_bench --ours OBJECTS ROUNDS  our walk alone, for a profiler
//        walk_bench --scale OBJECTS [DELAY_US]  one real walk of OBJECTS, the agent answering at
//                                        once or after DELAY_US: the longest event-loop stall
//                                        while rows arrive and the peak memory growth per object
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_agent.h"
#include "walk/walk.h"
#include "window/form1.h"
#include "window/walk_model.h"
#include "window/walk_window.h"
#include "table_agent.h"

extern char** environ;

using namespace pellinor;
using Clock = std::chrono::steady_clock;

namespace {

// ifIndex, the table's first column: a short walk that warms what every walk uses.
constexpr const char* kFirstColumn = "1.3.6.1.2.1.2.2.1.1";
// An agent on the local network: a switch's round trip, its answer's making included.
constexpr std::chrono::microseconds kLanDelay{200};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double best(const std::vector<double>& values) { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }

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

// A command-line walker's whole run, start-up included, its output thrown away; -1 if it failed.
double runTool(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = secondsSince(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::vector<std::string> bulkWalkCommand(std::uint16_t port, const char* root, int repetitions) {
  return {"snmpbulkwalk", "-v2c", "-c", "public", "-Cr" + std::to_string(repetitions), "-On",
          "127.0.0.1:" + std::to_string(port), root};
}

std::vector<std::string> walkCommandV1(std::uint16_t port, const char* root) {
  return {"snmpwalk", "-v1", "-c", "public", "-On", "127.0.0.1:" + std::to_string(port), root};
}

struct RawWalk {
  double seconds = -1;
  std::size_t objects = 0;
  std::size_t requests = 0;
};

// The least a walker can do: one request out, wait for its answer, read where it ended, ask after
// that. GetBulk sizes as our walk's: from kFirstRepetitions, growing by half plus one to `most`.
RawWalk rawWalk(std::uint16_t port, const Arcs& root, std::uint8_t version, std::int32_t most) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(port);
  agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&agent), sizeof agent);
  const Octets rootContent = oidContent(root);
  Octets last = rootContent;
  const bool bulk = version != kSnmpV1;
  std::int32_t repetitions = std::min(Walk::kFirstRepetitions, most);
  static std::uint8_t answer[65536];
  Octets request;
  RawWalk walk;
  const auto start = Clock::now();
  for (std::int32_t id = 1;; ++id) {
    request.clear();
    BerWriter writer(request);
    const std::size_t message = writer.open(kSequence);
    writer.integer(version);
    writer.put(kOctetString, "public");
    const std::size_t pdu = writer.open(bulk ? kGetBulkRequest : kGetNextRequest);
    writer.integer(id);
    writer.integer(0);
    writer.integer(bulk ? repetitions : 0);
    const std::size_t list = writer.open(kSequence);
    const std::size_t binding = writer.open(kSequence);
    writer.put(kObjectIdentifier, Bytes(last));
    writer.put(kNull, Bytes{});
    writer.close(binding);
    writer.close(list);
    writer.close(pdu);
    writer.close(message);
    ::send(fd, request.data(), request.size(), 0);
    ++walk.requests;
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 2000) != 1) break;
    const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
    if (n <= 0) break;

    Tlv outer, field, body, bindings;
    BerReader reader(Bytes(answer, static_cast<std::size_t>(n)));
    std::int64_t number = 0, answeredId = 0, errorStatus = 0;
    if (!reader.expect(kSequence, "message", outer)) break;
    BerReader fields(outer.content);
    if (!fields.integer("version", number) || !fields.next(field) || !fields.expect(kGetResponse, "pdu", body)) break;
    BerReader pduFields(body.content);
    if (!pduFields.integer("request-id", answeredId) || !pduFields.integer("error-status", errorStatus) ||
        !pduFields.integer("error-index", number) || !pduFields.expect(kSequence, "bindings", bindings) ||
        answeredId != id)
      break;
    if (errorStatus != kNoError) {
      if (!bulk && errorStatus == kNoSuchName) walk.seconds = secondsSince(start);
      break;
    }
    BerReader each(bindings.content);
    bool ended = false;
    while (!each.atEnd() && !ended) {
      Tlv pair, name, value;
      if (!each.expect(kSequence, "binding", pair)) break;
      BerReader parts(pair.content);
      if (!parts.expect(kObjectIdentifier, "name", name) || !parts.next(value)) break;
      // A subtree's identifiers all begin with its root's octets: BER's subidentifiers end themselves.
      ended = value.tag == kEndOfMibView || name.content.size() <= rootContent.size() ||
              !std::equal(rootContent.begin(), rootContent.end(), name.content.begin());
      if (!ended) {
        last.assign(name.content.begin(), name.content.end());
        ++walk.objects;
      }
    }
    if (ended) {
      walk.seconds = secondsSince(start);
      break;
    }
    if (bulk) repetitions = std::min(most, repetitions + repetitions / 2 + 1);
  }
  ::close(fd);
  return walk;
}

// Notes the first paint of the list's rows: the window's opening, which a walk pays once.
class FirstPaint : public QObject {
 public:
  bool seen = false;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) seen = true;
    return false;
  }
};

struct OurWalk {
  double seconds = -1;
  std::size_t objects = 0;
  QString status;
  qint64 longestStallMs = 0;      // from the press to the end
  qint64 longestRowsStallMs = 0;  // once the window has first painted its list
  long peakGrowthKiB = 0;
  // The most rows put into the list at once, and the longest such insertion, views included.
  int largestInsertion = 0;
  double longestInsertionMs = 0;
};

// A press of "Walk" in the main window until its walk window says the walk is over. With
// `watching`, a timer that should fire every 5 ms notes the loop's longest stall and the peak
// resident memory while the rows arrive, and the table's layout after the end is waited for.
OurWalk walkFromButton(Form1& form, bool watching = false) {
  const QList<WalkWindow*> before = form.findChildren<WalkWindow*>();
  OurWalk walk;
  const long rssBefore = residentKiB();
  long rssPeak = rssBefore;
  QElapsedTimer sinceTick;
  QTimer tick;
  WalkWindow* window = nullptr;
  FirstPaint firstPaint;
  bool paintedBeforeGap = false;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 gap = sinceTick.restart();
    walk.longestStallMs = std::max(walk.longestStallMs, gap);
    if (window && window->running() && paintedBeforeGap) walk.longestRowsStallMs = std::max(walk.longestRowsStallMs, gap);
    paintedBeforeGap = firstPaint.seen;
    rssPeak = std::max(rssPeak, residentKiB());
  });
  // Wakes the loop now and then, should the end come with nothing after it.
  QTimer backstop;
  backstop.start(50);
  if (watching) {
    sinceTick.start();
    tick.start(5);
  }

  const auto start = Clock::now();
  form.walkButton->click();
  for (WalkWindow* candidate : form.findChildren<WalkWindow*>())
    if (!before.contains(candidate)) window = candidate;
  if (!window) return walk;
  window->listView()->viewport()->installEventFilter(&firstPaint);
  Clock::time_point insertionStarted;
  auto* model = const_cast<WalkListModel*>(&window->listModel());
  QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, model, [&] { insertionStarted = Clock::now(); });
  // Connected after the views, so it runs after they have taken the rows in.
  QObject::connect(model, &QAbstractItemModel::rowsInserted, model, [&](const QModelIndex&, int first, int last) {
    walk.largestInsertion = std::max(walk.largestInsertion, last - first + 1);
    walk.longestInsertionMs = std::max(walk.longestInsertionMs, secondsSince(insertionStarted) * 1000);
  });
  while (window->running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  walk.seconds = secondsSince(start);
  const qint64 stallWhileArriving = walk.longestStallMs;
  walk.status = window->statusLine()->text();
  walk.objects = window->listModel().rows().size();
  // The table is laid out on a worker thread after the end: let it finish before what follows.
  while (!window->tableSettled()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  if (watching) {
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    rssPeak = std::max({rssPeak, residentKiB(), peakResidentKiB()});
    walk.peakGrowthKiB = rssPeak - rssBefore;
  }
  walk.longestStallMs = stallWhileArriving;
  delete window;
  QCoreApplication::processEvents();
  return walk;
}

bool done(const OurWalk& walk) { return walk.seconds >= 0 && walk.status.startsWith(QStringLiteral("Done:")); }

void prepare(Form1& form, const char* root, int versionIndex) {
  form.Text3->setText(QString::fromLatin1(root));
  form.versionBox->setCurrentIndex(versionIndex);
}

// Ours, the command-line walker and the raw client on one agent and subtree, `rounds` times each,
// the order turned each round so that none always meets the agent warmer.
// `fixed`: the agent's objects do not change between walks (snmpd's tables of sockets do), so
// every walker must find as many.
bool compare(const char* label, std::uint16_t port, const char* root, const char* smallerRoot, std::uint8_t version,
             int rounds, bool fixed) {
  Form1 form(port);
  form.show();
  // The first walk of a window pays for what every later one shares (fonts, the table's view);
  // the first walker run reads its MIB files from disk.
  prepare(form, smallerRoot, version == kSnmpV1 ? 0 : 1);
  walkFromButton(form);
  runTool(version == kSnmpV1 ? walkCommandV1(port, smallerRoot) : bulkWalkCommand(port, smallerRoot, 10));
  prepare(form, root, version == kSnmpV1 ? 0 : 1);
  Arcs rootArcs;
  parseDottedArcs(root, rootArcs);
  const int most = Walk::kMostRepetitions;
  const std::vector<std::string> tool = version == kSnmpV1 ? walkCommandV1(port, root) : bulkWalkCommand(port, root, most);
  const char* toolName = version == kSnmpV1 ? "snmpwalk -v1" : "snmpbulkwalk";

  std::vector<double> ours, theirs, raw;
  OurWalk lastOurs, slowest;
  RawWalk lastRaw;
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 3; ++turn) {
      switch ((round + turn) % 3) {
        case 0:
          lastOurs = walkFromButton(form);
          ours.push_back(lastOurs.seconds);
          if (lastOurs.seconds > slowest.seconds) slowest = lastOurs;
          break;
        case 1: theirs.push_back(runTool(tool)); break;
        default: lastRaw = rawWalk(port, rootArcs, version, most); raw.push_back(lastRaw.seconds);
      }
      if (!done(lastOurs) && !ours.empty()) {
        std::fprintf(stderr, "walk: %s: our walk did not end with Done: %s\n", label, qPrintable(lastOurs.status));
        return false;
      }
    }
  }
  if (std::count(theirs.begin(), theirs.end(), -1.0) + std::count(raw.begin(), raw.end(), -1.0) > 0) {
    std::fprintf(stderr, "walk: %s: %s or the raw client failed\n", label, toolName);
    return false;
  }
  const double oursMedian = median(ours), theirsMedian = median(theirs), rawMedian = median(raw);
  std::printf("walk: %s, %d rounds: %zu objects (raw client %zu, in %zu requests); medians: button to Done %.3f s, "
              "%s %.3f s, raw round trips %.3f s\n",
              label, rounds, lastOurs.objects, lastRaw.objects, lastRaw.requests, oursMedian, toolName, theirsMedian,
              rawMedian);
  std::printf("walk: %s: ours/%s %.2f (target at most 1.0); ours/raw %.2f (target at most 1.10); best of each: "
              "%.3f s, %.3f s, %.3f s\n",
              label, toolName, oursMedian / theirsMedian, oursMedian / rawMedian, best(ours), best(theirs), best(raw));
  // A busy machine shows here: a slow walk with as many requests as the others waited, not resent.
  std::printf("walk: %s: our slowest walk %.3f s said \"%s\"\n", label, slowest.seconds, qPrintable(slowest.status));
  return !fixed || lastOurs.objects == lastRaw.objects;
}

// The GetBulk size: our walk (start and growth as it is, the agent answering at most CAP), the raw
// client growing to CAP, and snmpbulkwalk -CrCAP. Ours asks at most its own cap.
bool compareCaps(TableAgent& agent, int rounds) {
  Form1 form(agent.port());
  form.show();
  prepare(form, TableAgent::kTableOid, 1);
  Arcs rootArcs;
  parseDottedArcs(TableAgent::kTableOid, rootArcs);
  bool ok = true;
  for (const int cap : {10, 25, 50, 100}) {
    agent.setMostRepetitions(cap);
    std::vector<double> ours, theirs, raw;
    for (int round = 0; round < rounds; ++round) {
      const OurWalk walk = walkFromButton(form);
      ok = ok && done(walk);
      ours.push_back(walk.seconds);
      theirs.push_back(runTool(bulkWalkCommand(agent.port(), TableAgent::kTableOid, cap)));
      raw.push_back(rawWalk(agent.port(), rootArcs, kSnmpV2c, cap).seconds);
    }
    std::printf("walk: max-repetitions %3d, %d rounds: button to Done %.3f s%s, snmpbulkwalk -Cr%d %.3f s, raw round "
                "trips %.3f s: ours/snmpbulkwalk %.2f, ours/raw %.2f\n",
                cap, rounds, median(ours), cap > Walk::kMostRepetitions ? " (asking its own cap)" : "", cap,
                median(theirs), median(raw), median(ours) / median(theirs), median(ours) / median(raw));
  }
  agent.setMostRepetitions(0);
  return ok;
}

int scale(std::size_t objects, std::chrono::microseconds delay) {
  TableAgent agent(objects);
  Form1 form(agent.port());
  form.show();
  prepare(form, TableAgent::kTableOid, 1);
  // A first, short walk (one column) pays for what every walk window shares; what it leaves freed
  // goes back to the system, so that the walk measured does not grow into it.
  prepare(form, kFirstColumn, 1);
  walkFromButton(form);
  malloc_trim(0);
  prepare(form, TableAgent::kTableOid, 1);
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const std::size_t requestsBefore = agent.requestsAnswered();
  agent.setAnswerDelay(delay);
  const OurWalk walk = walkFromButton(form, true);
  if (!done(walk) || walk.objects != agent.objects()) {
    std::fprintf(stderr, "walk: %zu objects: %s\n", agent.objects(), qPrintable(walk.status));
    return 1;
  }
  std::printf("walk: %zu objects from the bench agent%s, button to Done %.2f s (%zu requests)\n", walk.objects,
              delay.count() > 0 ? (", answering after " + std::to_string(delay.count()) + " us").c_str() : "",
              walk.seconds, agent.requestsAnswered() - requestsBefore);
  std::printf("walk: %zu objects: longest event-loop stall while rows arrive %lld ms (target at most 16) once the "
              "window has painted its list, %lld ms from the press on (the window's opening included); peak resident memory growth %ld KiB, %.0f bytes per "
              "object (target at most 400)\n",
              walk.objects, static_cast<long long>(walk.longestRowsStallMs), static_cast<long long>(walk.longestStallMs),
              walk.peakGrowthKiB,
              static_cast<double>(walk.peakGrowthKiB) * 1024.0 / static_cast<double>(walk.objects));
  std::printf("walk: %zu objects: the most rows put in the list at once %d, the longest insertion %.1f ms\n",
              walk.objects, walk.largestInsertion, walk.longestInsertionMs);
  return 0;
}

// Our walk alone, again and again: what a profiler should look at.
int oursOnly(std::size_t objects, int rounds) {
  TableAgent agent(objects);
  Form1 form(agent.port());
  form.show();
  prepare(form, kFirstColumn, 1);
  walkFromButton(form);
  prepare(form, TableAgent::kTableOid, 1);
  std::vector<double> seconds;
  for (int round = 0; round < rounds; ++round) {
    const OurWalk walk = walkFromButton(form);
    if (!done(walk)) return 1;
    seconds.push_back(walk.seconds);
  }
  std::printf("walk: %zu objects, %d rounds: button to Done, median %.3f s, best %.3f s\n", agent.objects(), rounds,
              median(seconds), best(seconds));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc > 2 && std::strcmp(argv[1], "--scale") == 0)
    return scale(std::strtoul(argv[2], nullptr, 10), std::chrono::microseconds(argc > 3 ? std::atol(argv[3]) : 0));
  if (argc > 3 && std::strcmp(argv[1], "--ours") == 0) return oursOnly(std::strtoul(argv[2], nullptr, 10), std::atoi(argv[3]));
  const std::size_t objects = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

  bool ok = true;
  {
    TableAgent agent(objects);
    const std::string table = std::to_string(agent.objects()) + "-object table, SNMPv2c";
    ok = compare(table.c_str(), agent.port(), TableAgent::kTableOid, kFirstColumn, kSnmpV2c, rounds, true) && ok;
    ok = compareCaps(agent, rounds) && ok;
    const std::string v1 = std::to_string(agent.objects()) + "-object table, SNMPv1";
    ok = compare(v1.c_str(), agent.port(), TableAgent::kTableOid, kFirstColumn, kSnmpV1, 1, true) && ok;
    // On loopback the agent answers in microseconds, and what a walker does per answer is all
    // there is to see; across a network the round trip is most of a walk.
    agent.setAnswerDelay(kLanDelay);
    const std::string distant = table + ", agent answering after 0.2 ms";
    ok = compare(distant.c_str(), agent.port(), TableAgent::kTableOid, kFirstColumn, kSnmpV2c, rounds, true) && ok;
  }
  {
    testing::TestAgent snmpd({.sysDescr = "Walk benchmark agent"});
    ok = compare("snmpd's MIB-2, SNMPv2c", snmpd.port(), "1.3.6.1.2.1", "1.3.6.1.2.1.1", kSnmpV2c, rounds, false) && ok;
  }
  return ok ? 0 : 1;
}

// The MIB tree window: the time from pressing "MIB tree" to the window drawn with its first
// definition shown (descriptions read), the time of each Find keystroke over every name and
// description, the peak memory with the tree open against the same run with it closed, and
// "Show what the agent has" over a private snmpd's whole tree against a walk window of the same
// subtree, in turns in one run.
//
// Usage: mib_tree_bench [MODULES]        built-in modules, and MODULES generated ones in
//                                        ~/.snmp/mibs (default 0)
//        mib_tree_bench --memory         peak memory, tree closed against open, built-in modules
//        mib_tree_bench --agent [ROUNDS] against snmpd, ROUNDS turns of each (default 5)
//        mib_tree_bench --peak closed|open   (one process of --memory) prints its peak in KiB
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "generated_mibs.h"
#include "support/test_agent.h"
#include "window/form1.h"
#include "window/mib_tree_model.h"
#include "window/mib_tree_window.h"
#include "window/walk_model.h"
#include "window/walk_window.h"

using namespace pellinor;

namespace {

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void turnFor(int ms) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

template <typename Done>
bool waitFor(Done done, int timeoutMs) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  return done();
}

// The window shown and the user's MIB files read, as a user who opens the tree finds them.
bool readyForm(Form1& form) {
  bool read = false;
  QObject::connect(form.mibLoader, &MibLoader::finished, [&read] { read = true; });
  form.show();
  return waitFor([&] { return read; }, 180000);
}

// Presses "MIB tree" and waits until the window is drawn with a definition shown.
double openTree(Form1& form) {
  QElapsedTimer taken;
  taken.start();
  form.mibTreeButton->click();
  MibTreeWindow* tree = form.mibTree();
  tree->findText(QStringLiteral("IF-MIB::ifInOctets"));
  tree->findBox->returnPressed();
  tree->repaint();
  QCoreApplication::processEvents();
  const double ms = static_cast<double>(taken.nsecsElapsed()) / 1e6;
  if (!tree->details->toPlainText().contains(QLatin1String("DESCRIPTION"))) std::printf("mib-tree: no definition shown!\n");
  return ms;
}

void closeTree(Form1& form) {
  if (MibTreeWindow* tree = form.mibTree()) tree->close();
  turnFor(50);
}

int timing(int modules) {
  Form1 form;
  if (!readyForm(form)) {
    std::printf("mib-tree: the MIB files were not read in time\n");
    return 1;
  }
  const char* set = modules ? "built-in and generated modules" : "built-in modules";
  std::vector<double> opens;
  for (int round = 0; round < 5; ++round) {
    opens.push_back(openTree(form));
    if (round < 4) closeTree(form);
  }
  std::printf("mib-tree: %s (%d generated), %zu nodes: first open %.1f ms (target at most %d), later opens median %.1f ms\n",
              set, modules, form.mibTree()->model().tree().size(), opens.front(), modules ? 500 : 150,
              median({opens.begin() + 1, opens.end()}));

  // Each keystroke as a user types it, the list of matches drawn after it.
  MibTreeWindow* tree = form.mibTree();
  const char* queries[] = {"ifinoctets", "hrstorageallocation", "discarded packets", "not enough storage",
                           "1.3.6.1.2.1.2.2.1.10", "IF-MIB::ifHCIn", "gen500col1", "zzqqxx"};
  std::vector<double> keys;
  double longest = 0;
  const char* longestQuery = "";
  for (const char* query : queries) {
    tree->findBox->clear();
    for (const char* c = query; *c; ++c) {
      QElapsedTimer taken;
      taken.start();
      QTest::keyClick(tree->findBox, *c);
      // What the keystroke changed is drawn, as the event loop draws it.
      QCoreApplication::processEvents();
      const double ms = static_cast<double>(taken.nsecsElapsed()) / 1e6;
      keys.push_back(ms);
      if (ms > longest) longest = ms, longestQuery = query;
    }
  }
  std::printf("mib-tree: Find, %zu keystrokes over every name and description: median %.2f ms, longest %.2f ms (in "
              "\"%s\"; target at most 16)\n",
              keys.size(), median(keys), longest, longestQuery);
  return 0;
}

int peak(bool open) {
  Form1 form;
  if (!readyForm(form)) return 1;
  if (open) {
    openTree(form);
    form.mibTree()->findText(QStringLiteral("discarded packets"));
    turnFor(100);
  }
  std::printf("%ld\n", peakResidentKiB());
  return 0;
}

int memory(const char* self) {
  // Alternated, each in a fresh process: the peaks of the two are compared, not absolute.
  std::vector<double> closed, open;
  for (int round = 0; round < 5; ++round) {
    for (const bool opened : {false, true}) {
      QProcess probe;
      probe.start(QString::fromLocal8Bit(self), {QStringLiteral("--peak"), opened ? QStringLiteral("open") : QStringLiteral("closed")});
      probe.waitForFinished(120000);
      const double kib = probe.readAllStandardOutput().trimmed().toDouble();
      (opened ? open : closed).push_back(kib);
    }
  }
  const double more = (median(open) - median(closed)) / 1024.0;
  std::printf("mib-tree: peak memory, built-in modules: tree closed %.1f MiB, open %.1f MiB: %.1f MiB more (target at "
              "most 12)\n",
              median(closed) / 1024.0, median(open) / 1024.0, more);
  return 0;
}

int agent(int rounds) {
  testing::TestAgent snmpd({.sysDescr = "MIB tree benchmark agent"});
  Form1 form(snmpd.port());
  if (!readyForm(form)) return 1;
  form.versionBox->setCurrentIndex(1);
  form.Text7->setText(QStringLiteral("127.0.0.1:%1").arg(snmpd.port()));
  form.mibTreeButton->click();
  MibTreeWindow* tree = form.mibTree();
  std::vector<double> walks, marks;
  std::size_t walked = 0;
  for (int round = 0; round < rounds; ++round) {
    // The walk window of the same subtree: from "Walk" to its end.
    form.Text3->setText(QStringLiteral("1.3"));
    QElapsedTimer taken;
    taken.start();
    form.walkButton->click();
    WalkWindow* window = form.findChildren<WalkWindow*>().back();
    if (!waitFor([&] { return !window->running(); }, 120000)) return 1;
    walks.push_back(static_cast<double>(taken.nsecsElapsed()) / 1e6);
    walked = window->listModel().rows().size();
    window->close();
    turnFor(50);

    // The tree, nothing selected: the whole tree.
    tree->treeView->setCurrentIndex(QModelIndex());
    taken.restart();
    tree->showAgentButton->click();
    if (!waitFor([&] { return !tree->statusLine->text().startsWith(QLatin1String("Walking")); }, 120000)) return 1;
    marks.push_back(static_cast<double>(taken.nsecsElapsed()) / 1e6);
    if (!tree->statusLine->text().startsWith(QLatin1String("Done:")))
      std::printf("mib-tree: %s\n", qPrintable(tree->statusLine->text()));
  }
  std::printf("mib-tree: snmpd's whole tree (%zu objects), %d turns: walk window median %.1f ms, \"Show what the "
              "agent has\" median %.1f ms: tree/walk %.3f (target at most 1.10)\n",
              walked, rounds, median(walks), median(marks), median(marks) / median(walks));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const bool peakMode = argc > 2 && std::strcmp(argv[1], "--peak") == 0;
  const bool memoryMode = argc > 1 && std::strcmp(argv[1], "--memory") == 0;
  const bool agentMode = argc > 1 && std::strcmp(argv[1], "--agent") == 0;
  const int modules = !peakMode && !memoryMode && !agentMode && argc > 1 ? std::atoi(argv[1]) : 0;
  // A home of its own: the user's files are the generated ones, or none.
  QTemporaryDir home;
  QDir(home.path()).mkpath(QStringLiteral(".snmp/mibs"));
  for (int n = 0; n < modules; ++n) {
    QFile file(QStringLiteral("%1/.snmp/mibs/GEN%2-MIB").arg(home.path()).arg(n));
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(generatedModule(n));
  }
  qputenv("HOME", home.path().toUtf8());
  qputenv("PELLINOR_SMI_CONF", "/dev/null");
  QApplication app(argc, argv);
  if (memoryMode) return memory(argv[0]);
  if (peakMode) return peak(std::strcmp(argv[2], "open") == 0);
  if (agentMode) return agent(argc > 2 ? std::atoi(argv[2]) : 5);
  return timing(modules);
}

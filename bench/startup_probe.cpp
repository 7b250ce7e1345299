// One start of a window, measured from inside: prints the milliseconds from the moment the
// driver spawned this process (PELLINOR_BENCH_T0_NS, CLOCK_MONOTONIC) until the window is
// exposed, and the peak resident memory in KiB, then again after the first MIB name lookup. Built twice: as the real window, and as a bare
// Qt window with the same nine widgets and nothing else.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWindow>
#include <cstdio>
#include <ctime>

#ifdef PROBE_PELLINOR
#include <QIcon>

#include "mib/mib_index.h"
#include "window/form1.h"
#endif

namespace {

long long monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
#ifdef PROBE_PELLINOR
  // As the program's own main() does.
  QApplication::setApplicationName(QStringLiteral("Pellinor"));
  QApplication::setDesktopFileName(QStringLiteral("pellinor"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("pellinor")));
  pellinor::Form1 window;
#else
  QWidget window;
  window.setWindowTitle("Bare");
  window.setFixedSize(443, 191);
  new QLabel("IP Address", &window);
  new QLabel("Community String", &window);
  new QLabel("OID", &window);
  new QLabel("Responses", &window);
  new QLineEdit("127.0.0.1", &window);
  new QLineEdit("public", &window);
  new QLineEdit("1.3.6.1.2.1.1.1.0", &window);
  new QPushButton("Conn", &window);
  new QPlainTextEdit(&window);
#endif
  window.show();
  QElapsedTimer waited;
  waited.start();
  while (!(window.windowHandle() && window.windowHandle()->isExposed()) && waited.elapsed() < 5000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  const long long t0 = qEnvironmentVariableIsSet("PELLINOR_BENCH_T0_NS")
                           ? qgetenv("PELLINOR_BENCH_T0_NS").toLongLong()
                           : monotonicNs();
  const double ms = static_cast<double>(monotonicNs() - t0) / 1e6;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const long startKib = usage.ru_maxrss;
#ifdef PROBE_PELLINOR
  // The first name typed or answer named reads the MIB index: what that adds, measured after.
  pellinor::standardMibIndex().resolve("sysUpTime.0");
  getrusage(RUSAGE_SELF, &usage);
#endif
  std::printf("%.3f %ld %ld\n", ms, startKib, usage.ru_maxrss);
  std::fflush(stdout);
  return 0;
}

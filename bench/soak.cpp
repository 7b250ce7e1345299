// Soak: press-and-answer cycles through the window's own slots against a loopback agent that
// answers at once. Prints resident memory after warm-up and at the end, and the time per cycle
// over the first and the last tenth, so that a leak or a slowdown that grows with use shows.
//
// Usage: soak [CYCLES]   (default 1,000,000)
#include <QApplication>
#include <QEventLoop>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "loopback_agent.h"
#include "window/form1.h"

using namespace pellinor;
using Clock = std::chrono::steady_clock;

namespace {

long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// One press, then the event loop until the value stands in the responses box.
bool cycle(Form1& form) {
  form.Command1->click();
  for (int spins = 0; form.Text4->toPlainText().isEmpty(); ++spins) {
    if (spins > 2'000'000) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const long cycles = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  const long warmUp = std::min(10'000L, cycles / 10);
  const long tenth = cycles / 10;

  DistantAgent agent(std::chrono::microseconds(0), "Soak agent");
  Form1 form(agent.port());
  form.show();

  for (long i = 0; i < warmUp; ++i)
    if (!cycle(form)) return std::fprintf(stderr, "soak: no answer in warm-up\n"), 1;
  const long rssAfterWarmUp = residentKiB();

  double firstTenthUs = 0, lastTenthUs = 0;
  Clock::time_point tenthStart = Clock::now();
  for (long i = 0; i < cycles; ++i) {
    if (i == cycles - tenth) tenthStart = Clock::now();
    if (!cycle(form)) return std::fprintf(stderr, "soak: no answer at cycle %ld\n", i), 1;
    if (i == tenth - 1)
      firstTenthUs = std::chrono::duration<double, std::micro>(Clock::now() - tenthStart).count() / tenth;
  }
  lastTenthUs = std::chrono::duration<double, std::micro>(Clock::now() - tenthStart).count() / tenth;
  const long rssAtEnd = residentKiB();
  if (form.Text4->toPlainText() != "Soak agent") return std::fprintf(stderr, "soak: wrong value shown\n"), 1;

  std::printf("soak: %ld press-and-answer cycles after %ld to warm up\n", cycles, warmUp);
  std::printf("soak: resident memory %ld KiB after warm-up, %ld KiB at the end: growth %ld KiB (target at most 1024)\n",
              rssAfterWarmUp, rssAtEnd, rssAtEnd - rssAfterWarmUp);
  std::printf("soak: time per cycle %.1f us over the first tenth, %.1f us over the last: ratio %.3f (target at most 1.10)\n",
              firstTenthUs, lastTenthUs, lastTenthUs / firstTenthUs);
  return 0;
}

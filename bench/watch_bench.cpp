// A day of a watch: eight objects polled every second for 24 hours (691,200 samples) into the
// sample store. Prints the memory it grew by (resident memory before and after, and the store's own
// count) against 16 MiB, and the time of a chart's repaint (8 lines at 800 columns) over the whole
// day and over its last ten minutes, against a brute-force decimation that reads every sample of
// the window from plain arrays.
//
// Usage: watch_bench [REPEATS]   (default 50)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "watch/rate.h"
#include "watch/samples.h"

using namespace pellinor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kLines = 8;
constexpr int kPolls = 24 * 3600;
constexpr std::size_t kColumns = 800;

long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// The plain way: one pass over every sample in the window, each put in its column.
void bruteColumns(const std::vector<double>& times, const std::vector<double>& drawn, double t0, double t1,
                  std::vector<Column>& out) {
  const std::size_t n = out.size();
  std::fill(out.begin(), out.end(), Column{});
  std::vector<double> edges(n + 1);
  for (std::size_t i = 0; i <= n; ++i) edges[i] = t0 + (t1 - t0) * static_cast<double>(i) / static_cast<double>(n);
  bool nanSinceValue = false;
  std::size_t column = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (times[i] < t0) {
      nanSinceValue = std::isnan(drawn[i]);
      continue;
    }
    while (column < n && times[i] >= edges[column + 1]) ++column;
    if (column >= n) break;
    const double v = drawn[i];
    if (std::isnan(v)) {
      nanSinceValue = true;
      continue;
    }
    Column& c = out[column];
    if (c.empty) {
      c = {false, nanSinceValue, v, v};
    } else {
      c.min = std::min(c.min, v);
      c.max = std::max(c.max, v);
    }
    nanSinceValue = false;
  }
}

template <typename F>
double medianMicroseconds(int repeats, F&& work) {
  std::vector<double> runs;
  for (int r = 0; r < repeats; ++r) {
    const auto start = Clock::now();
    work();
    runs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  std::vector<LineSpec> lines;
  for (std::size_t i = 0; i < kLines; ++i)
    lines.push_back({"ifHCInOctets." + std::to_string(i + 1), LineUnit::BitsPerSecond, 1e9});

  // Counters that move by a random amount each second, with a silent minute now and then.
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> counters(kLines, 1'000'000);
  RateTracker tracker(kLines);
  std::vector<PolledValue> values(kLines);
  std::vector<RatePoint> points(kLines);

  const long rssBefore = residentKiB();
  SampleStore store(std::move(lines), 1.7e12);
  const auto fillStart = Clock::now();
  for (int poll = 0; poll < kPolls; ++poll) {
    if (poll % 7200 >= 7140) {  // the last minute of every two hours goes unanswered
      for (std::size_t line = 0; line < kLines; ++line) tracker.gap(line);
      store.addGap(poll, 1'700'000'000'000LL + poll * 1000LL);
      continue;
    }
    for (std::size_t line = 0; line < kLines; ++line) {
      counters[line] += random() % 10'000'000;
      Reading reading;
      reading.upTime = static_cast<std::uint32_t>(poll) * 100;
      reading.arrival = poll;
      reading.type = ValueType::Counter64;
      reading.unsignedValue = counters[line];
      points[line] = tracker.feed(line, reading);
      values[line] = {ValueType::Counter64, counters[line], 0};
    }
    store.addPoll(poll, 1'700'000'000'000LL + poll * 1000LL, values, points);
  }
  const double fillSeconds = std::chrono::duration<double>(Clock::now() - fillStart).count();
  const long rssAfter = residentKiB();

  const double mib = 1024.0 * 1024.0;
  const double grownMiB = (rssAfter - rssBefore) / 1024.0;
  const double storeMiB = static_cast<double>(store.bytes()) / mib;
  std::printf("watch: %zu samples (%zu objects, one poll a second for 24 h) stored in %.2f s\n",
              store.pollCount() * kLines, kLines, fillSeconds);
  std::printf("watch: resident memory %ld KiB before, %ld KiB after: grew %.2f MiB (target at most 16 MiB: %.2f of it)\n",
              rssBefore, rssAfter, grownMiB, grownMiB / 16.0);
  std::printf("watch: the store's own count %.2f MiB (%.1f bytes a sample; %.2f of 16 MiB)\n", storeMiB,
              static_cast<double>(store.bytes()) / static_cast<double>(store.pollCount() * kLines), storeMiB / 16.0);

  // The same samples as plain arrays, for the brute-force yardstick.
  std::vector<double> times(store.pollCount());
  std::vector<std::vector<double>> drawn(kLines, std::vector<double>(store.pollCount()));
  for (std::size_t row = 0; row < store.pollCount(); ++row) {
    times[row] = store.pollTime(row);
    for (std::size_t line = 0; line < kLines; ++line)
      drawn[line][row] = store.sample(row, line).drawn.value_or(std::numeric_limits<double>::quiet_NaN());
  }

  std::vector<Column> columns(kColumns);
  std::vector<Column> reference(kColumns);
  struct Window {
    const char* name;
    double t0, t1;
  };
  const Window windows[] = {{"the whole day", store.firstTime(), store.lastTime() + 1},
                            {"the last 10 minutes", store.lastTime() + 1 - 600, store.lastTime() + 1}};
  int mismatches = 0;
  for (const Window& window : windows) {
    const double ours = medianMicroseconds(repeats, [&] {
      for (std::size_t line = 0; line < kLines; ++line) store.columns(line, window.t0, window.t1, columns);
    });
    const double brute = medianMicroseconds(repeats, [&] {
      for (std::size_t line = 0; line < kLines; ++line) bruteColumns(times, drawn[line], window.t0, window.t1, reference);
    });
    for (std::size_t line = 0; line < kLines; ++line) {
      store.columns(line, window.t0, window.t1, columns);
      bruteColumns(times, drawn[line], window.t0, window.t1, reference);
      for (std::size_t i = 0; i < kColumns; ++i)
        if (columns[i].empty != reference[i].empty || columns[i].breakBefore != reference[i].breakBefore ||
            (!columns[i].empty && (columns[i].min != reference[i].min || columns[i].max != reference[i].max)))
          ++mismatches;
    }
    std::printf("watch: columns of 8 lines at %zu columns over %s: %.1f us, brute force %.1f us: brute/ours %.2f\n",
                kColumns, window.name, ours, brute, brute / ours);
  }
  if (mismatches > 0) {
    std::printf("watch: %d columns differ from the brute-force decimation\n", mismatches);
    return 1;
  }
  return 0;
}

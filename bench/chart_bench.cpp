// The watch's chart repainted into an image while a day of samples is kept: 8 lines of 86,400
// samples each (one a second), decimated by a source that keeps a least and greatest value per
// block of 64 samples. Prints the time per repaint (wall clock and CPU, medians) at 400, 800 and
// 1600 pixels, and per pixel column, for the default ten minutes and for the whole day shown.
//
// Usage: chart_bench [REPAINTS] [--png PREFIX]   (default 200 per figure; --png also saves each
// chart measured as PREFIX-WIDTH-SPAN.png, to see what was drawn)
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/fake_chart_source.h"
#include "window/watch_chart.h"

using namespace pellinor;

namespace {

constexpr int kLines = 8;
constexpr int kSamples = 86400;

double processCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

struct RepaintTime {
  double wallMs;
  double cpuMs;  // every thread of the process: Qt fills large areas on a pool of threads
};

// The median times of `repaints` repaints of `chart` into `image`.
RepaintTime repaintTime(WatchChart& chart, QImage& image, const testing::FakeChartSource& source, int repaints) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < repaints + 5; ++i) {
    QElapsedTimer timer;
    const double cpuBefore = processCpuMs();
    timer.start();
    chart.render(&image);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const double cpuMs = processCpuMs() - cpuBefore;
    source.requests.clear();
    if (i < 5) continue;  // the first few warm caches and fonts
    wall.push_back(ms);
    cpu.push_back(cpuMs);
  }
  return {median(wall), median(cpu)};
}

// The median CPU time the source alone takes for one repaint's columns of every line.
double decimationOnlyMs(const testing::FakeChartSource& source, const WatchChart& chart, int repaints) {
  const auto width = static_cast<std::size_t>(chart.plotArea().width());
  std::vector<Column> columns(width);
  const double t1 = source.lastTime() + chart.visibleSpan() / static_cast<double>(width);
  std::vector<double> times;
  for (int i = 0; i < repaints; ++i) {
    const double before = processCpuMs();
    for (std::size_t line = 0; line < source.lineCount(); ++line)
      source.columns(line, t1 - chart.visibleSpan(), t1, columns);
    times.push_back(processCpuMs() - before);
    source.requests.clear();
  }
  return median(times);
}

// Eight lines of a day at one sample a second: a rate that wanders and bursts, with an agent's
// restart (a sample without a value) each hour. `mixed`: lines of four units, as a watch of a
// walk's rows may hold (bit/s, errors per second, a status, a duration), drawn in four bands.
void fill(testing::FakeChartSource& source, bool mixed) {
  static const LineUnit kUnits[] = {LineUnit::BitsPerSecond, LineUnit::PerSecond, LineUnit::Plain, LineUnit::Seconds};
  source.setOriginMs(1.7e12);
  for (int line = 0; line < kLines; ++line) {
    const LineUnit unit = mixed ? kUnits[line % 4] : LineUnit::BitsPerSecond;
    const double scale = unit == LineUnit::BitsPerSecond ? 1e8 : unit == LineUnit::PerSecond ? 1e2 : 10;
    const auto index = source.addLine("ifHCInOctets." + std::to_string(line + 1), unit, 1e9);
    for (int t = 0; t < kSamples; ++t) {
      const double wave = 1 + std::sin(t / (600.0 + 70 * line));
      const double burst = (t * 7919 + line * 104729) % 1000 < 5 ? 4 * scale : 0;
      source.add(index, t, t % 3600 == 1800 ? testing::FakeChartSource::kNoValue : scale * (line + 1) * wave + burst);
    }
  }
  source.summarise();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int repaints = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const QString pngPrefix = argc > 3 && std::strcmp(argv[2], "--png") == 0 ? QString::fromLocal8Bit(argv[3]) : QString();

  testing::FakeChartSource source;
  fill(source, false);

  std::printf("chart: %d lines x %d samples = %d kept, decimated with per-%zu-sample block summaries\n", kLines,
              kSamples, kLines * kSamples, testing::FakeChartSource::kBlock);
  double perColumnAt[2][3] = {}, cpuAt[2][3] = {};
  int columnsAt[3] = {};
  const int widths[3] = {400, 800, 1600};
  const double spans[2] = {WatchChart::kDefaultSpan, double(kSamples)};
  for (int s = 0; s < 2; ++s) {
    for (int w = 0; w < 3; ++w) {
      WatchChart chart;
      chart.resize(widths[w], 300);
      chart.setSource(&source);
      chart.setVisibleSpan(spans[s]);
      QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
      const RepaintTime time = repaintTime(chart, image, source, repaints);
      const int columns = chart.plotArea().width();
      const double decimationMs = decimationOnlyMs(source, chart, repaints);
      perColumnAt[s][w] = time.cpuMs * 1000 / columns;
      cpuAt[s][w] = time.cpuMs;
      columnsAt[w] = columns;
      if (!pngPrefix.isEmpty())
        image.save(QStringLiteral("%1-%2-%3.png").arg(pngPrefix).arg(widths[w]).arg(s == 0 ? "10min" : "24h"));
      std::printf("chart: %4d px wide (%4d plot columns), %-6s shown: %.3f ms per repaint (CPU %.3f ms, of it %.3f ms the "
                  "source's decimation), CPU %.2f us per column%s\n",
                  widths[w], columns, s == 0 ? "10 min" : "24 h", time.wallMs, time.cpuMs, decimationMs,
                  perColumnAt[s][w], widths[w] == 800 ? " (target at most 4 ms)" : "");
    }
    // Cost that follows the width grows no faster than the columns do, whatever is kept.
    std::printf("chart: %s shown: repaint CPU at 1600 px / at 400 px %.2f, for %.2f times the columns; per column %.2f "
                "(at most 1.00: cost follows width)\n",
                s == 0 ? "10 min" : "24 h", cpuAt[s][2] / cpuAt[s][0], double(columnsAt[2]) / columnsAt[0],
                perColumnAt[s][2] / perColumnAt[s][0]);
  }
  // The same samples in lines of four units, each unit in a band of its own.
  testing::FakeChartSource mixed;
  fill(mixed, true);
  for (int s = 0; s < 2; ++s) {
    WatchChart chart;
    chart.resize(800, 300);
    chart.setSource(&mixed);
    chart.setVisibleSpan(spans[s]);
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
    const RepaintTime time = repaintTime(chart, image, mixed, repaints);
    if (!pngPrefix.isEmpty()) image.save(QStringLiteral("%1-mixed-800-%2.png").arg(pngPrefix).arg(s == 0 ? "10min" : "24h"));
    std::printf("chart: 800 px wide, 4 units in 4 bands, %-6s shown: %.3f ms per repaint (CPU %.3f ms), %.2f times one "
                "unit's (target at most 4 ms)\n",
                s == 0 ? "10 min" : "24 h", time.wallMs, time.cpuMs, time.cpuMs / cpuAt[s][1]);
  }
  return 0;
}

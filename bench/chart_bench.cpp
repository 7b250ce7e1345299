// The watch's chart repainted into an image while a day of samples is kept: 8 lines of 86,400
// samples each (one a second), decimated by a source that keeps a least and greatest value per
// block of 64 samples. Prints the time per repaint at 400, 800 and 1600 pixels, and per pixel
// column, for the default ten minutes and for the whole day shown.
//
// Usage: chart_bench [REPAINTS]   (default 200 per figure)
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fake_chart_source.h"
#include "window/watch_chart.h"

using namespace pellinor;

namespace {

constexpr int kLines = 8;
constexpr int kSamples = 86400;

// The median time of `repaints` repaints of `chart` into `image`, in milliseconds.
double repaintMs(WatchChart& chart, QImage& image, int repaints) {
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(repaints));
  for (int i = 0; i < repaints + 5; ++i) {
    QElapsedTimer timer;
    timer.start();
    chart.render(&image);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (i >= 5) times.push_back(ms);  // the first few warm caches and fonts
  }
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int repaints = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

  testing::FakeChartSource source;
  source.setOriginMs(1.7e12);
  for (int line = 0; line < kLines; ++line) {
    const auto index = source.addLine("ifHCInOctets." + std::to_string(line + 1), LineUnit::BitsPerSecond, 1e9);
    // A rate that wanders and bursts, with an agent's restart (a sample without a value) each hour.
    for (int t = 0; t < kSamples; ++t) {
      const double wave = 1 + std::sin(t / (600.0 + 70 * line));
      const double burst = (t * 7919 + line * 104729) % 1000 < 5 ? 4e8 : 0;
      source.add(index, t, t % 3600 == 1800 ? testing::FakeChartSource::kNoValue : 1e8 * (line + 1) * wave + burst);
    }
  }
  source.summarise();

  std::printf("chart: %d lines x %d samples = %d kept, decimated with per-%zu-sample block summaries\n", kLines,
              kSamples, kLines * kSamples, testing::FakeChartSource::kBlock);
  double perColumnAt[2][3] = {};
  const int widths[3] = {400, 800, 1600};
  const double spans[2] = {WatchChart::kDefaultSpan, double(kSamples)};
  for (int s = 0; s < 2; ++s) {
    for (int w = 0; w < 3; ++w) {
      WatchChart chart;
      chart.resize(widths[w], 300);
      chart.setSource(&source);
      chart.setVisibleSpan(spans[s]);
      QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
      const double ms = repaintMs(chart, image, repaints);
      const int columns = chart.plotArea().width();
      perColumnAt[s][w] = ms * 1000 / columns;
      std::printf("chart: %4d px wide (%4d plot columns), %-6s shown: %.3f ms per repaint, %.2f us per column%s\n",
                  widths[w], columns, s == 0 ? "10 min" : "24 h", ms, perColumnAt[s][w],
                  widths[w] == 800 ? " (target at most 4 ms)" : "");
    }
    // Constant time per column means a repaint's cost follows the width, not what is kept.
    std::printf("chart: %s shown: time per column at 1600 px / at 400 px %.2f (1.00 is cost in proportion to width)\n",
                s == 0 ? "10 min" : "24 h", perColumnAt[s][2] / perColumnAt[s][0]);
  }
  return 0;
}

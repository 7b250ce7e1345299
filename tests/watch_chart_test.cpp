// The watch's chart, drawn into an image on Qt's offscreen platform from a source held in vectors.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <limits>
#include <vector>

#include "support/fake_chart_source.h"
#include "window/watch_chart.h"

namespace pellinor {
namespace {

using testing::FakeChartSource;

// Draws the chart at once, without showing it or waiting for a paint event. The image is filled
// first because a new QImage holds undefined pixels.
QImage renderOf(WatchChart& chart) {
  QImage image(chart.size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  chart.render(&image);
  return image;
}

// Looks for the exact colour with the alpha byte left out, both ends of the range included. A
// pixel blended with the background at a line's edge does not count.
bool columnHasColour(const QImage& image, int x, int top, int bottom, QRgb colour) {
  for (int y = top; y <= bottom; ++y)
    if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) return true;
  return false;
}

// The pixel column of `chart`'s plot area where time `t` falls, for the columns last requested.
int pixelAt(const WatchChart& chart, const FakeChartSource::Request& request, double t) {
  // Scales the time to a fraction of the requested span, then to a column, rounding down. With a
  // span from 0 to 240 in 480 columns, time 50.5 falls in column 101, counted from the plot's left
  // edge.
  return chart.plotArea().left() +
         static_cast<int>(std::floor((t - request.t0) / (request.t1 - request.t0) * static_cast<double>(request.columns)));
}

// The angle is in eighths of a degree, so 120 is one notch of a common wheel. The pixel delta is
// left empty, and the event is handled before the call returns.
void sendWheel(WatchChart& chart, int angle) {
  QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&chart, &wheel);
}

struct ValueCase {
  double value;
  LineUnit unit;
  const char* text;
};

TEST(WatchChartText, ValuesReadWithTheirUnitsAndPrefixes) {
  // Rounding comes before the choice of unit: 999.7 rounds to 1000 and so reads as 1 kbit/s, and
  // 3599.9 s as 1 h. Durations show at most two units: 12000 s is 3 h and 1200 s, so 3 h 20 min,
  // while 86399 s rounds up to 1 d. Plain numbers keep their digits at 123456 but take a prefix at
  // 2.5e9.
  const std::vector<ValueCase> cases = {
      {0, LineUnit::BitsPerSecond, "0 bit/s"},
      {999, LineUnit::BitsPerSecond, "999 bit/s"},
      {1000, LineUnit::BitsPerSecond, "1 kbit/s"},
      {999.7, LineUnit::BitsPerSecond, "1 kbit/s"},
      {123456, LineUnit::BitsPerSecond, "123 kbit/s"},
      {8.2e6, LineUnit::BitsPerSecond, "8.2 Mbit/s"},
      {1.5e9, LineUnit::BitsPerSecond, "1.5 Gbit/s"},
      {2.5e12, LineUnit::BitsPerSecond, "2.5 Tbit/s"},
      {0, LineUnit::PerSecond, "0 /s"},
      {0.25, LineUnit::PerSecond, "0.25 /s"},
      {12.5, LineUnit::PerSecond, "12.5 /s"},
      {1500, LineUnit::PerSecond, "1.5 k/s"},
      {-2000, LineUnit::PerSecond, "-2 k/s"},
      {42, LineUnit::Plain, "42"},
      {123456, LineUnit::Plain, "123456"},
      {-7, LineUnit::Plain, "-7"},
      {2.5e9, LineUnit::Plain, "2.5 G"},
      {0, LineUnit::Seconds, "0 s"},
      {1.5, LineUnit::Seconds, "1.5 s"},
      {45, LineUnit::Seconds, "45 s"},
      {90, LineUnit::Seconds, "1 min 30 s"},
      {600, LineUnit::Seconds, "10 min"},
      {3599.9, LineUnit::Seconds, "1 h"},
      {12000, LineUnit::Seconds, "3 h 20 min"},
      {86399, LineUnit::Seconds, "1 d"},
      {93600, LineUnit::Seconds, "1 d 2 h"},
      {std::nan(""), LineUnit::BitsPerSecond, "?"},
  };
  for (const ValueCase& c : cases)
    EXPECT_EQ(chartValueText(c.value, c.unit).toStdString(), c.text) << c.value << " unit " << static_cast<int>(c.unit);
}

TEST(WatchChartText, LastValueAddsTheShareOfLineSpeedForBitRatesOnly) {
  struct Case {
    double value;
    LineUnit unit;
    std::optional<double> speed;
    const char* text;
  };
  // The share is the value over the speed: 8.2e6 of 1e9 is 0.82 %, shown as 0.8 %, while 50 % has
  // no decimal. It is left out for a speed of zero, which cannot be divided by, and for rates that
  // are not in bits.
  const std::vector<Case> cases = {
      {8.2e6, LineUnit::BitsPerSecond, 1e9, "8.2 Mbit/s (0.8 %)"},
      {5e8, LineUnit::BitsPerSecond, 1e9, "500 Mbit/s (50 %)"},
      {0, LineUnit::BitsPerSecond, 1e8, "0 bit/s (0.0 %)"},
      {8.2e6, LineUnit::BitsPerSecond, std::nullopt, "8.2 Mbit/s"},
      {8.2e6, LineUnit::BitsPerSecond, 0.0, "8.2 Mbit/s"},  // an interface that reports no speed
      {100, LineUnit::PerSecond, 1e9, "100 /s"},
  };
  for (const Case& c : cases) EXPECT_EQ(chartLastValueText(c.value, c.unit, c.speed).toStdString(), c.text) << c.value;
}

TEST(WatchChartAxes, TimeStepsAreClockSteps) {
  struct Case {
    double span;
    int maxTicks;
    double step;
  };
  // The step is the smallest clock step that is at least the span divided by the ticks: 200 s in 8
  // is 25 s, so 30 s, and a day in 8 is exactly 3 h. Zero ticks count as one, which gives 600 s a
  // step of 600.
  const std::vector<Case> cases = {
      {10, 10, 1},           {10, 4, 5},          {60, 8, 10},
      {90, 8, 15},           {200, 8, 30},        {600, 8, 120},
      {600, 0, 600},         {3600, 8, 600},      {3 * 3600, 8, 1800},
      {86400, 8, 10800},     {86400, 3, 43200},   {7 * 86400, 8, 86400},
      {30 * 86400, 8, 5 * 86400},
  };
  for (const Case& c : cases) EXPECT_EQ(chartTimeStep(c.span, c.maxTicks), c.step) << c.span << " in " << c.maxTicks;
}

TEST(WatchChartAxes, ValueStepsAreRoundForTheUnit) {
  struct Case {
    double range;
    int maxTicks;
    LineUnit unit;
    double step;
  };
  // As for time, the range over the ticks is rounded up to a round step: 7 in 5 is 1.4, so 2, and
  // 12000 s in 4 is 3000 s, so one hour. An empty range still gives a step of 1, never zero.
  const std::vector<Case> cases = {
      {1e9, 5, LineUnit::BitsPerSecond, 2e8},
      {7, 5, LineUnit::Plain, 2},
      {0.3, 6, LineUnit::PerSecond, 0.05},
      {100, 10, LineUnit::Plain, 10},
      {12000, 4, LineUnit::Seconds, 3600},  // a duration's axis steps by clock units
      {0, 4, LineUnit::Plain, 1},
  };
  // Fractions such as 0.05 have no exact binary form, so the steps are compared with a small
  // tolerance.
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(chartValueStep(c.range, c.maxTicks, c.unit), c.step) << c.range << " in " << c.maxTicks;
}

TEST(WatchChartDrawing, LineDoesNotJoinAcrossABreakButJoinsAcrossEmptyColumns) {
  FakeChartSource source;
  const auto line = source.addLine("ifInOctets.1", LineUnit::Plain);
  for (int t = 0; t < 100; ++t) source.add(line, t, 10);
  // Samples that were taken but have no value: these make the break. A column that merely has no
  // sample in it does not.
  for (int t = 100; t < 120; ++t) source.add(line, t, FakeChartSource::kNoValue);
  for (int t = 120; t < 240; ++t) source.add(line, t, 30);
  WatchChart chart;
  chart.resize(700, 260);
  chart.setSource(&source);
  chart.setVisibleSpan(240);
  const QImage image = renderOf(chart);
  // One line painted once makes one request, so the last request is the one behind this image.
  ASSERT_EQ(source.requests.size(), 1u);
  const auto request = source.requests.back();
  const QRect plot = chart.plotArea();
  const QRgb colour = chart.lineColour(0).rgb();
  // More columns than samples: every other column holds none.
  ASSERT_GT(request.columns, 240u);
  std::vector<Column> columns(request.columns);
  // Asks for the same columns the chart was given, so the test knows which of them are empty.
  source.columns(line, request.t0, request.t1, columns);

  // Both times lie between whole seconds, where no sample is, so both columns are empty. The
  // checks below confirm it, and the difference in drawing can then come only from the break.
  const int inGap = pixelAt(chart, request, 110.2);
  const int betweenSamples = pixelAt(chart, request, 50.5);
  ASSERT_TRUE(columns[static_cast<std::size_t>(inGap - plot.left())].empty);
  ASSERT_TRUE(columns[static_cast<std::size_t>(betweenSamples - plot.left())].empty);
  EXPECT_FALSE(columnHasColour(image, inGap, plot.top(), plot.bottom(), colour));
  EXPECT_TRUE(columnHasColour(image, betweenSamples, plot.top(), plot.bottom(), colour));
  // Both sides of the break are drawn.
  EXPECT_TRUE(columnHasColour(image, pixelAt(chart, request, 99), plot.top(), plot.bottom(), colour));
  // The first sample after the break, from which the line starts anew.
  EXPECT_TRUE(columnHasColour(image, pixelAt(chart, request, 120), plot.top(), plot.bottom(), colour));
}

TEST(WatchChartDrawing, ManySamplesInAColumnDrawFromLeastToGreatest) {
  // A value swinging between 0 and 100 every second, a day of it in a few hundred pixels.
  FakeChartSource source;
  const auto line = source.addLine("ifInErrors.1", LineUnit::PerSecond);
  // The plot is less than 500 pixels wide, so each column covers more than 170 samples and holds
  // both 0 and 100.
  for (int t = 0; t < 86400; ++t) source.add(line, t, t % 2 == 0 ? 0 : 100);
  WatchChart chart;
  chart.resize(500, 260);
  chart.setSource(&source);
  chart.setVisibleSpan(86400);
  const QImage image = renderOf(chart);
  const QRect plot = chart.plotArea();
  const QRgb colour = chart.lineColour(0).rgb();
  // The axis runs from 0 to 100, so every column is coloured over nearly the plot's whole height.
  for (const int x : {plot.left() + 5, plot.center().x(), plot.right() - 5}) {
    // Counts the pixels in the line's colour down one column. Drawing only one value per column,
    // or their mean, would leave most of the height uncoloured.
    int coloured = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
      if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) ++coloured;
    // Eight pixels are allowed for the space between the line's ends and the plot's edges.
    EXPECT_GE(coloured, plot.height() - 8) << "column " << x;
  }
}

TEST(WatchChartDrawing, DrawsValuesOfAnyMagnitude) {
  // Flat lines, lines below zero, and values too large for a fine step to move them.
  const std::vector<std::vector<double>> valueSets = {
      {0, 0}, {42, 42}, {-5, 5}, {-3e6, -1e6}, {1e-9, 2e-9}, {1e17, 1e17 + 64}, {0, 1.8e19},
  };
  // Near 1e17 neighbouring doubles are 16 apart, so the range of 64 is only four such steps, and
  // adding a small tick step would leave the value where it was. An axis loop that counts on
  // moving forward would then never end.
  for (const auto& values : valueSets) {
    FakeChartSource source;
    const auto line = source.addLine("hrStorageUsed.1", LineUnit::Plain);
    // The first value fills the first 300 seconds and the second the rest, which together fit the
    // default span.
    for (int t = 0; t < 600; ++t) source.add(line, t, values[static_cast<std::size_t>(t / 300)]);
    WatchChart chart;
    chart.resize(400, 200);
    chart.setSource(&source);
    const QImage image = renderOf(chart);
    const QRect plot = chart.plotArea();
    // Twenty pixels left of the middle, so the column lies in the first half, where the line is
    // flat at the first value.
    EXPECT_TRUE(columnHasColour(image, plot.center().x() - 20, plot.top(), plot.bottom(), chart.lineColour(0).rgb()))
        << values[0] << " to " << values[1];
  }
}

// A watch of lines in different units, as one from a walk's selected rows may be: bit/s, errors
// per second a million times fewer, and a status. Each is scaled to itself, in a band of its own.
TEST(WatchChartDrawing, LinesOfDifferentUnitsEachSpanABandOfTheirOwn) {
  FakeChartSource source;
  const auto octets = source.addLine("IF-MIB::ifInOctets.1", LineUnit::BitsPerSecond, 1e10);
  const auto errors = source.addLine("IF-MIB::ifInErrors.1", LineUnit::PerSecond);
  const auto status = source.addLine("IF-MIB::ifOperStatus.1", LineUnit::Plain);
  for (int t = 0; t < 600; ++t) {
    // All three lines swing on each second sample, so each reaches both ends of its own range
    // throughout the plot.
    const bool high = t % 2 == 1;
    source.add(octets, t, high ? 1e9 : 0);
    source.add(errors, t, high ? 1e3 : 0);
    source.add(status, t, high ? 2 : 1);
  }
  WatchChart chart;
  chart.resize(800, 420);
  chart.setSource(&source);
  const QImage image = renderOf(chart);
  const QRect plot = chart.plotArea();
  // Where each line's colour lies in the plot, top to bottom, over the middle of the time axis.
  struct Extent {
    // Start values for the search: the first matching pixel replaces both, and a bottom still at
    // -1 afterwards means the line was not drawn at all.
    int top = std::numeric_limits<int>::max();
    int bottom = -1;
  };
  std::vector<Extent> extents(3);
  for (std::size_t line = 0; line < 3; ++line) {
    const QRgb colour = chart.lineColour(line).rgb() & 0xffffff;
    for (int x = plot.left() + 50; x < plot.right() - 50; ++x)
      for (int y = plot.top(); y <= plot.bottom(); ++y)
        if ((image.pixel(x, y) & 0xffffff) == colour) {
          extents[line].top = std::min(extents[line].top, y);
          extents[line].bottom = std::max(extents[line].bottom, y);
        }
  }
  for (std::size_t line = 0; line < 3; ++line) {
    SCOPED_TRACE(source.lineName(line));
    const QRect band = chart.lineArea(line);
    // Checked first, because the start values would make the comparisons below meaningless for a
    // line without pixels.
    ASSERT_GE(extents[line].bottom, 0) << "drawn";
    // Its pixels span its band, a few pixels' inset aside, and stay inside it.
    EXPECT_GE(extents[line].top, band.top());
    EXPECT_LE(extents[line].bottom, band.bottom());
    EXPECT_GE(extents[line].bottom - extents[line].top, band.height() - 10);
    // Three equal bands could have a third each at most. A quarter leaves room for gaps between
    // them.
    EXPECT_GE(band.height(), plot.height() / 4);
    // Stacked in the order of the lines, apart from one another.
    if (line > 0) EXPECT_GT(extents[line].top, extents[line - 1].bottom);
  }
  // Lines of one unit share one band, the whole plot.
  FakeChartSource same;
  // The inner call adds the line and returns its index, which the outer one needs for the sample.
  for (const char* name : {"ifInOctets.1", "ifOutOctets.1"}) same.add(same.addLine(name, LineUnit::BitsPerSecond), 0, 1);
  chart.setSource(&same);
  EXPECT_EQ(chart.lineArea(0), chart.plotArea());
  EXPECT_EQ(chart.lineArea(1), chart.plotArea());
  // This source is declared after the chart and so is destroyed before it. The chart has to let go
  // of it first, or it would be left with a pointer to a source that is gone.
  chart.setSource(nullptr);
}

TEST(WatchChartDrawing, AsksForOneColumnPerPixelOfThePlotPerLineWhateverIsKept) {
  FakeChartSource source;
  for (int line = 0; line < 3; ++line) {
    const auto index = source.addLine("line " + std::to_string(line), LineUnit::PerSecond);
    // One sample per second for a day: 86400 per line, far more than the widest chart here has
    // pixels.
    for (int t = 0; t < 86400; t += 1) source.add(index, t, line * 100 + t % 50);
  }
  WatchChart chart;
  chart.setSource(&source);
  for (const int width : {300, 800, 1601}) {
    for (const double span : {60.0, 600.0, 86400.0}) {
      chart.resize(width, 240);
      chart.setVisibleSpan(span);
      // Cleared after the size and the span are set, so that only the requests of the next
      // painting are counted.
      source.requests.clear();
      renderOf(chart);
      ASSERT_EQ(source.requests.size(), 3u);
      for (std::size_t line = 0; line < 3; ++line) {
        const auto& request = source.requests[line];
        // Lines are asked for in their own order, one request each.
        EXPECT_EQ(request.line, line);
        EXPECT_EQ(request.columns, static_cast<std::size_t>(chart.plotArea().width())) << width;
        EXPECT_NEAR(request.t1 - request.t0, chart.visibleSpan(), 1e-9);
        // The newest sample lies inside the last column.
        EXPECT_LE(request.t0, source.lastTime());
        // The end of the span is not part of it, so the newest sample has to lie strictly before
        // it, and by no more than one column's width. With 60 s in 600 columns that is at most 0.1
        // s.
        EXPECT_GT(request.t1, source.lastTime());
        EXPECT_LE(request.t1 - source.lastTime(), chart.visibleSpan() / static_cast<double>(request.columns) + 1e-9);
      }
    }
  }
}

TEST(WatchChartZoom, KeysAndWheelChangeTheSpanWithinBounds) {
  FakeChartSource source;
  const auto line = source.addLine("ifOutOctets.3", LineUnit::BitsPerSecond, 1e9);
  // The samples run from 0 to 7200 s, which is longer than the default span and so sets the
  // longest one.
  for (int t = 0; t <= 7200; t += 10) source.add(line, t, 1e6);
  WatchChart chart;
  chart.resize(600, 240);
  chart.setSource(&source);
  EXPECT_EQ(chart.visibleSpan(), WatchChart::kDefaultSpan);

  QTest::keyClick(&chart, Qt::Key_Plus);
  EXPECT_EQ(chart.visibleSpan(), 300);
  // Ten presses are more than enough to get from 300 to the shortest span. The rest must leave it
  // there.
  for (int i = 0; i < 10; ++i) QTest::keyClick(&chart, Qt::Key_Plus);
  EXPECT_EQ(chart.visibleSpan(), WatchChart::kShortestSpan);
  QTest::keyClick(&chart, Qt::Key_Minus);
  EXPECT_EQ(chart.visibleSpan(), 120);
  // The presses end at exactly 7200, so a last step that would go too far is cut to the limit, not
  // refused.
  for (int i = 0; i < 20; ++i) QTest::keyClick(&chart, Qt::Key_Minus);
  EXPECT_EQ(chart.visibleSpan(), 7200) << "out as far as everything kept, no further";

  sendWheel(chart, 120);
  EXPECT_EQ(chart.visibleSpan(), 3600);
  // A fine wheel's small turns add up to one step.
  sendWheel(chart, 60);
  EXPECT_EQ(chart.visibleSpan(), 3600);
  // The half notch from before is remembered: 60 + 60 makes the 120 of one step.
  sendWheel(chart, 60);
  EXPECT_EQ(chart.visibleSpan(), 1800);
  // Two notches in one event count as two steps: 1800 to 3600 to 7200.
  sendWheel(chart, -240);
  EXPECT_EQ(chart.visibleSpan(), 7200);
  for (int i = 0; i < 20; ++i) sendWheel(chart, 120);
  EXPECT_EQ(chart.visibleSpan(), WatchChart::kShortestSpan);

  // A span set directly is held to the same limits as one reached by keys or wheel.
  chart.setVisibleSpan(1);
  EXPECT_EQ(chart.visibleSpan(), WatchChart::kShortestSpan);
  chart.setVisibleSpan(1e9);
  EXPECT_EQ(chart.visibleSpan(), 7200);
}

TEST(WatchChartZoom, WithLittleKeptTheDefaultSpanIsTheLongest) {
  // With no source at all the longest span falls back to the default, so zooming out has nowhere
  // to go.
  WatchChart chart;
  EXPECT_EQ(chart.longestSpan(), WatchChart::kDefaultSpan);
  QTest::keyClick(&chart, Qt::Key_Minus);
  EXPECT_EQ(chart.visibleSpan(), WatchChart::kDefaultSpan);
}

// WCAG's contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b) {
  // Each channel is first turned from its sRGB value into linear light, then weighted by how
  // bright the eye finds it, green the most.
  const auto luminance = [](const QColor& c) {
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
  // give 1, and black on white gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(WatchChartAccess, EightDistinctLineColoursReadableOnLightAndDarkBackgrounds) {
  for (const QColor base : {QColor(Qt::white), QColor(0xf0, 0xf0, 0xf0), QColor(0x2b, 0x2b, 0x2b), QColor(Qt::black)}) {
    WatchChart chart;
    QPalette palette = chart.palette();
    // The line colours have to suit the plot's background, so the chart must choose them by the
    // palette's base colour and follow a change of it.
    palette.setColor(QPalette::Base, base);
    chart.setPalette(palette);
    for (std::size_t line = 0; line < 8; ++line) {
      // WCAG asks for at least 3 to 1 for graphics that are needed to understand the content.
      EXPECT_GE(contrast(chart.lineColour(line), base), 3.0) << "line " << line << " on " << base.name().toStdString();
      // Compares only with the lines before it, so that each pair is checked once.
      for (std::size_t other = 0; other < line; ++other)
        EXPECT_NE(chart.lineColour(line), chart.lineColour(other)) << line << " and " << other;
    }
    EXPECT_EQ(chart.lineColour(8), chart.lineColour(0)) << "a ninth line takes the first colour again";
  }
}

TEST(WatchChartAccess, TakesFocusAndDescribesWhatItShows) {
  WatchChart chart;
  EXPECT_EQ(chart.focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(chart.accessibleName(), "Chart");
  // Without a source the description repeats the text shown in the empty plot.
  EXPECT_EQ(chart.accessibleDescription(), chart.emptyText());
  chart.setEmptyText("The agent does not answer");
  EXPECT_EQ(chart.accessibleDescription(), "The agent does not answer");

  FakeChartSource source;
  const auto in = source.addLine("ifHCInOctets.2", LineUnit::BitsPerSecond, 1e9);
  const auto out = source.addLine("ifHCOutOctets.2", LineUnit::BitsPerSecond, 1e9);
  source.add(in, 0, 1e6);
  source.add(in, 10, 8.2e6);
  source.add(out, 0, 5e5);
  // The newest sample has no value although an older one has. The description has to say so and
  // must not pass off the older value as the last one.
  source.add(out, 10, FakeChartSource::kNoValue);
  chart.setSource(&source);
  const QString description = chart.accessibleDescription();
  // Names the visible span, 600 s by default, and not the 10 s that the samples cover.
  EXPECT_TRUE(description.contains("2 lines over the last 10 min")) << description.toStdString();
  EXPECT_TRUE(description.contains("ifHCInOctets.2 last 8.2 Mbit/s (0.8 %)")) << description.toStdString();
  EXPECT_TRUE(description.contains("ifHCOutOctets.2 without a value")) << description.toStdString();
  chart.setVisibleSpan(60);
  EXPECT_TRUE(chart.accessibleDescription().contains("over the last 1 min")) << chart.accessibleDescription().toStdString();
}

TEST(WatchChartDrawing, EmptySourceShowsTheEmptyTextInThePlot) {
  FakeChartSource source;
  // A line without a single sample, so there is a source but nothing to draw.
  source.addLine("ifInOctets.1", LineUnit::BitsPerSecond);
  WatchChart chart;
  chart.resize(500, 240);
  chart.setSource(&source);
  const QRect plot = chart.plotArea();
  ASSERT_GT(plot.width(), 0);
  const QColor base = chart.palette().color(QPalette::Base);
  // Counts the pixels that differ from the background in a strip 21 rows high around the middle,
  // 40 pixels in from either side.
  const auto inkInMiddle = [&](const QImage& image) {
    int ink = 0;
    for (int y = plot.center().y() - 10; y <= plot.center().y() + 10; ++y)
      for (int x = plot.left() + 40; x < plot.right() - 40; ++x)
        if ((image.pixel(x, y) & 0xffffff) != (base.rgb() & 0xffffff)) ++ink;
    return ink;
  };
  chart.setEmptyText(QString());
  // Grid lines may cross the strip even without a text, so this count is the mark that the drawn
  // text has to exceed.
  const int blank = inkInMiddle(renderOf(chart));
  chart.setEmptyText("Waiting for the first answer");
  EXPECT_GT(inkInMiddle(renderOf(chart)), blank + 20);
}

}  // namespace
}  // namespace pellinor

// The chart of one watch: its lines over time, drawn with QPainter from the pixel columns its
// source decimates the samples into, so that a repaint costs as much as the chart is wide however
// many samples are kept. Lines of one unit share a value axis; lines of several units are drawn
// in one band per unit, stacked over the one time axis, each band with its own axis and caption.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <optional>
#include <vector>

#include "watch/series.h"

namespace pellinor {

// A value as the chart writes it: `8.2 Mbit/s`, `1.5 k/s`, `3 h 20 min`.
QString chartValueText(double value, LineUnit unit);
// The last value beside a line: its text, and where the line's speed is known and the value is in
// bits per second, its share of that speed (`8.2 Mbit/s (0.8 %)`).
QString chartLastValueText(double value, LineUnit unit, std::optional<double> lineSpeed);
// A span of time as a duration (`45 s`, `10 min`, `3 h 20 min`, `1 d 2 h`).
QString chartDurationText(double seconds);
// The step between the time axis's ticks: the smallest of 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15,
// 30 min, 1, 2, 3, 6, 12 h, then whole days, that puts at most `maxTicks` ticks in `spanSeconds`.
double chartTimeStep(double spanSeconds, int maxTicks);
// The step between the value axis's ticks: 1, 2 or 5 times a power of ten (a duration's step for
// Seconds), so that at most `maxTicks` steps cover `range`.
double chartValueStep(double range, int maxTicks, LineUnit unit);

class WatchChart : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kDefaultSpan = 600;
  static constexpr double kShortestSpan = 60;

  explicit WatchChart(QWidget* parent = nullptr);

  // The samples drawn; null, or a source without lines, shows the empty text. The source is not
  // owned and must outlive the chart or be replaced first.
  void setSource(const ChartSource* source);
  const ChartSource* source() const { return source_; }
  // What the plot area says while there is nothing to draw.
  void setEmptyText(QString text);
  QString emptyText() const { return emptyText_; }
  // New samples arrived: the right edge moves to the newest, and the chart is drawn again.
  void sourceChanged();

  // Seconds of time shown, from the newest sample back.
  double visibleSpan() const { return span_; }
  // Kept between kShortestSpan and everything the source keeps (at least kDefaultSpan).
  void setVisibleSpan(double seconds);
  double longestSpan() const;
  void zoomIn();
  void zoomOut();

  // Where the lines are drawn, for the current size and source: every band, and the captions
  // between them.
  QRect plotArea() const;
  // The band where line `line` is drawn: the band of its unit (the whole plot where all lines
  // share one unit).
  QRect lineArea(std::size_t line) const;
  // The colour of line `line`: one of eight, made lighter on a dark background.
  QColor lineColour(std::size_t line) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Margins {
    int left = 0, top = 0, right = 0, bottom = 0;
  };
  Margins margins() const;
  // The lines' units, in the order of each one's first line: a band each.
  std::vector<LineUnit> bandUnits() const;
  // The bands' rectangles in `plot`, top to bottom.
  std::vector<QRect> bandAreas(const QRect& plot, std::size_t bands) const;
  void describe();

  const ChartSource* source_ = nullptr;
  QString emptyText_;
  double span_ = kDefaultSpan;
  int wheelAngle_ = 0;  // a fine wheel's eighths of a degree, until they make a step
  std::vector<Column> columns_;  // reused from one repaint to the next
};

}  // namespace pellinor

#include "window/watch_chart.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineF>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

namespace pellinor {
namespace {

// Eight colours told apart by hue and lightness alike (so also by most colour-blind eyes), each
// dark enough to read on a light background; a dark background gets lighter versions of them.
constexpr std::array<QRgb, 8> kLinePalette = {
    0xff1f6fb4,  // blue
    0xffd62728,  // red
    0xff2a9a2a,  // green
    0xffc86400,  // orange
    0xff8a4fbf,  // purple
    0xff8c564b,  // brown
    0xffd0409f,  // pink
    0xff10909f,  // teal
};

// Where the time axis's steps are taken from: each divides the next hour or day into whole
// pieces, so that ticks fall on times a clock reads out plainly.
constexpr std::array<double, 17> kTimeSteps = {1,   2,    5,    10,   15,   30,    60,    120,  300,
                                               600, 900,  1800, 3600, 7200, 10800, 21600, 43200};
// Spans the zoom moves through: a minute up to a month, with everything kept as the last.
constexpr std::array<double, 16> kZoomSpans = {60,    120,   300,    600,    900,    1800,   3600,    7200,
                                               10800, 21600, 43200,  86400,  172800, 604800, 1209600, 2592000};

constexpr double kDay = 86400;
constexpr int kGap = 6;              // between the plot and its labels
constexpr int kTimeLabelWidth = 90;  // room each time label needs, its gap included
constexpr int kValueLabelHeight = 28;
constexpr int kPlotInset = 3;
constexpr int kWheelStep = 120;  // one notch of a common mouse wheel, in eighths of a degree

QColor mixed(const QColor& under, const QColor& over, double share) {
  const auto channel = [&](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * share)); };
  return QColor(channel(under.red(), over.red()), channel(under.green(), over.green()), channel(under.blue(), over.blue()));
}

bool isRate(LineUnit unit) { return unit == LineUnit::PerSecond || unit == LineUnit::BitsPerSecond; }

// A positive number with three significant digits at most, trailing zeros dropped.
QString threeDigits(double value) {
  if (value >= 1) {
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(u'.')) {
      while (text.endsWith(u'0')) text.chop(1);
      if (text.endsWith(u'.')) text.chop(1);
    }
    return text;
  }
  return QString::number(value, 'g', 3);
}

// `value` with an SI prefix so that at most three digits stand before the point.
QString siText(double value, const QString& unit) {
  static const std::array<const char*, 6> kPrefixes = {"", "k", "M", "G", "T", "P"};
  const QString sign = value < 0 ? QStringLiteral("-") : QString();
  double magnitude = std::fabs(value);
  std::size_t prefix = 0;
  // Rounding may carry into the next prefix (999.7 is 1 k, not 1000).
  while (prefix + 1 < kPrefixes.size() && std::round(magnitude * 100) / 100 >= 999.5) {
    magnitude /= 1000;
    ++prefix;
  }
  const QString number = magnitude == 0 ? QStringLiteral("0") : threeDigits(magnitude);
  const QString suffix = QString::fromLatin1(kPrefixes[prefix]) + unit;
  return suffix.isEmpty() ? sign + number : sign + number + u' ' + suffix;
}

QString plainText(double value) {
  // A gauge below a million reads best as the agent sent it.
  if (std::fabs(value) < 1e6 && value == std::trunc(value)) return QString::number(static_cast<qint64>(value));
  if (std::fabs(value) < 1e6) return QString::number(value, 'g', 6);
  return siText(value, QString());
}

struct LegendEntry {
  QRect swatch;
  QPoint textAt;  // baseline start
  QString text;
};

// The legend's entries flowing left to right across `width`, wrapped into as many rows as needed.
std::vector<LegendEntry> legendLayout(const ChartSource* source, const QFontMetrics& metrics, int width,
                                      int* height) {
  std::vector<LegendEntry> entries;
  const int rowHeight = metrics.height() + 4;
  const int swatchSide = metrics.ascent() - 2;
  int x = kGap, row = 0;
  const std::size_t lines = source ? source->lineCount() : 0;
  for (std::size_t line = 0; line < lines; ++line) {
    const QString text = QString::fromStdString(source->lineName(line));
    const int entryWidth = swatchSide + 4 + metrics.horizontalAdvance(text) + 14;
    if (x > kGap && x + entryWidth > width) {
      x = kGap;
      ++row;
    }
    const int top = 2 + row * rowHeight;
    entries.push_back({QRect(x, top + (rowHeight - swatchSide) / 2, swatchSide, swatchSide),
                       QPoint(x + swatchSide + 4, top + 2 + metrics.ascent()), text});
    x += entryWidth;
  }
  *height = entries.empty() ? 0 : (row + 1) * rowHeight + 2;
  return entries;
}

// A label the value axis may write, as wide as any of that unit's.
QString widestValueLabel(LineUnit unit) {
  switch (unit) {
    case LineUnit::Plain: return QStringLiteral("-888888");
    case LineUnit::PerSecond: return QStringLiteral("-88.8 M/s");
    case LineUnit::BitsPerSecond: return QStringLiteral("888.8 Mbit/s");
    case LineUnit::Seconds: return QStringLiteral("88 min 88 s");
  }
  return QStringLiteral("888888");
}

// What a band's caption calls its unit, where a chart holds lines of more than one.
QString unitCaption(LineUnit unit) {
  switch (unit) {
    case LineUnit::Plain: return QCoreApplication::translate("WatchChart", "Values as the agent sent them");
    case LineUnit::PerSecond: return QCoreApplication::translate("WatchChart", "Per second");
    case LineUnit::BitsPerSecond: return QCoreApplication::translate("WatchChart", "Bits per second");
    case LineUnit::Seconds: return QCoreApplication::translate("WatchChart", "Durations");
  }
  return {};
}

// The band of a line of `unit`, among the bands of `units` (bandUnits()).
std::size_t bandOf(const std::vector<LineUnit>& units, LineUnit unit) {
  return static_cast<std::size_t>(std::find(units.begin(), units.end(), unit) - units.begin());
}

}  // namespace

QString chartDurationText(double seconds) {
  if (!std::isfinite(seconds)) return QStringLiteral("?");
  if (seconds < 0) return u'-' + chartDurationText(-seconds);
  if (seconds < 59.95) {
    if (seconds == std::trunc(seconds)) return QString::number(static_cast<qint64>(seconds)) + QStringLiteral(" s");
    return threeDigits(seconds) + QStringLiteral(" s");
  }
  // Two units say enough: the smaller one is rounded away below the larger.
  const auto whole = [](qint64 count, const char* unit) { return QString::number(count) + u' ' + QLatin1String(unit); };
  const auto pair = [&](qint64 big, const char* bigUnit, qint64 small, const char* smallUnit) {
    return small == 0 ? whole(big, bigUnit) : whole(big, bigUnit) + u' ' + whole(small, smallUnit);
  };
  const qint64 totalSeconds = std::llround(seconds);
  if (totalSeconds < 3600) return pair(totalSeconds / 60, "min", totalSeconds % 60, "s");
  const qint64 totalMinutes = std::llround(seconds / 60);
  if (totalMinutes < 1440) return pair(totalMinutes / 60, "h", totalMinutes % 60, "min");
  const qint64 totalHours = std::llround(seconds / 3600);
  return pair(totalHours / 24, "d", totalHours % 24, "h");
}

QString chartValueText(double value, LineUnit unit) {
  if (!std::isfinite(value)) return QStringLiteral("?");
  switch (unit) {
    case LineUnit::Plain: return plainText(value);
    case LineUnit::PerSecond: return siText(value, QStringLiteral("/s"));
    case LineUnit::BitsPerSecond: return siText(value, QStringLiteral("bit/s"));
    case LineUnit::Seconds: return chartDurationText(value);
  }
  return plainText(value);
}

QString chartLastValueText(double value, LineUnit unit, std::optional<double> lineSpeed) {
  QString text = chartValueText(value, unit);
  if (unit == LineUnit::BitsPerSecond && lineSpeed && *lineSpeed > 0 && std::isfinite(value)) {
    const double share = value / *lineSpeed * 100;
    text += QStringLiteral(" (") + QString::number(share, 'f', std::fabs(share) < 9.95 ? 1 : 0) + QStringLiteral(" %)");
  }
  return text;
}

double chartTimeStep(double spanSeconds, int maxTicks) {
  maxTicks = std::max(1, maxTicks);
  if (!(spanSeconds > 0)) return kTimeSteps.front();
  if (!std::isfinite(spanSeconds)) return spanSeconds;
  for (double step : kTimeSteps)
    if (spanSeconds / step <= maxTicks) return step;
  for (double days = 1;; days *= 10)
    for (double factor : {1.0, 2.0, 5.0})
      if (spanSeconds / (days * factor * kDay) <= maxTicks) return days * factor * kDay;
}

double chartValueStep(double range, int maxTicks, LineUnit unit) {
  maxTicks = std::max(1, maxTicks);
  if (!(range > 0) || !std::isfinite(range)) return 1;
  const double least = range / maxTicks;
  if (unit == LineUnit::Seconds && least > 1) return chartTimeStep(range, maxTicks);
  const double power = std::pow(10.0, std::floor(std::log10(least)));
  for (double factor : {1.0, 2.0, 5.0})
    if (factor * power >= least) return factor * power;
  return 10 * power;
}

WatchChart::WatchChart(QWidget* parent) : QWidget(parent), emptyText_(tr("Waiting for the first answer")) {
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(tr("Chart"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  describe();
}

void WatchChart::setSource(const ChartSource* source) {
  source_ = source;
  setVisibleSpan(span_);
  sourceChanged();
}

void WatchChart::setEmptyText(QString text) {
  emptyText_ = std::move(text);
  describe();
  update();
}

void WatchChart::sourceChanged() {
  describe();
  update();
}

double WatchChart::longestSpan() const {
  const double kept = source_ ? source_->lastTime() - source_->firstTime() : 0;
  return std::max(kDefaultSpan, std::isfinite(kept) ? kept : 0);
}

void WatchChart::setVisibleSpan(double seconds) {
  const double span = std::clamp(std::isfinite(seconds) ? seconds : kDefaultSpan, kShortestSpan, longestSpan());
  if (span == span_) return;
  span_ = span;
  describe();
  update();
}

void WatchChart::zoomIn() {
  double next = kShortestSpan;
  for (double span : kZoomSpans)
    if (span < span_) next = span;
  setVisibleSpan(next);
}

void WatchChart::zoomOut() {
  double next = longestSpan();
  for (double span : kZoomSpans)
    if (span > span_) {
      next = std::min(next, span);
      break;
    }
  setVisibleSpan(next);
}

QColor WatchChart::lineColour(std::size_t line) const {
  const QColor colour = QColor::fromRgb(kLinePalette[line % kLinePalette.size()]);
  // A light colour reads on a dark window, a dark one on a light window.
  return palette().color(QPalette::Base).lightness() < 128 ? colour.lighter(170) : colour;
}

std::vector<LineUnit> WatchChart::bandUnits() const {
  std::vector<LineUnit> units;
  const std::size_t lines = source_ ? source_->lineCount() : 0;
  for (std::size_t line = 0; line < lines; ++line)
    if (std::find(units.begin(), units.end(), source_->lineUnit(line)) == units.end())
      units.push_back(source_->lineUnit(line));
  return units;
}

WatchChart::Margins WatchChart::margins() const {
  const QFontMetrics metrics = fontMetrics();
  Margins margins;
  int legendHeight = 0;
  legendLayout(source_, metrics, width(), &legendHeight);
  margins.top = std::max(legendHeight, metrics.height() / 2) + kGap;
  margins.bottom = metrics.height() + kGap + 2;
  std::vector<LineUnit> units = bandUnits();
  if (units.empty()) units.push_back(LineUnit::Plain);
  int widestLabel = 0;
  for (const LineUnit unit : units) widestLabel = std::max(widestLabel, metrics.horizontalAdvance(widestValueLabel(unit)));
  margins.left = widestLabel + 2 * kGap;
  int widestLast = 0;
  const std::size_t lines = source_ ? source_->lineCount() : 0;
  for (std::size_t line = 0; line < lines; ++line)
    if (const auto last = source_->lastValue(line))
      widestLast = std::max(
          widestLast, metrics.horizontalAdvance(chartLastValueText(*last, source_->lineUnit(line), source_->lineSpeed(line))));
  // Room for the last time label to stand centred on the right edge, or for the last values.
  margins.right = std::max(kTimeLabelWidth / 2, widestLast + 2 * kGap);
  return margins;
}

QRect WatchChart::plotArea() const {
  const Margins m = margins();
  return QRect(m.left, m.top, std::max(0, width() - m.left - m.right), std::max(0, height() - m.top - m.bottom));
}

std::vector<QRect> WatchChart::bandAreas(const QRect& plot, std::size_t bands) const {
  if (bands <= 1) return {plot};
  // Each band under a caption row that names its unit; a row is taller than a value label, so
  // that the labels at one band's foot and the next one's head never meet.
  const int caption = fontMetrics().height() + 2;
  const int each = std::max(0, (plot.height() - static_cast<int>(bands) * caption) / static_cast<int>(bands));
  std::vector<QRect> areas;
  for (std::size_t band = 0; band < bands; ++band)
    areas.emplace_back(plot.left(), plot.top() + static_cast<int>(band) * (caption + each) + caption, plot.width(), each);
  return areas;
}

QRect WatchChart::lineArea(std::size_t line) const {
  const std::vector<LineUnit> units = bandUnits();
  if (!source_ || line >= source_->lineCount()) return plotArea();
  return bandAreas(plotArea(), units.size()).at(bandOf(units, source_->lineUnit(line)));
}

QSize WatchChart::sizeHint() const { return QSize(720, 300); }
QSize WatchChart::minimumSizeHint() const { return QSize(320, 160); }

void WatchChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = palette();
  painter.fillRect(rect(), colours.window());
  const QRect plot = plotArea();
  if (plot.width() <= 0 || plot.height() <= 0) return;
  const QFontMetrics metrics = fontMetrics();
  const QColor textColour = colours.color(QPalette::WindowText);
  // Opaque, mixed by hand: Qt hands lines of a translucent pen to a pool of threads, which costs
  // more than the lines themselves.
  const QColor gridColour = mixed(colours.color(QPalette::Base), textColour, 0.18);

  const std::size_t lines = source_ ? source_->lineCount() : 0;
  const auto width = static_cast<std::size_t>(plot.width());
  // The right edge is the newest sample's column, so the newest sample falls inside it.
  const double last = source_ ? source_->lastTime() : 0;
  const double t1 = last + span_ / static_cast<double>(width);
  const double t0 = t1 - span_;

  // One band for each unit, stacked over the one time axis, each scaled to its own lines: a rate
  // in bit/s would flatten errors per second, or a status, onto zero.
  struct Band {
    LineUnit unit = LineUnit::Plain;
    QRect area;
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    bool anything = false;
    double step = 1;
    int inset = 0;
    double yScale = 1;
    double yOf(double value) const { return area.bottom() - inset - (value - low) * yScale; }
  };
  const std::vector<LineUnit> units = bandUnits();
  const std::vector<QRect> areas = bandAreas(plot, std::max<std::size_t>(1, units.size()));
  std::vector<Band> bands(areas.size());
  for (std::size_t band = 0; band < bands.size(); ++band) {
    bands[band].area = areas[band];
    if (band < units.size()) bands[band].unit = units[band];
  }
  std::vector<std::size_t> bandOfLine(lines);
  for (std::size_t line = 0; line < lines; ++line)
    bandOfLine[line] = bandOf(units, source_->lineUnit(line));

  columns_.assign(lines * width, Column{});
  for (std::size_t line = 0; line < lines; ++line) {
    const std::span<Column> out(columns_.data() + line * width, width);
    source_->columns(line, t0, t1, out);
    Band& band = bands[bandOfLine[line]];
    for (const Column& column : out)
      if (!column.empty && std::isfinite(column.min) && std::isfinite(column.max)) {
        band.low = std::min(band.low, column.min);
        band.high = std::max(band.high, column.max);
      }
  }

  // Each value axis: rates from zero, anything else over what is visible, out to round ticks.
  bool anything = false;
  for (Band& band : bands) {
    band.anything = band.low <= band.high;
    anything = anything || band.anything;
    if (!band.anything) {
      band.low = 0;
      band.high = 1;
    }
    if (isRate(band.unit) && band.low >= 0) band.low = 0;
    if (band.high <= band.low) {
      const double pad = band.low == 0 ? 1 : std::fabs(band.low) * 0.1;
      band.high = band.low + pad;
      if (!isRate(band.unit) || band.low < 0) band.low -= pad;
    }
    band.step = chartValueStep(band.high - band.low, std::max(2, band.area.height() / kValueLabelHeight), band.unit);
    band.low = std::floor(band.low / band.step) * band.step;
    band.high = std::ceil(band.high / band.step) * band.step;
    if (band.high <= band.low) band.high = band.low + band.step;
    // A few pixels inside the frame, so that a line at the axis's end does not hide in it.
    band.inset = std::min(kPlotInset, std::max(0, (band.area.height() - 1) / 4));
    band.yScale = std::max(0, band.area.height() - 1 - 2 * band.inset) / (band.high - band.low);
  }
  const double xScale = static_cast<double>(width) / span_;
  const auto xOf = [&](double t) { return plot.left() + (t - t0) * xScale; };

  // Grid and labels.
  painter.setFont(font());
  for (const Band& band : bands) {
    painter.fillRect(band.area, colours.base());
    // Counted rather than stepped, so that a step too fine for the values' magnitude still ends.
    const int valueTicks = static_cast<int>(std::min(64.0, std::round((band.high - band.low) / band.step)));
    // Without a value the axis has nothing to say: a scale of 0 to 1 would read as a measurement.
    for (int tick = 0; band.anything && tick <= valueTicks; ++tick) {
      const double value = band.low + tick * band.step;
      const double y = std::round(band.yOf(value));
      painter.setPen(gridColour);
      painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
      painter.setPen(textColour);
      const QString label = chartValueText(std::fabs(value) < band.step / 1e6 ? 0 : value, band.unit);
      painter.drawText(QRectF(0, y - metrics.height() / 2.0, plot.left() - kGap, metrics.height()),
                       Qt::AlignRight | Qt::AlignVCenter, label);
    }
    if (bands.size() > 1) {
      painter.setPen(textColour);
      painter.drawText(QRect(plot.left(), band.area.top() - metrics.height() - 1, plot.width(), metrics.height()),
                       Qt::AlignLeft | Qt::AlignBottom, unitCaption(band.unit));
    }
  }
  const double timeStep = chartTimeStep(span_, std::max(1, plot.width() / kTimeLabelWidth));
  const double originMs = source_ ? source_->originMs() : 0;
  const auto clockAt = [&](double t) { return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(originMs + t * 1000)); };
  // Ticks fall where the local clock reads a whole step.
  const double localShift = originMs / 1000 + clockAt(t0).offsetFromUtc();
  const QString clockFormat = timeStep < 60 ? QStringLiteral("hh:mm:ss")
                              : timeStep < kDay ? QStringLiteral("hh:mm")
                                                : QStringLiteral("d MMM");
  const double firstTick = std::ceil((t0 + localShift) / timeStep) * timeStep - localShift;
  const QRect& lowest = bands.back().area;
  for (int tick = 0; tick < 256 && firstTick + tick * timeStep < t1; ++tick) {
    const double t = firstTick + tick * timeStep;
    const double x = std::round(xOf(t));
    painter.setPen(gridColour);
    for (const Band& band : bands)
      painter.drawLine(QPointF(x, band.area.top()), QPointF(x, band.area.bottom() + (&band == &bands.back() ? 3 : 0)));
    painter.setPen(textColour);
    painter.drawText(QRectF(x - kTimeLabelWidth / 2.0, lowest.bottom() + 4, kTimeLabelWidth, metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop, clockAt(t).toString(clockFormat));
  }
  painter.setPen(gridColour);
  for (const Band& band : bands) painter.drawRect(band.area.adjusted(0, 0, -1, -1));

  if (!anything) {
    painter.setPen(colours.color(QPalette::PlaceholderText));
    painter.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap, emptyText_);
  }

  // The lines: each column's least-to-greatest as a one-pixel-wide bar, joined to the column
  // before that had a value unless a sample without one lies between them. Bars are filled as
  // rectangles: the line stroker costs several times more per pixel, and a day's busy line is
  // mostly tall bars.
  std::vector<QLineF> joins;
  std::vector<QRect> bars;
  joins.reserve(width);
  bars.reserve(width);
  painter.setPen(Qt::NoPen);
  for (std::size_t line = 0; line < lines; ++line) {
    const Band& band = bands[bandOfLine[line]];
    joins.clear();
    bars.clear();
    const Column* previous = nullptr;
    int previousX = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const Column& column = columns_[line * width + i];
      if (column.empty || !std::isfinite(column.min) || !std::isfinite(column.max)) continue;
      const int x = plot.left() + static_cast<int>(i);
      if (previous && !column.breakBefore) {
        // From the nearest ends: the join never draws past what either column holds.
        const double from = std::clamp((column.min + column.max) / 2, previous->min, previous->max);
        const double to = std::clamp((previous->min + previous->max) / 2, column.min, column.max);
        joins.emplace_back(previousX, band.yOf(from), x, band.yOf(to));
      }
      const int top = static_cast<int>(std::lround(band.yOf(column.max)));
      const int bottom = static_cast<int>(std::lround(band.yOf(column.min)));
      bars.emplace_back(x, top, 1, bottom - top + 1);
      previous = &column;
      previousX = x;
    }
    const QColor colour = lineColour(line);
    painter.setPen(QPen(colour, 1));
    painter.drawLines(joins.data(), static_cast<int>(joins.size()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRects(bars.data(), static_cast<int>(bars.size()));
  }
  painter.setBrush(Qt::NoBrush);

  // The last values beside the right edge, at their lines' heights, pushed apart where they meet.
  struct Label {
    double y;
    QString text;
    QColor colour;
  };
  std::vector<Label> labels;
  for (std::size_t line = 0; line < lines; ++line) {
    const Band& band = bands[bandOfLine[line]];
    if (const auto value = source_->lastValue(line); value && std::isfinite(*value))
      labels.push_back({std::clamp(band.yOf(*value), double(band.area.top()), double(band.area.bottom())),
                        chartLastValueText(*value, source_->lineUnit(line), source_->lineSpeed(line)), lineColour(line)});
  }
  std::stable_sort(labels.begin(), labels.end(), [](const Label& a, const Label& b) { return a.y < b.y; });
  const double labelHeight = metrics.height();
  for (std::size_t i = 1; i < labels.size(); ++i) labels[i].y = std::max(labels[i].y, labels[i - 1].y + labelHeight);
  if (!labels.empty()) {
    const double overflow = labels.back().y - (height() - labelHeight / 2);
    if (overflow > 0)
      for (Label& label : labels) label.y -= overflow;
  }
  for (const Label& label : labels) {
    painter.setPen(label.colour);
    painter.drawText(QRectF(plot.right() + kGap, label.y - labelHeight / 2, this->width() - plot.right() - kGap, labelHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, label.text);
  }

  int legendHeight = 0;
  const auto legend = legendLayout(source_, metrics, this->width(), &legendHeight);
  for (std::size_t line = 0; line < legend.size(); ++line) {
    painter.fillRect(legend[line].swatch, lineColour(line));
    painter.setPen(textColour);
    painter.drawText(legend[line].textAt, legend[line].text);
  }
}

void WatchChart::wheelEvent(QWheelEvent* event) {
  wheelAngle_ += event->angleDelta().y();
  for (; wheelAngle_ >= kWheelStep; wheelAngle_ -= kWheelStep) zoomIn();
  for (; wheelAngle_ <= -kWheelStep; wheelAngle_ += kWheelStep) zoomOut();
  event->accept();
}

void WatchChart::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // `+` unshifted on many keyboards
    case Qt::Key_ZoomIn: zoomIn(); break;
    case Qt::Key_Minus:
    case Qt::Key_ZoomOut: zoomOut(); break;
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

void WatchChart::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) update();
  QWidget::changeEvent(event);
}

void WatchChart::describe() {
  const std::size_t lines = source_ ? source_->lineCount() : 0;
  bool anyValue = false;
  QStringList parts;
  for (std::size_t line = 0; line < lines; ++line) {
    const auto value = source_->lastValue(line);
    anyValue = anyValue || value.has_value();
    const QString name = QString::fromStdString(source_->lineName(line));
    parts << (value ? tr("%1 last %2").arg(name, chartLastValueText(*value, source_->lineUnit(line), source_->lineSpeed(line)))
                    : tr("%1 without a value now").arg(name));
  }
  const bool samples = source_ && (source_->lastTime() > source_->firstTime() || anyValue);
  QString description;
  if (lines == 0 || !samples) {
    description = emptyText_;
  } else {
    description = (lines == 1 ? tr("1 line over the last %1").arg(chartDurationText(span_))
                              : tr("%1 lines over the last %2").arg(lines).arg(chartDurationText(span_))) +
                  QStringLiteral(": ") + parts.join(QStringLiteral("; ")) + u'.';
  }
  if (description != accessibleDescription()) setAccessibleDescription(description);
}

}  // namespace pellinor

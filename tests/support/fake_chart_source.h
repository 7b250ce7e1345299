// A chart source held in plain vectors, for the chart's tests and benchmark: samples are (time,
// value) with NaN for a sample without a value. It decimates sample by sample, or, where asked,
// with a least and greatest value kept for every block of 64 samples, and notes each request.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "watch/series.h"

namespace pellinor::testing {

class FakeChartSource : public ChartSource {
 public:
  static constexpr std::size_t kBlock = 64;
  static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

  struct Line {
    std::string name;
    LineUnit unit = LineUnit::Plain;
    std::optional<double> speed;
    std::vector<double> times;   // ascending
    std::vector<double> values;  // NaN: no value
    // Per block of kBlock samples, filled by summarise().
    std::vector<double> blockMin, blockMax;
    std::vector<bool> blockHasGap;
  };

  struct Request {
    std::size_t line;
    double t0, t1;
    std::size_t columns;
  };

  std::size_t addLine(std::string name, LineUnit unit, std::optional<double> speed = std::nullopt) {
    lines_.push_back(Line{std::move(name), unit, speed, {}, {}, {}, {}, {}});
    return lines_.size() - 1;
  }
  void add(std::size_t line, double t, double value) {
    lines_[line].times.push_back(t);
    lines_[line].values.push_back(value);
  }
  // Keeps block summaries from now on, as a real store would.
  void summarise() {
    blocks_ = true;
    for (Line& line : lines_) {
      const std::size_t count = (line.values.size() + kBlock - 1) / kBlock;
      line.blockMin.assign(count, std::numeric_limits<double>::infinity());
      line.blockMax.assign(count, -std::numeric_limits<double>::infinity());
      line.blockHasGap.assign(count, false);
      for (std::size_t i = 0; i < line.values.size(); ++i) {
        const double v = line.values[i];
        if (std::isnan(v)) {
          line.blockHasGap[i / kBlock] = true;
          continue;
        }
        line.blockMin[i / kBlock] = std::min(line.blockMin[i / kBlock], v);
        line.blockMax[i / kBlock] = std::max(line.blockMax[i / kBlock], v);
      }
    }
  }
  void setOriginMs(double ms) { originMs_ = ms; }

  mutable std::vector<Request> requests;

  std::size_t lineCount() const override { return lines_.size(); }
  std::string lineName(std::size_t line) const override { return lines_[line].name; }
  LineUnit lineUnit(std::size_t line) const override { return lines_[line].unit; }
  std::optional<double> lineSpeed(std::size_t line) const override { return lines_[line].speed; }
  double originMs() const override { return originMs_; }
  double firstTime() const override {
    std::optional<double> first;
    for (const Line& line : lines_)
      if (!line.times.empty()) first = std::min(first.value_or(line.times.front()), line.times.front());
    return first.value_or(0);
  }
  double lastTime() const override {
    double last = 0;
    for (const Line& line : lines_)
      if (!line.times.empty()) last = std::max(last, line.times.back());
    return last;
  }
  std::optional<double> lastValue(std::size_t line) const override {
    const Line& l = lines_[line];
    if (l.values.empty() || std::isnan(l.values.back())) return std::nullopt;
    return l.values.back();
  }

  void columns(std::size_t lineIndex, double t0, double t1, std::span<Column> out) const override {
    requests.push_back({lineIndex, t0, t1, out.size()});
    std::fill(out.begin(), out.end(), Column{});
    if (out.empty() || !(t1 > t0)) return;
    const Line& line = lines_[lineIndex];
    const auto& times = line.times;
    std::size_t i = static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t0) - times.begin());
    // A gap between the last value before t0 and the first in the columns breaks the line too.
    bool gap = false;
    for (std::size_t back = i; back > 0 && std::isnan(line.values[back - 1]); --back) gap = true;
    const double width = (t1 - t0) / static_cast<double>(out.size());
    for (std::size_t c = 0; c < out.size(); ++c) {
      const double end = c + 1 == out.size() ? t1 : t0 + width * static_cast<double>(c + 1);
      const std::size_t stop = firstAtOrAfter(times, i, end);
      Column& column = out[c];
      while (i < stop) {
        // A whole block without a gap counts at once; anything else sample by sample.
        if (blocks_ && i % kBlock == 0 && i + kBlock <= stop && !line.blockHasGap[i / kBlock]) {
          take(column, gap, line.blockMin[i / kBlock], line.blockMax[i / kBlock]);
          i += kBlock;
          continue;
        }
        const std::size_t runEnd = blocks_ ? std::min(stop, (i / kBlock + 1) * kBlock) : stop;
        scan(line.values, i, runEnd, column, gap);
        i = runEnd;
      }
    }
  }

 private:
  // The first index from `from` on whose time is at least `t`: galloping, since it is usually near.
  static std::size_t firstAtOrAfter(const std::vector<double>& times, std::size_t from, double t) {
    std::size_t step = 1;
    while (from + step < times.size() && times[from + step] < t) step *= 2;
    const auto begin = times.begin() + static_cast<std::ptrdiff_t>(from + step / 2);
    const auto end = times.begin() + static_cast<std::ptrdiff_t>(std::min(from + step + 1, times.size()));
    return static_cast<std::size_t>(std::lower_bound(begin, end, t) - times.begin());
  }

  static void scan(const std::vector<double>& values, std::size_t from, std::size_t to, Column& column, bool& gap) {
    double least = std::numeric_limits<double>::infinity(), greatest = -least;
    bool sawGap = false;
    for (std::size_t k = from; k < to; ++k) {
      const double v = values[k];
      sawGap |= std::isnan(v);
      least = std::min(least, v);  // a NaN never replaces what is kept
      greatest = std::max(greatest, v);
    }
    if (!sawGap) {
      if (least <= greatest) take(column, gap, least, greatest);
      return;
    }
    for (std::size_t k = from; k < to; ++k) {
      if (std::isnan(values[k]))
        gap = true;
      else
        take(column, gap, values[k], values[k]);
    }
  }

  static void take(Column& column, bool& gap, double least, double greatest) {
    if (column.empty) {
      column.empty = false;
      column.breakBefore = gap;
      column.min = least;
      column.max = greatest;
    } else {
      column.min = std::min(column.min, least);
      column.max = std::max(column.max, greatest);
    }
    gap = false;
  }

  std::vector<Line> lines_;
  double originMs_ = 0;
  bool blocks_ = false;
};

}  // namespace pellinor::testing

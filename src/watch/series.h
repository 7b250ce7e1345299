// What a watch hands its chart. Plain C++, so that the store that keeps the samples and decimates
// them, and the widget that draws the columns, meet without Qt on one side.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace pellinor {

// What a line's numbers are, so that the chart can scale and label its axis.
enum class LineUnit {
  Plain,          // a value as the agent sent it (Gauge32, INTEGER)
  PerSecond,      // a counter's rate
  BitsPerSecond,  // an interface octet counter's rate, times eight: SI prefixes (kbit/s, Mbit/s ...)
  Seconds,        // TimeTicks, drawn as a duration
};

// One pixel column of a line: the least and greatest value of the samples that fall in it. Drawing
// these, rather than every sample, keeps a repaint's cost with the chart's width.
struct Column {
  bool empty = true;         // no sample with a value falls in it
  bool breakBefore = false;  // a sample without a value (a gap, a restart) lies between the last
                             // value before this column and the first in it: the line does not join
  double min = 0;
  double max = 0;
};

// The samples of one watch, as its chart reads them. Time is in seconds since `origin()`.
class ChartSource {
 public:
  virtual ~ChartSource() = default;
  virtual std::size_t lineCount() const = 0;
  virtual std::string lineName(std::size_t line) const = 0;
  virtual LineUnit lineUnit(std::size_t line) const = 0;
  // The line's speed in bits per second, where the chart can show a rate as a share of it.
  virtual std::optional<double> lineSpeed(std::size_t line) const = 0;
  // Milliseconds since the Unix epoch (UTC) of t = 0, for the time axis's labels.
  virtual double originMs() const = 0;
  // The first and last sample time kept (both 0 while there are none).
  virtual double firstTime() const = 0;
  virtual double lastTime() const = 0;
  // The line's latest value, where its latest sample has one.
  virtual std::optional<double> lastValue(std::size_t line) const = 0;
  // Fills `out` with `out.size()` equal columns spanning [t0, t1).
  virtual void columns(std::size_t line, double t0, double t1, std::span<Column> out) const = 0;
};

}  // namespace pellinor

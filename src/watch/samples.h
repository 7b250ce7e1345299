// A watch's samples: per poll its time, and per object the value as the agent sent it and the
// number drawn for it. Kept in chunks of a few thousand polls, so that a day at one poll a second
// grows memory by a bounded amount and the oldest polls go without moving the rest; each chunk
// carries least and greatest values per block of polls, so that a chart's columns cost what the
// chart's width costs, however many samples lie under them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "watch/rate.h"
#include "value/snmp_value.h"
#include "watch/series.h"

namespace pellinor {

struct LineSpec {
  std::string name;
  LineUnit unit = LineUnit::Plain;  // BitsPerSecond lines are drawn at eight times the rate
  std::optional<double> speed{};    // bits per second, where known
};

// One object's value in one poll, as the agent sent it: a number as itself, anything else whole.
struct PolledValue {
  ValueType type = ValueType::None;  // None: no answer for this object
  std::uint64_t unsignedValue = 0;   // Counter32, Counter64, Gauge32, TimeTicks
  std::int64_t signedValue = 0;      // INTEGER
  const SnmpValue* other = nullptr;  // Other: the value, copied into the store
};

// One stored sample, as the samples table and the CSV read it.
struct StoredSample {
  ValueType type = ValueType::None;
  std::uint64_t unsignedValue = 0;
  std::int64_t signedValue = 0;
  const SnmpValue* other = nullptr;  // Other: valid until the store changes
  std::optional<double> drawn{};     // the rate (held ones revised) or value, in the line's unit
};

// The value a sample was made from, for every text of it: nothing for one without an answer.
std::optional<SnmpValue> sampleValue(const StoredSample& sample);

class SampleStore final : public ChartSource {
 public:
  struct Limits {
    std::size_t maxSamples = 24 * 3600 * 8;  // a day at one poll a second, eight objects
    double maxAgeSeconds = 24 * 3600;
  };
  static constexpr std::size_t kChunkPolls = 4096;
  static constexpr std::size_t kBlockPolls = 64;

  SampleStore(std::vector<LineSpec> lines, double originMs, Limits limits);
  SampleStore(std::vector<LineSpec> lines, double originMs) : SampleStore(std::move(lines), originMs, Limits{}) {}
  ~SampleStore() override;
  SampleStore(const SampleStore&) = delete;
  SampleStore& operator=(const SampleStore&) = delete;

  // One poll: `t` in seconds since the origin (a time before the last poll's counts as the last
  // poll's), its wall-clock time, and per line what came and what the rate tracker made of it.
  // Held points a RatePoint revises are revised here. An object missing from `values` or `points`
  // is one without an answer.
  void addPoll(double t, std::int64_t wallMs, std::span<const PolledValue> values, std::span<const RatePoint> points);
  // A poll that got no answer.
  void addGap(double t, std::int64_t wallMs);
  void setLineSpeed(std::size_t line, std::optional<double> bitsPerSecond);
  // A line's unit where the MIB did not tell it and the first answer does: set before any value
  // of the line is drawn, as a BitsPerSecond line's are stored scaled.
  void setLineUnit(std::size_t line, LineUnit unit);

  // Rows: 0 is the oldest poll kept. A row or line out of range reads as a sample without an answer.
  std::size_t pollCount() const { return static_cast<std::size_t>(end_ - start_); }
  // Polls dropped so far as the oldest: row i is poll number droppedPolls() + i of the watch.
  std::uint64_t droppedPolls() const { return start_; }
  double pollTime(std::size_t row) const;
  std::int64_t pollWallMs(std::size_t row) const;
  StoredSample sample(std::size_t row, std::size_t line) const;
  // What the store has allocated, in bytes.
  std::size_t bytes() const;

  std::size_t lineCount() const override { return lines_.size(); }
  std::string lineName(std::size_t line) const override { return line < lines_.size() ? lines_[line].name : std::string(); }
  LineUnit lineUnit(std::size_t line) const override { return line < lines_.size() ? lines_[line].unit : LineUnit::Plain; }
  std::optional<double> lineSpeed(std::size_t line) const override {
    return line < lines_.size() ? lines_[line].speed : std::nullopt;
  }
  double originMs() const override { return originMs_; }
  double firstTime() const override;
  double lastTime() const override;
  std::optional<double> lastValue(std::size_t line) const override;
  void columns(std::size_t line, double t0, double t1, std::span<Column> out) const override;

 private:
  struct Summary {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    std::uint32_t valued = 0;  // samples with a value
    void add(double v);
    void merge(const Summary& other);
  };
  struct Chunk;

  Chunk& chunkOf(std::uint64_t poll) const;
  double timeOf(std::uint64_t poll) const;
  double drawnOf(std::uint64_t poll, std::size_t line) const;
  // The first poll from `low` on at or after `t`.
  std::uint64_t firstAtOrAfter(double t, std::uint64_t low) const;
  static std::size_t firstValuedIn(const Chunk& chunk, std::size_t line, std::size_t from, std::size_t to);
  Summary summarize(std::size_t line, std::uint64_t from, std::uint64_t to, std::uint64_t& firstValued) const;
  void revise(std::size_t line, std::size_t count, double drawn);
  void resummarize(std::uint64_t poll, std::size_t line);
  void dropOldest(double newestTime);

  std::vector<LineSpec> lines_;
  double originMs_;
  Limits limits_;
  std::deque<std::unique_ptr<Chunk>> chunks_;
  std::uint64_t base_ = 0;   // the first chunk's first poll
  std::uint64_t start_ = 0;  // the oldest poll kept
  std::uint64_t end_ = 0;    // one past the newest
};

}  // namespace pellinor

/*
 * Keeps a watch's polls in time order, with a value and a drawn number for each line, and boils a
 * time range down to one minimum and maximum per column for plotting. Polls are numbered without
 * reuse: `base_` is the first poll of the front chunk, `start_` the oldest one kept and `end_` one
 * past the newest. addPoll writes a poll, corrects earlier held points through revise, then drops
 * what exceeds the limits. Reading goes the other way: columns finds each column's run of polls by
 * binary search and summarize reads that run, taking ready summaries of blocks and chunks where it
 * can.
 */
#include "watch/samples.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace pellinor {

namespace {

// Stands for "nothing drawn" in the `drawn` arrays. NaN equals nothing, itself included, so it is
// tested with std::isnan.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kBlocksPerChunk = SampleStore::kChunkPolls / SampleStore::kBlockPolls;

}  // namespace

std::optional<SnmpValue> sampleValue(const StoredSample& sample) {
  using Kind = SnmpValue::Kind;
  switch (sample.type) {
    case ValueType::None: return std::nullopt;
    case ValueType::Integer: return SnmpValue::ofInteger(sample.signedValue);
    case ValueType::Counter32: return SnmpValue::ofNumber(Kind::Counter32, sample.unsignedValue);
    case ValueType::Counter64: return SnmpValue::ofNumber(Kind::Counter64, sample.unsignedValue);
    case ValueType::Gauge32: return SnmpValue::ofNumber(Kind::Unsigned32, sample.unsignedValue);
    case ValueType::TimeTicks: return SnmpValue::ofNumber(Kind::TimeTicks, sample.unsignedValue);
    case ValueType::Other: break;
  }
  // `other` may be null even for type Other; the result is then empty rather than a default value.
  return sample.other ? std::optional(*sample.other) : std::nullopt;
}

// NaN is left out, so `valued` counts drawn samples and not polls; while it is 0, `min` and `max`
// mean nothing.
void SampleStore::Summary::add(double v) {
  if (std::isnan(v)) return;
  min = std::min(min, v);
  max = std::max(max, v);
  ++valued;
}

void SampleStore::Summary::merge(const Summary& other) {
  min = std::min(min, other.min);
  max = std::max(max, other.max);
  valued += other.valued;
}

// Each array holds a line's polls one after another, so that a column's scan reads one run.
struct SampleStore::Chunk {
  // The arrays of plain numbers and types start out uninitialized: a slot must be written by
  // addPoll before anything reads it, which is why readers stay below `end_`.
  explicit Chunk(std::size_t lines)
      : times(new double[kChunkPolls]),
        wallMs(new std::int64_t[kChunkPolls]),
        values(new std::uint64_t[kChunkPolls * lines]),
        drawn(new double[kChunkPolls * lines]),
        types(new ValueType[kChunkPolls * lines]),
        blocks(new Summary[kBlocksPerChunk * lines]),
        whole(new Summary[lines]) {}

  // Must list the same arrays as the constructor; the 1 added to the blocks is the line's `whole`
  // summary.
  static std::size_t fixedBytes(std::size_t lines) {
    return sizeof(Chunk) + kChunkPolls * (sizeof(double) + sizeof(std::int64_t)) +
           kChunkPolls * lines * (sizeof(std::uint64_t) + sizeof(double) + sizeof(ValueType)) +
           (kBlocksPerChunk + 1) * lines * sizeof(Summary);
  }

  std::unique_ptr<double[]> times;
  std::unique_ptr<std::int64_t[]> wallMs;
  // The value as sent: INTEGER's bits, or for Other its index in `others`.
  std::unique_ptr<std::uint64_t[]> values;
  std::unique_ptr<double[]> drawn;  // NaN where nothing is drawn
  std::unique_ptr<ValueType[]> types;
  std::unique_ptr<Summary[]> blocks;
  std::unique_ptr<Summary[]> whole;
  std::vector<SnmpValue> others;
};

SampleStore::SampleStore(std::vector<LineSpec> lines, double originMs, Limits limits)
    : lines_(std::move(lines)), originMs_(originMs), limits_(limits) {
  // Leaves room for at least one poll: with 3 lines a limit of 2 samples becomes 3, and
  // dropOldest's division gives 1 instead of 0.
  limits_.maxSamples = std::max(limits_.maxSamples, std::max<std::size_t>(lines_.size(), 1));
}

SampleStore::~SampleStore() = default;

// `poll` must lie between `base_` and the end of the last chunk. `base_` moves by whole chunks
// only, so `poll % kChunkPolls` stays the slot within the chunk.
SampleStore::Chunk& SampleStore::chunkOf(std::uint64_t poll) const {
  return *chunks_[static_cast<std::size_t>((poll - base_) / kChunkPolls)];
}

double SampleStore::timeOf(std::uint64_t poll) const { return chunkOf(poll).times[poll % kChunkPolls]; }

double SampleStore::drawnOf(std::uint64_t poll, std::size_t line) const {
  return chunkOf(poll).drawn[line * kChunkPolls + poll % kChunkPolls];
}

// A gap takes up a poll like any other. Its points draw nothing, so NaN is stored, and that is
// what later makes columns report a break.
void SampleStore::addGap(double t, std::int64_t wallMs) {
  const std::vector<PolledValue> none(lines_.size());
  const std::vector<RatePoint> nothing(lines_.size());
  addPoll(t, wallMs, none, nothing);
}

void SampleStore::addPoll(double t, std::int64_t wallMs, std::span<const PolledValue> values,
                          std::span<const RatePoint> points) {
  // Polls stay in time order, so that a column is a run of polls.
  if (end_ > start_) t = std::isfinite(t) ? std::max(t, timeOf(end_ - 1)) : timeOf(end_ - 1);
  // Only the first poll can get here with a time that is not finite: later ones have already taken
  // the time of the poll before.
  if (!std::isfinite(t)) t = 0;
  // Has to come before chunkOf, which would otherwise index past the last chunk.
  if (end_ == base_ + chunks_.size() * kChunkPolls) chunks_.push_back(std::make_unique<Chunk>(lines_.size()));
  const std::uint64_t poll = end_++;
  Chunk& chunk = chunkOf(poll);
  const std::size_t slot = poll % kChunkPolls;
  chunk.times[slot] = t;
  chunk.wallMs[slot] = wallMs;
  for (std::size_t line = 0; line < lines_.size(); ++line) {
    // An object the poll says nothing about is one without an answer.
    static const PolledValue kNoAnswer{};
    static const RatePoint kNothingDrawn{};
    const PolledValue& value = line < values.size() ? values[line] : kNoAnswer;
    const RatePoint& point = line < points.size() ? points[line] : kNothingDrawn;
    const std::size_t at = line * kChunkPolls + slot;
    chunk.types[at] = value.type;
    switch (value.type) {
      case ValueType::Integer: chunk.values[at] = std::bit_cast<std::uint64_t>(value.signedValue); break;
      case ValueType::Other:
        // An index rather than a pointer, as `others` may move its elements when it grows.
        chunk.values[at] = chunk.others.size();
        chunk.others.push_back(value.other ? *value.other : SnmpValue{});
        break;
      default: chunk.values[at] = value.unsignedValue; break;
    }
    // Rates arrive in octets: 1000 a second is stored as 8000 on a line in bits. The revised
    // points take this scaled number too.
    const double scale = lines_[line].unit == LineUnit::BitsPerSecond ? 8.0 : 1.0;
    const double given = point.drawn.value_or(kNoValue);
    const double drawn = std::isfinite(given) ? given * scale : kNoValue;
    chunk.drawn[at] = drawn;
    // The first poll of a block or chunk clears its summary before anything is added to it.
    if (slot % kBlockPolls == 0) chunk.blocks[line * kBlocksPerChunk + slot / kBlockPolls] = {};
    if (slot == 0) chunk.whole[line] = {};
    chunk.blocks[line * kBlocksPerChunk + slot / kBlockPolls].add(drawn);
    chunk.whole[line].add(drawn);
    if (point.revise > 0 && !std::isnan(drawn)) revise(line, point.revise, drawn);
  }
  dropOldest(t);
}

// Walks back from the poll before the newest, giving `drawn` to the nearest `count` points that
// have a value. Points without one are passed over and not counted: with 10, 10, NaN, 10 stored, a
// new 4 and a count of 2 leave 10, 4, NaN, 4, 4. Polls already dropped end the walk early.
void SampleStore::revise(std::size_t line, std::size_t count, double drawn) {
  // Summaries are made again once per block changed, when the walk leaves it.
  std::optional<std::uint64_t> changed;
  for (std::uint64_t poll = end_ - 1; poll > start_ && count > 0;) {
    --poll;
    double& old = chunkOf(poll).drawn[line * kChunkPolls + poll % kChunkPolls];
    if (std::isnan(old)) continue;
    if (changed && *changed / kBlockPolls != poll / kBlockPolls) resummarize(*changed, line);
    old = drawn;
    changed = poll;
    --count;
  }
  if (changed) resummarize(*changed, line);
}

// A minimum or maximum cannot be taken back out of a summary, so the block is counted afresh from
// its samples and the chunk's summary merged again from its blocks.
void SampleStore::resummarize(std::uint64_t poll, std::size_t line) {
  Chunk& chunk = chunkOf(poll);
  const std::size_t block = (poll % kChunkPolls) / kBlockPolls;
  const std::uint64_t first = poll - poll % kBlockPolls;
  // The newest block may be partly filled; slots from `end_` on hold nothing yet.
  const std::uint64_t last = std::min<std::uint64_t>(first + kBlockPolls, end_);
  Summary summary;
  for (std::uint64_t p = first; p < last; ++p) summary.add(chunk.drawn[line * kChunkPolls + p % kChunkPolls]);
  chunk.blocks[line * kBlocksPerChunk + block] = summary;
  Summary whole;
  for (std::size_t b = 0; b < kBlocksPerChunk; ++b) whole.merge(chunk.blocks[line * kBlocksPerChunk + b]);
  chunk.whole[line] = whole;
}

// The newest poll always stays, whatever its age. A chunk is freed only when its last poll is
// dropped; until then the dropped polls still count in its summaries, which does no harm since
// summarize uses a summary only when its whole span is asked for.
void SampleStore::dropOldest(double newestTime) {
  const std::uint64_t mostPolls = limits_.maxSamples / std::max<std::size_t>(lines_.size(), 1);
  while (end_ - start_ > mostPolls || (end_ - start_ > 1 && newestTime - timeOf(start_) > limits_.maxAgeSeconds)) {
    ++start_;
    if (start_ - base_ == kChunkPolls) {
      chunks_.pop_front();
      base_ += kChunkPolls;
    }
  }
}

// Applies to polls added from now on: stored numbers were scaled when they came in.
void SampleStore::setLineUnit(std::size_t line, LineUnit unit) {
  if (line < lines_.size()) lines_[line].unit = unit;
}

void SampleStore::setLineSpeed(std::size_t line, std::optional<double> bitsPerSecond) {
  if (line < lines_.size()) lines_[line].speed = bitsPerSecond;
}

// Row 0 is the oldest poll kept, so a poll's row shrinks as older ones are dropped. The row is not
// checked here or in pollWallMs.
double SampleStore::pollTime(std::size_t row) const { return timeOf(start_ + row); }

std::int64_t SampleStore::pollWallMs(std::size_t row) const {
  const std::uint64_t poll = start_ + row;
  return chunkOf(poll).wallMs[poll % kChunkPolls];
}

StoredSample SampleStore::sample(std::size_t row, std::size_t line) const {
  if (row >= pollCount() || line >= lines_.size()) return {};
  const std::uint64_t poll = start_ + row;
  const Chunk& chunk = chunkOf(poll);
  const std::size_t at = line * kChunkPolls + poll % kChunkPolls;
  StoredSample sample;
  sample.type = chunk.types[at];
  switch (sample.type) {
    case ValueType::None: break;
    case ValueType::Integer: sample.signedValue = std::bit_cast<std::int64_t>(chunk.values[at]); break;
    case ValueType::Other: {
      // Points into the chunk: adding a poll may move `others` or free the chunk, so the pointer
      // is to be used before the next addPoll.
      sample.other = &chunk.others[static_cast<std::size_t>(chunk.values[at])];
      break;
    }
    default: sample.unsignedValue = chunk.values[at]; break;
  }
  if (!std::isnan(chunk.drawn[at])) sample.drawn = chunk.drawn[at];
  return sample;
}

// An estimate: a chunk's arrays count in full from its first poll, and the buffers of undecoded
// values are added by capacity.
std::size_t SampleStore::bytes() const {
  std::size_t total = sizeof(*this) + lines_.capacity() * sizeof(LineSpec);
  for (const LineSpec& line : lines_) total += line.name.capacity();
  // The deque's own map and blocks of pointers.
  total += (chunks_.size() / (512 / sizeof(void*)) + 1) * 512 + 64 * sizeof(void*);
  for (const auto& chunk : chunks_) {
    total += Chunk::fixedBytes(lines_.size()) + chunk->others.capacity() * sizeof(SnmpValue);
    for (const SnmpValue& other : chunk->others)
      total += other.octets.capacity() + other.oid.capacity() * sizeof(std::uint32_t);
  }
  return total;
}

double SampleStore::firstTime() const { return end_ > start_ ? timeOf(start_) : 0; }
double SampleStore::lastTime() const { return end_ > start_ ? timeOf(end_ - 1) : 0; }

// Looks at the newest poll alone: after a gap there is no last value, even if earlier polls had
// one.
std::optional<double> SampleStore::lastValue(std::size_t line) const {
  if (end_ == start_ || line >= lines_.size()) return std::nullopt;
  const double drawn = drawnOf(end_ - 1, line);
  if (std::isnan(drawn)) return std::nullopt;
  return drawn;
}

// Binary search from `low` to `end_`, relying on addPoll's time order. Among equal times it finds
// the first: for times 1, 2, 2, 5 and `t` 2 it gives the second poll, for `t` 6 `end_`.
std::uint64_t SampleStore::firstAtOrAfter(double t, std::uint64_t low) const {
  std::uint64_t high = end_;
  while (low < high) {
    const std::uint64_t middle = low + (high - low) / 2;
    if (timeOf(middle) < t)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

// Where the first sample with a value lies among whole blocks of a chunk, from `from` to `to`.
std::size_t SampleStore::firstValuedIn(const Chunk& chunk, std::size_t line, std::size_t from, std::size_t to) {
  // `from` and `to` must be block boundaries. Blocks without a value are skipped by their summary
  // alone.
  for (std::size_t block = from; block < to; block += kBlockPolls) {
    if (chunk.blocks[line * kBlocksPerChunk + block / kBlockPolls].valued == 0) continue;
    for (std::size_t slot = block; slot < block + kBlockPolls; ++slot)
      if (!std::isnan(chunk.drawn[line * kChunkPolls + slot])) return slot;
  }
  return to;
}

// Whole chunks and whole blocks from their summaries, the ragged ends sample by sample; and where
// the first sample with a value lies (`to` where none does).
SampleStore::Summary SampleStore::summarize(std::size_t line, std::uint64_t from, std::uint64_t to,
                                            std::uint64_t& firstValued) const {
  Summary summary;
  firstValued = to;
  while (from < to) {
    const Chunk& chunk = chunkOf(from);
    std::size_t slot = from % kChunkPolls;
    const std::uint64_t chunkStart = from - slot;
    const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(to - chunkStart, kChunkPolls));
    const auto merge = [&](const Summary& part, std::size_t partStart, std::size_t partEnd) {
      // `to` serves as "none found yet", since every poll looked at lies below it.
      if (part.valued > 0 && firstValued == to) firstValued = chunkStart + firstValuedIn(chunk, line, partStart, partEnd);
      summary.merge(part);
    };
    if (slot == 0 && end == kChunkPolls) {
      merge(chunk.whole[line], 0, kChunkPolls);
    } else {
      const double* drawn = &chunk.drawn[line * kChunkPolls];
      const auto raw = [&](std::size_t until) {
        for (; slot < until; ++slot) {
          const double v = drawn[slot];
          if (std::isnan(v)) continue;
          if (firstValued == to) firstValued = chunkStart + slot;
          summary.min = std::min(summary.min, v);
          summary.max = std::max(summary.max, v);
          ++summary.valued;
        }
      };
      // Sample by sample up to the next block boundary, or to `end` if that comes first. Were a
      // block 64 polls, slots 70 to 300 would be read singly to 128, by blocks to 256, and singly
      // again to 300.
      raw(std::min(end, (slot + kBlockPolls - 1) / kBlockPolls * kBlockPolls));
      for (; slot + kBlockPolls <= end; slot += kBlockPolls)
        merge(chunk.blocks[line * kBlocksPerChunk + slot / kBlockPolls], slot, slot + kBlockPolls);
      raw(end);
    }
    from = chunkStart + end;
  }
  return summary;
}

void SampleStore::columns(std::size_t line, double t0, double t1, std::span<Column> out) const {
  const std::size_t n = out.size();
  if (n == 0) return;
  // Written as a negation so that a NaN bound gives empty columns too.
  if (line >= lines_.size() || !(t1 > t0)) {
    std::fill(out.begin(), out.end(), Column{});
    return;
  }
  const double width = t1 - t0;
  std::uint64_t from = firstAtOrAfter(t0, start_);
  for (std::size_t i = 0; i < n; ++i) {
    // Worked out from `t0` each time, so that rounding does not add up. Columns exclude their
    // right edge: from 0 to 10 in 5 columns, a poll at 2 falls in the second, and one at 10 in
    // none.
    const double edge = t0 + width * static_cast<double>(i + 1) / static_cast<double>(n);
    const std::uint64_t to = firstAtOrAfter(edge, from);
    Column& column = out[i];
    column = Column{};
    std::uint64_t first = to;
    const Summary summary = summarize(line, from, to, first);
    if (summary.valued > 0) {
      column.empty = false;
      column.min = summary.min;
      column.max = summary.max;
      // The line breaks where the poll just before the column's first value drew nothing, even if
      // that poll belongs to an earlier column.
      column.breakBefore = first > start_ && std::isnan(drawnOf(first - 1, line));
    }
    // The next column starts where this one ended, so no poll is counted twice and the search
    // range shrinks.
    from = to;
  }
}

}  // namespace pellinor

// The sample store: its pixel columns against a brute-force reference on random series with gaps
// and revised held points, what its rows give back, what it drops when full, and what a day of
// samples costs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "watch/samples.h"

namespace pellinor {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<LineSpec> plainLines(std::size_t count) {
  std::vector<LineSpec> lines;
  for (std::size_t i = 0; i < count; ++i) lines.push_back({"line" + std::to_string(i), LineUnit::Plain, {}});
  return lines;
}

// What the store should hold, kept the plain way: every poll's time and drawn numbers.
struct Reference {
  std::vector<double> times;
  std::vector<std::vector<double>> drawn;  // [line][poll]
  std::size_t first = 0;                   // the oldest poll the store still keeps

  // Columns as their definition reads: the samples of [edge i, edge i + 1), and a break where a
  // sample without a value lies between the last value before a column and its first.
  std::vector<Column> columns(std::size_t line, double t0, double t1, std::size_t n) const {
    std::vector<Column> out(n);
    const auto edge = [&](std::size_t i) { return t0 + (t1 - t0) * static_cast<double>(i) / static_cast<double>(n); };
    for (std::size_t i = 0; i < n; ++i) {
      std::optional<std::size_t> firstValued;
      for (std::size_t p = first; p < times.size(); ++p) {
        if (times[p] < edge(i) || times[p] >= edge(i + 1) || std::isnan(drawn[line][p])) continue;
        Column& c = out[i];
        if (c.empty) c.min = c.max = drawn[line][p];
        c.empty = false;
        c.min = std::min(c.min, drawn[line][p]);
        c.max = std::max(c.max, drawn[line][p]);
        if (!firstValued) firstValued = p;
      }
      if (!firstValued) continue;
      for (std::size_t p = *firstValued; p > first;) {
        --p;
        if (!std::isnan(drawn[line][p])) break;
        out[i].breakBefore = true;
      }
    }
    return out;
  }
};

struct Window {
  std::size_t columns;
  double from, to;  // shares of the span from the first poll to the last (may lie outside it)
};

struct RandomCase {
  std::string name;
  std::size_t polls;
  std::size_t maxPolls;  // the store's cap, in polls
  double gapChance;      // chance that a poll starts a run of missing values
  std::vector<Window> windows;
};
void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

class ColumnsAgainstBruteForce : public ::testing::TestWithParam<RandomCase> {};

TEST_P(ColumnsAgainstBruteForce, MatchOnRandomSeries) {
  const RandomCase& param = GetParam();
  constexpr std::size_t kLines = 2;
  SampleStore store(plainLines(kLines), 0, {.maxSamples = param.maxPolls * kLines, .maxAgeSeconds = 1e12});
  Reference ref;
  ref.drawn.resize(kLines);
  std::mt19937_64 random(20261213);
  std::uniform_real_distribution<double> unit(0, 1);
  const double steps[] = {0, 0.25, 1, 1, 1, 1, 3.5};
  double t = 5;
  std::vector<std::size_t> missingRun(kLines, 0);
  for (std::size_t poll = 0; poll < param.polls; ++poll) {
    t += steps[random() % std::size(steps)];
    std::vector<PolledValue> values(kLines);
    std::vector<RatePoint> points(kLines);
    ref.times.push_back(t);
    for (std::size_t line = 0; line < kLines; ++line) {
      if (missingRun[line] == 0 && unit(random) < param.gapChance) missingRun[line] = 1 + random() % 300;
      double drawn = kNaN;
      if (missingRun[line] > 0) {
        --missingRun[line];
      } else {
        drawn = std::round(unit(random) * 2000 - 1000) / 4;
        points[line].drawn = drawn;
        values[line] = {ValueType::Gauge32, static_cast<std::uint64_t>(poll), 0};
        // Now and then the latest points with a value take this one's number, as held rates do.
        if (random() % 16 == 0) points[line].revise = random() % 100;
      }
      ref.drawn[line].push_back(drawn);
      std::size_t revise = points[line].revise;
      for (std::size_t p = poll; p > 0 && revise > 0;) {
        --p;
        if (std::isnan(ref.drawn[line][p])) continue;
        ref.drawn[line][p] = drawn;
        --revise;
      }
    }
    store.addPoll(t, static_cast<std::int64_t>(t * 1000), values, points);
  }
  ref.first = ref.times.size() - std::min(ref.times.size(), param.maxPolls);
  ASSERT_EQ(store.pollCount(), ref.times.size() - ref.first);
  for (std::size_t line = 0; line < kLines; ++line)
    for (std::size_t row = 0; row < store.pollCount(); ++row) {
      const double expected = ref.drawn[line][ref.first + row];
      const StoredSample sample = store.sample(row, line);
      ASSERT_EQ(sample.drawn.has_value(), !std::isnan(expected)) << "line " << line << " row " << row;
      if (sample.drawn) {
        ASSERT_EQ(*sample.drawn, expected) << "line " << line << " row " << row;
      }
    }

  const double first = store.firstTime(), last = store.lastTime();
  for (const Window& window : param.windows) {
    const double t0 = first + (last - first) * window.from, t1 = first + (last - first) * window.to;
    for (std::size_t line = 0; line < kLines; ++line) {
      SCOPED_TRACE(std::to_string(window.columns) + " columns over [" + std::to_string(t0) + ", " +
                   std::to_string(t1) + "), line " + std::to_string(line));
      std::vector<Column> got(window.columns);
      store.columns(line, t0, t1, got);
      const std::vector<Column> expected = ref.columns(line, t0, t1, window.columns);
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].empty, expected[i].empty) << "column " << i;
        ASSERT_EQ(got[i].breakBefore, expected[i].breakBefore) << "column " << i;
        if (!got[i].empty) {
          ASSERT_EQ(got[i].min, expected[i].min) << "column " << i;
          ASSERT_EQ(got[i].max, expected[i].max) << "column " << i;
        }
      }
    }
  }
}

const std::vector<Window> kWindows = {
    {800, 0, 1},          // the whole span
    {1, 0, 1},            // one column over everything
    {7, 0.3, 0.31},       // a narrow window: ragged ends only
    {640, -0.2, 1.3},     // beyond both ends
    {3000, 0.5, 0.52},    // more columns than samples: most are empty
    {333, 0.123, 0.877},  // edges that fall inside blocks
};

const std::vector<RandomCase>& allCases() {
  static const std::vector<RandomCase> cases = {
        RandomCase{"FewGaps", 20000, 1'000'000, 0.002, kWindows},
                      RandomCase{"ManyGaps", 20000, 1'000'000, 0.02, kWindows},
                      RandomCase{"OldestDropped", 30000, 9000, 0.005, kWindows},  // a partial first chunk
                      RandomCase{"NoValueAtAll", 3000, 1'000'000, 1.0, kWindows},
                      RandomCase{"Short", 50, 1'000'000, 0.05, kWindows}};
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Watch, ColumnsAgainstBruteForce, ::testing::ValuesIn(allCases()),
    [](const ::testing::TestParamInfo<RandomCase>& info) { return info.param.name; });

TEST(SampleStore, RowsGiveBackWhatTheAgentSent) {
  struct Row {
    PolledValue value;
    std::optional<double> drawn;
    LineUnit unit;
    std::optional<double> storedDrawn;
  };
  const SnmpValue withNul = SnmpValue::ofOctets(SnmpValue::Kind::OctetString, {'a', 0, 'b'});
  const std::vector<Row> rows = {
      {{ValueType::Counter64, std::numeric_limits<std::uint64_t>::max(), 0}, 12.5, LineUnit::PerSecond, 12.5},
      {{ValueType::Counter32, 4294967295u, 0}, 1000, LineUnit::BitsPerSecond, 8000},  // octets to bits
      {{ValueType::Integer, 0, std::numeric_limits<std::int64_t>::min()}, -9.2e18, LineUnit::Plain, -9.2e18},
      {{ValueType::TimeTicks, 8640000, 0}, 86400, LineUnit::Seconds, 86400},
      {{ValueType::Other, 0, 0, &withNul}, std::nullopt, LineUnit::Plain, std::nullopt},
      {{ValueType::None, 0, 0}, std::nullopt, LineUnit::Plain, std::nullopt},
  };
  std::vector<LineSpec> lines;
  std::vector<PolledValue> values;
  std::vector<RatePoint> points;
  for (const Row& row : rows) {
    lines.push_back({"x", row.unit, {}});
    values.push_back(row.value);
    points.push_back({.drawn = row.drawn});
  }
  SampleStore store(std::move(lines), 1.7e12);
  store.addPoll(2.5, 1'700'000'002'500, values, points);
  store.addPoll(1.0, 1'700'000'003'000, values, points);  // a clock that went back: kept in order
  ASSERT_EQ(store.pollCount(), 2u);
  EXPECT_EQ(store.pollWallMs(0), 1'700'000'002'500);
  EXPECT_EQ(store.pollTime(1), 2.5);
  for (std::size_t line = 0; line < rows.size(); ++line) {
    SCOPED_TRACE("line " + std::to_string(line));
    const StoredSample sample = store.sample(1, line);
    EXPECT_EQ(sample.type, rows[line].value.type);
    EXPECT_EQ(sample.unsignedValue, rows[line].value.unsignedValue);
    EXPECT_EQ(sample.signedValue, rows[line].value.signedValue);
    if (sample.type == ValueType::Other) {
      ASSERT_NE(sample.other, nullptr);
      EXPECT_NE(sample.other, &withNul) << "the store keeps its own copy";
      EXPECT_EQ(*sample.other, withNul);
    }
    EXPECT_EQ(sample.drawn, rows[line].storedDrawn);
    EXPECT_EQ(store.lastValue(line), rows[line].storedDrawn);
  }
}

// What the watch engine gets wrong reads as no answer rather than ending the program.
TEST(SampleStore, AskedOutsideWhatItHoldsItAnswersNothing) {
  SampleStore store(plainLines(2), 0);
  const PolledValue one{ValueType::Gauge32, 7, 0};
  store.addPoll(10, 0, std::span(&one, 1), std::vector<RatePoint>{{.drawn = 7}});  // nothing for line 1
  store.addPoll(std::numeric_limits<double>::quiet_NaN(), 0, std::span(&one, 1), std::vector<RatePoint>{});
  ASSERT_EQ(store.pollCount(), 2u);
  EXPECT_EQ(store.pollTime(1), 10);  // a time that is no time stands at the last one
  EXPECT_EQ(store.sample(0, 1).type, ValueType::None);
  EXPECT_FALSE(store.sample(1, 0).drawn);
  EXPECT_EQ(store.sample(2, 0).type, ValueType::None);
  EXPECT_EQ(store.sample(0, 2).type, ValueType::None);
  EXPECT_FALSE(store.lastValue(5));
  std::array<Column, 3> columns;
  columns.fill({.empty = false, .breakBefore = true, .min = 1, .max = 2});
  store.columns(5, 0, 20, columns);
  for (const Column& column : columns) EXPECT_TRUE(column.empty && !column.breakBefore);
  RateTracker tracker(1);
  EXPECT_FALSE(tracker.feed(3, Reading{}).drawn);
  EXPECT_FALSE(tracker.gap(3).drawn);
}

// Held rates revised across a block's edge: the rows and the columns both show the new rate.
TEST(SampleStore, RevisedHeldPointsReachRowsAndColumns) {
  SampleStore store(plainLines(1), 0);
  const PolledValue counter{ValueType::Counter32, 1, 0};
  for (int poll = 0; poll < 60; ++poll) store.addPoll(poll, 0, std::span(&counter, 1), std::vector<RatePoint>{{.drawn = 10}});
  store.addGap(60, 0);
  for (int poll = 61; poll < 70; ++poll)
    store.addPoll(poll, 0, std::span(&counter, 1), std::vector<RatePoint>{{.drawn = 100, .held = true}});
  store.addPoll(70, 0, std::span(&counter, 1), std::vector<RatePoint>{{.drawn = 40, .revise = 11}});
  // Eleven points with a value back from poll 70, over the gap: polls 58, 59 and 61 to 69.
  for (int row : {57}) EXPECT_EQ(store.sample(row, 0).drawn, 10.0);
  for (int row : {58, 59, 61, 69}) EXPECT_EQ(store.sample(row, 0).drawn, 40.0) << row;
  EXPECT_FALSE(store.sample(60, 0).drawn);
  std::array<Column, 2> columns;
  store.columns(0, 0, 128, columns);  // each column a whole block
  EXPECT_EQ(columns[0].max, 40);
  EXPECT_EQ(columns[0].min, 10);
  EXPECT_EQ(columns[1].max, 40);
  EXPECT_EQ(columns[1].min, 40);
  EXPECT_TRUE(columns[0].breakBefore == false && columns[1].breakBefore == false);
}

TEST(SampleStore, DropsTheOldestAtItsLimits) {
  struct Row {
    SampleStore::Limits limits;
    int polls;
    double step;
    std::size_t kept;
  };
  const std::vector<Row> rows = {
      {{.maxSamples = 2 * 5000, .maxAgeSeconds = 1e9}, 12000, 1, 5000},  // two lines: 5000 polls
      {{.maxSamples = 2 * 5000, .maxAgeSeconds = 1e9}, 4000, 1, 4000},
      {{.maxSamples = 1'000'000, .maxAgeSeconds = 100}, 300, 1, 101},     // a hundred seconds, both ends in
      {{.maxSamples = 1'000'000, .maxAgeSeconds = 100}, 300, 60, 2},      // polls far apart
  };
  for (const Row& row : rows) {
    SampleStore store(plainLines(2), 0, row.limits);
    std::vector<PolledValue> values(2);
    for (int poll = 0; poll < row.polls; ++poll) {
      values[0] = {ValueType::Gauge32, static_cast<std::uint64_t>(poll), 0};
      store.addPoll(poll * row.step, poll, values, std::vector<RatePoint>(2, {.drawn = double(poll)}));
    }
    ASSERT_EQ(store.pollCount(), row.kept) << row.polls << " polls";
    const std::uint64_t oldest = static_cast<std::uint64_t>(row.polls) - row.kept;
    EXPECT_EQ(store.droppedPolls(), oldest);
    EXPECT_EQ(store.firstTime(), static_cast<double>(oldest) * row.step);
    EXPECT_EQ(store.sample(0, 0).unsignedValue, oldest);
    EXPECT_EQ(store.pollWallMs(0), static_cast<std::int64_t>(oldest));
    std::array<Column, 1> whole;
    store.columns(0, -1, row.polls * row.step, whole);
    EXPECT_EQ(whole[0].min, static_cast<double>(oldest));
  }
}

// A day at one poll a second for eight objects: within 16 MiB, counting everything it allocates.
TEST(SampleStore, ADayOfEightObjectsFitsIn16MiB) {
  std::vector<LineSpec> lines = plainLines(8);
  SampleStore store(std::move(lines), 0);
  std::vector<PolledValue> values(8, {ValueType::Counter64, 0, 0});
  std::vector<RatePoint> points(8);
  for (int poll = 0; poll <= 24 * 3600; ++poll) {
    for (std::size_t line = 0; line < 8; ++line) {
      values[line].unsignedValue = static_cast<std::uint64_t>(poll) * 1000;
      points[line].drawn = 1000.0;
    }
    store.addPoll(poll, poll * 1000LL, values, points);
  }
  EXPECT_EQ(store.pollCount() * store.lineCount(), 691'200u);
  EXPECT_LE(store.bytes(), 16u << 20);
}

}  // namespace
}  // namespace pellinor

/*
 * Presents a store of polled samples as a Qt table and as CSV fields, reading the store afresh for
 * each cell or record. setStore() picks the store, and refresh() must follow each change to it,
 * because views learn of dropped, revised and added rows only there. Between those calls the table
 * is bounded by shownCount_, which may lag behind the store, and it changes only inside Qt's begin
 * and end pairs. Two free functions write times and rates for the CSV.
 */
#include "window/watch_model.h"

#include <QDateTime>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

#include "ber/oid.h"
#include "mib/answer_text.h"
#include "mib/value_text.h"
#include "window/watch_chart.h"

namespace pellinor {

std::string isoUtcText(std::int64_t wallMs) {
  // Whole seconds through the C library, so that years before 1970 or past 2038 still read right.
  const std::int64_t seconds = wallMs >= 0 ? wallMs / 1000 : -((-wallMs + 999) / 1000);
  // Seconds are rounded down, not towards zero, so this remainder stays within 0 to 999. For
  // wallMs = -1, seconds is -1 and millis is 999, which reads 1969-12-31T23:59:59.999Z.
  const auto millis = static_cast<int>(wallMs - seconds * 1000);
  const std::time_t whole = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return text;
}

std::string rateText(double perSecond) {
  // Thousandths: finer than any counter's rate means, and never an exponent.
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, perSecond, std::chars_format::fixed, 3);
  // Fixed notation writes every digit, so a value of about 1e70 overruns the 64 characters and
  // gives an empty text.
  if (error != std::errc()) return {};
  // Three decimals are present for a finite value, so the zeros stripped are those after the
  // point: "100.000" becomes "100." and then "100", while "1234.500" becomes "1234.5".
  std::string out(text, end);
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  // A tiny negative such as -0.0001 rounds to "-0.000" and would be left as "-0".
  if (out == "-0") out = "0";
  return out;
}

WatchSamplesModel::WatchSamplesModel(std::shared_ptr<const MibIndex> names, std::vector<WatchedObject> objects,
                                     QObject* parent)
    : QAbstractTableModel(parent), names_(std::move(names)), objects_(std::move(objects)) {}

void WatchSamplesModel::setStore(const SampleStore* store) {
  beginResetModel();
  store_ = store;
  shownDropped_ = store_ ? store_->droppedPolls() : 0;
  shownCount_ = store_ ? store_->pollCount() : 0;
  endResetModel();
}

// Replays the store's changes in the order views need: removals at the top, revised cells, then
// additions. With 100 rows shown, 3 more polls dropped and 100 still held, rows 0 to 2 go, 97
// remain, and rows 97 to 99 are inserted.
void WatchSamplesModel::refresh() {
  if (!store_) return;
  const std::uint64_t dropped = store_->droppedPolls() - shownDropped_;
  if (dropped > 0 && shownCount_ > 0) {
    // More polls may have been dropped than were ever shown, and only rows the views know of can
    // be removed.
    const auto gone = static_cast<std::size_t>(std::min<std::uint64_t>(dropped, shownCount_));
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(gone) - 1);
    shownCount_ -= gone;
    shownDropped_ += gone;
    endRemoveRows();
  }
  // Takes in drops beyond the rows shown. With 5 rows shown and 8 dropped, the block above counts
  // 5; without this line the other 3 would be removed again from the new rows next time.
  shownDropped_ = store_->droppedPolls();
  // Held rates are revised when the counter moves again: the rows shown may read differently now.
  if (shownCount_ > 0)
    emit dataChanged(index(0, 1), index(static_cast<int>(shownCount_) - 1, columnCount() - 1));
  const std::size_t count = store_->pollCount();
  if (count > shownCount_) {
    beginInsertRows(QModelIndex(), static_cast<int>(shownCount_), static_cast<int>(count) - 1);
    shownCount_ = count;
    endInsertRows();
  }
}

// Needs a store, which csvRows() checks before calling. A sample drawn at 8000 bit/s gives 1000
// per second here, so the rate matches the raw counter value beside it in the CSV.
std::optional<double> WatchSamplesModel::ratePerSecond(const StoredSample& sample, std::size_t object) const {
  if (!isCounter(sample.type) || !sample.drawn) return std::nullopt;
  // Bits-per-second lines are drawn at eight times the counter's own rate.
  return store_->lineUnit(object) == LineUnit::BitsPerSecond ? *sample.drawn / 8 : *sample.drawn;
}

QString WatchSamplesModel::timeText(std::size_t row) const {
  if (!store_ || row >= shownCount_) return {};
  // The table shows local time, while the CSV writes the same moment in UTC.
  return QDateTime::fromMSecsSinceEpoch(store_->pollWallMs(row)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::string WatchSamplesModel::cellText(std::size_t row, std::size_t object) const {
  if (!store_ || row >= shownCount_ || object >= objects_.size()) return {};
  const StoredSample sample = store_->sample(row, object);
  if (sample.type == ValueType::None) return "no answer";
  if (isCounter(sample.type)) {
    // A counter without a drawn rate falls back to its raw number, marked so that it is not read
    // as a rate.
    if (sample.drawn) return chartValueText(*sample.drawn, store_->lineUnit(object)).toStdString();
    return std::to_string(sample.unsignedValue) + " (no rate yet)";
  }
  const std::optional<SnmpValue> value = sampleValue(sample);
  return value ? meaningOfValue(*names_, objects_[object].oid, *value) : std::string();
}

std::vector<std::array<std::string, 6>> WatchSamplesModel::csvRows(std::size_t row) const {
  std::vector<std::array<std::string, 6>> out;
  // Bounded by the store's own count, not shownCount_, so an export does not depend on the last
  // refresh().
  if (!store_ || row >= store_->pollCount()) return out;
  const std::string time = isoUtcText(store_->pollWallMs(row));
  for (std::size_t object = 0; object < objects_.size(); ++object) {
    const StoredSample sample = store_->sample(row, object);
    const std::optional<SnmpValue> value = sampleValue(sample);
    if (!value) continue;
    const std::optional<double> rate = ratePerSecond(sample, object);
    // The order of these six fields must match kCsvHeadings. The rate stays empty for anything but
    // a counter with a drawn rate.
    out.push_back({time, dottedText(objects_[object].oid), objects_[object].name, typeName(*value),
                   bindingValueText(*value), rate ? rateText(*rate) : std::string()});
  }
  return out;
}

int WatchSamplesModel::rowCount(const QModelIndex& parent) const {
  // Reports the count already announced, not the store's, since Qt requires the two to change
  // together. A valid parent has no rows because the table is flat.
  return parent.isValid() ? 0 : static_cast<int>(shownCount_);
}

int WatchSamplesModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(objects_.size()) + 1;
}

QVariant WatchSamplesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  const auto row = static_cast<std::size_t>(index.row());
  if (index.column() == 0) return timeText(row);
  const auto object = static_cast<std::size_t>(index.column() - 1);
  if (role == Qt::ToolTipRole && store_ && row < shownCount_ && object < objects_.size()) {
    // The value as the agent sent it, beside the rate the cell shows.
    const StoredSample sample = store_->sample(row, object);
    // Other types fall through, so their tooltip repeats the cell's text.
    if (isCounter(sample.type))
      return QStringLiteral("%1 = %2").arg(QString::fromStdString(objects_[object].name)).arg(sample.unsignedValue);
  }
  return QString::fromStdString(cellText(row, object));
}

QVariant WatchSamplesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section == 0) return tr("Time");
  // Column 0 is the time, so column 1 belongs to object 0, as in data().
  const auto object = static_cast<std::size_t>(section - 1);
  return object < objects_.size() ? QString::fromStdString(objects_[object].name) : QVariant();
}

}  // namespace pellinor

// A watch's samples as a table: one row per poll kept, its time, then per object its rate (a
// counter) or its value (anything else) as the one text renderer writes it. The same texts make
// the CSV. The store is read when asked, never copied.
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ber/octets.h"
#include "mib/mib_index.h"
#include "watch/samples.h"

namespace pellinor {

// One object a watch asks for, as its table and CSV name it.
struct WatchedObject {
  Arcs oid;
  std::string name;  // "IF-MIB::ifInOctets.1"
};

// "2026-12-13T23:40:05.123Z".
std::string isoUtcText(std::int64_t wallMs);
// A rate per second as plain decimal text with a point, whatever the locale: "1234.5", "0.25".
std::string rateText(double perSecond);

class WatchSamplesModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr std::array<const char*, 6> kCsvHeadings = {"Time", "OID", "Name", "Type", "Value", "Rate"};

  WatchSamplesModel(std::shared_ptr<const MibIndex> names, std::vector<WatchedObject> objects, QObject* parent = nullptr);

  // The store read from now on (null: none); it must outlive the model or be replaced first.
  void setStore(const SampleStore* store);
  // The store changed: rows dropped at the top, rows added at the bottom, held rates revised.
  void refresh();

  const std::vector<WatchedObject>& objects() const { return objects_; }
  // A row's time and one object's cell, as the table shows them.
  QString timeText(std::size_t row) const;
  std::string cellText(std::size_t row, std::size_t object) const;
  // The CSV rows of one poll: one per object that was answered, none for a gap.
  std::vector<std::array<std::string, 6>> csvRows(std::size_t row) const;
  std::size_t rows() const { return shownCount_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  // The rate a counter's sample stands for, per second of its own unit (octets/s, not bit/s).
  std::optional<double> ratePerSecond(const StoredSample& sample, std::size_t object) const;

  std::shared_ptr<const MibIndex> names_;
  std::vector<WatchedObject> objects_;
  const SampleStore* store_ = nullptr;
  std::uint64_t shownDropped_ = 0;  // the store's droppedPolls() when the views were last told
  std::size_t shownCount_ = 0;       // the rows the views know of
};

}  // namespace pellinor

// The objects a walk found as a list model: one row per binding, in the order the agent gave
// them. Texts are rendered when asked for, never kept, so that the rows cost only their octets.
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "mib/mib_index.h"
#include "mib/table_layout.h"
#include "walk/walk_rows.h"

namespace pellinor {

class WalkListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { OidColumn, NameColumn, TypeColumn, ValueColumn, MeaningColumn, kColumns };
  static constexpr std::array<const char*, kColumns> kHeadings = {"OID", "Name", "Type", "Value", "Meaning"};

  WalkListModel(std::shared_ptr<const MibIndex> names, QObject* parent = nullptr);

  // Kept at once, shown at the next showArrived(): a view told of each row, or of each answer,
  // apart could not keep up, as each insertion costs it a repaint.
  void add(std::span<const VarBind> batch);
  // Every row kept but not yet shown, with one insertion.
  void showArrived();
  // All rows kept, shown or not yet: what the CSV, the status line and the table read.
  const WalkRows& rows() const { return rows_; }

  // One cell, or a whole row, as UTF-8: the list, the CSV and the clipboard all read these.
  std::string cellText(std::size_t row, int column) const;
  std::array<std::string, kColumns> rowTexts(std::size_t row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::shared_ptr<const MibIndex> names_;
  WalkRows rows_;
  std::size_t shown_ = 0;  // the rows the views know of
};

}  // namespace pellinor

namespace pellinor {

// The walked table as laid out: shown as it is, replaced whole when laid out again.
class WalkTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  void setLayout(std::optional<TableLayout> layout);
  const std::optional<TableLayout>& layout() const { return layout_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::optional<TableLayout> layout_;
};

}  // namespace pellinor

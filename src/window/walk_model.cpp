/*
 * Backs the walk window's two grids with read-only Qt models. The list model keeps every binding
 * as it arrives but tells its views of new rows in a separate step, so the count it reports can
 * lag behind what it holds. The table model holds one finished layout, or none, and swaps it
 * whole.
 */
#include "window/walk_model.h"

#include "mib/answer_text.h"

namespace pellinor {

WalkListModel::WalkListModel(std::shared_ptr<const MibIndex> names, QObject* parent)
    : QAbstractTableModel(parent), names_(std::move(names)) {}

void WalkListModel::add(std::span<const VarBind> batch) {
  for (const VarBind& binding : batch) rows_.append(binding);
}

void WalkListModel::showArrived() {
  // With nothing new the range below would end before it starts, which Qt does not allow.
  if (shown_ == rows_.size()) return;
  // Both ends are inclusive: with 100 rows shown and 130 kept, this announces 100 to 129. The
  // count must change between the two calls, as views ask for it again once the insertion ends.
  beginInsertRows(QModelIndex(), static_cast<int>(shown_), static_cast<int>(rows_.size()) - 1);
  shown_ = rows_.size();
  endInsertRows();
}

std::string WalkListModel::cellText(std::size_t row, int column) const {
  const VarBind binding = rows_.at(row);
  switch (column) {
    case OidColumn: return dottedText(binding.oid);
    case NameColumn: return names_->nameOf(binding.oid);
    case TypeColumn: return typeName(binding.value);
    case ValueColumn: return bindingValueText(binding.value);
    case MeaningColumn: return meaningOfValue(*names_, binding.oid, binding.value);
    default: return {};
  }
}

// The order must stay that of the Column values and kHeadings, as the CSV writes these texts under
// those headings.
std::array<std::string, WalkListModel::kColumns> WalkListModel::rowTexts(std::size_t row) const {
  const VarBind binding = rows_.at(row);
  return {dottedText(binding.oid), names_->nameOf(binding.oid), typeName(binding.value),
          bindingValueText(binding.value), meaningOfValue(*names_, binding.oid, binding.value)};
}

int WalkListModel::rowCount(const QModelIndex& parent) const {
  // Counts the rows announced, not those kept, so that a view never meets a row before its
  // insertion.
  return parent.isValid() ? 0 : static_cast<int>(shown_);
}

int WalkListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant WalkListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  // A long value is cut in its cell; its tooltip holds it whole.
  return QString::fromStdString(cellText(static_cast<std::size_t>(index.row()), index.column()));
}

QVariant WalkListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  return section >= 0 && section < kColumns ? QString::fromLatin1(kHeadings[section]) : QVariant();
}

}  // namespace pellinor

namespace pellinor {

void WalkTableModel::setLayout(std::optional<TableLayout> layout) {
  // A new layout may differ in columns as well as rows, so views start afresh, losing their
  // selection.
  beginResetModel();
  layout_ = std::move(layout);
  endResetModel();
}

int WalkTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !layout_ ? 0 : static_cast<int>(layout_->rows.size());
}

int WalkTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || !layout_ ? 0 : static_cast<int>(layout_->headings.size());
}

QVariant WalkTableModel::data(const QModelIndex& index, int role) const {
  if (!layout_ || !index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  const auto& row = layout_->rows[static_cast<std::size_t>(index.row())];
  const auto column = static_cast<std::size_t>(index.column());
  // A row shorter than the headings shows blank cells at its end.
  return column < row.size() ? QString::fromStdString(row[column]) : QString();
}

QVariant WalkTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || !layout_) return {};
  if (orientation == Qt::Vertical) return section + 1;
  return section >= 0 && static_cast<std::size_t>(section) < layout_->headings.size()
             ? QString::fromStdString(layout_->headings[static_cast<std::size_t>(section)])
             : QVariant();
}

}  // namespace pellinor

// The MIB descriptors offered while a name is typed into the OID box: the descriptor is what is
// matched and inserted; the list shows it with its module.
#pragma once

#include <QAbstractListModel>
#include <memory>

#include "mib/mib_index.h"

namespace pellinor {

class MibNamesModel : public QAbstractListModel {
  Q_OBJECT

 public:
  MibNamesModel(std::shared_ptr<const MibIndex> index, QObject* parent)
      : QAbstractListModel(parent), index_(std::move(index)), objects_(index_->byDescriptor()) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(objects_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const MibObject& object = *objects_[static_cast<std::size_t>(index.row())];
    if (role == Qt::EditRole) return QString::fromStdString(object.descriptor);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
      return QStringLiteral("%1  (%2)").arg(QString::fromStdString(object.descriptor), QString::fromUtf8(object.module.data(), static_cast<qsizetype>(object.module.size())));
    return {};
  }

 private:
  std::shared_ptr<const MibIndex> index_;  // kept alive while the list shows its names
  const std::vector<const MibObject*>& objects_;  // sorted by descriptor without regard to case
};

}  // namespace pellinor

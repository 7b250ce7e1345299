// The MIB tree as a view reads it: each node as "descriptor (arc)" with an icon and words for its
// kind, and, once an agent has been walked, how many instances it returned under each node, the
// nodes it has none under greyed (or hidden), and what no loaded module names.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "mib/mib_tree.h"

namespace pellinor {

class MibTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum Column { kObjectColumn, kAgentColumn, kColumns };

  MibTreeModel(std::shared_ptr<const MibIndex> names, QObject* parent);
  ~MibTreeModel() override;

  const MibTree& tree() const { return *tree_; }
  QModelIndex indexOf(MibTree::NodeId id, int column = kObjectColumn) const;
  // The node a row stands for; kNone for a row of identifiers no module names.
  MibTree::NodeId nodeAt(const QModelIndex& index) const;

  // What the agent returned, counted afresh from `root` down; the marks show at once, rows of
  // identifiers no module names when the count is over.
  void startMarks(MibTree::NodeId root);
  void countInstance(const Arcs& oid) { marks_->count(oid); }
  void marksComplete();
  void clearMarks();
  bool marked() const { return marks_ != nullptr; }
  std::uint64_t countUnder(MibTree::NodeId id) const { return marks_ ? marks_->under(id) : 0; }
  // Only the nodes the agent has something under, where it was walked.
  void setOnlyWhatTheAgentHas(bool only);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  // A row's id: a node's own, or past every node for a row of unknown identifiers.
  using RowId = quintptr;
  const std::vector<RowId>& rowsOf(MibTree::NodeId id) const;
  bool greyed(MibTree::NodeId id) const;
  bool inWalked(MibTree::NodeId id) const;
  QVariant nodeData(MibTree::NodeId id, int column, int role) const;
  QVariant unknownData(std::size_t unknown, int column, int role) const;

  std::shared_ptr<const MibIndex> names_;
  std::unique_ptr<MibTree> tree_;
  std::unique_ptr<AgentMarks> marks_;
  MibTree::NodeId walkedRoot_ = MibTree::kNone;
  bool marksComplete_ = false;
  bool onlyWhatTheAgentHas_ = false;
  // Rows of unknown identifiers: the node they lie under and their place in its list.
  std::vector<std::pair<MibTree::NodeId, std::size_t>> unknownRows_;
  // Each shown node's rows, made when the view first asks, in ascending ids (nodes come in tree
  // order, unknown rows after them).
  mutable std::map<MibTree::NodeId, std::vector<RowId>> rows_;
  QIcon icons_[6];
};

}  // namespace pellinor

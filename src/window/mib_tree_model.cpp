/*
 * Serves a MibTree to a Qt view through row lists built node by node on demand, and lays an agent
 * walk's counts over it. An index carries one id: below tree_->size() it is a node's own, from
 * there up a place in unknownRows_, and data() and parent() branch on that. rowsOf() turns the
 * filter and the marks into rows, and index(), indexOf() and rowCount() all read them from it. A
 * change of marks or filter therefore clears rows_ inside a model reset. A walk calls
 * startMarks(), then countInstance() for each instance, which needs the marks to exist, then
 * marksComplete().
 */
#include "window/mib_tree_model.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <algorithm>

namespace pellinor {
namespace {

// A small disc with the kind's letter: told apart by letter as well as colour.
QIcon kindIcon(QChar letter, QColor colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawEllipse(QRectF(1, 1, 14, 14));
  QFont font = painter.font();
  font.setPixelSize(10);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(letter));
  return QIcon(pixmap);
}

QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// The tree is built from *names_ because the parameter has been moved from by then; this relies on
// names_ being declared before tree_.
MibTreeModel::MibTreeModel(std::shared_ptr<const MibIndex> names, QObject* parent)
    : QAbstractItemModel(parent), names_(std::move(names)), tree_(std::make_unique<MibTree>(*names_)) {
  // nodeData() picks an icon by the numeric value of MibKind, so this order must follow that enum,
  // and icons_ must have room for as many entries.
  const std::pair<QChar, QColor> looks[] = {{'N', QColor(110, 110, 110)}, {'S', QColor(30, 100, 200)},
                                            {'T', QColor(30, 140, 60)},   {'R', QColor(20, 130, 130)},
                                            {'C', QColor(200, 110, 20)},  {'!', QColor(190, 40, 40)}};
  for (std::size_t i = 0; i < std::size(looks); ++i) icons_[i] = kindIcon(looks[i].first, looks[i].second);
}

MibTreeModel::~MibTreeModel() = default;

// The reference stays good while other nodes' rows are added, since a std::map does not move its
// entries, but not past a rows_.clear(). A node without rows gets an empty entry too, so it is
// worked out once.
const std::vector<MibTreeModel::RowId>& MibTreeModel::rowsOf(MibTree::NodeId id) const {
  const auto found = rows_.find(id);
  if (found != rows_.end()) return found->second;
  std::vector<RowId>& rows = rows_[id];
  for (const MibTree::NodeId child : tree_->node(id).children)
    if (!onlyWhatTheAgentHas_ || !greyed(child)) rows.push_back(static_cast<RowId>(child));
  // Unknown rows take ids past the last node: in a tree of 1000 nodes, unknownRows_[2] becomes row
  // id 1002. Added last and in order, they keep the list ascending, which the binary search in
  // indexOf() needs.
  if (marksComplete_) {
    for (std::size_t i = 0; i < unknownRows_.size(); ++i)
      if (unknownRows_[i].first == id) rows.push_back(static_cast<RowId>(tree_->size() + i));
  }
  return rows;
}

// Climbs from the node to the top, so the walked root counts as inside its own walk. With
// walkedRoot_ at kNone nothing matches and the answer is false.
bool MibTreeModel::inWalked(MibTree::NodeId id) const {
  for (MibTree::NodeId at = id; at != MibTree::kNone; at = tree_->node(at).parent)
    if (at == walkedRoot_) return true;
  return false;
}

// A node outside the walked part is not greyed: its zero only means that nothing was asked there.
bool MibTreeModel::greyed(MibTree::NodeId id) const { return marks_ && marks_->under(id) == 0 && inWalked(id); }

QModelIndex MibTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= kColumns) return {};
  const MibTree::NodeId parentId = parent.isValid() ? nodeAt(parent) : MibTree::kRoot;
  if (parentId == MibTree::kNone) return {};
  const std::vector<RowId>& rows = rowsOf(parentId);
  if (static_cast<std::size_t>(row) >= rows.size()) return {};
  return createIndex(row, column, rows[static_cast<std::size_t>(row)]);
}

// The root has no index of its own, so parent() gives an invalid index for a top row, as Qt
// expects. In rows 4, 9, 15 a search for 7 lands on 9, which differs, so 7 has no index.
QModelIndex MibTreeModel::indexOf(MibTree::NodeId id, int column) const {
  if (id == MibTree::kRoot || id == MibTree::kNone) return {};
  const std::vector<RowId>& rows = rowsOf(tree_->node(id).parent);
  const auto at = std::lower_bound(rows.begin(), rows.end(), static_cast<RowId>(id));
  if (at == rows.end() || *at != static_cast<RowId>(id)) return {};  // hidden
  return createIndex(static_cast<int>(at - rows.begin()), column, static_cast<RowId>(id));
}

// An invalid index means the root here, so a caller cannot tell "nothing selected" from the root.
MibTree::NodeId MibTreeModel::nodeAt(const QModelIndex& index) const {
  if (!index.isValid()) return MibTree::kRoot;
  const RowId id = index.internalId();
  return id < tree_->size() ? static_cast<MibTree::NodeId>(id) : MibTree::kNone;
}

QModelIndex MibTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const RowId id = child.internalId();
  const MibTree::NodeId parentId = id < tree_->size() ? tree_->node(static_cast<MibTree::NodeId>(id)).parent
                                                      : unknownRows_[id - tree_->size()].first;
  return indexOf(parentId);
}

int MibTreeModel::rowCount(const QModelIndex& parent) const {
  // Children hang under the first column only, matching parent(), which returns indexes in that
  // column.
  if (parent.isValid() && parent.column() != kObjectColumn) return 0;
  const MibTree::NodeId id = nodeAt(parent);
  return id == MibTree::kNone ? 0 : static_cast<int>(rowsOf(id).size());
}

int MibTreeModel::columnCount(const QModelIndex&) const { return kColumns; }

QVariant MibTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == kObjectColumn ? tr("Object") : tr("At the agent");
}

QVariant MibTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const RowId id = index.internalId();
  if (id >= tree_->size()) return unknownData(id - tree_->size(), index.column(), role);
  return nodeData(static_cast<MibTree::NodeId>(id), index.column(), role);
}

QVariant MibTreeModel::nodeData(MibTree::NodeId id, int column, int role) const {
  const MibTree::Node& node = tree_->node(id);
  const MibObject* object = tree_->object(id);
  const MibKind kind = object ? object->kind : MibKind::Node;
  const QString status = node.obsolete ? tr("obsolete") : node.deprecated ? tr("deprecated") : QString();
  // Outside the walked part the agent column stays empty instead of showing 0.
  const bool counted = marks_ && inWalked(id);
  const QString count = counted ? tr("%n instance(s) at the agent", nullptr, static_cast<int>(marks_->under(id))) : QString();
  switch (role) {
    case Qt::DisplayRole:
      if (column == kAgentColumn) return counted ? QVariant(QString::number(marks_->under(id))) : QVariant();
      return QString::fromStdString(tree_->label(id)) + (status.isEmpty() ? QString() : QStringLiteral(" — ") + status);
    case Qt::DecorationRole:
      return column == kObjectColumn ? QVariant(icons_[static_cast<int>(kind)]) : QVariant();
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole: {
      QStringList words{QString::fromStdString(tree_->label(id)), fromView(MibTree::kindWords(kind))};
      QStringList modules;
      for (const MibObject* each : tree_->objects(id)) modules << fromView(each->module);
      if (!modules.isEmpty()) words << tr("defined in %1").arg(modules.join(QStringLiteral(", ")));
      if (!status.isEmpty()) words << status;
      if (!count.isEmpty()) words << count;
      return words.join(QStringLiteral(", "));
    }
    case Qt::ForegroundRole:
      if (greyed(id)) return QPalette().color(QPalette::Disabled, QPalette::Text);
      return {};
    case Qt::FontRole:
      if (node.obsolete || node.deprecated) {
        QFont font;
        font.setItalic(true);
        return font;
      }
      return {};
    case Qt::TextAlignmentRole:
      return column == kAgentColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default:
      return {};
  }
}

// Reads marks_ without a check: unknownRows_ is filled only in marksComplete() and emptied
// whenever the marks are replaced or dropped.
QVariant MibTreeModel::unknownData(std::size_t unknown, int column, int role) const {
  const auto& [under, place] = unknownRows_[unknown];
  const AgentMarks::Unknown& item = marks_->unknownUnder(under)[place];
  const QString label = tr("(not in the loaded MIBs) %1").arg(QString::fromStdString(dottedText(item.oid)));
  switch (role) {
    case Qt::DisplayRole:
      return column == kObjectColumn ? QVariant(label) : QVariant(QString::number(item.count));
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
      return tr("%1, %n instance(s) at the agent", nullptr, static_cast<int>(item.count)).arg(label);
    case Qt::TextAlignmentRole:
      return column == kAgentColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default:
      return {};
  }
}

void MibTreeModel::startMarks(MibTree::NodeId root) {
  beginResetModel();
  marks_ = std::make_unique<AgentMarks>(*tree_);
  walkedRoot_ = root;
  marksComplete_ = false;
  // These entries are places in the old marks' lists and would point into the new, empty ones.
  unknownRows_.clear();
  rows_.clear();
  endResetModel();
}

void MibTreeModel::marksComplete() {
  if (!marks_) return;
  beginResetModel();
  marksComplete_ = true;
  unknownRows_.clear();
  for (std::size_t id = 0; id < tree_->size(); ++id) {
    const auto& list = marks_->unknownUnder(static_cast<MibTree::NodeId>(id));
    for (std::size_t i = 0; i < list.size(); ++i) unknownRows_.emplace_back(static_cast<MibTree::NodeId>(id), i);
  }
  // Rows cached during the walk may leave out nodes whose count was still zero, and have no
  // unknown rows yet; both are put right when the view asks again.
  rows_.clear();
  endResetModel();
}

void MibTreeModel::clearMarks() {
  if (!marks_) return;
  beginResetModel();
  marks_.reset();
  walkedRoot_ = MibTree::kNone;
  marksComplete_ = false;
  unknownRows_.clear();
  rows_.clear();
  endResetModel();
}

void MibTreeModel::setOnlyWhatTheAgentHas(bool only) {
  // A reset costs the view its selection and open branches, so none is made when nothing changes.
  if (only == onlyWhatTheAgentHas_) return;
  beginResetModel();
  onlyWhatTheAgentHas_ = only;
  rows_.clear();
  endResetModel();
}

}  // namespace pellinor

#include "window/walk_model.h"

#include <cstdio>

#include "mib/value_text.h"
#include "ber/ber_tags.h"
#include "response/snmp_response.h"

namespace pellinor {
namespace {

std::string withoutFinalLineBreak(std::string text) {
  if (text.ends_with("\r\n")) text.resize(text.size() - 2);
  return text;
}

// As the Responses box shows a text: its line breaks all one kind.
std::string normalisedLineBreaks(const std::string& text) {
  if (text.find('\r') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}

}  // namespace

std::string walkTypeName(std::uint8_t tag) {
  switch (tag) {
    case kInteger: return "INTEGER";
    case kBitString: return "BIT STRING";
    case kOctetString: return "OCTET STRING";
    case kNull: return "NULL";
    case kObjectIdentifier: return "OBJECT IDENTIFIER";
    case kIpAddress: return "IpAddress";
    case kCounter: return "Counter32";
    case kGauge: return "Gauge32";
    case kTimeTicks: return "TimeTicks";
    case kOpaque: return "Opaque";
    case kCounter64: return "Counter64";
    case kNoSuchObject: return "noSuchObject";
    case kNoSuchInstance: return "noSuchInstance";
    case kEndOfMibView: return "endOfMibView";
    default: {
      char text[16];
      std::snprintf(text, sizeof text, "tag 0x%02X", tag);
      return text;
    }
  }
}

std::string walkValueText(std::uint8_t tag, std::span<const std::uint8_t> content) {
  // The exceptions in words, as the Responses box says them.
  if (tag == kNoSuchObject) return "No such object at this agent (noSuchObject).";
  if (tag == kNoSuchInstance) return "No such instance at this agent (noSuchInstance).";
  if (tag == kEndOfMibView) return "Nothing follows at this agent (endOfMibView).";
  const Expected<std::string> shown = snmpShowValue(tag, content);
  if (!shown.ok()) return "Malformed answer: " + shown.error() + ".";
  return normalisedLineBreaks(withoutFinalLineBreak(shown.value()));
}

std::string walkMeaningText(const MibIndex& names, const Arcs& oid, std::uint8_t tag,
                            std::span<const std::uint8_t> content) {
  if (tag == kNoSuchObject || tag == kNoSuchInstance || tag == kEndOfMibView) return walkTypeName(tag);
  const MibIndex::Place place = names.locate(oid);
  // As the meaning line judges it: a scalar's or a column's facts hold for its instances; a
  // node's own facts say nothing of them.
  const bool describes =
      place.object && (place.object->kind == MibKind::Scalar || place.object->kind == MibKind::Column);
  return valueText(names, describes ? place.object : nullptr, tag, content);
}

WalkListModel::WalkListModel(std::shared_ptr<const MibIndex> names, QObject* parent)
    : QAbstractTableModel(parent), names_(std::move(names)) {}

void WalkListModel::add(std::span<const VarBind> batch) {
  for (const VarBind& binding : batch) rows_.append(binding);
}

void WalkListModel::showArrived() {
  if (shown_ == rows_.size()) return;
  beginInsertRows(QModelIndex(), static_cast<int>(shown_), static_cast<int>(rows_.size()) - 1);
  shown_ = rows_.size();
  endInsertRows();
}

std::string WalkListModel::cellText(std::size_t row, int column) const {
  const WalkRows::Binding binding = rows_.at(row);
  switch (column) {
    case OidColumn: return dottedText(binding.oid);
    case NameColumn: return names_->nameOf(binding.oid);
    case TypeColumn: return walkTypeName(binding.tag);
    case ValueColumn: return walkValueText(binding.tag, binding.value);
    case MeaningColumn: return walkMeaningText(*names_, binding.oid, binding.tag, binding.value);
    default: return {};
  }
}

std::array<std::string, WalkListModel::kColumns> WalkListModel::rowTexts(std::size_t row) const {
  const WalkRows::Binding binding = rows_.at(row);
  return {dottedText(binding.oid), names_->nameOf(binding.oid), walkTypeName(binding.tag),
          walkValueText(binding.tag, binding.value), walkMeaningText(*names_, binding.oid, binding.tag, binding.value)};
}

int WalkListModel::rowCount(const QModelIndex& parent) const {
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

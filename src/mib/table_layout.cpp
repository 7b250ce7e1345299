#include "mib/table_layout.h"

#include <algorithm>
#include <map>

#include "mib/value_text.h"

namespace pellinor {
namespace {

using ArcSpan = std::span<const std::uint32_t>;

struct ArcsBefore {
  bool operator()(ArcSpan a, ArcSpan b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  }
};

bool startsWith(ArcSpan arcs, const Arcs& prefix) {
  return arcs.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), arcs.begin());
}

std::string dottedSpan(ArcSpan arcs) {
  std::string text;
  for (std::size_t i = 0; i < arcs.size(); ++i) {
    if (i) text += '.';
    text += std::to_string(arcs[i]);
  }
  return text;
}

bool decodable(MibType type) {
  switch (type) {
    case MibType::Integer:
    case MibType::Unsigned32:
    case MibType::Gauge32:
    case MibType::Counter32:
    case MibType::TimeTicks:
    case MibType::IpAddress:
    case MibType::OctetString:
    case MibType::Bits:
    case MibType::Opaque:
    case MibType::ObjectIdentifier:
      return true;
    default:
      return false;  // Counter64 may not index a table (RFC 2578, 7.7); an unknown type cannot be read
  }
}

// RFC 2578, 7.7: how each INDEX object's value lies in the arcs after the column.
class IndexReader {
 public:
  IndexReader(const MibIndex& index, const MibObject& row) : index_(index) {
    if (!row.rowIndex) return;
    objects_ = index.indexObjects(row);
    for (const MibObject* object : objects_)
      if (!object || !decodable(object->type)) objects_.clear();
    if (objects_.empty()) return;
    spec_ = row.rowIndex.get();
    specObjects_ = spec_->objects();
  }

  bool byObjects() const { return spec_ != nullptr; }
  const std::vector<const MibObject*>& objects() const { return objects_; }

  // One cell per INDEX object. From the first object the arcs do not give (too few, an arc too
  // large for an octet, arcs left over), the rest of the arcs are shown dotted in its cell.
  std::vector<std::string> cells(ArcSpan instance) const {
    if (!spec_) return {dottedSpan(instance)};
    std::vector<std::string> cells(objects_.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
      const std::size_t start = at;
      const bool last = i + 1 == objects_.size();
      const bool read = readOne(*objects_[i], specObjects_[i].fixedLength, last && spec_->impliedLast(), instance, at,
                                cells[i]);
      if (!read || (last && at != instance.size())) {
        cells[i] = dottedSpan(instance.subspan(start));
        break;
      }
    }
    return cells;
  }

 private:
  bool readOne(const MibObject& object, std::uint32_t fixedLength, bool implied, ArcSpan arcs, std::size_t& at,
               std::string& text) const {
    const std::size_t left = arcs.size() - at;
    switch (object.type) {
      case MibType::Integer:
        if (left < 1) return false;
        text = valueText(index_, &object, SnmpValue::ofInteger(arcs[at++]));
        return true;
      case MibType::Unsigned32:
      case MibType::Gauge32:
      case MibType::Counter32:
      case MibType::TimeTicks: {
        if (left < 1) return false;
        const SnmpValue::Kind kind = object.type == MibType::Counter32   ? SnmpValue::Kind::Counter32
                                     : object.type == MibType::TimeTicks ? SnmpValue::Kind::TimeTicks
                                                                         : SnmpValue::Kind::Unsigned32;
        text = valueText(index_, &object, SnmpValue::ofNumber(kind, arcs[at++]));
        return true;
      }
      case MibType::IpAddress: {
        Octets octets;
        if (!readOctets(arcs, at, 4, octets)) return false;
        text = valueText(index_, &object, SnmpValue::ofOctets(SnmpValue::Kind::IpAddress, std::move(octets)));
        return true;
      }
      case MibType::OctetString:
      case MibType::Bits:
      case MibType::Opaque: {
        std::size_t length = 0;
        if (!lengthOf(arcs, at, fixedLength, implied, length)) return false;
        Octets octets;
        if (!readOctets(arcs, at, length, octets)) return false;
        text = valueText(index_, &object, SnmpValue::ofOctets(SnmpValue::Kind::OctetString, std::move(octets)));
        return true;
      }
      case MibType::ObjectIdentifier: {
        std::size_t length = 0;
        if (!lengthOf(arcs, at, 0, implied, length)) return false;
        const ArcSpan value = arcs.subspan(at, length);
        at += length;
        text = value.empty() ? "" : valueText(index_, &object, SnmpValue::ofOid(Arcs(value.begin(), value.end())));
        return true;
      }
      default:
        return false;
    }
  }

  // A fixed length, all that is left (IMPLIED), or a length arc first; never more than is left.
  static bool lengthOf(ArcSpan arcs, std::size_t& at, std::uint32_t fixedLength, bool implied, std::size_t& length) {
    const std::size_t left = arcs.size() - at;
    if (fixedLength) length = fixedLength;
    else if (implied) length = left;
    else if (left < 1) return false;
    else length = arcs[at++];
    return length <= arcs.size() - at;
  }

  static bool readOctets(ArcSpan arcs, std::size_t& at, std::size_t count, Octets& octets) {
    if (count > arcs.size() - at) return false;
    for (std::size_t i = 0; i < count; ++i)
      if (arcs[at + i] > 0xFF) return false;
    octets.assign(arcs.begin() + static_cast<std::ptrdiff_t>(at), arcs.begin() + static_cast<std::ptrdiff_t>(at + count));
    at += count;
    return true;
  }

  const MibIndex& index_;
  std::vector<const MibObject*> objects_;
  const MibRowIndex* spec_ = nullptr;
  std::vector<MibIndexObject> specObjects_;
};

struct Column {
  std::uint32_t arc = 0;
  const MibObject* object = nullptr;  // null for a column the MIB does not know
  bool returned = false;
};

// The row object a walk of `walked` lays out, and the one column a column walk is limited to.
struct RowWalked {
  const MibObject* row = nullptr;
  std::optional<std::uint32_t> onlyColumn;
};

std::optional<RowWalked> rowWalked(const MibIndex& index, const Arcs& walked) {
  const MibIndex::Place place = index.locate(walked);
  if (!place.object) return std::nullopt;
  switch (place.object->kind) {
    case MibKind::Table: {
      // A table's one child is its row, at arc 1 (RFC 2578, 7.10).
      Arcs rowOid = place.object->oid;
      rowOid.push_back(1);
      const MibIndex::Place rowPlace = index.locate(rowOid);
      if (!place.below.empty() || !rowPlace.object || rowPlace.object->kind != MibKind::Row || !rowPlace.below.empty())
        return std::nullopt;
      return RowWalked{rowPlace.object, std::nullopt};
    }
    case MibKind::Row:
      // An arc below the row is a column the MIB does not know.
      return RowWalked{place.object, place.below.empty() ? std::nullopt : std::optional(place.below.front())};
    case MibKind::Column: {
      const Arcs rowOid(place.object->oid.begin(), place.object->oid.end() - 1);
      const MibIndex::Place rowPlace = index.locate(rowOid);
      if (!rowPlace.object || rowPlace.object->kind != MibKind::Row || !rowPlace.below.empty()) return std::nullopt;
      return RowWalked{rowPlace.object, place.object->oid.back()};
    }
    default:
      return std::nullopt;
  }
}

// The row's columns as its module defines them, in the module's order.
std::vector<Column> columnsKnown(const MibIndex& index, const RowWalked& walked) {
  std::vector<Column> columns;
  const MibObject& row = *walked.row;
  if (const std::vector<MibObject>* objects = index.module(row.module)) {
    for (const MibObject& object : *objects)
      if (object.kind == MibKind::Column && object.oid.size() == row.oid.size() + 1 && startsWith(object.oid, row.oid) &&
          (!walked.onlyColumn || object.oid.back() == *walked.onlyColumn))
        columns.push_back({object.oid.back(), &object});
  }
  if (walked.onlyColumn && columns.empty()) columns.push_back({*walked.onlyColumn, nullptr});
  return columns;
}

Column* columnAt(std::vector<Column>& columns, std::uint32_t arc) {
  for (Column& column : columns)
    if (column.arc == arc) return &column;
  return nullptr;
}

// Where each binding goes: its row (by the arcs after the column, in the order first seen) and
// its column. The arcs stay in the bindings, which outlive the layout's making.
struct Placed {
  struct Cell {
    std::size_t row;
    std::uint32_t column;
    const VarBind* binding;
  };
  std::vector<ArcSpan> instances;
  std::vector<Cell> cells;
};

// Places every binding under the row; a column the agent returned and the MIB does not know is
// added to `columns`, and each column returned is marked so.
Placed placeBindings(const RowWalked& walked, std::span<const VarBind> bindings, std::vector<Column>& columns) {
  Placed placed;
  std::map<ArcSpan, std::size_t, ArcsBefore> rowOf;
  const Arcs& rowOid = walked.row->oid;
  const std::size_t columnAtArc = rowOid.size();
  for (const VarBind& binding : bindings) {
    const ArcSpan oid(binding.oid);
    if (binding.value.isException() || oid.size() <= columnAtArc || !startsWith(oid, rowOid)) continue;
    const std::uint32_t arc = oid[columnAtArc];
    if (walked.onlyColumn && arc != *walked.onlyColumn) continue;
    Column* column = columnAt(columns, arc);
    if (!column) {
      columns.push_back({arc, nullptr});
      column = &columns.back();
    }
    column->returned = true;
    const ArcSpan instance = oid.subspan(columnAtArc + 1);
    const auto [found, added] = rowOf.emplace(instance, placed.instances.size());
    if (added) placed.instances.push_back(instance);
    placed.cells.push_back({found->second, arc, &binding});
  }
  return placed;
}

// An INDEX object of the row itself that the agent never returned is not-accessible (RFC 2578,
// 7.7): its value is in the index columns already, and its own column would stay empty.
void dropIndexObjectsNotReturned(std::vector<Column>& columns, const IndexReader& reader) {
  const auto& indexObjects = reader.objects();
  std::erase_if(columns, [&](const Column& column) {
    return !column.returned && column.object &&
           std::find(indexObjects.begin(), indexObjects.end(), column.object) != indexObjects.end();
  });
}

// The index's headings, then one per column; where each column's heading stands, by its arc.
std::map<std::uint32_t, std::size_t> setHeadings(TableLayout& layout, const IndexReader& reader,
                                                 const std::vector<Column>& columns) {
  if (reader.byObjects()) {
    for (const MibObject* object : reader.objects()) layout.headings.push_back(object->descriptor);
  } else {
    layout.headings.emplace_back("Index");
  }
  layout.indexColumns = layout.headings.size();
  std::map<std::uint32_t, std::size_t> headingOf;
  for (const Column& column : columns) {
    headingOf.emplace(column.arc, layout.headings.size());
    layout.headings.push_back(column.object ? column.object->descriptor : std::to_string(column.arc));
  }
  return headingOf;
}

}  // namespace

std::optional<TableLayout> tableLayout(const MibIndex& index, const Arcs& walked, std::span<const VarBind> bindings) {
  const std::optional<RowWalked> row = rowWalked(index, walked);
  if (!row) return std::nullopt;
  std::vector<Column> columns = columnsKnown(index, *row);
  const Placed placed = placeBindings(*row, bindings, columns);
  const IndexReader reader(index, *row->row);
  if (!row->onlyColumn && reader.byObjects()) dropIndexObjectsNotReturned(columns, reader);
  std::sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) { return a.arc < b.arc; });

  TableLayout layout;
  layout.tableName = index.nameOf(Arcs(row->row->oid.begin(), row->row->oid.end() - 1));
  const std::map<std::uint32_t, std::size_t> headingOf = setHeadings(layout, reader, columns);

  layout.rows.reserve(placed.instances.size());
  for (const ArcSpan instance : placed.instances) {
    std::vector<std::string> cellsOfRow = reader.cells(instance);
    cellsOfRow.resize(layout.headings.size());
    layout.rows.push_back(std::move(cellsOfRow));
  }
  // Backwards, so that where an agent gave one cell twice, its first answer stands.
  for (auto cell = placed.cells.rbegin(); cell != placed.cells.rend(); ++cell) {
    const Column* column = columnAt(columns, cell->column);
    layout.rows[cell->row][headingOf.at(cell->column)] =
        valueText(index, column ? column->object : nullptr, cell->binding->value);
  }
  return layout;
}

}  // namespace pellinor

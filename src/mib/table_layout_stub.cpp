// TEMPORARY STAND-IN, for building the walk window on its own branch only: the real
// tableLayout() is written on another branch. Drop this file (and its line in CMakeLists.txt)
// when that branch is merged. It decodes no index: the index is shown as dotted arcs.
#include <map>

#include "mib/table_layout.h"
#include "mib/value_text.h"

namespace pellinor {

std::optional<TableLayout> tableLayout(const MibIndex& index, const Arcs& walked, std::span<const VarBind> bindings) {
  const MibIndex::Place place = index.locate(walked);
  if (!place.object) return std::nullopt;
  Arcs entry = place.object->oid;
  switch (place.object->kind) {
    case MibKind::Table: entry.push_back(1); break;
    case MibKind::Row: break;
    case MibKind::Column: entry.pop_back(); break;
    default: return std::nullopt;
  }
  const MibIndex::Place table = index.locate(Arcs(entry.begin(), entry.end() - 1));
  TableLayout layout;
  layout.tableName = table.object ? std::string(table.object->module) + "::" + table.object->descriptor : dottedText(entry);
  layout.headings.push_back("Index");
  std::map<std::uint32_t, std::size_t> columns;
  std::map<Arcs, std::size_t> rows;
  for (const VarBind& binding : bindings) {
    if (binding.oid.size() <= entry.size() + 1 || !std::equal(entry.begin(), entry.end(), binding.oid.begin())) continue;
    const std::uint32_t columnArc = binding.oid[entry.size()];
    auto [column, newColumn] = columns.emplace(columnArc, layout.headings.size());
    const Arcs columnOid(binding.oid.begin(), binding.oid.begin() + static_cast<long>(entry.size()) + 1);
    const MibIndex::Place columnPlace = index.locate(columnOid);
    if (newColumn) {
      layout.headings.push_back(columnPlace.object && columnPlace.below.empty() ? columnPlace.object->descriptor
                                                                                 : std::to_string(columnArc));
      for (auto& row : layout.rows) row.resize(layout.headings.size());
    }
    const Arcs rowIndex(binding.oid.begin() + static_cast<long>(entry.size()) + 1, binding.oid.end());
    auto [row, newRow] = rows.emplace(rowIndex, layout.rows.size());
    if (newRow) {
      layout.rows.emplace_back(layout.headings.size());
      layout.rows.back()[0] = dottedText(rowIndex);
    }
    layout.rows[row->second][column->second] =
        valueText(index, columnPlace.object && columnPlace.below.empty() ? columnPlace.object : nullptr, binding.tag,
                  binding.value);
  }
  return layout;
}

}  // namespace pellinor

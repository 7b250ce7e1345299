// A walked conceptual table laid out as a grid: one row per index, one column per columnar
// object, the index decoded by its INDEX objects' types where the MIB index knows them.
// Standard library only.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mib/mib_index.h"
#include "response/var_bind.h"

namespace pellinor {

struct TableLayout {
  std::string tableName;              // "IF-MIB::ifTable"
  std::vector<std::string> headings;  // "Index" (or the INDEX descriptors), then each column's descriptor
  std::size_t indexColumns = 1;       // how many of the first headings hold the index
  // One per index, in the order the index first came; a cell the agent did not return is empty.
  std::vector<std::vector<std::string>> rows;
};

// Nothing when `walked` (the identifier the walk started from) is neither a table nor a row of
// one, nor lies inside one. Values are rendered as the meaning line renders them ("up(1)").
// A walk of a column lays out that column alone. A column the agent returned and the MIB does
// not know is headed by its number; an INDEX object's own column is left out where the agent
// returned none of it (a not-accessible one never is). Where the INDEX is not known, or names
// an object the index lacks, one "Index" column holds the arcs after the column, dotted; where
// a row's arcs do not read as its INDEX, they are shown dotted from the object that fails.
// Bindings outside the row, and SNMPv2 exceptions, are left out.
std::optional<TableLayout> tableLayout(const MibIndex& index, const Arcs& walked, std::span<const VarBind> bindings);

}  // namespace pellinor

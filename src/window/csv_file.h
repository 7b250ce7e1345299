// Saving a window's table as a CSV file: rows laid out in memory a chunk at a time through the one
// CSV writer, written beside the file and renamed over it at the end.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <string>

namespace pellinor {

// `headings` first, then `appendRows(row, out)` for each of `rows` (it appends that row's CSV
// lines to `out`). Empty when saved, or why not: a failed save leaves any earlier file whole.
QString writeCsvFile(const QString& path, const std::string& headings, std::size_t rows,
                     const std::function<void(std::size_t row, std::string& out)>& appendRows);

}  // namespace pellinor

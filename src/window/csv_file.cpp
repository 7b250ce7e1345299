#include "window/csv_file.h"

#include <QSaveFile>

namespace pellinor {

QString writeCsvFile(const QString& path, const std::string& headings, std::size_t rows,
                     const std::function<void(std::size_t row, std::string& out)>& appendRows) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  // A table of a million rows is never laid out whole in memory.
  constexpr std::size_t kChunk = 1 << 20;
  std::string chunk = headings;
  const auto flush = [&] {
    const bool written = file.write(chunk.data(), static_cast<qint64>(chunk.size())) == static_cast<qint64>(chunk.size());
    chunk.clear();
    return written;
  };
  for (std::size_t row = 0; row < rows; ++row) {
    appendRows(row, chunk);
    if (chunk.size() >= kChunk && !flush()) return file.errorString();
  }
  if (!chunk.empty() && !flush()) return file.errorString();
  if (!file.commit()) return file.errorString();
  return {};
}

}  // namespace pellinor

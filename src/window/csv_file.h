// Saving a window's table as a CSV file: the file name asked for, rows laid out in memory a chunk
// at a time through the one CSV writer, written beside the file and renamed over it at the end,
// and what the window's status line says of it.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <string>

class QWidget;

namespace pellinor {

// `headings` first, then `appendRows(row, out)` for each of `rows` (it appends that row's CSV
// lines to `out`). Empty when saved, or why not: a failed save leaves any earlier file whole.
QString writeCsvFile(const QString& path, const std::string& headings, std::size_t rows,
                     const std::function<void(std::size_t row, std::string& out)>& appendRows);

// How a file name is asked for: the standard save dialog unless tests give another. An empty
// name means the user cancelled.
using FileNameAsker = std::function<QString(QWidget* parent, const QString& suggested)>;
FileNameAsker standardFileNameAsker();

// A file name from what a window shows and where: "IF-MIB ifTable at 10.0.0.1.csv", with what
// no file system takes in a name put as `_`.
QString suggestedCsvFileName(const QString& what, const QString& agent);

// One save: where to (empty: the user cancelled), and why it failed (empty: saved).
struct CsvSave {
  QString path;
  QString problem;
};
// Asks for a file name, suggested in the documents folder from `what` and `agent`, and has
// `write(path)` write it (its answer: empty, or why not).
CsvSave saveCsvAs(QWidget* parent, const FileNameAsker& ask, const QString& what, const QString& agent,
                  const std::function<QString(const QString& path)>& write);
// What the status line says of a save: "Saved 3 rows to …" (`savedWhat`, or "Saved to …" without
// it), or why it failed, and that the `kept` ("rows", "samples") are all still in the window.
QString csvSaveNote(const CsvSave& save, const QString& savedWhat, const QString& kept);

}  // namespace pellinor

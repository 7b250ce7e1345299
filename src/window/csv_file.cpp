/*
 * Writes table rows to disk in chunks and wraps the save in a name suggestion, a question to the
 * user and a closing message. saveCsvAs joins the suggestion, the asker and the caller's write
 * function; csvSaveNote then words the CsvSave it returns. Problems travel as text, where empty
 * means success, and no state is kept between calls.
 */
#include "window/csv_file.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QSaveFile>
#include <QStandardPaths>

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
    // Checked only after a whole row, so the buffer can pass 1 MiB by that row's text.
    if (chunk.size() >= kChunk && !flush()) return file.errorString();
  }
  if (!chunk.empty() && !flush()) return file.errorString();
  // Each earlier return destroys the QSaveFile uncommitted, which discards what was written.
  if (!file.commit()) return file.errorString();
  return {};
}

FileNameAsker standardFileNameAsker() {
  return [](QWidget* parent, const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, QCoreApplication::translate("CsvFile", "Save as CSV"), suggested,
                                        QCoreApplication::translate("CsvFile", "CSV files (*.csv);;All files (*)"));
  };
}

QString suggestedCsvFileName(const QString& what, const QString& agent) {
  QString name = QStringLiteral("%1 at %2").arg(what, agent);
  // Must precede the loop, which would turn "IF-MIB::ifTable" into "IF-MIB__ifTable" instead of
  // "IF-MIB ifTable".
  name.replace(QLatin1String("::"), QLatin1String(" "));
  static const QString kUnsafe = QStringLiteral("/\\:*?\"<>|");
  for (QChar& c : name)
    if (kUnsafe.contains(c) || c.unicode() < 0x20) c = QLatin1Char('_');
  return name + QStringLiteral(".csv");
}

CsvSave saveCsvAs(QWidget* parent, const FileNameAsker& ask, const QString& what, const QString& agent,
                  const std::function<QString(const QString& path)>& write) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString file = suggestedCsvFileName(what, agent);
  CsvSave save;
  save.path = ask(parent, folder.isEmpty() ? file : folder + QLatin1Char('/') + file);
  if (!save.path.isEmpty()) save.problem = write(save.path);
  return save;
}

// Check for an empty path first: a cancelled save has no problem either and would read as saved.
QString csvSaveNote(const CsvSave& save, const QString& savedWhat, const QString& kept) {
  // The multi-argument arg() substitutes in one pass, so a "%2" inside the path stays literal.
  if (!save.problem.isEmpty())
    return QCoreApplication::translate("CsvFile", "Could not save to %1: %2. Nothing was lost: the %3 are all still here.")
        .arg(save.path, save.problem, kept);
  return savedWhat.isEmpty() ? QCoreApplication::translate("CsvFile", "Saved to %1.").arg(save.path)
                             : QCoreApplication::translate("CsvFile", "Saved %1 to %2.").arg(savedWhat, save.path);
}

}  // namespace pellinor

/*
 * Fits message text for use as a sentence or a clause, and shows it in a label.
 */
#include "window/status_line.h"

#include <QLabel>

namespace pellinor {

QString sentence(QString text) {
  text = text.trimmed();
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return text;
}

QString reasonClause(QString reason, const QString& fallback) {
  reason = reason.trimmed();
  // Only one full stop goes; "." alone becomes empty and gives the fallback.
  if (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
  return reason.isEmpty() ? fallback : reason;
}

void showStatus(QLabel* line, QString text, const QStringList& notes) {
  for (const QString& note : notes)
    if (!note.isEmpty()) text += QLatin1Char(' ') + note;
  // Repeating the same text leaves label and description untouched.
  if (line->text() == text) return;
  line->setText(text);
  line->setAccessibleDescription(text);
}

}  // namespace pellinor

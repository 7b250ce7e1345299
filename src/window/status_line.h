// What the walk and watch windows' status lines share: how an end's reason is put, and a line
// shown so that a screen reader reads what it shows.
#pragma once

#include <QString>
#include <QStringList>

class QLabel;

namespace pellinor {

// `text` as a sentence: trimmed, and ended with a full stop.
QString sentence(QString text);
// A reason as a clause the line goes on after ("Ended: …", "Not watched: …"): trimmed and without
// a full stop of its own, or `fallback` where there are no words.
QString reasonClause(QString reason, const QString& fallback);
// Shows `text` and then each note that is not empty, each after a space. A screen reader reads the
// description: it is always what the line shows. Nothing is done where the line says it already.
void showStatus(QLabel* line, QString text, const QStringList& notes = {});

}  // namespace pellinor

/*
 * Takes nothing but text from a paste or drop; a null source, or one whose text is empty, inserts
 * nothing.
 */
#include "window/responses_box.h"

#include <QMimeData>

namespace pellinor {

bool ResponsesBox::canInsertFromMimeData(const QMimeData* source) const {
  return source != nullptr && source->hasText();
}

void ResponsesBox::insertFromMimeData(const QMimeData* source) {
  if (!canInsertFromMimeData(source)) return;
  const QString text = source->text();
  if (!text.isEmpty()) insertPlainText(text);
}

}  // namespace pellinor

// The multi-line responses box. The user may edit and paste into it like any text box; what is
// pasted or dropped goes in as plain text.
#pragma once

#include <QPlainTextEdit>

namespace pellinor {

class ResponsesBox : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit ResponsesBox(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

 protected:
  // Qt 6.4's own insertion crashes on X11 when the clipboard or the primary selection has no
  // owner (a paste on a fresh login): it is never reached from here. Every way in (keys, the
  // middle button, a drop, the context menu's Paste) comes through these two.
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace pellinor

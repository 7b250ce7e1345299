// The line right of "Responses" that says what the answer means. The screen shows what fits in
// its width, cut with an ellipsis; a screen reader, the tooltip and its context menu's Copy have
// the whole line.
#pragma once

#include <QLabel>
#include <QPixmap>

namespace pellinor {

// A label (so that a screen reader knows it as static text) that draws its own text. Its text
// changes twice a press: it is shaped and drawn into a picture once a change, and a paint only
// copies that picture. A plain QLabel shapes and draws its text again at every paint, and eliding
// it first shapes it once more.
class MeaningLine : public QLabel {
  Q_OBJECT

 public:
  explicit MeaningLine(QWidget* parent = nullptr);
  void setMeaning(const QString& meaning);
  const QString& meaning() const { return meaning_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void draw(const QString& text);

  QString meaning_;
  // What `picture_` shows: the meaning, or while it is empty the last one. Each press clears the
  // line, and its answer most often brings the same line back (the same object asked again).
  QString drawn_;
  QPixmap picture_;
};

}  // namespace pellinor

#include "window/meaning_line.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTextLine>
#include <algorithm>
#include <cmath>

namespace pellinor {
namespace {

// No font this line could have draws a character narrower than a pixel and a half at its size,
// so no more than this many characters of a line fit in its width: the rest is never laid out.
int mostCharactersShown(int width) { return width * 2 / 3 + 1; }

}  // namespace

MeaningLine::MeaningLine(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // Copied whole from the context menu. Not selectable: a label with text interaction keeps a
  // text document whose layout asks for more repaints at every change.
  auto* copy = new QAction(tr("Copy"), this);
  connect(copy, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(meaning_); });
  addAction(copy);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  // It paints every pixel of itself (its picture carries the background), so the window need not
  // paint what lies beneath it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void MeaningLine::setMeaning(const QString& meaning) {
  meaning_ = meaning;
  setAccessibleName(meaning);
  // The description carries it too, as every status line's does.
  setAccessibleDescription(meaning);
  if (!meaning_.isEmpty() && meaning_ != drawn_) draw(meaning_);
  update();
}

void MeaningLine::draw(const QString& text) {
  drawn_ = text;
  picture_ = QPixmap();
  QTextLayout layout(text.left(mostCharactersShown(width())), font());
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setLineWidth(1e6);
  layout.endLayout();
  if (!line.isValid()) return;

  // Where a line does not fit, it is cut after the last whole character that leaves room for
  // the ellipsis.
  const QString ellipsis = QStringLiteral("\u2026");
  qreal cutAt = -1;
  if (line.naturalTextWidth() > width() || layout.text().size() < text.size()) {
    const qreal room = width() - fontMetrics().horizontalAdvance(ellipsis);
    const int cut = line.xToCursor(room, QTextLine::CursorBetweenCharacters);
    cutAt = std::max<qreal>(0, line.cursorToX(cut));
    if (cutAt > room) cutAt = std::max<qreal>(0, line.cursorToX(layout.previousCursorPosition(cut)));
  }

  const qreal ratio = devicePixelRatioF();
  QPixmap picture(std::max(1, static_cast<int>(std::ceil(width() * ratio))),
                  std::max(1, static_cast<int>(std::ceil(height() * ratio))));
  picture.setDevicePixelRatio(ratio);
  picture.fill(palette().color(backgroundRole()));
  QPainter painter(&picture);
  painter.setPen(palette().color(foregroundRole()));
  painter.setFont(font());
  const QPointF at(0, (height() - line.height()) / 2);
  if (cutAt >= 0) painter.setClipRect(QRectF(0, 0, cutAt, height()));
  line.draw(&painter, at);
  if (cutAt >= 0) {
    painter.setClipping(false);
    painter.drawText(QPointF(cutAt, at.y() + line.ascent()), ellipsis);
  }
  painter.end();
  picture_ = picture;
}

void MeaningLine::paintEvent(QPaintEvent* event) {
  // Moved to a screen of another pixel density: drawn again for it.
  if (!meaning_.isEmpty() && !picture_.isNull() && picture_.devicePixelRatio() != devicePixelRatioF())
    draw(meaning_);
  QPainter painter(this);
  if (meaning_.isEmpty() || picture_.isNull()) painter.fillRect(event->rect(), palette().brush(backgroundRole()));
  else painter.drawPixmap(0, 0, picture_);
}

void MeaningLine::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  const QEvent::Type type = event->type();
  if ((type == QEvent::FontChange || type == QEvent::PaletteChange || type == QEvent::StyleChange) &&
      !drawn_.isEmpty())
    draw(drawn_);
}

void MeaningLine::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  if (!drawn_.isEmpty()) draw(drawn_);  // where it is cut depends on the width
}

}  // namespace pellinor

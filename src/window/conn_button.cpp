#include "window/conn_button.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace pellinor {
namespace {

bool shiftIn(const QInputEvent* event) { return event->modifiers().testFlag(Qt::ShiftModifier); }

// The keys with which QAbstractButton presses a focused button.
bool pressesTheButton(const QKeyEvent* event) {
  return !event->isAutoRepeat() && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select);
}

}  // namespace

bool ConnButton::shiftHeldForThisClick() const {
  if (shiftOfRelease_) return *shiftOfRelease_;
  // Asked of the platform, not taken from the last key event: on X11 the release of Shift itself
  // still reports Shift among its modifiers.
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

template <typename Release>
void ConnButton::releaseWith(bool shiftOnRelease, Release&& release) {
  // A click handler may pump events, and a nested press and release may run inside it.
  const std::optional<bool> outer = shiftOfRelease_;
  shiftOfRelease_ = isDown() && (shiftOnPress_ || shiftOnRelease);
  release();
  shiftOfRelease_ = outer;
  shiftOnPress_ = false;
}

void ConnButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) shiftOnPress_ = shiftIn(event);
  QPushButton::mousePressEvent(event);
}

void ConnButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QPushButton::mouseReleaseEvent(event);
  releaseWith(shiftIn(event), [&] { QPushButton::mouseReleaseEvent(event); });
}

void ConnButton::keyPressEvent(QKeyEvent* event) {
  if (pressesTheButton(event)) shiftOnPress_ = shiftIn(event);
  QPushButton::keyPressEvent(event);
}

void ConnButton::keyReleaseEvent(QKeyEvent* event) {
  if (!pressesTheButton(event)) return QPushButton::keyReleaseEvent(event);
  releaseWith(shiftIn(event), [&] { QPushButton::keyReleaseEvent(event); });
}

}  // namespace pellinor

// The "Conn" button. Whether a press steps with GetNext depends on Shift as it is at that very
// press, so the button keeps nothing about one press for the next.
#pragma once

#include <QPushButton>
#include <optional>

namespace pellinor {

class ConnButton : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;

  // For a handler of clicked(): true when Shift was held on the press or the release that made
  // this click; for a click with no input event behind it (a screen reader's press, a shortcut
  // of the platform), whether Shift is held on the keyboard now.
  bool shiftHeldForThisClick() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  // Runs the base class's release handler, which emits clicked() if this release completes a
  // press on the button, with the Shift of that press and release visible to the handler.
  template <typename Release>
  void releaseWith(bool shiftOnRelease, Release&& release);

  bool shiftOnPress_ = false;            // only read while the button is down
  std::optional<bool> shiftOfRelease_;  // set only while a release is being handled
};

}  // namespace pellinor

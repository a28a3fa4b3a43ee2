// CPopUpWnd: the frame every dialog of the program shares.
//
// A frameless modal dialog with a caption strip of its own (title label and
// "closebtn"), centred over its owner. Results: 1 for OK, 2 for Cancel, the
// close button, Escape or any other close.
//
// Keys: Escape closes with 2. Enter is swallowed (buttons are not
// "default"), except in message boxes, which pass it to the focused button.
// The caption strip drags the window, except over its buttons.
//
// A subclass builds its controls from its layout, calls SetCaption, and
// applies the language section named after its window (WindowName()).
#pragma once

#include <QDialog>
#include <QString>

#include "app/controls/window_mover.h"

class QAbstractButton;

namespace retrivo::app {

inline constexpr int kResultOk = 1;
inline constexpr int kResultCancel = 2;

class CPopUpWnd : public QDialog {
  Q_OBJECT

 public:
  // `windowName`: the layout's name ("DecryptionWnd", ...), also the
  // language section of its controls.
  CPopUpWnd(QWidget* owner, QString windowName);

  // Sizes the window (at least its layout's minimum), centres it over the
  // owner and runs it modally: 1 or 2.
  int Open(int width, int height);

  [[nodiscard]] const QString& WindowName() const { return windowName_; }

  void reject() override;  // every cancel is 2

 protected:
  // The caption strip and its close button, from the subclass's layout.
  void SetCaption(QWidget* strip, QAbstractButton* closeButton);
  // Message boxes: Enter presses the focused button.
  void PassEnterToFocus(bool pass) { passEnter_ = pass; }
  // Over the owner's window, or the middle of the screen without one.
  void CentreOverOwner();

  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString windowName_;
  QWidget* caption_ = nullptr;
  WindowMover mover_;
  bool passEnter_ = false;
};

}  // namespace retrivo::app

// Moving a frameless window by the strip the user drags (its caption).
//
// The window manager moves it (QWindow::startSystemMove), so that snapping
// and screen edges work as for any window; where nothing manages windows
// (a bare X server), the window follows the mouse itself.
#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

namespace retrivo::app {

class WindowMover {
 public:
  // A left press on the caption: starts the move. True when it was taken.
  bool Press(QWidget* window, const QMouseEvent* event);
  // Mouse moves while the button is down (only needed for the manual move).
  bool Move(QWidget* window, const QMouseEvent* event);
  void Release() { manual_ = false; }

 private:
  bool manual_ = false;
  QPoint grabOffset_;  // mouse position inside the window at the press
};

}  // namespace retrivo::app

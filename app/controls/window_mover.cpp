/*
 * Press asks the window system to move the window and, failing that, records where in the window
 * it was grabbed; Move keeps that point under the mouse until Release.
 */
#include "app/controls/window_mover.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace retrivo::app {

bool WindowMover::Press(QWidget* window, const QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || window->isMaximized()) return false;
  QWindow* handle = window->windowHandle();
  if (handle != nullptr && handle->startSystemMove()) return true;
  manual_ = true;
  grabOffset_ = event->globalPosition().toPoint() - window->frameGeometry().topLeft();
  return true;
}

bool WindowMover::Move(QWidget* window, const QMouseEvent* event) {
  if (!manual_ || !(event->buttons() & Qt::LeftButton)) return false;
  window->move(event->globalPosition().toPoint() - grabOffset_);
  return true;
}

}  // namespace retrivo::app

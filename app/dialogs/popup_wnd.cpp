/*
 * Gives every dialog a frameless, modal window whose caption strip drags it through WindowMover
 * and whose close button rejects with 2. Open is the entry point: it strips default-button
 * behaviour unless Enter is passed on, sizes and centres the window, then runs exec. keyPressEvent
 * and the cleared default flags work together so Enter does nothing in ordinary dialogs, while
 * reject maps every cancel to 2.
 */
#include "app/dialogs/popup_wnd.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace retrivo::app {

CPopUpWnd::CPopUpWnd(QWidget* owner, QString windowName)
    : QDialog(owner != nullptr ? owner->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint),
      windowName_(std::move(windowName)) {
  setObjectName(windowName_);
  setModal(true);
  setAttribute(Qt::WA_StyledBackground);
}

void CPopUpWnd::SetCaption(QWidget* strip, QAbstractButton* closeButton) {
  caption_ = strip;
  if (caption_ != nullptr) caption_->installEventFilter(this);
  if (closeButton != nullptr) {
    closeButton->setIcon(QIcon(":/skin/images/titlebar/close.svg"));
    connect(closeButton, &QAbstractButton::clicked, this, &CPopUpWnd::reject);
  }
}

int CPopUpWnd::Open(int width, int height) {
  if (!passEnter_) {
    // Clearing default and autoDefault, together with the swallowing in keyPressEvent, keeps Enter
    // from clicking a button.
    for (QPushButton* button : findChildren<QPushButton*>()) {
      button->setAutoDefault(false);
      button->setDefault(false);
    }
  }
  ensurePolished();
  // Example: asking for 550 x 200 with a minimum hint of 600 x 180 gives 600 x 200.
  const QSize wanted = QSize(width, height).expandedTo(minimumSizeHint());
  resize(wanted);
  CentreOverOwner();
  return exec();
}

void CPopUpWnd::CentreOverOwner() {
  QRect area;
  if (QWidget* owner = parentWidget(); owner != nullptr && owner->isVisible()) {
    area = owner->window()->frameGeometry();
  } else if (QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
    area = screen->availableGeometry();
  }
  // An invisible owner with no screen leaves area invalid, and the window stays where it is.
  if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
}

void CPopUpWnd::reject() {
  done(kResultCancel);
}

void CPopUpWnd::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter with a modifier still goes to QDialog.
  if (enter && !passEnter_ && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool CPopUpWnd::eventFilter(QObject* watched, QEvent* event) {
  if (watched == caption_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        if (mover_.Press(this, static_cast<QMouseEvent*>(event))) return true;
        break;
      case QEvent::MouseMove:
        if (mover_.Move(this, static_cast<QMouseEvent*>(event))) return true;
        break;
      case QEvent::MouseButtonRelease:
        mover_.Release();
        break;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CPopUpWnd::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // No window manager frame: a one-pixel outline sets the dialog off.
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace retrivo::app

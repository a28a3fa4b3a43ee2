/*
 * Emits onHot on mouse entry and offHot on exit while enabled, then passes each event to
 * QPushButton.
 */
#include "app/controls/button_ex.h"

namespace retrivo::app {

void CButtonExUI::enterEvent(QEnterEvent* event) {
  if (isEnabled()) emit onHot();
  QPushButton::enterEvent(event);
}

void CButtonExUI::leaveEvent(QEvent* event) {
  if (isEnabled()) emit offHot();
  QPushButton::leaveEvent(event);
}

}  // namespace retrivo::app

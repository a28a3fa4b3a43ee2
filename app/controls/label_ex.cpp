/*
 * Keeps the label's WindowText palette colour in step with its enabled state: the two setters
 * store colours, ApplyColour picks the one for the current state, and changeEvent reapplies it on
 * every enable change.
 */
#include "app/controls/label_ex.h"

#include <QEvent>

namespace retrivo::app {

CLabelExUI::CLabelExUI(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
}

void CLabelExUI::SetTextStyle(Qt::Alignment alignment, bool wordWrap) {
  setAlignment(alignment);
  setWordWrap(wordWrap);
}

void CLabelExUI::SetTextColor(const QColor& color) {
  textColor_ = color;
  ApplyColour();
}

void CLabelExUI::SetDisabledTextColor(const QColor& color) {
  disabledTextColor_ = color;
  ApplyColour();
}

void CLabelExUI::SetShowHtml(bool html) {
  setTextFormat(html ? Qt::RichText : Qt::PlainText);
}

void CLabelExUI::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) ApplyColour();
  QLabel::changeEvent(event);
}

void CLabelExUI::ApplyColour() {
  const QColor colour = isEnabled() ? textColor_ : disabledTextColor_;
  QPalette palette = this->palette();
  // A default-constructed, invalid QColor means no colour was set: the parent's colour for the
  // matching palette group is used, or the application default when there is no parent.
  if (colour.isValid()) {
    palette.setColor(QPalette::WindowText, colour);
  } else {
    palette.setColor(QPalette::WindowText,
                     parentWidget() ? parentWidget()->palette().color(
                                          isEnabled() ? QPalette::Active : QPalette::Disabled,
                                          QPalette::WindowText)
                                    : QPalette().color(QPalette::WindowText));
  }
  setPalette(palette);
}

}  // namespace retrivo::app

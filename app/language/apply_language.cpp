/*
 * Maps one language section onto a window by object name, with SetControlText choosing which
 * property receives the text from the control's type. The first matching type wins, so a top-level
 * label gets setText, not a window title. For page forms, each control that took a text has its
 * geometry and its parent's layout refreshed.
 */
#include "app/language/apply_language.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTextEdit>
#include <QWidget>

namespace retrivo::app {

bool SetControlText(QObject* control, const QString& text) {
  if (auto* action = qobject_cast<QAction*>(control)) {
    action->setText(text);
    return true;
  }
  auto* widget = qobject_cast<QWidget*>(control);
  if (widget == nullptr) return false;
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    if (button->property("iconOnly").toBool()) {
      button->setToolTip(text);
      button->setAccessibleName(text);
    } else {
      button->setText(text);
    }
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setPlaceholderText(text);
  } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
    rich->setHtml(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(text);
  } else if (widget->isWindow()) {
    widget->setWindowTitle(text);
  } else {
    // setProperty returns true only for a declared property; otherwise Qt adds a dynamic one and
    // this reports false.
    return widget->setProperty("text", text);
  }
  return true;
}

void ApplyLanguageSection(QWidget* window, const LanguageSection& section, LanguageForm form) {
  if (window == nullptr) return;
  for (auto it = section.cbegin(); it != section.cend(); ++it) {
    QList<QObject*> controls = window->findChildren<QObject*>(it.key());
    // findChildren excludes the window itself, so it is checked by name and put first.
    if (window->objectName() == it.key()) controls.prepend(window);
    for (QObject* control : controls) {
      if (!SetControlText(control, it.value()) || form != LanguageForm::kPage) continue;
      // A longer or shorter text changes the control's size: lay it out anew.
      if (auto* widget = qobject_cast<QWidget*>(control)) {
        widget->updateGeometry();
        if (QWidget* parent = widget->parentWidget(); parent && parent->layout()) {
          parent->layout()->invalidate();
        }
      }
    }
  }
}

}  // namespace retrivo::app

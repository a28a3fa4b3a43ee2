// ApplyLanguageSection: puts the texts of one language section on the
// controls of a window, by object name.
//
// For every (key, text) of the section, in key order, every object below the
// window (the window included) whose objectName is the key gets the text:
//
//   QLabel, QAbstractButton       setText
//   button with "iconOnly" set    tool tip and accessible name (it shows an icon)
//   QLineEdit                     placeholder text
//   QTextEdit                     HTML
//   QGroupBox                     title
//   QAction (menu items)          setText
//   the window itself             window title
//
// Keys without such a control are ignored. A key present with an empty text
// sets an empty text.
#pragma once

#include <QString>

#include "app/language/ini_file.h"

class QObject;
class QWidget;

namespace retrivo::app {

enum class LanguageForm {
  kPage,   // main window and its pages: each changed control's layout is redone
  kPopup,  // dialogs and menus: texts only
};

void ApplyLanguageSection(QWidget* window, const LanguageSection& section,
                          LanguageForm form = LanguageForm::kPage);

// The text of one control, as above. False when the object takes no text.
bool SetControlText(QObject* control, const QString& text);

}  // namespace retrivo::app

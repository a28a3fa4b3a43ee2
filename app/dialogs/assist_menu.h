// The assist menu, dropped down from the title bar's "BtnAssist".
//
//   item_help      open the help page
//   item_language  submenu: one entry per language of config.ini, the
//                  current one checked; choosing one changes the language
//   item_faq       open the FAQ page (the help page unless configured)
//   ----
//   item_about     open the about page
//   item_support   open the support page
//   ----
//   item_exit      close the main window (which asks the scan page first)
//
// "item_language" and "item_faq" are hidden, as they always were; config.ini
// can show them ([AssistMenu] ShowLanguage=1, ShowFaq=1). The addresses are
// config.ini's [Links]. A page that cannot be opened is not reported.
#pragma once

#include <QMenu>
#include <QString>
#include <QUrl>

namespace retrivo::app {

// The web addresses the program opens (config.ini, section "Links").
struct LinkSet {
  QUrl help;
  QUrl faq;  // the help page unless given
  QUrl about;
  QUrl support;
  QUrl deviceSoftware;  // "BtnAppleUrl": how to get the device service
  bool showLanguage = false;
  bool showFaq = false;
};

[[nodiscard]] LinkSet ReadLinkSet(const QString& configPath);

class CAssistMenu : public QMenu {
  Q_OBJECT

 public:
  CAssistMenu(QWidget* owner, LinkSet links);

  // Shows the menu with its top-left corner at `topLeft` (screen
  // coordinates) and returns once it has closed.
  void Popup(const QPoint& topLeft);

 signals:
  // The language was changed to `name` (the table already holds it).
  void languageChanged(const QString& name);
  void exitChosen();

 private:
  QAction* AddItem(const char* name, const char* icon);
  void FillLanguages(QMenu* submenu);

  LinkSet links_;
};

}  // namespace retrivo::app

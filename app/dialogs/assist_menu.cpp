/*
 * Reads the program's web addresses and two visibility switches from an INI file, then builds a
 * QMenu whose items open those addresses, hold a checkable language submenu, or emit exitChosen.
 * Item texts come from the language table's MenuWnd section, applied once every item exists.
 */
#include "app/dialogs/assist_menu.h"

#include <QActionGroup>
#include <QDesktopServices>
#include <QIcon>

#include "app/language/apply_language.h"
#include "app/language/language_table.h"

namespace retrivo::app {
namespace {

QUrl LinkOf(const LanguageSection& links, const char* key) {
  // Values are trimmed and parsed with QUrl::fromUserInput, so a bare host name gains a scheme; an
  // empty value yields an empty URL, which the menu never opens.
  return QUrl::fromUserInput(links.value(key).trimmed());
}

}  // namespace

LinkSet ReadLinkSet(const QString& configPath) {
  const IniFile config = ReadIniFile(configPath);
  const LanguageSection links = config.sections.value("Links");
  LinkSet set;
  set.help = LinkOf(links, "Help");
  // An absent Faq key falls back to Help, but a present and empty one stays empty.
  set.faq = links.contains("Faq") ? LinkOf(links, "Faq") : set.help;
  set.about = LinkOf(links, "About");
  set.support = LinkOf(links, "Support");
  set.deviceSoftware = LinkOf(links, "DeviceSoftware");
  const LanguageSection menu = config.sections.value("AssistMenu");
  // Only the exact value 1 shows the item; any other value, or none, hides it.
  set.showLanguage = menu.value("ShowLanguage") == "1";
  set.showFaq = menu.value("ShowFaq") == "1";
  return set;
}

CAssistMenu::CAssistMenu(QWidget* owner, LinkSet links) : QMenu(owner), links_(std::move(links)) {
  setObjectName("menu_assist");
  // Closing the menu does not delete it, so the same menu can be shown again.
  setAttribute(Qt::WA_DeleteOnClose, false);

  QAction* help = AddItem("item_help", "help");
  QAction* language = AddItem("item_language", "language");
  QAction* faq = AddItem("item_faq", "faq");
  addSeparator();
  QAction* about = AddItem("item_about", "about");
  QAction* support = AddItem("item_support", "support");
  addSeparator();
  QAction* exit = AddItem("item_exit", "exit");

  auto* languages = new QMenu(this);
  languages->setObjectName("menu_language");
  FillLanguages(languages);
  language->setMenu(languages);
  language->setVisible(links_.showLanguage);
  faq->setVisible(links_.showFaq);

  const auto open = [](const QUrl& url) {
    // Invalid or empty addresses are skipped and the result of openUrl is discarded.
    if (url.isValid() && !url.isEmpty()) (void)QDesktopServices::openUrl(url);
  };
  connect(help, &QAction::triggered, this, [this, open] { open(links_.help); });
  connect(faq, &QAction::triggered, this, [this, open] { open(links_.faq); });
  connect(about, &QAction::triggered, this, [this, open] { open(links_.about); });
  connect(support, &QAction::triggered, this, [this, open] { open(links_.support); });
  connect(exit, &QAction::triggered, this, &CAssistMenu::exitChosen);

  // Texts are applied last, once all items and the submenu exist.
  ApplyLanguageSection(this, LanguageTable::Instance().Section("MenuWnd"), LanguageForm::kPopup);
}

QAction* CAssistMenu::AddItem(const char* name, const char* icon) {
  QAction* action = addAction(QIcon(QString(":/skin/images/menu/%1.svg").arg(icon)), name);
  action->setObjectName(name);
  return action;
}

void CAssistMenu::FillLanguages(QMenu* submenu) {
  LanguageTable& table = LanguageTable::Instance();
  auto* group = new QActionGroup(submenu);
  // An exclusive group keeps at most one language entry checked.
  group->setExclusive(true);
  for (const auto& [name, display] : table.LanguageList()) {
    QAction* entry = submenu->addAction(display);
    entry->setObjectName(name);
    entry->setCheckable(true);
    entry->setChecked(name == table.CurrentLanguage());
    group->addAction(entry);
    // languageChanged is emitted only when ChangeLanguage reports success.
    connect(entry, &QAction::triggered, this, [this, name = name] {
      if (LanguageTable::Instance().ChangeLanguage(name)) emit languageChanged(name);
    });
  }
}

void CAssistMenu::Popup(const QPoint& topLeft) {
  // exec blocks in its own event loop until the menu closes, so the chosen action's handlers run
  // before Popup returns.
  exec(topLeft);
}

}  // namespace retrivo::app

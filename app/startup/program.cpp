/*
 * Runs the application. It applies the skin and accessibility, then lets only the first copy per
 * user open the main window and enter the event loop. A later copy asks the first to show itself,
 * shows a message only if that fails, and returns.
 */
#include "app/startup/program.h"

#include <QApplication>
#include <QIcon>

#include "app/controls/option_card.h"
#include "app/dialogs/message_box.h"
#include "app/language/language_table.h"
#include "app/main_window/main_wnd.h"
#include "app/skin/skin_style.h"
#include "app/startup/accessibility.h"
#include "app/startup/player_processes.h"
#include "app/startup/single_instance.h"

namespace retrivo::app {

int RunProgram(QApplication& app) {
  ApplySkinStyle(app);
  InstallAccessibility();
  QApplication::setWindowIcon(QIcon(":/skin/images/app/retrivo.svg"));

  SingleInstance instance(InstanceFolder());
  if (!instance.BecomeFirst()) {
    if (!instance.AskFirstToShow()) {
      (void)CMessageBox::Show(kMessageBoxInformation, nullptr, QString(),
                              LanguageTable::Instance().Message("MSG1301"), 350, 150);
    }
    return 0;
  }
  {
    // The inner block destroys the window before returning, after the instance forgets it and the
    // registered players are ended.
    CMainWnd window;
    instance.SetWindow(&window);
    window.show();
    (void)QApplication::exec();
    instance.SetWindow(nullptr);
    EndAllPlayers();
  }
  return 0;
}

}  // namespace retrivo::app

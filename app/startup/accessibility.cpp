/*
 * Registers, once per process, a Qt accessibility factory that matches two of the program's widget
 * classes by class name and supplies their interfaces. Any other class gets nullptr, so Qt falls
 * back to its own interfaces.
 */
#include "app/startup/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "app/controls/option_card.h"
#include "app/main_window/main_wnd.h"

namespace retrivo::app {
namespace {

QAccessibleInterface* OurControls(const QString& className, QObject* object) {
  // Non-widget objects are left to Qt's factories.
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  if (className == QLatin1String(COptionCard::staticMetaObject.className())) {
    return CreateOptionCardAccessible(static_cast<COptionCard*>(object));
  }
  if (className == QLatin1String(CMainWnd::staticMetaObject.className())) {
    // A frameless top-level widget would be a mere pane: it is the window.
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  }
  return nullptr;
}

}  // namespace

void InstallAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(OurControls);
    return true;
  }();
  (void)installed;
}

}  // namespace retrivo::app

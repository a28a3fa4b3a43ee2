/*
 * Keeps at most one Qt base translation installed and replaces it on each call.
 */
#include "app/language/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace retrivo::app {

bool InstallQtTranslation(const QString& locale) {
  // Removed from the application before it is freed, so Qt keeps no pointer to a deleted
  // translator.
  static std::unique_ptr<QTranslator> installed;
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  if (locale.isEmpty() || locale == "en") return false;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load("qtbase_" + locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}

}  // namespace retrivo::app

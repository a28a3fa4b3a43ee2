// Qt's own texts (the folder chooser, an edit field's context menu, ...) in
// the language in use: its file names a locale ([Language] Locale=de) and
// Qt's translation for it is installed (Debian qt6-translations-l10n).
#pragma once

#include <QString>

namespace retrivo::app {

// Installs Qt's translation for `locale` ("de", "fr", ...), replacing the
// one installed before; empty or "en" (or none found) leaves Qt's English.
// True when a translation is in use afterwards.
bool InstallQtTranslation(const QString& locale);

}  // namespace retrivo::app

/*
 * Holds the process's language state: paths derived from the program folder, the chosen language
 * name, the menu list and the parsed language file. Configure sets the paths and runs Load, which
 * resolves the language, reads the list from config.ini and parses the language file.
 * ChangeLanguage writes the user's choice and repeats the resolution and file load, but leaves the
 * list as it was. Lookups go through Section, which hands back a shared empty section for unknown
 * names.
 */
#include "app/language/language_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include "platform/paths.h"

namespace retrivo::app {
namespace {

constexpr const char* kDefaultLanguageSection = "DefaultLanguage";
constexpr const char* kDefaultKey = "Default";
constexpr const char* kLanguagesSection = "Languages";
constexpr qsizetype kMaxLanguageName = 63;  // longer names are cut, as the setting was always read

// A language name becomes a file name: it must not lead out of the folder.
bool UsableLanguageName(const QString& name) {
  // Example: "../x" starts with a dot and "a/b" contains a slash, so both are refused and the next
  // source is tried.
  return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && !name.startsWith('.');
}

QString ChosenLanguage(const QString& configPath) {
  const IniFile config = ReadIniFile(configPath);
  return LanguageTable::Text(config.sections.value(kDefaultLanguageSection), kDefaultKey)
      .left(kMaxLanguageName);
}

QString ProgramFolderPath() {
  // Without a QCoreApplication, the platform helper supplies the folder instead.
  if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationDirPath();
  return QString::fromStdString(platform::ProgramFolder().string());
}

}  // namespace

QString UserConfigPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         "/retrivo/config.ini";
}

LanguageTable& LanguageTable::Instance() {
  static LanguageTable table(ProgramFolderPath(), retrivo::app::UserConfigPath());
  return table;
}

LanguageTable::LanguageTable(QString programFolder, QString userConfigPath) {
  Configure(std::move(programFolder), std::move(userConfigPath));
}

void LanguageTable::Configure(QString programFolder, QString userConfigPath) {
  const QString folder = QDir(programFolder).absolutePath();
  configPath_ = folder + "/config.ini";
  languagesFolder_ = folder + "/Languages/";
  userConfigPath_ = std::move(userConfigPath);
  Load();
}

void LanguageTable::Load() {
  ReadCurrentLanguage();
  list_.clear();
  const IniFile config = ReadIniFile(configPath_);
  for (const auto& [name, display] : config.lines.value(kLanguagesSection)) {
    // A name-only line carries a null text, so the menu shows the name itself.
    list_.append({name, display.isNull() ? name : display});
  }
  LoadLanguageFile();
}

void LanguageTable::ReadCurrentLanguage() {
  current_ = ChosenLanguage(userConfigPath_);
  // The user's choice wins; a missing or unusable one falls back to the program config, then to
  // English.
  if (!UsableLanguageName(current_)) current_ = ChosenLanguage(configPath_);
  if (!UsableLanguageName(current_)) current_ = kDefaultLanguage;
}

QString LanguageTable::LanguageFilePath() const {
  return languagesFolder_ + current_ + ".ini";
}

void LanguageTable::LoadLanguageFile() {
  language_ = ReadIniFile(LanguageFilePath());
}

const LanguageSection& LanguageTable::Section(const QString& name) const {
  // Returning a reference needs an object that outlives the call, hence the static empty map.
  static const LanguageSection kEmpty;
  const auto found = language_.sections.constFind(name);
  return found == language_.sections.cend() ? kEmpty : *found;
}

QString LanguageTable::Text(const LanguageSection& section, const QString& key) {
  return section.value(key);
}

QString LanguageTable::Message(const QString& key) const {
  return Text(Section(kMessagesSection), key);
}

bool LanguageTable::ChangeLanguage(const QString& name) {
  if (!UsableLanguageName(name)) return false;
  if (!WriteIniValue(userConfigPath_, kDefaultLanguageSection, kDefaultKey, name)) return false;
  ReadCurrentLanguage();
  LoadLanguageFile();
  return true;
}

}  // namespace retrivo::app

// The language table: every text the user sees, by window section and
// control key, plus the message texts of the section "Messages".
//
// Files, in the program folder (read-only for the program):
//   config.ini            [DefaultLanguage] Default=English   the default choice
//                         [Languages] English=English ...     the language menu, in file order
//   Languages/<name>.ini  one section per window, keys = control names
// and the user's choice, which overrides the default:
//   $XDG_CONFIG_HOME/retrivo/config.ini  [DefaultLanguage] Default=<name>
//
// A missing config gives "English" and an empty language list; a missing
// language file gives empty sections (controls keep their layout texts,
// message texts are empty). Created and changed on the UI thread only;
// workers may look texts up while no change runs.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include "app/language/ini_file.h"

namespace retrivo::app {

inline constexpr const char* kMessagesSection = "Messages";
inline constexpr const char* kDefaultLanguage = "English";

class LanguageTable {
 public:
  // The process's table, loaded on first use from the program folder and the
  // user's config folder.
  static LanguageTable& Instance();

  LanguageTable(QString programFolder, QString userConfigPath);

  // Points the table at other folders and loads it again (tests).
  void Configure(QString programFolder, QString userConfigPath);

  // Empty when the file has no such section.
  [[nodiscard]] const LanguageSection& Section(const QString& name) const;
  // Empty when the section has no such key.
  [[nodiscard]] static QString Text(const LanguageSection& section, const QString& key);
  // Text of `key` in "Messages".
  [[nodiscard]] QString Message(const QString& key) const;

  [[nodiscard]] const QString& CurrentLanguage() const { return current_; }
  // (name, display text) of config.ini's "Languages", in file order.
  [[nodiscard]] const QList<QPair<QString, QString>>& LanguageList() const { return list_; }

  // Stores `name` as the user's choice, reads the choice back and loads that
  // language. False when the user's config cannot be written (nothing changes
  // then). The caller then has the windows apply their sections again.
  [[nodiscard]] bool ChangeLanguage(const QString& name);

  [[nodiscard]] const QString& ProgramConfigPath() const { return configPath_; }
  [[nodiscard]] const QString& UserConfigPath() const { return userConfigPath_; }
  [[nodiscard]] QString LanguageFilePath() const;

 private:
  void Load();
  void ReadCurrentLanguage();
  void LoadLanguageFile();

  QString configPath_;       // <program folder>/config.ini
  QString languagesFolder_;  // <program folder>/Languages/
  QString userConfigPath_;   // $XDG_CONFIG_HOME/retrivo/config.ini
  QString current_;          // base name of the language file
  QList<QPair<QString, QString>> list_;
  IniFile language_;
};

// The user's config file: $XDG_CONFIG_HOME/retrivo/config.ini (or
// ~/.config/retrivo/config.ini).
[[nodiscard]] QString UserConfigPath();

}  // namespace retrivo::app

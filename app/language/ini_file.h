// INI files as the program reads and writes them: "config.ini" and the
// language files.
//
//   [Section]            section names and keys are compared as written
//   Key=Text             split at the first "="; the text is kept verbatim
//   Key=Other            (blanks around key and text are dropped); "%d",
//                        commas, ";" and long lines stay as they are
//   ; comment            only whole lines starting with ";" or "#"
//   NameOnly             a line without "=": the key with an empty text
//
// The first occurrence of a key in a section wins. Files are UTF-8 (a byte
// order mark is skipped).
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace retrivo::app {

// Key -> text of one section.
using LanguageSection = QMap<QString, QString>;

struct IniFile {
  bool opened = false;                      // the file could be read
  QMap<QString, LanguageSection> sections;  // first key wins
  // Every line of every section in file order, duplicates and name-only
  // lines included (name-only lines carry a null text).
  QMap<QString, QList<QPair<QString, QString>>> lines;
};

// Reads `path`; a missing file gives an empty IniFile with `opened` false.
[[nodiscard]] IniFile ReadIniFile(const QString& path);

// Sets `key` of `section` to `value` in the file at `path`, keeping every
// other line: the first line of that key in that section is replaced, or
// the key is added at the end of the section, or the section at the end of
// the file. Creates the file and its folder when missing. Written through a
// temporary file, so a crash never leaves half a file. False when it cannot
// be written.
[[nodiscard]] bool WriteIniValue(const QString& path, const QString& section, const QString& key,
                                 const QString& value);

}  // namespace retrivo::app

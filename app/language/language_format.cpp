/*
 * Guards the few message texts the program fills with values: each checked key has an expected
 * conversion string and a built-in English text. CheckedMessage compares the current language's
 * text against that string, then tries English.ini read afresh from the languages folder, then
 * falls back to the built-in text. FormattedMessage and PercentText both fill the chosen text
 * through FormatMessage.
 */
#include "app/language/language_format.h"

#include <QFileInfo>

#include "app/language/language_table.h"
#include "app/language/message_format.h"

namespace retrivo::app {
namespace {

struct CheckedText {
  const char* key;
  const char* conversions;
  const char* english;  // used when no language file has a usable text
};

constexpr CheckedText kCheckedTexts[] = {
    {"MSG0514", "sdsd", "You select %s in %d item(s) of %s in %d item(s)"},
    {"MSG1102", "dddd", "Processed %d of %d files: %d recovered, %d failed"},
    {"MSG0901", "", "Current progress:"},
    {"MSG0902", "", "File:"},
    {"MSG1101", "", "Progress:"},
};

const CheckedText* Find(const QString& key) {
  for (const CheckedText& text : kCheckedTexts) {
    if (key == QLatin1String(text.key)) return &text;
  }
  return nullptr;
}

bool Fits(const QString& text, const CheckedText& checked) {
  // An empty text fails even for a prefix key whose expected conversions are empty.
  return !text.isEmpty() && Conversions(text) == QLatin1String(checked.conversions);
}

QString EnglishFileText(const QString& key) {
  const LanguageTable& table = LanguageTable::Instance();
  const QString path =
      QFileInfo(table.LanguageFilePath()).absolutePath() + '/' + kDefaultLanguage + ".ini";
  // Reads the file on each call rather than through the table, which holds only the current
  // language.
  return LanguageTable::Text(ReadIniFile(path).sections.value(kMessagesSection), key);
}

}  // namespace

QString ExpectedConversions(const QString& key) {
  const CheckedText* checked = Find(key);
  return checked != nullptr ? QString::fromLatin1(checked->conversions) : QString();
}

QString CheckedMessage(const QString& key) {
  const QString current = LanguageTable::Instance().Message(key);
  const CheckedText* checked = Find(key);
  if (checked == nullptr || Fits(current, *checked)) return current;
  if (const QString english = EnglishFileText(key); Fits(english, *checked)) return english;
  return QString::fromLatin1(checked->english);
}

QString FormattedMessage(const QString& key, const QStringList& values) {
  return FormatMessage(CheckedMessage(key), values);
}

QString PercentText(const QString& prefixKey, int percent) {
  // Example: prefix "Progress:" and 42 fill the two slots to give "Progress: 42%", with %% written
  // as one percent sign.
  return FormatMessage("%s %d%%", {CheckedMessage(prefixKey), QString::number(percent)});
}

}  // namespace retrivo::app

#include "app/language/ini_file.h"

#include <ini.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace retrivo::app {
namespace {

// inih calls this once per section heading (name and value null) and once
// per line of a section.
int OnIniLine(void* user, const char* section, const char* name, const char* value) {
  auto* file = static_cast<IniFile*>(user);
  const QString sectionName = QString::fromUtf8(section);
  if (name == nullptr) {
    file->sections[sectionName];
    file->lines[sectionName];
    return 1;
  }
  const QString key = QString::fromUtf8(name);
  const QString text = value == nullptr ? QString() : QString::fromUtf8(value);
  file->lines[sectionName].append({key, text});
  LanguageSection& keys = file->sections[sectionName];
  if (!keys.contains(key)) keys.insert(key, text.isNull() ? QString("") : text);
  return 1;
}

// "[Name]" -> "Name"; anything else -> null.
QString SectionHeading(const QString& line) {
  const QString trimmed = line.trimmed();
  if (trimmed.size() < 2 || !trimmed.startsWith('[')) return {};
  const qsizetype close = trimmed.indexOf(']');
  if (close < 0) return {};
  return trimmed.mid(1, close - 1).trimmed();
}

// The key of a "Key=Text" line, or null for comments and other lines.
QString LineKey(const QString& line) {
  const QString trimmed = line.trimmed();
  if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#')) return {};
  const qsizetype equals = trimmed.indexOf('=');
  return (equals < 0 ? trimmed : trimmed.left(equals)).trimmed();
}

}  // namespace

IniFile ReadIniFile(const QString& path) {
  IniFile file;
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) return file;
  const QByteArray bytes = in.readAll();
  file.opened = true;
  // The result of ini_parse only names the first line it did not understand
  // (a heading without "]"); such lines are skipped, the rest is read.
  (void)ini_parse_string_length(bytes.constData(), static_cast<size_t>(bytes.size()), OnIniLine,
                                &file);
  return file;
}

bool WriteIniValue(const QString& path, const QString& section, const QString& key,
                   const QString& value) {
  QStringList lines;
  if (QFile in(path); in.open(QIODevice::ReadOnly)) {
    lines = QString::fromUtf8(in.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  }
  const QString entry = key + '=' + value;
  QString current;
  qsizetype sectionEnd = -1;  // index after the last non-blank line of `section`
  bool replaced = false;
  for (qsizetype i = 0; i < lines.size() && !replaced; ++i) {
    if (const QString heading = SectionHeading(lines[i]); !heading.isNull()) {
      current = heading;
      if (current == section) sectionEnd = i + 1;
      continue;
    }
    if (current != section) continue;
    if (LineKey(lines[i]) == key) {
      lines[i] = entry;
      replaced = true;
    } else if (!lines[i].trimmed().isEmpty()) {
      sectionEnd = i + 1;
    }
  }
  if (!replaced && sectionEnd >= 0) {
    lines.insert(sectionEnd, entry);
  } else if (!replaced) {
    if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines.append(QString());
    lines.append('[' + section + ']');
    lines.append(entry);
  }

  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return false;
  out.write((lines.join('\n') + '\n').toUtf8());
  return out.commit();
}

}  // namespace retrivo::app

/*
 * Scans a message text once, replacing each %s or %d with the next value and %% with one percent
 * sign, while Conversions walks the same rules to list only the conversion letters in order.
 */
#include "app/language/message_format.h"

namespace retrivo::app {
namespace {

bool IsConversion(QChar c) {
  return c == 's' || c == 'd';
}

}  // namespace

QString FormatMessage(const QString& format, const QStringList& values) {
  QString out;
  out.reserve(format.size() + 16);
  qsizetype next = 0;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    const QChar kind = format[i + 1];
    if (kind == '%') {
      out += '%';
      ++i;
    } else if (IsConversion(kind)) {
      // Extra conversions still advance next and insert nothing; e.g. "%s-%s" with values {"a"}
      // gives "a-".
      if (next < values.size()) out += values[next];
      ++next;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

QString Conversions(const QString& format) {
  QString kinds;
  for (qsizetype i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (format[i + 1] == '%') {
      ++i;
    } else if (IsConversion(format[i + 1])) {
      kinds += format[i + 1];
      ++i;
    }
  }
  return kinds;
}

}  // namespace retrivo::app

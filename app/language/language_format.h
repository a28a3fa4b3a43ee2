// Message texts that the program fills with values ("MSG0514", "MSG1102")
// or puts in front of a value ("MSG0901", "MSG0902", "MSG1101"), checked
// before use.
//
// A language file is plain text anyone can edit. Each of these keys has the
// conversions the program fills in, in order ("sdsd": size, count, size,
// count); a text whose conversions differ in number or kind would show the
// wrong value in the wrong place (and, handed to printf, read memory). Such
// a text is replaced, in this order, by:
//
//   the current language's text      when its conversions are the expected ones
//   Languages/English.ini's text     when that one's are
//   the built-in English text        always right
//
//   key       conversions  filled with
//   MSG0514   s d s d      selected size, selected items, total size, items
//   MSG1102   d d d d      processed, total, recovered, failed
//   MSG0901   (none)       prefix of "<text> <percent>%"
//   MSG0902   (none)       prefix of "<text> <file name>"
//   MSG1101   (none)       prefix of "<text> <percent>%"
//
// "%%" is a literal percent sign and counts as no conversion. Texts are
// never handed to printf: FormatMessage (message_format.h) fills them.
#pragma once

#include <QString>
#include <QStringList>

namespace retrivo::app {

// The conversions the program passes for `key` ("sdsd", "dddd", "" for a
// prefix), or a null string when the key is not one of the checked texts.
[[nodiscard]] QString ExpectedConversions(const QString& key);

// The text of `key` to use: the current language's when its conversions are
// the expected ones, else the English one (see above). Keys that are not
// checked give the current language's text unchanged.
[[nodiscard]] QString CheckedMessage(const QString& key);

// CheckedMessage(key) filled with `values`.
[[nodiscard]] QString FormattedMessage(const QString& key, const QStringList& values);

// "<MSG0901 or MSG1101> <percent>%": the progress line of the extraction
// and recover windows.
[[nodiscard]] QString PercentText(const QString& prefixKey, int percent);

}  // namespace retrivo::app

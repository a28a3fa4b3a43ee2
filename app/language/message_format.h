// Message texts used as formats ("MSG0514", "MSG1102", ...): the language
// file's "%s", "%d" and "%%" are filled from the given values in order.
//
// The text comes from a file anyone can edit, so it is never handed to
// printf: a conversion without a value becomes empty, a value without a
// conversion is dropped, and anything else after "%" stays as written.
#pragma once

#include <QString>
#include <QStringList>

namespace retrivo::app {

// The values as text, in the order of the conversions.
[[nodiscard]] QString FormatMessage(const QString& format, const QStringList& values);

// The conversions of `format` in order, e.g. "sdsd" for "%s ... %d ... %s ... %d".
[[nodiscard]] QString Conversions(const QString& format);

}  // namespace retrivo::app

/*
 * Reads typed values out of chat-row columns, and checks or repairs their UTF-8 text. IntegerOf
 * and FloatOf decode big-endian content by serial type and give nullopt when the type differs or
 * the content is too short. TextOf views the text bytes without copying. IsCleanUtf8 and ValidUtf8
 * share one sequence check. The remaining helpers serve dates: bounding a floating seconds count,
 * comparing date texts, and packing a date text into a sortable number.
 */
#include "dbrecovery/chats/chat_row.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace retrivo::dbrecovery {

namespace {

// Content bytes of the integer serial types 1 to 6.
constexpr size_t kIntegerBytes[] = {0, 1, 2, 3, 4, 6, 8};

// Length of the valid UTF-8 sequence at `i`, or 0 when it is not one.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return 1;
  size_t extra = 0;
  uint32_t codePoint = 0;
  if ((lead & 0xe0) == 0xc0) {
    extra = 1;
    codePoint = lead & 0x1f;
  } else if ((lead & 0xf0) == 0xe0) {
    extra = 2;
    codePoint = lead & 0x0f;
  } else if ((lead & 0xf8) == 0xf0) {
    extra = 3;
    codePoint = lead & 0x07;
  } else {
    return 0;
  }
  // The test is written against the bytes left, so it cannot overflow. With two bytes left, a
  // four-byte lead (extra 3) returns 0.
  if (extra >= s.size() - i) return 0;
  for (size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xc0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3f);
  }
  static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  // An overlong form such as E0 80 80 decodes to 0, below 0x800, and is rejected; so are
  // surrogates and values past U+10FFFF.
  if (codePoint < kSmallest[extra] || codePoint > 0x10ffff ||
      (codePoint >= 0xd800 && codePoint <= 0xdfff)) {
    return 0;
  }
  return extra + 1;
}

}  // namespace

ChatColumn ChatRow::At(int position) const {
  // A negative position or one past the last column gives a default-constructed ChatColumn instead
  // of failing.
  if (position < 0 || static_cast<size_t>(position) >= columns.size()) return {};
  return columns[static_cast<size_t>(position)];
}

std::optional<int64_t> IntegerOf(const ChatColumn& column) {
  if (column.serialType == 8) return 0;
  if (column.serialType == 9) return 1;
  if (column.serialType < 1 || column.serialType > 6) return std::nullopt;
  const size_t width = kIntegerBytes[column.serialType];
  if (column.content.size() < width) return std::nullopt;
  // Starting from all ones when the top bit is set sign-extends the value: serial type 2 with FF
  // 38 ends as ...FF38, which is -200.
  uint64_t value = (column.content[0] & 0x80) ? ~uint64_t{0} : 0;  // sign
  for (size_t i = 0; i < width; ++i) value = (value << 8) | column.content[i];
  return static_cast<int64_t>(value);
}

std::optional<double> FloatOf(const ChatColumn& column) {
  if (column.serialType != 7 || column.content.size() < 8) return std::nullopt;
  uint64_t bits = 0;
  for (size_t i = 0; i < 8; ++i) bits = (bits << 8) | column.content[i];
  double value = 0;
  // memcpy reinterprets the assembled bits as a double, so 3F F0 followed by six zero bytes gives
  // 1.0.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::optional<std::string_view> TextOf(const ChatColumn& column) {
  if (!column.IsText()) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(column.content.data()),
                          column.content.size());
}

bool IsCleanUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\0') return false;
    const size_t n = Utf8SequenceLength(text, i);
    if (n == 0) return false;
    // A correctly encoded U+FFFD is refused as well, so text that ValidUtf8 has repaired never
    // passes as clean.
    if (text.substr(i, n) == "\xEF\xBF\xBD") return false;
    i += n;
  }
  return true;
}

std::string ValidUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = Utf8SequenceLength(bytes, i);
    if (n == 0) {
      text += "\xEF\xBF\xBD";
      // Each bad byte becomes its own U+FFFD: C3 41 becomes U+FFFD followed by "A", since 41 is no
      // continuation byte.
      ++i;
    } else {
      text.append(bytes.substr(i, n));
      i += n;
    }
  }
  return text;
}

std::optional<int64_t> WholeSeconds(double seconds) {
  // Beyond a few hundred thousand years no calendar date can be made anyway.
  constexpr double kLimit = 1e13;
  // NaN, the infinities and magnitudes of 1e13 or more give nullopt, which also keeps the cast
  // below in the range of int64. trunc rounds toward zero, so -1.5 gives -1.
  if (!std::isfinite(seconds) || seconds >= kLimit || seconds <= -kLimit) return std::nullopt;
  return static_cast<int64_t>(std::trunc(seconds));
}

bool DateTextLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

uint64_t PackedDateKey(std::string_view date) {
  // Separators at fixed places between digits: two texts of this form first
  // differ at a digit, which orders them as their digits read as one number.
  static constexpr std::string_view kForm = "dddd-dd-dd dd:dd:dd";
  // An empty date packs to 0, below every packed date.
  if (date.empty()) return 0;
  if (date.size() != kForm.size()) return kUnpackedDate;
  uint64_t value = 0;
  for (size_t i = 0; i < kForm.size(); ++i) {
    const char c = date[i];
    if (kForm[i] != 'd') {
      if (c != kForm[i]) return kUnpackedDate;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<uint64_t>(c - '0');
    } else {
      return kUnpackedDate;
    }
  }
  // Adding 1 leaves 0 to the empty date alone: "1970-01-01 00:00:00" reads as 19700101000000 and
  // packs to 19700101000001.
  return value + 1;
}

}  // namespace retrivo::dbrecovery

/*
 * Text helpers for the app readers. ToValidUtf8 walks the bytes with ValidSequenceLength, swaps
 * each byte that starts no valid sequence for U+FFFD, and resumes at the very next byte.
 * LessIgnoringCase compares byte by byte after tolower. The CSV and hex writers build their output
 * in one pass into reserved space.
 */
#include "dbrecovery/apps/text_conversion.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "model/csv_cell.h"

namespace retrivo::dbrecovery {

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0.
size_t ValidSequenceLength(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t extra = 0;
  uint32_t cp = 0;
  if ((c & 0xe0) == 0xc0) {
    extra = 1;
    cp = c & 0x1f;
  } else if ((c & 0xf0) == 0xe0) {
    extra = 2;
    cp = c & 0x0f;
  } else if ((c & 0xf8) == 0xf0) {
    extra = 3;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // The lead byte and its extra bytes must all fit: at i = size - 2, a three-byte lead (extra 2)
  // fails here.
  if (i + extra >= s.size()) return 0;
  for (size_t k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3f);
  }
  static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and UTF-16
  // surrogates.
  if (cp < kSmallest[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return extra + 1;
}

}  // namespace

std::string ToValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = ValidSequenceLength(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a valid sequence right after a stray lead byte is still kept.
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool LessIgnoringCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace retrivo::dbrecovery

namespace retrivo::dbrecovery {

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

std::string QuotedCsvText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  // The guard is not part of the value: it is not doubled.
  if (StartsLikeFormula(text)) out += kFormulaGuard;
  for (char c : text) {
    // Each quote is written twice: it's becomes "it''s" once the surrounding quotes are added.
    if (c == '"' || c == '\'') out += c;
    out += c;
  }
  out += '"';
  return out;
}

std::string HexText(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // The high nibble comes first: byte 0xA7 gives "a7".
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

}  // namespace retrivo::dbrecovery

/*
 * Walks the text one UTF-8 sequence at a time, copying printable characters as they are and
 * writing escapes for controls, direction overrides and bytes that are not UTF-8. SequenceAt
 * decodes and checks one sequence, NeedsEscape picks the code points to hide, and AppendEscape
 * writes their escape.
 */
#include "cli/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace retrivo::cli {
namespace {

// Length of the well-formed UTF-8 sequence at `text[i]` and its code point,
// or 0 when the bytes there are not one.
size_t SequenceAt(std::string_view text, size_t i, uint32_t& codePoint) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[i + k]); };
  const uint8_t lead = byte(0);
  size_t length = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is not one: "\xE2\x80" at the end needs three bytes,
  // has two, and both come out as \xE2 \x80.
  if (text.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (byte(k) & 0x3F);
  }
  // Overlong forms, surrogates and values above U+10FFFF are not UTF-8.
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // E0 80 80 decodes to 0, below 0x800, so it is rejected as an overlong form.
  if (codePoint < kSmallest[length] || codePoint > 0x10FFFF ||
      (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return 0;
  }
  return length;
}

bool NeedsEscape(uint32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void AppendEscape(std::string& out, uint32_t c) {
  char escaped[12];
  switch (c) {
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      break;
  }
  if (c < 0x80) {
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
  } else {
    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
  }
  out += escaped;
}

}  // namespace

std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t codePoint = 0;
    const size_t length = SequenceAt(text, i, codePoint);
    // Only the one bad byte is escaped and scanning resumes at the next, so a broken lead byte
    // never swallows the valid characters after it.
    if (length == 0) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<uint8_t>(text[i]));
      out += escaped;
      ++i;
      continue;
    }
    if (NeedsEscape(codePoint)) {
      AppendEscape(out, codePoint);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace retrivo::cli

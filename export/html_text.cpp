/*
 * Escapes record text for HTML and replaces substrings; EscapeHtmlLines escapes first and only
 * then inserts "<br />", so the inserted tags are not escaped themselves.
 */
#include "export/html_text.h"

namespace retrivo {

std::string EscapeHtml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
        break;
    }
  }
  return escaped;
}

std::string EscapeHtmlLines(std::string_view text) {
  return ReplaceAll(EscapeHtml(text), "\n", "<br />");
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position without advancing, so the text is returned
  // unchanged.
  if (from.empty()) return std::string(text);
  std::string result;
  size_t start = 0;
  for (size_t found = text.find(from); found != std::string_view::npos;
       found = text.find(from, start)) {
    result.append(text.substr(start, found - start));
    result.append(to);
    // The search resumes after the match, so replaced text is never searched again; "aaa" with
    // "aa" replaced holds one match.
    start = found + from.size();
  }
  result.append(text.substr(start));
  return result;
}

}  // namespace retrivo

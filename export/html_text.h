// Record text placed into HTML pages.
#pragma once

#include <string>
#include <string_view>

namespace retrivo {

// `text` with & < > " ' written as &amp; &lt; &gt; &quot; &#39;, so that
// markup in a message or a name shows as text and runs nothing.
std::string EscapeHtml(std::string_view text);

// EscapeHtml, then every "\n" as "<br />" (phone lists of a contact).
std::string EscapeHtmlLines(std::string_view text);

// Every occurrence of `from` in `text` replaced by `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace retrivo

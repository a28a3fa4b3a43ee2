#include "engine/encrypted/tool_output.h"

#include <limits>

namespace retrivo {

namespace {
constexpr std::string_view kWrongPassword = "Wrong password";
constexpr std::string_view kCount = "Count:";
constexpr std::string_view kError = "Error: ";

// The text of an "Error:" line as it may be shown to a user: control
// characters (a terminal's escapes among them) become blanks, and it is cut
// to a bounded length.
std::string ErrorText(std::string_view line) {
  std::string text(line.substr(0, ToolOutputScanner::kMaxErrorBytes));
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

// The decimal number after "Count:" (blanks allowed before it), or nothing
// when there is none or it does not fit in 64 bits.
std::optional<uint64_t> NumberAfter(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i == text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}
}  // namespace

ToolOutput ToolOutputScanner::ScanLines(std::string_view text) {
  ToolOutput out;
  out.wrongPassword = text.find(kWrongPassword) != std::string_view::npos;
  for (size_t at = text.find(kCount); at != std::string_view::npos;
       at = text.find(kCount, at + kCount.size())) {
    if (auto n = NumberAfter(text.substr(at + kCount.size()))) out.count = n;
  }
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.substr(0, kError.size()) == kError) out.error = ErrorText(line.substr(kError.size()));
    start = end + 1;
  }
  return out;
}

ToolOutput ToolOutputScanner::Scan(std::string_view chunk) {
  std::string text = std::move(carry_);
  text.append(chunk);
  const size_t end = text.rfind('\n');
  if (end == std::string::npos) {
    carry_ = std::move(text);
  } else {
    carry_ = text.substr(end + 1);
    text.resize(end + 1);
  }
  if (carry_.size() > kMaxCarryBytes) carry_.erase(0, carry_.size() - kMaxCarryBytes);
  return end == std::string::npos ? ToolOutput{} : ScanLines(text);
}

ToolOutput ToolOutputScanner::Finish() {
  const std::string rest = std::move(carry_);
  carry_.clear();
  return ScanLines(rest);
}

}  // namespace retrivo

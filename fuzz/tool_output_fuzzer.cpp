// libFuzzer target: arbitrary bytes as what the decryption tool prints, cut
// into pipe chunks at places the input chooses. Wherever the cuts fall, the
// scanner must see what one look at the whole text sees, as long as no line
// is longer than the part of a line it carries over.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "engine/encrypted/tool_output.h"

namespace {

using retrivo::ToolOutput;
using retrivo::ToolOutputScanner;

void Merge(ToolOutput& total, const ToolOutput& part) {
  total.wrongPassword = total.wrongPassword || part.wrongPassword;
  if (part.count) total.count = part.count;
}

bool LinesFitCarry(std::string_view text) {
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string_view::npos;
       start = end + 1, end = text.find('\n', start)) {
    if (end - start > ToolOutputScanner::kMaxCarryBytes) return false;
  }
  return text.size() - start <= ToolOutputScanner::kMaxCarryBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the chunk lengths: a step and a spread.
  const size_t step = 1 + data[0] % 64;
  const size_t spread = data[1] % 8;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  ToolOutputScanner chunked;
  ToolOutput seen;
  for (size_t at = 0, i = 0; at < text.size(); ++i) {
    const size_t length = std::min(text.size() - at, step + (i * 7919 % (spread + 1)));
    Merge(seen, chunked.Scan(text.substr(at, length)));
    at += length;
  }
  Merge(seen, chunked.Finish());

  ToolOutputScanner whole;
  ToolOutput once = whole.Scan(text);
  Merge(once, whole.Finish());
  if (LinesFitCarry(text) &&
      (seen.wrongPassword != once.wrongPassword || seen.count != once.count)) {
    std::abort();
  }
  return 0;
}

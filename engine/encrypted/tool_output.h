// What the engine reads in the decryption tool's output.
//
// The tool's standard output and error arrive on one pipe in chunks of up to
// 4096 bytes. Two things matter:
//
//   "Wrong password"   the password does not open the backup
//   "Count: N"         N files decrypted so far (decimal, 64-bit)
//   "Error: <text>"    at the start of a line: why the tool failed, in words
//                      for the user (the last such line is kept)
//
// Anything else is ignored. A line may be cut between two chunks, so the
// scanner looks only at whole lines and carries the unfinished end of a
// chunk over to the next one. Finish() looks at what is left when the pipe
// ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace retrivo {

struct ToolOutput {
  bool wrongPassword = false;
  std::optional<uint64_t> count;     // the last "Count:" of the chunk
  std::optional<std::string> error;  // the text of the last "Error:" line, control
                                     // characters replaced, at most kMaxErrorBytes
};

class ToolOutputScanner {
 public:
  // The longest unfinished line carried to the next chunk (its end is kept).
  static constexpr size_t kMaxCarryBytes = 8192;
  static constexpr size_t kMaxErrorBytes = 1024;

  [[nodiscard]] ToolOutput Scan(std::string_view chunk);
  [[nodiscard]] ToolOutput Finish();

 private:
  static ToolOutput ScanLines(std::string_view text);
  std::string carry_;
};

}  // namespace retrivo

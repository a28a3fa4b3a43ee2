// Files a recover run writes: pages (bytes as they are) and text files
// (transcripts and chat CSV: a UTF-8 byte order mark, then every line break
// as CR LF).
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "model/status.h"

namespace retrivo {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// How a file is opened.
enum class CreateMode {
  kNew,      // fails with EEXIST when anything is there already
  kReplace,  // created or overwritten
};

class OutputFile {
 public:
  OutputFile() = default;

  // Opens `path` for writing; 0 or SystemError(errno).
  [[nodiscard]] Status Create(const std::filesystem::path& path, CreateMode mode);

  // Writes the bytes; 0 or the first system error of this file (sticky).
  Status Write(std::string_view bytes);
  Status Flush();
  // Closes; 0 or the first error of the file's life.
  Status Close();

  [[nodiscard]] bool IsOpen() const { return file_ != nullptr; }
  [[nodiscard]] Status Error() const { return error_; }

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  Status error_ = kStatusOk;
};

// A transcript or chat CSV file: starts with the byte order mark; a "\n" not
// already preceded by "\r" is written as "\r\n"; flushed after each record.
class TextFileWriter {
 public:
  [[nodiscard]] Status Create(const std::filesystem::path& path, CreateMode mode);
  Status WriteRecord(std::string_view text);
  Status Close() { return file_.Close(); }
  [[nodiscard]] bool IsOpen() const { return file_.IsOpen(); }

 private:
  OutputFile file_;
  bool lastWasCr_ = false;
};

// A whole page written at once (created or overwritten): 0 or the error.
[[nodiscard]] Status WritePage(const std::filesystem::path& path, std::string_view head,
                               std::string_view body, std::string_view tail,
                               CreateMode mode = CreateMode::kReplace);

}  // namespace retrivo

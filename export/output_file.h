// Files a recover run writes: pages (bytes as they are) and text files
// (transcripts and chat CSV: a UTF-8 byte order mark, then every line break
// as CR LF). Every write is checked; the first error of a file is kept and
// returned by Close, and a file that could not be written whole is removed
// (WritePage, TextFileWriter::Close), so that no cut-short file passes for a
// whole one.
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
  static constexpr size_t kBufferBytes = 64 * 1024;  // one write call per this much
  std::unique_ptr<char[]> buffer_;                   // outlives file_, which writes from it
  std::unique_ptr<std::FILE, Closer> file_;
  Status error_ = kStatusOk;
};

// A transcript or chat CSV file: starts with the byte order mark; a "\n" not
// already preceded by "\r" is written as "\r\n". Records are buffered: a
// write error shows at a later record or at Close.
class TextFileWriter {
 public:
  [[nodiscard]] Status Create(const std::filesystem::path& path, CreateMode mode);
  // 0 or the first error of the file (sticky).
  Status WriteRecord(std::string_view text);
  // Closes; 0, or the first error of the file's life, the file (when this
  // writer created it) then removed.
  Status Close();
  [[nodiscard]] bool IsOpen() const { return file_.IsOpen(); }

 private:
  OutputFile file_;
  std::filesystem::path path_;  // the file this writer created, else empty
  bool lastWasCr_ = false;
};

// Removes a regular file that was not written whole; nothing when it is gone
// or is no regular file (a device such as /dev/full stays).
void RemoveIncompleteFile(const std::filesystem::path& path);

// Writes `tail` and closes `file`, made at `path`: 0, or the first error of
// the file's life, the file then removed. For a page or sheet written as its
// rows come.
[[nodiscard]] Status CompleteFile(OutputFile& file, const std::filesystem::path& path,
                                  std::string_view tail);

// A whole page written at once (created or overwritten): 0, or the error,
// the file then removed.
[[nodiscard]] Status WritePage(const std::filesystem::path& path, std::string_view head,
                               std::string_view body, std::string_view tail,
                               CreateMode mode = CreateMode::kReplace);

}  // namespace retrivo

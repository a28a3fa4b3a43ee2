/*
 * Builds CSV lines by joining per-column texts in position order, and writes them through an
 * append-mode file that keeps its first error. Later appends are skipped once an error is kept,
 * and Close reports that error or the close error.
 */
#include "dbrecovery/apps/csv_line.h"

#include <cerrno>
#include <charconv>

namespace retrivo::dbrecovery {

std::string CsvLine::Text() const {
  std::string line;
  for (const auto& [position, text] : texts_) {
    // Only the last column ends the line.
    if (line.ends_with("\r\n")) line.resize(line.size() - 2);
    line += text;
  }
  // A last column that wrote nothing, or ended with a comma, still gets the single line end.
  if (!line.ends_with("\r\n")) line += "\r\n";
  return line;
}

std::string NumberText(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

Status CsvFile::Open(const std::filesystem::path& file) {
  error_ = kStatusOk;
  // Cleared so a nonzero errno after a failed fopen belongs to this call.
  errno = 0;
  file_.reset(std::fopen(file.c_str(), "ab"));
  if (!file_) return errno != 0 ? SystemError(errno) : kStatusMissing;
  return kStatusOk;
}

Status CsvFile::Append(std::string_view line) {
  if (!file_) return error_ != kStatusOk ? error_ : SystemError(EBADF);
  errno = 0;
  // After the first failure no more bytes are written, so the file stops at the failed line.
  if (error_ == kStatusOk && std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size()) {
    error_ = SystemError(errno != 0 ? errno : EIO);
  }
  return error_;
}

Status CsvFile::Close() {
  if (!file_) return error_;
  errno = 0;
  // Released first so the deleter does not close the same stream again.
  if (std::fclose(file_.release()) != 0 && error_ == kStatusOk) {
    error_ = SystemError(errno != 0 ? errno : EIO);
  }
  return error_;
}

}  // namespace retrivo::dbrecovery

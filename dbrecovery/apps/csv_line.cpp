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
  if (!line.ends_with("\r\n")) line += "\r\n";
  return line;
}

std::string NumberText(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

Status CsvFile::Open(const std::filesystem::path& file) {
  errno = 0;
  file_.reset(std::fopen(file.c_str(), "ab"));
  if (!file_) return errno != 0 ? SystemError(errno) : kStatusMissing;
  return kStatusOk;
}

void CsvFile::Append(std::string_view line) {
  if (file_) std::fwrite(line.data(), 1, line.size(), file_.get());
}

}  // namespace retrivo::dbrecovery

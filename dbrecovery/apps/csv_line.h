// The lines of the two SQL-value files of an export, sms.csv and the
// contacts file: one database row a line, its values separated by commas,
// the line ended by "\r\n".
//
// A line is built as texts kept by column position and joined in ascending
// position without anything between them; each text carries its own comma.
// A column may write nothing at all (the line then has one field fewer).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "model/status.h"

namespace retrivo::dbrecovery {

class CsvLine {
 public:
  // Position 0 holds the row id in decimal and a comma; a row id of 0 (a row
  // carved from free space, whose id is lost) leaves it empty.
  explicit CsvLine(uint64_t rowId) { texts_[0] = (rowId != 0 ? std::to_string(rowId) : "") + ","; }

  void Set(int position, std::string text) { texts_[position] = std::move(text); }
  [[nodiscard]] bool Has(int position) const { return texts_.count(position) != 0; }

  // The texts in ascending position, ended by exactly one "\r\n".
  [[nodiscard]] std::string Text() const;

 private:
  std::map<int, std::string> texts_;
};

// A number as its shortest exact decimal text.
[[nodiscard]] std::string NumberText(double value);

// A file the lines are appended to, in binary mode (no newline
// translation). Every write is checked: the first error is kept, later lines
// are not written, and Close returns it.
class CsvFile {
 public:
  // kStatusOk, or SystemError(errno) of opening the file.
  [[nodiscard]] Status Open(const std::filesystem::path& file);
  // kStatusOk, or the first error of this file (sticky).
  Status Append(std::string_view line);
  // Closes: kStatusOk, or the first error of the file's life (a failed
  // write, or a failed flush when closing). The caller removes a file that
  // was not written whole.
  [[nodiscard]] Status Close();

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  Status error_ = kStatusOk;
};

}  // namespace retrivo::dbrecovery

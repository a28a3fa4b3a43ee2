// Cells of every CSV file we write: the SQL-value files sms.csv and
// Contacts.csv, the spreadsheet files of an export, the WhatsApp chat files.
//
// A spreadsheet reads a cell that starts with '=', '+', '-', '@', a tab or a
// carriage return as a formula (or as the start of one), and a formula can
// run commands or send the sheet away. Text taken from a backup may start
// that way, so such a cell is written with a leading apostrophe, which makes
// it plain text:
//
//   text from the backup    cell written
//   --------------------    ------------
//   =HYPERLINK("x")         '=HYPERLINK("x")   (then quoted, see CsvCell)
//   +1 555 0100             '+1 555 0100
//   @home                   '@home
//   Hello                   Hello
//
// Numbers we format ourselves (row ids, durations) are not text from the
// backup and are written as they are, so "-1" stays a number.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace retrivo {

// What goes in front of a cell a spreadsheet would take for a formula.
inline constexpr char kFormulaGuard = '\'';

// Whether a spreadsheet would take the cell for a formula.
[[nodiscard]] inline bool StartsLikeFormula(std::string_view cell) {
  if (cell.empty()) return false;
  switch (cell.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

// The text with kFormulaGuard in front when it starts like a formula.
[[nodiscard]] inline std::string NeutralisedCell(std::string_view text) {
  std::string cell;
  cell.reserve(text.size() + 1);
  if (StartsLikeFormula(text)) cell += kFormulaGuard;
  cell += text;
  return cell;
}

// One RFC 4180 field of a text: neutralised; between double quotes, every
// double quote doubled, when it holds a comma, a double quote, a CR or an LF.
// Apostrophes are written as they are.
[[nodiscard]] inline std::string CsvCell(std::string_view text) {
  std::string cell = NeutralisedCell(text);
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted;
  quoted.reserve(cell.size() + 8);
  quoted += '"';
  for (const char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// A field of a number we formatted ourselves: as it is.
[[nodiscard]] inline std::string CsvNumber(int64_t value) {
  return std::to_string(value);
}

// One record: the fields (each already a CsvCell or a CsvNumber) joined by
// commas and ended by CR LF.
[[nodiscard]] inline std::string CsvRecord(std::initializer_list<std::string_view> fields) {
  std::string record;
  bool first = true;
  for (const std::string_view field : fields) {
    if (!first) record += ',';
    record += field;
    first = false;
  }
  record += "\r\n";
  return record;
}

}  // namespace retrivo

// retrivo-cli carve DB_FILE TABLE [--json|--csv]
//
// Prints the live and deleted rows of one table of an SQLite file: live rows
// first, then the deleted rows in the order they were found.
//
//   --json  [{"deleted":0|1, "rowid":N, "values":[...]}, ...]
//           values are null, numbers, strings, or {"blob":"<hex>"}
//   --csv   deleted,rowid,<column>,... then one line per row; texts quoted,
//           blobs as hexadecimal, NULL empty
//   (none)  the same as CSV, with tabs, for reading on a terminal
#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "cli/commands.h"
#include "dbrecovery/sqlite/generic_carver.h"

namespace retrivo::cli {
namespace {

using dbrecovery::CarvedBlob;
using dbrecovery::CarvedTable;
using dbrecovery::CarvedValue;

std::string Hex(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string RealText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

nlohmann::json JsonValue(const CarvedValue& value) {
  if (const auto* n = std::get_if<int64_t>(&value)) return *n;
  if (const auto* d = std::get_if<double>(&value)) {
    return std::isfinite(*d) ? nlohmann::json(*d) : nlohmann::json(nullptr);
  }
  if (const auto* t = std::get_if<std::string>(&value)) return *t;
  if (const auto* b = std::get_if<CarvedBlob>(&value)) return {{"blob", Hex(b->bytes)}};
  return nullptr;
}

std::string CsvField(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string CsvValue(const CarvedValue& value) {
  if (const auto* n = std::get_if<int64_t>(&value)) return std::to_string(*n);
  if (const auto* d = std::get_if<double>(&value)) return RealText(*d);
  if (const auto* t = std::get_if<std::string>(&value)) return CsvField(*t);
  if (const auto* b = std::get_if<CarvedBlob>(&value)) return Hex(b->bytes);
  return "";
}

std::string PlainValue(const CarvedValue& value) {
  if (const auto* t = std::get_if<std::string>(&value)) {
    std::string out;
    for (const char c : *t) out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    return out;
  }
  if (std::holds_alternative<std::monostate>(value)) return "NULL";
  return CsvValue(value);
}

void PrintJson(const CarvedTable& table) {
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& row : table.rows) {
    nlohmann::json values = nlohmann::json::array();
    for (const auto& value : row.values) values.push_back(JsonValue(value));
    rows.push_back({{"deleted", row.deleted}, {"rowid", row.rowId}, {"values", std::move(values)}});
  }
  std::cout << rows.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

void PrintSeparated(const CarvedTable& table, bool csv) {
  const std::string separator = csv ? "," : "\t";
  std::string line = "deleted" + separator + "rowid";
  for (const auto& name : table.schema.columns) line += separator + (csv ? CsvField(name) : name);
  std::cout << line << '\n';
  for (const auto& row : table.rows) {
    line = std::to_string(row.deleted) + separator + std::to_string(row.rowId);
    for (const auto& value : row.values)
      line += separator + (csv ? CsvValue(value) : PlainValue(value));
    std::cout << line << '\n';
  }
}

}  // namespace

Command AddCarveCommand(CLI::App& root) {
  struct Options {
    std::string database;
    std::string table;
    bool json = false;
    bool csv = false;
  };
  auto options = std::make_shared<Options>();
  Command command;
  command.app =
      root.add_subcommand("carve", "recover live and deleted rows of any table of an SQLite file");
  command.app->add_option("DB_FILE", options->database, "the SQLite database file (only read)")
      ->required();
  command.app->add_option("TABLE", options->table, "the table to recover")->required();
  auto* json = command.app->add_flag("--json", options->json, "print the rows as a JSON array");
  auto* csv = command.app->add_flag("--csv", options->csv, "print the rows as CSV");
  json->excludes(csv);
  command.run = [options] {
    CarvedTable table;
    std::string error;
    if (dbrecovery::CarveTableOfFile(options->database, options->table, table, error) != 0) {
      return Fail(1, "carve: " + error);
    }
    if (options->json) {
      PrintJson(table);
    } else {
      PrintSeparated(table, options->csv);
    }
    std::cerr << "carve: " << table.liveRows << " live rows, " << table.deletedRows
              << " deleted rows\n";
    return 0;
  };
  return command;
}

}  // namespace retrivo::cli

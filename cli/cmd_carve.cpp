// retrivo-cli carve DB_FILE [TABLE] [--all] [--json|--jsonl|--csv]
//
// Prints the live and deleted rows of one table of an SQLite file (or, with
// --all, of every table, dropped ones recovered from freed schema space
// included): per table, live rows first, then the deleted rows in the order
// they were found. Rows are written as they are found, so memory stays flat
// whatever the size of the file.
//
//   --json   [{"table":"t","deleted":0|1,"rowid":N,"partial":0|1,"values":[...]}, ...]
//            values are null, numbers, strings, or {"blob":"<hex>"}; written
//            incrementally, one array
//   --jsonl  the same objects, one per line
//   --csv    deleted,rowid,<column>,...,partial then one line per row; texts
//            quoted, blobs as hexadecimal, NULL empty; with --all a "table"
//            field first and the values as c1..cN
//   (none)   the same as CSV, with tabs, for reading on a terminal
//
// A write-ahead log "DB_FILE-wal" beside the file is read with it: live rows
// are what its last commit says, and the older page versions it keeps are
// searched for deleted rows (it is only read, never checkpointed).
//
// "partial" marks a deleted row part of which was overwritten: the values
// are as found, a text may be cut short. "rowid" is 0 when the row id was
// not found.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "dbrecovery/sqlite/candidate_decoding.h"
#include "dbrecovery/sqlite/generic_carver.h"
#include "model/csv_cell.h"

namespace retrivo::cli {
namespace {

using dbrecovery::CarvableTable;
using dbrecovery::CarvedBlob;
using dbrecovery::CarvedRow;
using dbrecovery::CarvedValue;

// Buffered standard output: rows are appended here and written in large
// pieces.
class Output {
 public:
  ~Output() { Flush(); }
  std::string& Text() { return text_; }
  void MaybeFlush() {
    if (text_.size() >= kPiece) Flush();
  }
  void Flush() {
    if (!text_.empty()) std::fwrite(text_.data(), 1, text_.size(), stdout);
    text_.clear();
  }

 private:
  static constexpr size_t kPiece = size_t{128} << 10;
  std::string text_;
};

void AppendHex(std::string& out, const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
}

void AppendReal(std::string& out, double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  std::string_view written(text, size_t(result.ptr - text));
  out += written;
  if (written.find_first_of(".en") == std::string_view::npos) out += ".0";
}

// Bytes a JSON string holds as they are: printable ASCII but the quote and
// the backslash.
constexpr auto kPlainJson = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[size_t(c)] = c != '"' && c != '\\';
  return plain;
}();

void AppendInteger(std::string& out, int64_t value) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, size_t(result.ptr - text));
}

// A JSON string: escapes as JSON requires, bytes that are not UTF-8 as
// U+FFFD.
void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < text.size();) {
    size_t plain = i;
    while (plain < text.size() && kPlainJson[static_cast<unsigned char>(text[plain])]) ++plain;
    if (plain > i) {
      out.append(text.data() + i, plain - i);
      i = plain;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
      ++i;
      continue;
    }
    const size_t length =
        dbrecovery::DecodeUtf8Character(
            std::span(reinterpret_cast<const uint8_t*>(text.data()) + i, text.size() - i))
            .length;
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.data() + i, length);
      i += length;
    }
  }
  out += '"';
}

void AppendJsonValue(std::string& out, const CarvedValue& value) {
  if (const auto* n = std::get_if<int64_t>(&value)) {
    AppendInteger(out, *n);
  } else if (const auto* d = std::get_if<double>(&value)) {
    if (std::isfinite(*d)) {
      AppendReal(out, *d);
    } else {
      out += "null";
    }
  } else if (const auto* t = std::get_if<std::string>(&value)) {
    AppendJsonString(out, *t);
  } else if (const auto* b = std::get_if<CarvedBlob>(&value)) {
    out += "{\"blob\":\"";
    AppendHex(out, b->bytes);
    out += "\"}";
  } else {
    out += "null";
  }
}

void AppendJsonRow(std::string& out, const CarvableTable& table, const CarvedRow& row) {
  out += "{\"table\":";
  AppendJsonString(out, table.name);
  out += ",\"deleted\":";
  out += row.deleted ? '1' : '0';
  out += ",\"rowid\":";
  AppendInteger(out, int64_t(row.rowId));
  out += ",\"partial\":";
  out += row.partial ? '1' : '0';
  out += ",\"values\":[";
  for (size_t i = 0; i < row.values.size(); ++i) {
    if (i > 0) out += ',';
    AppendJsonValue(out, row.values[i]);
  }
  out += "]}";
}

// A text between double quotes, inner quotes doubled; a text a spreadsheet
// would take for a formula gets the guard of model/csv_cell.h first.
void AppendCsvField(std::string& out, std::string_view text) {
  out += '"';
  if (StartsLikeFormula(text)) out += kFormulaGuard;
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendSeparatedValue(std::string& out, const CarvedValue& value, bool csv) {
  if (const auto* n = std::get_if<int64_t>(&value)) {
    out += std::to_string(*n);
  } else if (const auto* d = std::get_if<double>(&value)) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", *d);
    out += text;
  } else if (const auto* t = std::get_if<std::string>(&value)) {
    if (csv) {
      AppendCsvField(out, *t);
    } else {
      for (const char c : *t) out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    }
  } else if (const auto* b = std::get_if<CarvedBlob>(&value)) {
    AppendHex(out, b->bytes);
  } else if (!csv) {
    out += "NULL";
  }
}

enum class Format { kPlain, kCsv, kJson, kJsonLines };

// Writes rows in one format as they arrive.
class RowWriter {
 public:
  RowWriter(Format format, bool allTables, size_t widest)
      : format_(format), allTables_(allTables), widest_(widest) {}

  void Begin(const std::vector<std::string>* columns) {
    std::string& out = output_.Text();
    if (format_ == Format::kJson) {
      out += '[';
      return;
    }
    if (format_ == Format::kJsonLines) return;
    const bool csv = format_ == Format::kCsv;
    const char* separator = csv ? "," : "\t";
    if (allTables_) out += std::string("table") + separator;
    out += std::string("deleted") + separator + "rowid";
    if (allTables_ || columns == nullptr) {
      for (size_t i = 1; i <= widest_; ++i) out += separator + ("c" + std::to_string(i));
    } else {
      for (const std::string& name : *columns) {
        out += separator;
        if (csv) {
          AppendCsvField(out, name);
        } else {
          out += name;
        }
      }
    }
    out += separator;
    out += "partial\n";
  }

  void Row(const CarvableTable& table, const CarvedRow& row) {
    std::string& out = output_.Text();
    if (format_ == Format::kJson || format_ == Format::kJsonLines) {
      if (format_ == Format::kJson) out += rows_ == 0 ? "\n" : ",\n";
      AppendJsonRow(out, table, row);
      if (format_ == Format::kJsonLines) out += '\n';
    } else {
      const bool csv = format_ == Format::kCsv;
      const char separator = csv ? ',' : '\t';
      if (allTables_) {
        if (csv) {
          AppendCsvField(out, table.name);
        } else {
          out += table.name;
        }
        out += separator;
      }
      out += row.deleted ? '1' : '0';
      out += separator;
      out += std::to_string(row.rowId);
      for (const CarvedValue& value : row.values) {
        out += separator;
        AppendSeparatedValue(out, value, csv);
      }
      const size_t width = allTables_ ? widest_ : row.values.size();
      for (size_t i = row.values.size(); i < width; ++i) out += separator;
      out += separator;
      out += row.partial ? '1' : '0';
      out += '\n';
    }
    ++rows_;
    output_.MaybeFlush();
  }

  void End() {
    if (format_ == Format::kJson) output_.Text() += rows_ == 0 ? "]\n" : "\n]\n";
    output_.Flush();
  }

 private:
  Format format_;
  bool allTables_;
  size_t widest_;
  size_t rows_ = 0;
  Output output_;
};

}  // namespace

Command AddCarveCommand(CLI::App& root) {
  struct Options {
    std::string database;
    std::string table;
    bool all = false;
    bool json = false;
    bool jsonLines = false;
    bool csv = false;
  };
  auto options = std::make_shared<Options>();
  Command command;
  command.app =
      root.add_subcommand("carve", "recover live and deleted rows of any table of an SQLite file");
  command.app
      ->add_option("DB_FILE", options->database,
                   "the SQLite database file (only read; DB_FILE-wal beside it is read with it)")
      ->required();
  command.app->add_option("TABLE", options->table, "the table to recover");
  command.app->add_flag("--all", options->all,
                        "every table, dropped ones whose schema survives included");
  auto* json = command.app->add_flag("--json", options->json, "print the rows as a JSON array");
  auto* lines = command.app->add_flag("--jsonl", options->jsonLines,
                                      "print the rows as JSON objects, one per line");
  auto* csv = command.app->add_flag("--csv", options->csv, "print the rows as CSV");
  json->excludes(csv)->excludes(lines);
  lines->excludes(csv);
  command.run = [options] {
    if (options->table.empty() == !options->all) {
      return Fail(2, "carve: give either a TABLE or --all");
    }
    dbrecovery::CSqliteFileParser parser;
    std::string error;
    if (dbrecovery::OpenForCarving(options->database, parser, error) != kStatusOk) {
      return Fail(1, "carve: " + error);
    }
    dbrecovery::DatabaseCarver carver(parser);
    std::vector<const CarvableTable*> tables;
    if (options->all) {
      for (const CarvableTable& table : carver.Tables()) tables.push_back(&table);
    } else if (const CarvableTable* table = carver.Find(options->table)) {
      tables.push_back(table);
    } else {
      return Fail(1, "carve: no table named \"" + options->table + "\" in the database");
    }
    size_t widest = 0;
    for (const CarvableTable* table : tables) {
      widest = std::max(widest, table->schema.columns.size());
    }
    const Format format = options->json        ? Format::kJson
                          : options->jsonLines ? Format::kJsonLines
                          : options->csv       ? Format::kCsv
                                               : Format::kPlain;
    RowWriter writer(format, options->all, widest);
    writer.Begin(options->all ? nullptr : &tables.front()->schema.columns);
    std::vector<std::string> summary;
    if (parser.ReadsThroughLog()) {
      summary.push_back("carve: read with its write-ahead log \"" + options->database + "-wal\" (" +
                        std::to_string(parser.OlderPageVersions().size()) +
                        " older page versions searched for deleted rows)");
    }
    for (const CarvableTable* table : tables) {
      dbrecovery::CarveCounts counts;
      (void)carver.Carve(
          *table, [&](const CarvableTable& t, const CarvedRow& row) { writer.Row(t, row); },
          counts);
      summary.push_back("carve: " +
                        (options->all ? table->name + (table->dropped ? " (dropped)" : "") + ": "
                                      : std::string()) +
                        std::to_string(counts.liveRows) + " live rows, " +
                        std::to_string(counts.deletedRows) + " deleted rows");
    }
    writer.End();
    for (const std::string& line : summary) std::cerr << line << '\n';
    return 0;
  };
  return command;
}

}  // namespace retrivo::cli

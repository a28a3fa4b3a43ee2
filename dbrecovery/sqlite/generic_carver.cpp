#include "dbrecovery/sqlite/generic_carver.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_set>

#include "dbrecovery/sqlite/candidate_decoding.h"
#include "dbrecovery/sqlite/deleted_row_recovery.h"

namespace retrivo::dbrecovery {
namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

enum class Affinity { kInteger, kText, kBlob, kReal, kNumeric };

// Column affinity as SQLite derives it from the declared type.
Affinity AffinityOf(std::string_view declared) {
  const std::string type = Upper(declared);
  const auto has = [&](const char* word) { return type.find(word) != std::string::npos; };
  if (has("INT")) return Affinity::kInteger;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return Affinity::kText;
  if (has("BLOB") || type.empty()) return Affinity::kBlob;
  if (has("REAL") || has("FLOA") || has("DOUB")) return Affinity::kReal;
  return Affinity::kNumeric;
}

bool HasControlBytes(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return true;
  }
  return false;
}

// A column's value as SQLite reads it: a REAL column gives back as a real
// the integer it stored a whole-number real as.
CarvedValue ToValue(const ColumnValue& column, Affinity affinity) {
  switch (column.kind) {
    case ColumnKind::kNull:
      return std::monostate{};
    case ColumnKind::kInteger:
      if (affinity == Affinity::kReal) return double(column.integer);
      return column.integer;
    case ColumnKind::kReal:
      return column.real;
    case ColumnKind::kText:
      return std::string(column.Text());
    case ColumnKind::kBlob:
      return CarvedBlob{std::vector<uint8_t>(column.bytes.begin(), column.bytes.end())};
  }
  return std::monostate{};
}

// A key of a row's values, the row-id alias column left out: the same
// record found twice, or a live row found again in free space, has the same
// key.
std::string RowKey(const CarvedRow& row, int aliasColumn) {
  std::string key;
  for (size_t i = 0; i < row.values.size(); ++i) {
    if (int(i) == aliasColumn) continue;
    const CarvedValue& v = row.values[i];
    key += char('0' + v.index());
    if (const auto* n = std::get_if<int64_t>(&v)) {
      key.append(reinterpret_cast<const char*>(n), sizeof *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      key.append(reinterpret_cast<const char*>(d), sizeof *d);
    } else if (const auto* t = std::get_if<std::string>(&v)) {
      const uint64_t size = t->size();
      key.append(reinterpret_cast<const char*>(&size), sizeof size);
      key += *t;
    } else if (const auto* b = std::get_if<CarvedBlob>(&v)) {
      const uint64_t size = b->bytes.size();
      key.append(reinterpret_cast<const char*>(&size), sizeof size);
      key.append(reinterpret_cast<const char*>(b->bytes.data()), b->bytes.size());
    }
  }
  return key;
}

class GenericDecoder {
 public:
  GenericDecoder(const TableSchema& schema, CarvedTable& out)
      : schema_(schema), out_(out), columns_(schema.columns.size()), liveKinds_(columns_) {
    for (const std::string& type : schema.declaredTypes) affinity_.push_back(AffinityOf(type));
  }

  // A live row of the table's b-tree, or a whole cell of a free page.
  Status Live(const DecodedRow& row) {
    CarvedRow carved;
    carved.deleted = row.deleted;
    carved.rowId = row.rowId;
    carved.values.resize(columns_);
    for (size_t i = 0; i < columns_ && i < row.columns.size(); ++i) {
      carved.values[i] = ToValue(row.columns[i], affinity_[i]);
    }
    const int alias = schema_.rowIdAliasColumn;
    if (alias >= 0 && size_t(alias) < columns_ &&
        std::holds_alternative<std::monostate>(carved.values[size_t(alias)])) {
      carved.values[size_t(alias)] = int64_t(row.rowId);
    }
    if (row.deleted != 0) {
      if (!Plausible(row) || !seen_.insert(RowKey(carved, alias)).second) return kStatusMissing;
      ++out_.deletedRows;
    } else {
      seen_.insert(RowKey(carved, alias));
      ++out_.liveRows;
      for (size_t i = 0; i < columns_ && i < row.columns.size(); ++i) {
        liveKinds_[i] |= KindBit(row.columns[i]);
      }
    }
    out_.rows.push_back(std::move(carved));
    return kStatusOk;
  }

  // A candidate position: decoded by the table's column count.
  Status Candidate(const CandidateCell& cell) {
    const auto bytes = cell.Bytes();
    if (bytes.empty()) return kStatusMissing;
    Status decoded = kStatusOk;
    if (schema_.rowIdAliasColumn == 0 || bytes[0] == 0) {
      decoded = DecodeCandidate(bytes, cell.expectedColumnCount, row_);
    } else {
      // No alias column first: the first serial type is a real column.
      decoded = DecodeSerialTypes(bytes, cell.expectedColumnCount, 0, row_);
    }
    if (decoded != kStatusOk) return decoded;
    row_.rowId = 0;
    row_.deleted = 1;
    if (!Plausible(row_)) return kStatusMissing;
    CarvedRow carved;
    carved.deleted = 1;
    carved.values.resize(columns_);
    for (size_t i = 0; i < row_.columns.size(); ++i) {
      const size_t position = size_t(row_.firstColumn) + i;
      if (position < columns_)
        carved.values[position] = ToValue(row_.columns[i], affinity_[position]);
    }
    if (!seen_.insert(RowKey(carved, schema_.rowIdAliasColumn)).second) return kStatusMissing;
    ++out_.deletedRows;
    out_.rows.push_back(std::move(carved));
    return kStatusOk;
  }

 private:
  bool Plausible(const DecodedRow& row) const {
    if (row.EndColumn() != columns_) return false;
    bool anyValue = false;
    for (size_t i = 0; i < row.columns.size(); ++i) {
      const ColumnValue& c = row.columns[i];
      const size_t position = size_t(row.firstColumn) + i;
      if (!IsWellFormedSerialType(c.serialType)) return false;
      if (int(position) == schema_.rowIdAliasColumn) {
        if (!c.IsNull()) return false;
        continue;
      }
      if (c.IsNull()) continue;
      anyValue = true;
      if (affinity_[position] == Affinity::kText && (c.IsInteger() || c.IsReal())) return false;
      // A kind of value no live row holds in this column, when enough live
      // rows show what the column holds, marks bytes read out of step.
      if (out_.liveRows >= kRowsToLearnKinds && (liveKinds_[position] & KindBit(c)) == 0) {
        return false;
      }
      if (c.IsText() && (!IsWellFormedUtf8(c.Text()) || HasControlBytes(c.Text()))) return false;
    }
    return anyValue;
  }

  // Numbers count as one kind: a REAL column keeps whole numbers as integers.
  static uint8_t KindBit(const ColumnValue& c) {
    switch (c.kind) {
      case ColumnKind::kNull:
        return 0;
      case ColumnKind::kInteger:
      case ColumnKind::kReal:
        return 1;
      case ColumnKind::kText:
        return 2;
      case ColumnKind::kBlob:
        return 4;
    }
    return 0;
  }
  static constexpr size_t kRowsToLearnKinds = 16;

  const TableSchema& schema_;
  CarvedTable& out_;
  size_t columns_;
  std::vector<uint8_t> liveKinds_;  // per column: the kinds live rows hold
  std::vector<Affinity> affinity_;
  std::unordered_set<std::string> seen_;
  DecodedRow row_;
};

}  // namespace

Status CarveTable(CSqliteFileParser& parser, std::string_view table, CarvedTable& out,
                  std::string& error) {
  out = CarvedTable{};
  const std::optional<std::string> sql = parser.TableSql(table);
  if (!sql) {
    error = "no table named \"" + std::string(table) + "\" in the database";
    return kStatusMissing;
  }
  std::optional<TableSchema> schema = ParseCreateTable(*sql);
  if (!schema) {
    error = "cannot read the columns of table \"" + std::string(table) + "\"";
    return kStatusMissing;
  }
  if (schema->isVirtual || schema->withoutRowId) {
    error =
        "table \"" + std::string(table) + "\" keeps no rows of its own (virtual or WITHOUT ROWID)";
    return kStatusMissing;
  }
  out.schema = std::move(*schema);
  GenericDecoder decoder(out.schema, out);
  DecodedRow row;
  const LiveDecoder live = [&](const LiveCell& cell) -> Status {
    CellPayload payload;
    if (Status s = parser.ReadCellPayload(cell.page, cell.offset, cell.next, payload);
        s != kStatusOk) {
      return s;
    }
    if (Status s = DecodeRecord(payload.Record(), row); s != kStatusOk) return s;
    row.rowId = payload.rowId;
    row.deleted = cell.deleted;
    if (cell.deleted == 0 && row.columns.size() < out.schema.columns.size()) {
      // Rows written before ALTER TABLE ADD COLUMN hold fewer columns.
      row.columns.resize(out.schema.columns.size());
    }
    return decoder.Live(row);
  };
  const CandidateDecoder candidate = [&](const CandidateCell& cell) -> Status {
    return decoder.Candidate(cell);
  };
  parser.SetColumnCountOverride(int32_t(out.schema.columns.size()));
  // The schema keeps the name as created; the root-page search compares it
  // exactly.
  const std::string stored = parser.SchemaTableName(table).value_or(std::string(table));
  (void)RecoverTable(parser, stored, live, candidate);
  parser.SetColumnCountOverride(std::nullopt);
  return kStatusOk;
}

Status CarveTableOfFile(const std::filesystem::path& database, std::string_view table,
                        CarvedTable& out, std::string& error) {
  CSqliteFileParser parser;
  const Status opened = parser.Open(database);
  if (opened == kStatusMissing) {
    error = "\"" + database.string() + "\" is not an SQLite 3 database";
    return opened;
  }
  if (opened == kStatusShortRead) {
    error = "\"" + database.string() + "\" ends inside its file header";
    return opened;
  }
  if (opened != kStatusOk) {
    error = "cannot open \"" + database.string() + "\": " + std::strerror(SystemErrorNumber(opened));
    return opened;
  }
  return CarveTable(parser, table, out, error);
}

}  // namespace retrivo::dbrecovery

#include "dbrecovery/sqlite/generic_carver.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "dbrecovery/sqlite/btree_walk.h"
#include "dbrecovery/sqlite/candidate_decoding.h"
#include "dbrecovery/sqlite/record_finder.h"
#include "dbrecovery/sqlite/record_shape.h"
#include "dbrecovery/sqlite/row_fingerprints.h"
#include "dbrecovery/sqlite/schema_recovery.h"
#include "platform/backup_file.h"

namespace retrivo::dbrecovery {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Kinds of fingerprint, so that a head never meets a whole row: the whole
// row, its first one or two columns other than the alias (its heads), and
// the whole columns of a partial row.
constexpr uint64_t kWholeRow = 1;
constexpr uint64_t kHeadOne = 2;
constexpr uint64_t kHeadTwo = 3;
constexpr uint64_t kPartialPrefix = 4;

// Partial rows wait for the whole ones up to this many bytes of values;
// past it they go out as found.
constexpr size_t kDeferredBytes = size_t{32} << 20;

// Free pages without a fitting cell go to the table that finds the most
// records in them while tables x pages x page size stays below this.
constexpr size_t kRegionScoringBudget = size_t{64} << 20;

// Sets `out` to the value of `column` as SQLite reads it back (a REAL
// column gives back as a real the whole number it stored as an integer),
// reusing the storage `out` holds.
void SetValue(CarvedValue& out, const ColumnValue& column, Affinity affinity) {
  switch (column.kind) {
    case ColumnKind::kNull:
      out = std::monostate{};
      return;
    case ColumnKind::kInteger:
      if (affinity == Affinity::kReal) {
        out = double(column.integer);
      } else {
        out = column.integer;
      }
      return;
    case ColumnKind::kReal:
      out = column.real;
      return;
    case ColumnKind::kText:
      if (auto* text = std::get_if<std::string>(&out)) {
        text->assign(column.Text());
      } else {
        out = std::string(column.Text());
      }
      return;
    case ColumnKind::kBlob:
      if (auto* blob = std::get_if<CarvedBlob>(&out)) {
        blob->bytes.assign(column.bytes.begin(), column.bytes.end());
      } else {
        out = CarvedBlob{std::vector<uint8_t>(column.bytes.begin(), column.bytes.end())};
      }
      return;
  }
}

size_t ValueBytes(const CarvedRow& row) {
  size_t bytes = sizeof row + row.values.size() * sizeof(CarvedValue);
  for (const CarvedValue& v : row.values) {
    if (const auto* t = std::get_if<std::string>(&v)) bytes += t->size();
    if (const auto* b = std::get_if<CarvedBlob>(&v)) bytes += b->bytes.size();
  }
  return bytes;
}

// The rows of one table on their way to the sink: conversion to table
// order, the row-id alias, and the fingerprints that keep deleted rows to
// those not reported before.
class RowEmitter {
 public:
  RowEmitter(const CarvableTable& table, const RecordShape& shape, const CarvedRowSink& sink,
             CarveCounts& counts)
      : table_(table), shape_(shape), sink_(sink), counts_(counts) {
    for (const std::string& type : table.schema.declaredTypes)
      affinity_.push_back(AffinityOf(type));
    columns_ = table.schema.columns.size();
    alias_ = shape.AliasColumn();
    headOneEnd_ = std::min<size_t>(columns_, alias_ == 0 ? 2 : 1);
    headTwoEnd_ = std::min<size_t>(columns_, alias_ >= 0 && alias_ < 2 ? 3 : 2);
  }

  void Live(const DecodedRow& row) {
    Convert(row, 0, false);
    const auto prints =
        RowFingerprints(row, alias_, size_t(shape_.Columns()), {headOneEnd_, headTwoEnd_},
                        {kHeadOne, kHeadTwo}, kWholeRow);
    for (const uint64_t print : prints) seen_.Add(print);
    ++counts_.liveRows;
    sink_(table_, out_);
  }

  // A deleted row found whole (its first type perhaps rebuilt).
  void Deleted(const DecodedRow& row, bool firstTypeUnsure) {
    if (firstTypeUnsure) {
      for (const uint64_t f : WholeOfAlternatives(row)) {
        if (seen_.Contains(f)) return;
      }
    }
    if (!seen_.Insert(Whole(row))) return;
    (void)seen_.Insert(Head(row, headOneEnd_, kHeadOne));
    (void)seen_.Insert(Head(row, headTwoEnd_, kHeadTwo));
    Convert(row, 1, firstTypeUnsure);
    ++counts_.deletedRows;
    sink_(table_, out_);
  }

  // A deleted row cut short: waits for the whole rows of the table. Only
  // one whose first column other than the alias (its head) is whole: less
  // is too little to tell it from a row reported whole. Its longest whole
  // head is what it is compared by.
  void Partial(const DecodedRow& row, size_t wholeColumns) {
    if (wholeColumns < headOneEnd_) return;
    Convert(row, 1, true);
    Pending pending;
    pending.wholeColumns = wholeColumns;
    pending.head = wholeColumns >= headTwoEnd_ ? Head(row, headTwoEnd_, kHeadTwo)
                                               : Head(row, headOneEnd_, kHeadOne);
    pending.prefix = RowFingerprint(row, alias_, 0, wholeColumns, kPartialPrefix + wholeColumns);
    pending.bytes = ValueBytes(out_);
    if (deferredBytes_ + pending.bytes > kDeferredBytes) {
      Send(pending, out_);
      return;
    }
    deferredBytes_ += pending.bytes;
    pending.row = out_;
    pending_.push_back(std::move(pending));
  }

  // The partial rows, most complete first, but none whose whole row was
  // reported.
  void Finish() {
    std::stable_sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
      return a.wholeColumns > b.wholeColumns ||
             (a.wholeColumns == b.wholeColumns && a.bytes > b.bytes);
    });
    for (Pending& pending : pending_) Send(pending, pending.row);
    pending_.clear();
    deferredBytes_ = 0;
  }

 private:
  struct Pending {
    size_t wholeColumns = 0;
    uint64_t head = 0;
    uint64_t prefix = 0;
    size_t bytes = 0;
    CarvedRow row;
  };

  void Send(const Pending& pending, const CarvedRow& row) {
    if (seen_.Contains(pending.head) || !seen_.Insert(pending.prefix)) return;
    ++counts_.deletedRows;
    sink_(table_, row);
  }

  uint64_t Whole(const DecodedRow& row) const {
    return RowFingerprint(row, alias_, 0, size_t(shape_.Columns()), kWholeRow);
  }
  uint64_t Head(const DecodedRow& row, size_t end, uint64_t salt) const {
    return RowFingerprint(row, alias_, 0, end, salt);
  }

  // The whole-row fingerprints of the other values the rebuilt first type
  // could have given: NULL, 0 or 1 for no content; integer or real for 8
  // bytes.
  std::vector<uint64_t> WholeOfAlternatives(const DecodedRow& row) const {
    std::vector<uint64_t> out{Whole(row)};
    if (row.columns.empty() || row.firstColumn != 0) return out;
    DecodedRow alternative = row;
    ColumnValue& first = alternative.columns[0];
    const ColumnValue original = first;
    if (format::ContentSize(original.serialType) == 0) {
      for (const uint64_t t : {0u, 8u, 9u}) {
        first = ColumnValue{};
        first.serialType = t;
        first.kind = t == 0 ? ColumnKind::kNull : ColumnKind::kInteger;
        first.integer = t == 9 ? 1 : 0;
        out.push_back(Whole(alternative));
      }
    } else if (original.serialType == 6 || original.serialType == 7) {
      uint64_t bits = 0;
      for (const uint8_t b : original.bytes) bits = bits << 8 | b;
      first.kind = original.serialType == 6 ? ColumnKind::kReal : ColumnKind::kInteger;
      first.serialType = original.serialType == 6 ? 7 : 6;
      std::memcpy(&first.real, &bits, 8);
      first.integer = int64_t(bits);
      out.push_back(Whole(alternative));
    }
    return out;
  }

  // out_ = the row in table order, the alias showing the row id.
  void Convert(const DecodedRow& row, int deleted, bool partial) {
    out_.deleted = deleted;
    out_.rowId = row.rowId;
    out_.partial = partial;
    out_.values.resize(columns_);
    for (size_t position = 0; position < columns_; ++position) {
      const int column =
          position < size_t(shape_.Columns()) ? shape_.TableColumn(int(position)) : int(position);
      CarvedValue& value = out_.values[size_t(column)];
      const ColumnValue* stored = row.Column(position);
      if (stored == nullptr) {
        value = std::monostate{};
      } else {
        SetValue(value, *stored, affinity_[size_t(column)]);
      }
      if (int(position) == alias_ && row.rowId != 0 &&
          std::holds_alternative<std::monostate>(value)) {
        value = int64_t(row.rowId);
      }
    }
  }

  const CarvableTable& table_;
  const RecordShape& shape_;
  const CarvedRowSink& sink_;
  CarveCounts& counts_;
  std::vector<Affinity> affinity_;
  size_t columns_ = 0;
  int alias_ = -1;
  size_t headOneEnd_ = 0;  // end of the first column other than the alias
  size_t headTwoEnd_ = 0;  // end of the second
  FingerprintSet seen_;
  CarvedRow out_;
  std::vector<Pending> pending_;
  size_t deferredBytes_ = 0;
};

}  // namespace

class DatabaseCarver::Impl {
 public:
  explicit Impl(CSqliteFileParser& parser) : parser_(parser) {}

  const std::vector<CarvableTable>& Tables() {
    if (!loaded_) Load();
    return tables_;
  }

  Status Carve(const CarvableTable& table, const CarvedRowSink& sink, CarveCounts& counts);

 private:
  void Load();
  void AssignFreePages();
  size_t TableIndex(const CarvableTable& table) const { return size_t(&table - tables_.data()); }
  bool IsFree(uint32_t index) const { return index < isFree_.size() && isFree_[index]; }
  void CarveDeletedOnPage(const RecordFinder& finder, std::span<const uint8_t> page, uint32_t index,
                          bool freePage, bool trunk, RowEmitter& emitter);
  void EmitFound(std::span<const uint8_t> page, const FoundRecord& found, RowEmitter& emitter);

  CSqliteFileParser& parser_;
  bool loaded_ = false;
  bool assigned_ = false;
  std::vector<CarvableTable> tables_;
  std::vector<bool> isFree_;  // freelist leaves and trunks
  std::vector<bool> isTrunk_;
  std::vector<int32_t> owner_;   // free page -> index into tables_, or -1
  std::vector<uint8_t> buffer_;  // overflow payloads
  DecodedRow decoded_;
};

void DatabaseCarver::Impl::Load() {
  loaded_ = true;
  const std::vector<SchemaRow> live = ReadSchema(parser_);
  for (const SchemaRow& row : live) {
    if (row.type != "table") continue;
    auto schema = ParseCreateTable(row.sql);
    if (!schema || schema->isVirtual) continue;
    CarvableTable table;
    table.name = row.name;
    table.sql = row.sql;
    table.schema = std::move(*schema);
    table.root = row.rootPage > 0 ? row.rootPage - 1 : UINT32_MAX;
    tables_.push_back(std::move(table));
  }
  for (SchemaRow& row : RecoverDroppedSchemaRows(parser_, live, parser_.FreePages())) {
    auto schema = ParseCreateTable(row.sql);
    if (!schema) continue;
    CarvableTable table;
    table.name = std::move(row.name);
    table.sql = std::move(row.sql);
    table.schema = std::move(*schema);
    table.root = row.rootPage > 0 ? row.rootPage - 1 : UINT32_MAX;
    table.dropped = true;
    tables_.push_back(std::move(table));
  }
}

// Gives each free page to at most one table: the dropped table whose root
// leads to it through free pages, else the table most of its cells fit,
// else the table that finds the most records in it.
void DatabaseCarver::Impl::AssignFreePages() {
  assigned_ = true;
  const size_t pages = size_t(parser_.PageCount());
  // Older versions of pages from a write-ahead log follow the pages; each
  // is carved as a free page of the table its cells fit.
  const size_t allPages = pages + parser_.OlderPageVersions().size();
  isFree_.assign(allPages, false);
  isTrunk_.assign(allPages, false);
  owner_.assign(allPages, -1);
  for (const uint32_t index : parser_.FreePages()) {
    if (index < pages) isFree_[index] = true;
  }
  for (const uint32_t index : parser_.OlderPageVersions()) {
    if (index < allPages) isFree_[index] = true;
  }
  for (const uint32_t index : parser_.FreelistTrunkPages()) {
    if (index < pages) isFree_[index] = isTrunk_[index] = true;
  }
  (void)Tables();

  // Dropped b-trees, walked through free pages only.
  for (size_t t = 0; t < tables_.size(); ++t) {
    const CarvableTable& table = tables_[t];
    if (!table.dropped || !IsFree(table.root) || owner_[table.root] >= 0) continue;
    owner_[table.root] = int32_t(t);
    std::vector<bool> visited(pages);
    for (size_t i = 0; i < pages; ++i) visited[i] = !isFree_[i] || owner_[i] >= 0;
    visited[table.root] = false;
    (void)WalkBTree(
        parser_, table.root, visited,
        [&](uint32_t index, std::span<const uint8_t>, uint8_t) { owner_[index] = int32_t(t); });
  }

  std::deque<RecordShape> shapes;
  std::vector<RecordFinder> finders;
  for (const CarvableTable& table : tables_) shapes.emplace_back(table.schema);
  for (const RecordShape& shape : shapes) {
    finders.emplace_back(shape, parser_.PageSize(), parser_.UsableSize());
  }
  std::vector<uint8_t> page = parser_.NewPageBuffer();
  std::vector<uint32_t> unclaimed;
  FoundRecord found;
  for (uint32_t index = 0; index < allPages; ++index) {
    if (!isFree_[index] || owner_[index] >= 0) continue;
    if (parser_.ReadPage(index, page) != kStatusOk) continue;
    const uint8_t type = page[0];
    if (isTrunk_[index] || !IsLeafPageType(type)) {
      if (isTrunk_[index]) unclaimed.push_back(index);
      continue;
    }
    const std::vector<uint16_t> cells = CellPointers(page, 0);
    size_t best = 0;
    int32_t owner = -1;
    for (size_t t = 0; t < tables_.size(); ++t) {
      if (tables_[t].schema.withoutRowId != (type == kLeafIndexPage)) continue;
      size_t fits = 0;
      for (const uint16_t o : cells) fits += finders[t].IntactCellAt(page, o, page.size(), found);
      if (fits > best) {
        best = fits;
        owner = int32_t(t);
      }
    }
    if (owner >= 0) {
      owner_[index] = owner;
    } else {
      unclaimed.push_back(index);
    }
  }

  // Pages without a fitting cell: the table that finds the most records in
  // their free space, while that stays affordable.
  if (unclaimed.size() * tables_.size() * parser_.PageSize() > kRegionScoringBudget) return;
  std::vector<FoundRecord> records;
  for (const uint32_t index : unclaimed) {
    if (parser_.ReadPage(index, page) != kStatusOk) continue;
    size_t best = 0;
    int32_t owner = -1;
    for (size_t t = 0; t < tables_.size(); ++t) {
      if (tables_[t].schema.withoutRowId != (page[0] == kLeafIndexPage) && !isTrunk_[index]) {
        continue;
      }
      records.clear();
      if (isTrunk_[index]) {
        const size_t leaves = std::min<size_t>(format::Get4(page, 4), parser_.PageSize() / 4 - 2);
        finders[t].FindInRegion(page, 8 + 4 * leaves, parser_.UsableSize(), records);
      } else {
        for (const auto& [begin, end] : FreeRegions(page, 0, parser_.UsableSize())) {
          finders[t].FindInRegion(page, begin, end, records);
        }
      }
      if (records.size() > best) {
        best = records.size();
        owner = int32_t(t);
      }
    }
    owner_[index] = owner;
  }
}

void DatabaseCarver::Impl::EmitFound(std::span<const uint8_t> page, const FoundRecord& found,
                                     RowEmitter& emitter) {
  bool partial = false;
  size_t wholeColumns = 0;
  const auto useOf = [&](uint32_t index) {
    return !IsFree(index)    ? OverflowPageUse::kTaken
           : isTrunk_[index] ? OverflowPageUse::kFreelistTrunk
                             : OverflowPageUse::kFreeLeaf;
  };
  if (!DecodeFoundRecord(parser_, page, found, useOf, buffer_, decoded_, partial, wholeColumns)) {
    return;
  }
  if (partial && wholeColumns < decoded_.columns.size()) {
    emitter.Partial(decoded_, wholeColumns);
  } else {
    emitter.Deleted(decoded_, found.firstTypeUnsure);
  }
}

// The deleted records of one page: a free leaf's own cells first, then
// what the free space holds.
void DatabaseCarver::Impl::CarveDeletedOnPage(const RecordFinder& finder,
                                              std::span<const uint8_t> page, uint32_t index,
                                              bool freePage, bool trunk, RowEmitter& emitter) {
  std::vector<FoundRecord> records;
  const uint32_t usable = parser_.UsableSize();
  if (trunk) {
    const size_t leaves = std::min<size_t>(format::Get4(page, 4), parser_.PageSize() / 4 - 2);
    finder.FindInRegion(page, 8 + 4 * leaves, usable, records);
  } else {
    const size_t header = format::HeaderOffset(index);
    if (freePage) {
      for (const uint16_t o : CellPointers(page, header)) {
        FoundRecord cell;
        if (finder.IntactCellAt(page, o, usable, cell)) records.push_back(std::move(cell));
      }
    }
    for (const auto& [begin, end] : FreeRegions(page, header, usable)) {
      finder.FindInRegion(page, begin, end, records);
    }
  }
  for (const FoundRecord& record : records) EmitFound(page, record, emitter);
}

Status DatabaseCarver::Impl::Carve(const CarvableTable& table, const CarvedRowSink& sink,
                                   CarveCounts& counts) {
  if (!assigned_) AssignFreePages();
  counts = CarveCounts{};
  RecordShape shape(table.schema);
  RowEmitter emitter(table, shape, sink, counts);
  const size_t pages = size_t(parser_.PageCount());
  Status status = kStatusOk;

  // Live rows, and the pages whose free space holds the deleted ones.
  std::vector<uint32_t> leaves;
  if (!table.dropped && table.root < pages) {
    std::vector<bool> visited(pages);
    const bool index = table.schema.withoutRowId;
    status = WalkBTree(
        parser_, table.root, visited,
        [&](uint32_t pageIndex, std::span<const uint8_t> page, uint8_t type) {
          if (index != (type == kLeafIndexPage || type == kInteriorIndexPage)) return;
          if (type == format::kInteriorTablePage) return;
          // An index b-tree keeps rows in its interior pages too.
          if (IsLeafPageType(type) || type == kInteriorIndexPage) {
            leaves.push_back(pageIndex);
          }
          for (const uint16_t o : CellPointers(page, format::HeaderOffset(pageIndex))) {
            CellPayload payload;
            const Status read =
                index ? parser_.ReadIndexCellPayload(page, o, type == kInteriorIndexPage, payload)
                      : parser_.ReadCellPayload(page, o, parser_.PageSize(), payload);
            if (read != kStatusOk || DecodeRecord(payload.Record(), decoded_) != kStatusOk) {
              continue;
            }
            decoded_.rowId = payload.rowId;
            decoded_.deleted = 0;
            if (decoded_.columns.size() > table.schema.columns.size()) {
              decoded_.columns.resize(table.schema.columns.size());
            }
            shape.LearnFromLiveRow(decoded_);
            emitter.Live(decoded_);
          }
        });
  }
  shape.EndOfLiveRows();
  const RecordFinder finder(shape, parser_.PageSize(), parser_.UsableSize());

  std::vector<uint8_t> page = parser_.NewPageBuffer();
  for (const uint32_t index : leaves) {
    if (parser_.ReadPage(index, page) != kStatusOk) continue;
    CarveDeletedOnPage(finder, page, index, false, false, emitter);
  }
  const int32_t self = int32_t(TableIndex(table));
  for (uint32_t index = 0; index < owner_.size(); ++index) {
    if (owner_[index] != self || parser_.ReadPage(index, page) != kStatusOk) continue;
    CarveDeletedOnPage(finder, page, index, true, isTrunk_[index], emitter);
  }
  emitter.Finish();
  return status;
}

DatabaseCarver::DatabaseCarver(CSqliteFileParser& parser) : impl_(std::make_unique<Impl>(parser)) {}
DatabaseCarver::~DatabaseCarver() = default;

const std::vector<CarvableTable>& DatabaseCarver::Tables() {
  return impl_->Tables();
}

const CarvableTable* DatabaseCarver::Find(std::string_view name) {
  for (const CarvableTable& table : Tables()) {
    if (EqualsNoCase(table.name, name)) return &table;
  }
  return nullptr;
}

Status DatabaseCarver::Carve(const CarvableTable& table, const CarvedRowSink& sink,
                             CarveCounts& counts) {
  return impl_->Carve(table, sink, counts);
}

Status CarveTable(CSqliteFileParser& parser, std::string_view table, CarvedTable& out,
                  std::string& error) {
  out = CarvedTable{};
  DatabaseCarver carver(parser);
  const CarvableTable* found = carver.Find(table);
  if (found == nullptr) {
    error = "no table named \"" + std::string(table) + "\" in the database";
    return kStatusMissing;
  }
  out.schema = found->schema;
  CarveCounts counts;
  (void)carver.Carve(
      *found, [&](const CarvableTable&, const CarvedRow& row) { out.rows.push_back(row); }, counts);
  out.liveRows = counts.liveRows;
  out.deletedRows = counts.deletedRows;
  return kStatusOk;
}

Status OpenForCarving(const std::filesystem::path& database, CSqliteFileParser& parser,
                      std::string& error) {
  const Status opened = parser.Open(database);
  if (opened == kStatusOk) return opened;
  if (const platform::BackupFile file = platform::CheckBackupFile(database);
      file.refusal == platform::FileRefusal::kNotRegular ||
      file.refusal == platform::FileRefusal::kLink) {
    // A FIFO, device, folder or link: refused unopened.
    error = "\"" + database.string() + "\" is " + file.Reason();
  } else if (opened == kStatusMissing) {
    error = "\"" + database.string() + "\" is not an SQLite 3 database";
  } else if (opened == kStatusShortRead) {
    error = "\"" + database.string() + "\" ends inside its file header";
  } else if (opened != kStatusOk) {
    error = "cannot open \"" + database.string() + "\": " +
            (IsSystemError(opened) ? std::string(std::strerror(SystemErrorNumber(opened)))
                                   : "error " + std::to_string(opened));
  }
  return opened;
}

Status CarveTableOfFile(const std::filesystem::path& database, std::string_view table,
                        CarvedTable& out, std::string& error) {
  CSqliteFileParser parser;
  if (const Status opened = OpenForCarving(database, parser, error); opened != kStatusOk) {
    return opened;
  }
  return CarveTable(parser, table, out, error);
}

}  // namespace retrivo::dbrecovery

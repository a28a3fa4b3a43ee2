// What a record of one table may look like, for recognising its rows in
// bytes the b-tree no longer links.
//
// A record is a header of serial types, one per column, then the column
// contents (candidate_decoding.h draws it). A table's CREATE TABLE says how
// many columns a record holds and which kinds of value each may hold:
//
//   declared type (affinity)    kinds a carved value may have
//   -------------------------   ----------------------------------------
//   INT...        (INTEGER)     NULL, integer, real
//   CHAR/CLOB/TEXT (TEXT)       NULL, text
//   REAL/FLOA/DOUB (REAL)       NULL, integer (a whole real), real
//   BLOB or none  (BLOB)        anything
//   other         (NUMERIC)     NULL, integer, real
//   NOT NULL                    not NULL
//   INTEGER PRIMARY KEY         NULL only (the row id stands in for it)
//
// Text in a numeric column and blobs outside BLOB columns are legal SQLite
// but rare; leaving them out is what keeps bytes read out of step from
// passing as rows. Once enough live rows were seen, a column also takes
// only the kinds they hold there (LearnFromLiveRow).
//
// Rows written before an ALTER TABLE ... ADD COLUMN hold fewer columns:
// `minColumns` is the fewest a live row held (the full count until one is
// seen with fewer).
//
// Positions here are record positions. For a WITHOUT ROWID table the record
// holds the key columns first (TableSchema::RecordOrder); `tableColumn`
// maps them back.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dbrecovery/sqlite/candidate_decoding.h"
#include "dbrecovery/sqlite/table_schema.h"

namespace retrivo::dbrecovery {

// One bit per kind of value.
enum KindBit : uint8_t {
  kKindNull = 1,
  kKindInteger = 2,
  kKindReal = 4,
  kKindText = 8,
  kKindBlob = 16,
  kKindAny = 31,
};

// The kind of a serial type; 0 for the reserved types 10 and 11.
[[nodiscard]] constexpr uint8_t KindOfSerialType(uint64_t serialType) {
  if (serialType == 0) return kKindNull;
  if (serialType == 7) return kKindReal;
  if (serialType <= 9) return kKindInteger;
  if (serialType < 12) return 0;
  return serialType % 2 == 0 ? kKindBlob : kKindText;
}

class RecordShape {
 public:
  RecordShape() = default;
  explicit RecordShape(const TableSchema& schema);

  [[nodiscard]] int Columns() const { return int(allowed_.size()); }
  [[nodiscard]] int MinColumns() const { return minColumns_; }
  [[nodiscard]] bool WithoutRowId() const { return withoutRowId_; }
  // Record position of the row-id alias column, or -1.
  [[nodiscard]] int AliasColumn() const { return aliasColumn_; }
  // Table column of record position `position`.
  [[nodiscard]] int TableColumn(int position) const { return tableColumn_[size_t(position)]; }

  // Whether record position `position` may hold `serialType`.
  [[nodiscard]] bool Allows(int position, uint64_t serialType) const {
    return position >= 0 && position < Columns() &&
           (allowed_[size_t(position)] & KindOfSerialType(serialType)) != 0;
  }
  [[nodiscard]] uint8_t AllowedKinds(int position) const { return allowed_[size_t(position)]; }
  // The serial type from 0 to 9 live rows hold most often at `position`, or
  // -1 when none was seen (texts and blobs have no typical size).
  [[nodiscard]] int TypicalSerialType(int position) const;

  // Counts a live row: the fewest columns seen and the kinds each column
  // holds. After the last live row, EndOfLiveRows narrows the kinds when at
  // least kRowsToLearn rows were seen.
  void LearnFromLiveRow(const DecodedRow& row);
  void EndOfLiveRows();

  // Live rows after which a column takes only the kinds they hold.
  static constexpr uint64_t kRowsToLearn = 16;

 private:
  std::vector<uint8_t> allowed_;    // per record position
  std::vector<uint8_t> declared_;   // per record position, from the CREATE TABLE
  std::vector<uint8_t> liveKinds_;  // per record position, non-NULL kinds live rows hold
  std::vector<std::array<uint32_t, 10>>
      smallTypes_;  // per record position: live rows per type 0..9
  std::vector<int> tableColumn_;
  int minColumns_ = 0;
  int aliasColumn_ = -1;
  bool withoutRowId_ = false;
  uint64_t liveRows_ = 0;
};

}  // namespace retrivo::dbrecovery

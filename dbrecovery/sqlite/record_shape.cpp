/*
 * Builds, for each record position of one table, the set of value kinds a carved record may hold
 * there, starting from the declared affinities and constraints and then narrowing from live rows.
 * The constructor fills declared_ and copies it to allowed_. LearnFromLiveRow is then called once
 * per live row to gather per-position kinds, small serial type counts and the fewest columns held.
 * EndOfLiveRows is called once afterwards and rewrites allowed_ from what was gathered.
 */
#include "dbrecovery/sqlite/record_shape.h"

#include <algorithm>

namespace retrivo::dbrecovery {
namespace {

// The kinds each affinity lets a carved value take; a value outside the enum gets every kind.
uint8_t KindsOf(Affinity affinity) {
  switch (affinity) {
    case Affinity::kText:
      return kKindNull | kKindText;
    case Affinity::kBlob:
      return kKindAny;
    case Affinity::kInteger:
    case Affinity::kReal:
    case Affinity::kNumeric:
      return kKindNull | kKindInteger | kKindReal;
  }
  return kKindAny;
}

// 0 for a kind outside the enum, which then adds nothing to liveKinds_.
uint8_t KindOf(const ColumnValue& value) {
  switch (value.kind) {
    case ColumnKind::kNull:
      return kKindNull;
    case ColumnKind::kInteger:
      return kKindInteger;
    case ColumnKind::kReal:
      return kKindReal;
    case ColumnKind::kText:
      return kKindText;
    case ColumnKind::kBlob:
      return kKindBlob;
  }
  return 0;
}

}  // namespace

RecordShape::RecordShape(const TableSchema& schema) : withoutRowId_(schema.withoutRowId) {
  tableColumn_ = schema.RecordOrder();
  for (size_t position = 0; position < tableColumn_.size(); ++position) {
    const size_t column = size_t(tableColumn_[position]);
    uint8_t kinds = KindsOf(AffinityOf(
        column < schema.declaredTypes.size() ? schema.declaredTypes[column] : std::string_view()));
    if (column < schema.notNull.size() && schema.notNull[column]) kinds &= uint8_t(~kKindNull);
    // The alias column's value lives in the row id, so its record slot is NULL only; this replaces
    // any NOT NULL bit cleared above.
    if (int(column) == schema.rowIdAliasColumn && !schema.withoutRowId) {
      kinds = kKindNull;
      aliasColumn_ = int(position);
    }
    declared_.push_back(kinds);
  }
  allowed_ = declared_;
  liveKinds_.assign(declared_.size(), 0);
  smallTypes_.assign(declared_.size(), {});
  // Starts at the full count; LearnFromLiveRow only lowers it.
  minColumns_ = int(declared_.size());
}

void RecordShape::LearnFromLiveRow(const DecodedRow& row) {
  const int held = int(row.EndColumn());
  // A row holding nothing never drops the minimum to 0.
  if (held > 0 && held < minColumns_) minColumns_ = held;
  for (size_t i = 0; i < row.columns.size(); ++i) {
    const size_t position = size_t(row.firstColumn) + i;
    if (position < liveKinds_.size()) {
      // NULL is stripped, so a position only live NULLs filled stays 0 and EndOfLiveRows leaves it
      // as declared.
      liveKinds_[position] |= uint8_t(KindOf(row.columns[i]) & ~kKindNull);
      const uint64_t type = row.columns[i].serialType;
      // Texts, blobs and the reserved types 10 and 11 are not counted.
      if (type < 10) ++smallTypes_[position][type];
    }
  }
  ++liveRows_;
}

int RecordShape::TypicalSerialType(int position) const {
  if (position < 0 || size_t(position) >= smallTypes_.size()) return -1;
  const auto& counts = smallTypes_[size_t(position)];
  const auto most = std::max_element(counts.begin(), counts.end());
  // Ties go to the lower type, as max_element keeps the first maximum: five rows of type 1 and
  // five of type 4 give 1.
  return *most == 0 ? -1 : int(most - counts.begin());
}

// Non-NULL kinds no live row holds are taken out (integers and reals count
// as one: a REAL column keeps whole numbers as integers); a column no live
// row gave a value keeps what its declaration allows.
void RecordShape::EndOfLiveRows() {
  if (liveRows_ < kRowsToLearn) return;
  for (size_t position = 0; position < allowed_.size(); ++position) {
    uint8_t live = liveKinds_[position];
    if (live == 0) continue;
    // A REAL column may hold whole numbers as integers, so seeing either kind admits both.
    if ((live & (kKindInteger | kKindReal)) != 0) live |= kKindInteger | kKindReal;
    allowed_[position] = uint8_t((declared_[position] & kKindNull) | (declared_[position] & live));
    // A NOT NULL TEXT column whose live rows held only blobs would get 0, which would reject every
    // record; it falls back to its declared kinds.
    if (allowed_[position] == 0) allowed_[position] = declared_[position];
  }
}

}  // namespace retrivo::dbrecovery

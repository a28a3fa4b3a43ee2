// Column roles: where a table keeps the columns a reader needs.
//
// A reader names the columns it needs by role (message text, handle id, date,
// ...). Each role has a default position, the one of the table layout the
// reader was first written for, and the column names that hold it. When the
// table's own CREATE TABLE statement (as kept in the schema table) names a
// column of a role, the position there wins; otherwise the default stands.
// Newer system versions move columns around, so the names are what keeps a
// reader right on a current phone:
//
//   ZCALLRECORD, older layout          ZCALLRECORD, a current layout
//     10 ZORIGINATED                     12 ZORIGINATED
//     12 ZDATE                           15 ZDATE
//     13 ZDURATION                       16 ZDURATION
//     20 ZADDRESS                        17 ZADDRESS
//
// A role whose names the statement does not hold keeps its default, unless
// the caller asks for kAbsent: then, once the statement named any role, the
// statement is taken as the table's whole truth and such a role is absent
// (its default position holds some other column in that layout).
//
// Positions count the columns of the CREATE TABLE statement from 0, the way
// a record stores them (an INTEGER PRIMARY KEY column is position 0, stored
// as NULL). A role without a default and without a named column is absent:
// its position is kNoPosition.
//
// Usage:
//
//   enum MessageRole : int { kGuid, kText, kHandleId, kDate };
//   constexpr ColumnRoleSpec kMessageRoles[] = {
//       {kGuid, 1, {"guid"}}, {kText, 2, {"text"}},
//       {kHandleId, 5, {"handle_id"}}, {kDate, 15, {"date"}}};
//   ColumnRoles roles(kMessageRoles);
//   roles.ApplySchema(createTableSql);  // may be skipped: defaults stand
//   if (position == roles.Position(kText)) ...
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace retrivo::dbrecovery {

inline constexpr int kNoPosition = -1;

// What becomes of a named role that the statement does not name.
enum class UnmatchedRole : uint8_t {
  kKeepDefault,  // the default position stands
  kAbsent,       // absent, when the statement named at least one role
};

// How a column name of the schema is compared with a role's names.
enum class NameMatch : uint8_t {
  kExact,      // equal, letter case ignored: "handle_id", "ZDATE"
  kFtsSuffix,  // "c<digits><name>", as full-text content tables name columns:
               // "c16Phone" holds "Phone"; letter case ignored
};

// One role of a table: the reader's own role number (0 .. kMaxRoles - 1),
// the default position (kNoPosition: none), and up to three column names that
// hold it (empty names are unused).
struct ColumnRoleSpec {
  int role = 0;
  int defaultPosition = kNoPosition;
  std::array<std::string_view, 3> names{};
  NameMatch match = NameMatch::kExact;
};

// The positions of a table's roles. A value type; cheap to copy.
class ColumnRoles {
 public:
  static constexpr int kMaxRoles = 16;

  ColumnRoles() { positions_.fill(kNoPosition); }
  // Every role at its default position. Roles outside 0 .. kMaxRoles - 1 are
  // ignored.
  explicit ColumnRoles(std::span<const ColumnRoleSpec> specs);

  // Takes the positions of the roles whose columns the statement names. A
  // statement that cannot be read changes nothing and returns false.
  bool ApplySchema(std::string_view createTableSql,
                   UnmatchedRole unmatched = UnmatchedRole::kKeepDefault);

  // The position of a role, or kNoPosition.
  [[nodiscard]] int Position(int role) const {
    return role >= 0 && role < kMaxRoles ? positions_[static_cast<size_t>(role)] : kNoPosition;
  }
  // The role kept at a position, or -1 (the first role when several share it).
  [[nodiscard]] int RoleAt(int position) const;
  // Whether the role sits at the position (false for an absent role).
  [[nodiscard]] bool Is(int role, int position) const {
    return position != kNoPosition && Position(role) == position;
  }
  // Number of columns of the last statement applied; 0 when none was.
  [[nodiscard]] int SchemaColumnCount() const { return schemaColumnCount_; }

  // Sets a role's position directly (kNoPosition removes it).
  void SetPosition(int role, int position);

 private:
  std::array<int, kMaxRoles> positions_{};
  std::vector<ColumnRoleSpec> specs_;
  int schemaColumnCount_ = 0;
};

// The column names of a CREATE TABLE statement, in order, without quotes;
// table constraints (PRIMARY KEY (...), UNIQUE (...), CHECK, FOREIGN KEY,
// CONSTRAINT) are left out. Empty when the statement has no column list.
[[nodiscard]] std::vector<std::string> CreateTableColumnNames(std::string_view createTableSql);

// Whether a column name holds a role name under the given rule.
[[nodiscard]] bool ColumnNameMatches(std::string_view columnName, std::string_view roleName,
                                     NameMatch match);

}  // namespace retrivo::dbrecovery

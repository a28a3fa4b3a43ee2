/*
 * Tests ColumnRoles, which gives each role a column position. Positions start as the defaults of a
 * spec table, and ApplySchema then moves them to wherever a CREATE TABLE statement names the
 * role's columns. The tests also cover the statement parser CreateTableColumnNames and the name
 * comparison ColumnNameMatches that ApplySchema depends on.
 */
#include <gtest/gtest.h>

#include "appdb_schemas.h"
#include "dbrecovery/apps/column_roles.h"

using namespace retrivo::dbrecovery;

namespace {

// Role ids are the values the specs carry. kUnnamed lists no names, so only its default position
// can ever apply.
enum Role : int { kDirection, kDate, kDuration, kAddress, kUnnamed };
// Each spec holds a role id, a default position and the column names that identify the role. The
// defaults are the older ZCALLRECORD positions, so applying that layout's statement changes
// nothing.
constexpr ColumnRoleSpec kCallRecordRoles[] = {
    {kDirection, 10, {"ZORIGINATED"}}, {kDate, 12, {"ZDATE"}}, {kDuration, 13, {"ZDURATION"}},
    {kAddress, 20, {"ZADDRESS"}},      {kUnnamed, 7, {}},
};

TEST(ColumnRoles, DefaultsStandWithoutSchema) {
  ColumnRoles roles(kCallRecordRoles);
  EXPECT_EQ(roles.Position(kDirection), 10);
  EXPECT_EQ(roles.Position(kAddress), 20);
  EXPECT_EQ(roles.RoleAt(12), kDate);
  EXPECT_EQ(roles.RoleAt(11), -1);
  // A role id outside the known range has no position.
  EXPECT_EQ(roles.Position(ColumnRoles::kMaxRoles), kNoPosition);
  EXPECT_EQ(roles.SchemaColumnCount(), 0);
}

TEST(ColumnRoles, SchemaNamesMoveTheRolesOfACurrentLayout) {
  ColumnRoles roles(kCallRecordRoles);
  // In kCallRecord17 the named columns stand further right, and the statement lists 30 columns.
  ASSERT_TRUE(roles.ApplySchema(appdb_test::kCallRecord17));
  EXPECT_EQ(roles.Position(kDirection), 12);
  EXPECT_EQ(roles.Position(kDate), 15);
  EXPECT_EQ(roles.Position(kDuration), 16);
  EXPECT_EQ(roles.Position(kAddress), 17);
  EXPECT_EQ(roles.Position(kUnnamed), 7);  // no name: the default stands
  EXPECT_EQ(roles.SchemaColumnCount(), 30);
}

TEST(ColumnRoles, SchemaOfTheKnownLayoutChangesNothing) {
  ColumnRoles roles(kCallRecordRoles);
  ASSERT_TRUE(roles.ApplySchema(appdb_test::kCallRecordOld));
  EXPECT_EQ(roles.Position(kDirection), 10);
  EXPECT_EQ(roles.Position(kDate), 12);
  EXPECT_EQ(roles.Position(kDuration), 13);
  EXPECT_EQ(roles.Position(kAddress), 20);
}

TEST(ColumnRoles, RolesTheSchemaDoesNotNameCanBeAbsent) {
  const std::string_view sql =
      "CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, ZDATE, ZADDRESS)";
  ColumnRoles kept(kCallRecordRoles);
  ASSERT_TRUE(kept.ApplySchema(sql));
  EXPECT_EQ(kept.Position(kDate), 1);
  EXPECT_EQ(kept.Position(kDuration), 13);  // default kept
  ColumnRoles absent(kCallRecordRoles);
  // With kAbsent, a named role whose names are missing from the statement loses its position
  // instead of keeping the default.
  ASSERT_TRUE(absent.ApplySchema(sql, UnmatchedRole::kAbsent));
  EXPECT_EQ(absent.Position(kAddress), 2);
  EXPECT_EQ(absent.Position(kDuration), kNoPosition);
  EXPECT_EQ(absent.Position(kDirection), kNoPosition);
  EXPECT_EQ(absent.Position(kUnnamed), 7);  // a role without names keeps its position
  // A statement that names none of the roles is no evidence: defaults stay.
  ColumnRoles foreign(kCallRecordRoles);
  // The statement still parses, so the call returns true, but no role name matches and the
  // defaults stay.
  ASSERT_TRUE(foreign.ApplySchema("CREATE TABLE t (a, b)", UnmatchedRole::kAbsent));
  EXPECT_EQ(foreign.Position(kDate), 12);
}

TEST(ColumnRoles, UnreadableStatementChangesNothing) {
  ColumnRoles roles(kCallRecordRoles);
  // An empty statement, a CREATE ... AS SELECT without a column list, and an unclosed list each
  // return false and move no role.
  EXPECT_FALSE(roles.ApplySchema(""));
  EXPECT_FALSE(roles.ApplySchema("CREATE TABLE x AS SELECT 1"));
  EXPECT_FALSE(roles.ApplySchema("CREATE TABLE t (a, b"));
  EXPECT_EQ(roles.Position(kDate), 12);
}

TEST(ColumnRoles, FullTextColumnsMatchByTheirNameAfterTheDigits) {
  // kFtsSuffix matches a name of the form c, digits, then the role name; the digits shift between
  // versions, so Phone is c15Phone in one book and c16Phone in the other.
  constexpr ColumnRoleSpec kSpecs[] = {
      {0, 16, {"Phone"}, NameMatch::kFtsSuffix},
      {1, 1, {"First"}, NameMatch::kFtsSuffix},
  };
  ColumnRoles older(kSpecs);
  ASSERT_TRUE(older.ApplySchema(appdb_test::kContacts25));
  EXPECT_EQ(older.Position(0), 16);  // c15Phone
  EXPECT_EQ(older.Position(1), 1);   // c0First, not c3FirstPhonetic
  ColumnRoles later(kSpecs);
  ASSERT_TRUE(later.ApplySchema(appdb_test::kContacts26));
  EXPECT_EQ(later.Position(0), 17);  // c16Phone
}

struct NamesCase {
  const char* sql;
  std::vector<std::string> names;
};

TEST(ColumnRoles, CreateTableColumnNames) {
  // Covers all four quoting styles, a doubled quote inside a name, commas within parenthesised
  // defaults, and table constraints that are not columns.
  const NamesCase cases[] = {
      {"CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT)", {"a", "b"}},
      {"CREATE TABLE 'q(x)'('a b' TEXT, \"c\"\"d\", [e], `f`)", {"a b", "c\"d", "e", "f"}},
      {"CREATE TABLE t (a DEFAULT (1, 2), b, UNIQUE (a, b), CHECK (a > 0))", {"a", "b"}},
      {"CREATE TABLE t (a, CONSTRAINT pk PRIMARY KEY (a))", {"a"}},
      {"CREATE TABLE t(\n  a INTEGER,\n  b\n)", {"a", "b"}},
  };
  for (const NamesCase& c : cases) {
    EXPECT_EQ(CreateTableColumnNames(c.sql), c.names) << c.sql;
  }
  EXPECT_EQ(CreateTableColumnNames(appdb_test::kMessage74).size(), 74u);
  EXPECT_EQ(CreateTableColumnNames(appdb_test::kHandle).size(), 5u);
  EXPECT_EQ(CreateTableColumnNames(appdb_test::kJoin).size(), 2u);
}

TEST(ColumnRoles, NameMatching) {
  // The comparison ignores case, but kExact needs the whole name to match.
  EXPECT_TRUE(ColumnNameMatches("HANDLE_ID", "handle_id", NameMatch::kExact));
  EXPECT_FALSE(ColumnNameMatches("handle_id2", "handle_id", NameMatch::kExact));
  EXPECT_TRUE(ColumnNameMatches("c16Phone", "phone", NameMatch::kFtsSuffix));
  // The suffix form needs at least one digit after the c and nothing after the role name.
  EXPECT_FALSE(ColumnNameMatches("cPhone", "Phone", NameMatch::kFtsSuffix));
  EXPECT_FALSE(ColumnNameMatches("c16Phones", "Phone", NameMatch::kFtsSuffix));
  // An empty role name matches no column.
  EXPECT_FALSE(ColumnNameMatches("x", "", NameMatch::kExact));
}

}  // namespace

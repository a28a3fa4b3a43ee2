/*
 * Reads the column names out of a CREATE TABLE statement and maps a reader's roles onto their
 * positions. CreateTableColumnNames finds the outer parenthesised list while skipping quoted text.
 * It splits that list at top-level commas and takes the leading word or unquoted name of each
 * definition, stopping at the first table constraint. ColumnRoles first puts every role at its
 * spec's default position. ApplySchema then moves each role whose names match a column, and under
 * kAbsent it also clears named roles that matched nothing.
 */
#include "dbrecovery/apps/column_roles.h"

#include <algorithm>
#include <cctype>

namespace retrivo::dbrecovery {

namespace {

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

bool IsQuote(char c) {
  return c == '"' || c == '\'' || c == '`' || c == '[';
}
char ClosingQuote(char open) {
  return open == '[' ? ']' : open;
}

// Index just past the quoted text that opens at `i` (a doubled closing quote
// stands for itself); sql.size() when the text is not closed.
size_t SkipQuoted(std::string_view sql, size_t i) {
  // A '[' name closes at the first ']', with no doubling escape; the other quotes close on
  // themselves, and a doubled quote stays inside the name.
  const char close = ClosingQuote(sql[i]);
  for (size_t j = i + 1; j < sql.size(); ++j) {
    if (sql[j] != close) continue;
    if (close != ']' && j + 1 < sql.size() && sql[j + 1] == close) {
      ++j;
      continue;
    }
    return j + 1;
  }
  // Returning the end for unclosed text makes every scanning loop that calls this stop instead of
  // looping on the same quote.
  return sql.size();
}

// The text of the quoted name that opens at `i`, quotes removed.
std::string Unquote(std::string_view sql, size_t i, size_t end) {
  const char close = ClosingQuote(sql[i]);
  std::string name;
  for (size_t j = i + 1; j < end; ++j) {
    // `end` comes from SkipQuoted, so the loop stops at the first lone closing quote: "a""b" gives
    // a"b.
    if (sql[j] == close) {
      if (close != ']' && j + 1 < end && sql[j + 1] == close) {
        name += close;
        ++j;
        continue;
      }
      break;
    }
    name += sql[j];
  }
  return name;
}

// Splits the column list (the text between the outer parentheses) at the
// commas that are outside parentheses and quotes.
std::vector<std::string_view> SplitDefinitions(std::string_view body) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Depth keeps the commas inside nested parentheses, as in DECIMAL(10,2) or CHECK(a,b), from
  // splitting a definition.
  int depth = 0;
  for (size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (IsQuote(c)) {
      i = SkipQuoted(body, i);
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(body.substr(start, i - start));
      start = i + 1;
    }
    ++i;
  }
  // The last definition has no comma after it; an empty body gives one empty part, which the
  // caller skips as blank.
  parts.push_back(body.substr(start));
  return parts;
}

bool IsTableConstraint(std::string_view word) {
  // Only the first word of a definition is tested, case ignored, so a column whose name is one of
  // these words is taken for a constraint.
  for (std::string_view keyword : {"PRIMARY", "UNIQUE", "CHECK", "FOREIGN", "CONSTRAINT"}) {
    if (EqualsIgnoringCase(word, keyword)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> CreateTableColumnNames(std::string_view sql) {
  // The column list opens at the first parenthesis outside quotes.
  size_t open = std::string_view::npos;
  for (size_t i = 0; i < sql.size();) {
    if (IsQuote(sql[i])) {
      i = SkipQuoted(sql, i);
      continue;
    }
    if (sql[i] == '(') {
      open = i;
      break;
    }
    ++i;
  }
  if (open == std::string_view::npos) return {};
  // ... and closes at its matching parenthesis.
  size_t close = std::string_view::npos;
  int depth = 0;
  // The scan starts on the opening parenthesis itself, so depth becomes 1 there and returns to 0
  // only at its match.
  for (size_t i = open; i < sql.size();) {
    if (IsQuote(sql[i])) {
      i = SkipQuoted(sql, i);
      continue;
    }
    if (sql[i] == '(') ++depth;
    if (sql[i] == ')' && --depth == 0) {
      close = i;
      break;
    }
    ++i;
  }
  if (close == std::string_view::npos) return {};

  std::vector<std::string> names;
  for (std::string_view definition : SplitDefinitions(sql.substr(open + 1, close - open - 1))) {
    size_t i = 0;
    while (i < definition.size() && std::isspace(static_cast<unsigned char>(definition[i]))) ++i;
    // Blank or whitespace-only parts, such as the one a trailing comma leaves, give no name.
    if (i == definition.size()) continue;
    if (IsQuote(definition[i])) {
      const size_t end = SkipQuoted(definition, i);
      names.push_back(Unquote(definition, i, end));
      continue;
    }
    size_t end = i;
    // A name ends at whitespace or '(', so "UNIQUE(a,b)" still yields the word UNIQUE.
    while (end < definition.size() && !std::isspace(static_cast<unsigned char>(definition[end])) &&
           definition[end] != '(') {
      ++end;
    }
    const std::string_view word = definition.substr(i, end - i);
    // Everything after the first constraint is ignored, because columns cannot follow one.
    if (IsTableConstraint(word)) break;  // table constraints follow the columns
    names.emplace_back(word);
  }
  return names;
}

bool ColumnNameMatches(std::string_view columnName, std::string_view roleName, NameMatch match) {
  // An empty role name is an unused slot and never matches, even a quoted empty column name.
  if (roleName.empty()) return false;
  if (match == NameMatch::kExact) return EqualsIgnoringCase(columnName, roleName);
  // "c" or "C", one or more digits, then the name.
  if (columnName.size() < 2 || Lower(columnName[0]) != 'c') return false;
  size_t i = 1;
  while (i < columnName.size() && std::isdigit(static_cast<unsigned char>(columnName[i]))) ++i;
  // At least one digit is required: "c16Phone" stops at i = 3 and compares "Phone", while "cPhone"
  // fails here.
  if (i == 1) return false;
  return EqualsIgnoringCase(columnName.substr(i), roleName);
}

ColumnRoles::ColumnRoles(std::span<const ColumnRoleSpec> specs)
    : specs_(specs.begin(), specs.end()) {
  // Roles without a spec stay at kNoPosition; a spec role outside 0..kMaxRoles-1 is dropped by
  // SetPosition.
  positions_.fill(kNoPosition);
  for (const ColumnRoleSpec& spec : specs_) SetPosition(spec.role, spec.defaultPosition);
}

bool ColumnRoles::ApplySchema(std::string_view createTableSql, UnmatchedRole unmatched) {
  const std::vector<std::string> columns = CreateTableColumnNames(createTableSql);
  // An unreadable statement leaves both the positions and the column count untouched.
  if (columns.empty()) return false;
  schemaColumnCount_ = static_cast<int>(columns.size());
  std::vector<const ColumnRoleSpec*> notNamed;
  bool anyNamed = false;
  for (const ColumnRoleSpec& spec : specs_) {
    // The first name of the role that the table has wins; names are listed
    // in order of preference.
    bool found = false;
    for (std::string_view roleName : spec.names) {
      // Names form the outer loop, so the role's first listed name that the table has wins, at its
      // first matching column.
      for (size_t position = 0; position < columns.size() && !found; ++position) {
        if (ColumnNameMatches(columns[position], roleName, spec.match)) {
          SetPosition(spec.role, static_cast<int>(position));
          found = true;
        }
      }
      if (found) break;
    }
    anyNamed = anyNamed || found;
    // Specs with no names rely on their default alone and are never cleared.
    const bool hasNames =
        !spec.names[0].empty() || !spec.names[1].empty() || !spec.names[2].empty();
    if (!found && hasNames) notNamed.push_back(&spec);
  }
  // If no role matched at all, the statement is not trusted, and defaults stay even under kAbsent.
  if (unmatched == UnmatchedRole::kAbsent && anyNamed) {
    for (const ColumnRoleSpec* spec : notNamed) SetPosition(spec->role, kNoPosition);
  }
  return true;
}

int ColumnRoles::RoleAt(int position) const {
  if (position == kNoPosition) return -1;
  // This is a linear scan over all kMaxRoles slots, so the lowest role number sharing a position
  // is the one returned.
  for (int role = 0; role < kMaxRoles; ++role) {
    if (positions_[static_cast<size_t>(role)] == position) return role;
  }
  return -1;
}

void ColumnRoles::SetPosition(int role, int position) {
  if (role < 0 || role >= kMaxRoles) return;
  // Any negative position is stored as kNoPosition, so Position never returns another negative
  // value.
  positions_[static_cast<size_t>(role)] = position < 0 ? kNoPosition : position;
}

}  // namespace retrivo::dbrecovery

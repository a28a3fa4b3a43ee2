/*
 * Turns the text of a CREATE TABLE statement into a TableSchema, and derives two things from it:
 * the affinity a declared type implies and the order columns take in a record. Tokenize first
 * breaks the SQL into quoted names, words and single punctuation characters. ParseCreateTable then
 * splits the parenthesized list at top-level commas and reads each piece as a column definition or
 * a table constraint. Columns, declared types and NOT NULL flags are pushed together, so those
 * three vectors stay the same length.
 */
#include "dbrecovery/sqlite/table_schema.h"

#include <algorithm>
#include <cctype>

namespace retrivo::dbrecovery {
namespace {

// The cast to unsigned char keeps bytes of 0x80 and above from reaching isspace as negative
// values, which is undefined behavior.
bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Compares byte by byte after tolower, so it folds case only as the current C locale does; strings
// of different lengths are never equal.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// One token of SQL: a quoted name or string, a word, or one punctuation
// character. `quoted` tells names in quotes from keywords.
struct Token {
  // For a quoted token, the contents without the quotes and with doubled quotes collapsed; for
  // punctuation, its one character.
  std::string text;
  bool quoted = false;
  // Nonzero only for punctuation; words and quoted tokens keep 0, which IsKeyword and
  // StartsColumnConstraint rely on.
  char punct = 0;
};

// Splits SQL into tokens; comments are dropped. Never reads past `sql`.
std::vector<Token> Tokenize(std::string_view sql) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (IsSpace(c)) {
      ++i;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      // An unterminated block comment swallows the rest of the input.
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '"' || c == '\'' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      Token t;
      t.quoted = true;
      ++i;
      while (i < sql.size()) {
        if (sql[i] == close) {
          // A doubled closing quote is an escaped quote, so 'it''s' gives it's; brackets have no
          // such escape, so the first ']' always ends the name.
          if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
            t.text += close;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        // An unterminated quote takes the rest of the input as its text.
        t.text += sql[i++];
      }
      tokens.push_back(std::move(t));
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
               static_cast<unsigned char>(c) >= 0x80 || c == '$') {
      Token t;
      while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' ||
                                sql[i] == '$' || static_cast<unsigned char>(sql[i]) >= 0x80)) {
        t.text += sql[i++];
      }
      tokens.push_back(std::move(t));
    } else {
      // Every other character, such as '(', ')', ',' or '=', is a token of its own.
      Token t;
      t.punct = c;
      t.text = std::string(1, c);
      tokens.push_back(std::move(t));
      ++i;
    }
  }
  return tokens;
}

bool IsKeyword(const Token& t, std::string_view word) {
  // A quoted token is never a keyword, so a column named "primary" in quotes is read as a name.
  return !t.quoted && t.punct == 0 && EqualsNoCase(t.text, word);
}

bool StartsTableConstraint(const Token& t) {
  return IsKeyword(t, "CONSTRAINT") || IsKeyword(t, "PRIMARY") || IsKeyword(t, "UNIQUE") ||
         IsKeyword(t, "CHECK") || IsKeyword(t, "FOREIGN");
}

// Words that end a declared type and begin the column constraints.
bool StartsColumnConstraint(const Token& t) {
  static constexpr std::string_view kWords[] = {"CONSTRAINT", "PRIMARY",   "NOT",     "NULL",
                                                "UNIQUE",     "CHECK",     "DEFAULT", "COLLATE",
                                                "REFERENCES", "GENERATED", "AS"};
  // For a quoted token this returns false, keeping it in the type; any punctuation but '(' ends
  // the type, while '(' continues it as in VARCHAR(20).
  if (t.punct != 0 || t.quoted) return t.punct != 0 && t.punct != '(';
  for (auto w : kWords) {
    if (EqualsNoCase(t.text, w)) return true;
  }
  return false;
}

}  // namespace

std::optional<TableSchema> ParseCreateTable(std::string_view sql) {
  const std::vector<Token> tokens = Tokenize(sql);
  TableSchema schema;
  size_t i = 0;
  // Everything before the first '(' is the statement head; only VIRTUAL is looked for there.
  for (; i < tokens.size() && tokens[i].punct != '('; ++i) {
    if (IsKeyword(tokens[i], "VIRTUAL")) schema.isVirtual = true;
  }
  if (i >= tokens.size()) return std::nullopt;
  ++i;

  // Split the list into definitions at top-level commas.
  std::vector<std::vector<const Token*>> defs(1);
  int depth = 0;
  for (; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.punct == '(') ++depth;
    if (t.punct == ')') {
      // Depth keeps the comma of DECIMAL(10, 2) from splitting; a ')' at depth 0 closes the list.
      if (depth == 0) break;
      --depth;
    }
    if (t.punct == ',' && depth == 0) {
      defs.emplace_back();
      continue;
    }
    defs.back().push_back(&t);
  }
  // Only tokens after the list are searched; if the list never closes, i is already at the end and
  // nothing matches.
  for (size_t k = i; k + 1 < tokens.size(); ++k) {
    if (IsKeyword(tokens[k], "WITHOUT") && IsKeyword(tokens[k + 1], "ROWID")) {
      schema.withoutRowId = true;
    }
  }

  std::vector<std::string> tablePrimaryKey;  // columns of a PRIMARY KEY constraint
  for (const auto& def : defs) {
    if (def.empty()) continue;
    if (schema.isVirtual) {
      bool option = false;
      // An argument holding '=' such as "x = y" is an option; any other argument's first token
      // becomes a column with no type.
      for (const Token* t : def) option = option || t->punct == '=';
      if (option) continue;
      schema.columns.push_back(def[0]->text);
      schema.declaredTypes.emplace_back();
      schema.notNull.push_back(false);
      continue;
    }
    if (StartsTableConstraint(*def[0])) {
      for (size_t k = 0; k + 1 < def.size(); ++k) {
        if (IsKeyword(*def[k], "PRIMARY") && IsKeyword(*def[k + 1], "KEY")) {
          // PRIMARY KEY ( name [ASC|DESC] , ... )
          int d = 0;
          for (size_t m = k + 2; m < def.size(); ++m) {
            if (def[m]->punct == '(')
              ++d;
            else if (def[m]->punct == ')')
              --d;
            else if (d == 1 && def[m]->punct == 0 &&
                     (def[m - 1]->punct == '(' || def[m - 1]->punct == ',')) {
              tablePrimaryKey.push_back(def[m]->text);
            }
          }
        }
      }
      continue;
    }
    schema.columns.push_back(def[0]->text);
    std::string type;
    size_t k = 1;
    // Type words are joined by single spaces until a constraint word; a parenthesized part is
    // appended without spaces, so "DECIMAL ( 10 , 2 )" becomes "DECIMAL(10,2)".
    for (; k < def.size() && !StartsColumnConstraint(*def[k]); ++k) {
      if (def[k]->punct == '(') {  // VARCHAR(20), DECIMAL(10, 2)
        int d = 0;
        for (; k < def.size(); ++k) {
          type += def[k]->text;
          if (def[k]->punct == '(') ++d;
          if (def[k]->punct == ')' && --d == 0) break;
        }
        continue;
      }
      if (!type.empty()) type += ' ';
      type += def[k]->text;
    }
    schema.declaredTypes.push_back(type);
    schema.notNull.push_back(false);
    const int column = int(schema.columns.size()) - 1;
    for (; k < def.size(); ++k) {
      if (k + 1 < def.size() && IsKeyword(*def[k], "NOT") && IsKeyword(*def[k + 1], "NULL")) {
        schema.notNull.back() = true;
      }
      if (k + 1 < def.size() && IsKeyword(*def[k], "PRIMARY") && IsKeyword(*def[k + 1], "KEY")) {
        // A later column's PRIMARY KEY replaces an earlier one; only the exact type INTEGER (any
        // case) without DESC makes the row-id alias, so "INT PRIMARY KEY" does not.
        schema.primaryKey = {column};
        const bool desc = k + 2 < def.size() && IsKeyword(*def[k + 2], "DESC");
        if (EqualsNoCase(type, "INTEGER") && !desc) schema.rowIdAliasColumn = column;
      }
    }
  }
  if (schema.primaryKey.empty()) {
    // The table constraint counts only when no column declared PRIMARY KEY; names match
    // case-insensitively, and one matching no column is dropped.
    for (const std::string& name : tablePrimaryKey) {
      for (size_t c = 0; c < schema.columns.size(); ++c) {
        if (EqualsNoCase(schema.columns[c], name)) schema.primaryKey.push_back(int(c));
      }
    }
    // For example "id INTEGER, PRIMARY KEY (id)" gives primaryKey {0} and row-id alias 0.
    if (schema.rowIdAliasColumn < 0 && schema.primaryKey.size() == 1 &&
        EqualsNoCase(schema.declaredTypes[size_t(schema.primaryKey[0])], "INTEGER")) {
      schema.rowIdAliasColumn = schema.primaryKey[0];
    }
  }
  // A WITHOUT ROWID table has no row id, so no column can alias it.
  if (schema.withoutRowId) schema.rowIdAliasColumn = -1;
  // A list holding only table constraints or virtual-table options gives no columns and so no
  // schema.
  if (schema.columns.empty()) return std::nullopt;
  return schema;
}

Affinity AffinityOf(std::string_view declared) {
  std::string type(declared);
  for (char& c : type) c = char(std::toupper(static_cast<unsigned char>(c)));
  const auto has = [&](const char* word) { return type.find(word) != std::string::npos; };
  // Rules are tried in order and the first match wins, so "FLOATING POINT" is integer because it
  // contains INT; an empty type is blob, and "DECIMAL(10,2)" falls through to numeric.
  if (has("INT")) return Affinity::kInteger;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return Affinity::kText;
  if (has("BLOB") || type.empty()) return Affinity::kBlob;
  if (has("REAL") || has("FLOA") || has("DOUB")) return Affinity::kReal;
  return Affinity::kNumeric;
}

std::vector<int> TableSchema::RecordOrder() const {
  std::vector<int> order;
  // For columns a, b, c with PRIMARY KEY (c, a) in a WITHOUT ROWID table this gives {2, 0, 1};
  // otherwise the identity {0, 1, 2}.
  if (withoutRowId) order = primaryKey;
  for (int c = 0; c < int(columns.size()); ++c) {
    if (std::find(order.begin(), order.end(), c) == order.end()) order.push_back(c);
  }
  return order;
}

}  // namespace retrivo::dbrecovery

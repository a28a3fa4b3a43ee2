/*
 * Holds helpers the messages readers share. It builds conversation keys and names for group chats,
 * and routes live and carved rows of a table to one callback. Role-based column lookups fall back
 * to empty text or 0 when a column is absent or of another type. ReadMessageTable also keeps the
 * parser's column count and largest row id current from live rows, and carved rows decode with
 * that column count.
 */
#include "dbrecovery/apps/messages_db_rows.h"

#include "dbrecovery/apps/text_conversion.h"

namespace retrivo::dbrecovery {

int32_t GroupConversationKey(int64_t chatRowId) {
  // Row ids stay far below 2^30; a larger one is folded rather than let run
  // into the sign bit.
  return static_cast<int32_t>(kGroupConversationKeyBase +
                              static_cast<uint32_t>(chatRowId & 0x3fffffff));
}

std::string JoinedAddresses(const std::vector<std::string>& addresses) {
  std::string text;
  for (const std::string& address : addresses) {
    // Addresses are joined with ", ", so {"a", "b"} gives "a, b" and an empty list gives an empty
    // string.
    if (!text.empty()) text += ", ";
    text += address;
  }
  return text;
}

void ReadSmallTable(CSqliteFileParser& parser, std::string_view table,
                    const std::function<bool(const DecodedRow&)>& add) {
  RowHandlers handlers;
  handlers.live = [&](const DecodedRow& row, uint64_t) { return add(row); };
  handlers.carved = [&](std::span<const uint8_t> bytes, int32_t expected) {
    const auto row = DecodeCarved(bytes, expected);
    // A carved cell that does not decode with the expected column count is turned away without
    // reaching `add`.
    return row && add(*row);
  };
  ReadTableRows(parser, table, handlers);
}

void ReadMessageTable(CSqliteFileParser& parser,
                      const std::function<int32_t(uint64_t, size_t)>& columnCountOf,
                      const std::function<bool(const DecodedRow&)>& add,
                      const std::function<bool(uint32_t pageIndex)>& reached) {
  RowHandlers handlers;
  handlers.reached = reached;
  handlers.live = [&](const DecodedRow& row, uint64_t headerSize) {
    // Each live row resets the column count used for carved cells, so later carved cells decode
    // with the count of the latest live row.
    parser.SetMessageColumnCount(columnCountOf(headerSize, row.EndColumn()));
    if (row.rowId > parser.MessageRowIdMax()) parser.SetMessageRowIdMax(row.rowId);
    return add(row);
  };
  handlers.carved = [&](std::span<const uint8_t> bytes, int32_t) {
    const auto row = DecodeCarved(bytes, parser.MessageColumnCount());
    return row && add(*row);
  };
  ReadTableRows(parser, "message", handlers);
}

const ColumnValue* ColumnAt(const DecodedRow& row, const ColumnRoles& roles, int role) {
  const int p = roles.Position(role);
  // A negative position means the schema has no column for the role, so the result is nullptr.
  return p >= 0 ? row.Column(static_cast<size_t>(p)) : nullptr;
}

std::string TextAt(const DecodedRow& row, const ColumnRoles& roles, int role) {
  const ColumnValue* column = ColumnAt(row, roles, role);
  return column && column->IsText() ? ToValidUtf8(column->Text()) : std::string();
}

int64_t IntegerAt(const DecodedRow& row, const ColumnRoles& roles, int role) {
  const ColumnValue* column = ColumnAt(row, roles, role);
  // A missing, NULL or non-integer column reads as 0, so callers cannot tell it from a stored 0.
  return column && column->IsInteger() ? column->integer : 0;
}

}  // namespace retrivo::dbrecovery

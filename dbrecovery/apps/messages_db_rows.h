// Inside the messages reader: a message row on its way to the conversation
// map, and the small table helpers every part of the reader shares (the
// `message` table of both layouts, attachments, chats, deleted-row checks).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbrecovery/apps/column_roles.h"
#include "dbrecovery/apps/table_reading.h"
#include "model/records.h"

namespace retrivo::dbrecovery {

// A message read from the `message` table, before it is filed.
struct MessageRow {
  MessageItem item;
  uint64_t rowId = 0;  // 0 for carved rows
  bool live = false;   // a row of the table's b-tree: never dropped
  int64_t thread = 0;  // older phones: the row's msg_group (0: none)
};

// The conversation key of a group chat (or group thread) with this row id.
[[nodiscard]] int32_t GroupConversationKey(int64_t chatRowId);

// A group's addresses joined by ", ", for a group without a name.
[[nodiscard]] std::string JoinedAddresses(const std::vector<std::string>& addresses);

// Reads one table, live rows and deleted ones (carved with the table's
// expected column count); `add` gets each decoded row and returns whether
// it kept it.
void ReadSmallTable(CSqliteFileParser& parser, std::string_view table,
                    const std::function<bool(const DecodedRow&)>& add);

// The `message` table. Live rows teach the parser's row-id maximum and the
// column count carved rows are read with: columnCountOf(header size,
// columns of the row). `reached`, when given, is told the page of every cell
// first (RowHandlers).
void ReadMessageTable(CSqliteFileParser& parser,
                      const std::function<int32_t(uint64_t, size_t)>& columnCountOf,
                      const std::function<bool(const DecodedRow&)>& add,
                      const std::function<bool(uint32_t pageIndex)>& reached = {});

// The column of a role, or nullptr when the role is absent or the row does
// not hold it.
[[nodiscard]] const ColumnValue* ColumnAt(const DecodedRow& row, const ColumnRoles& roles,
                                          int role);

// The text of a role's column converted to valid UTF-8 ("" when not text).
[[nodiscard]] std::string TextAt(const DecodedRow& row, const ColumnRoles& roles, int role);

// The integer of a role's column (0 when not an integer).
[[nodiscard]] int64_t IntegerAt(const DecodedRow& row, const ColumnRoles& roles, int role);

}  // namespace retrivo::dbrecovery

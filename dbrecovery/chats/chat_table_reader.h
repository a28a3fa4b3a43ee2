// Reading the rows of one chat-app table with our own SQLite file reader and
// the deleted-row recovery, handed over as ChatRow values.
//
// The passes of one table, in order:
//
//   roots        the live cells of the table's b-tree, then the records
//                carved from the deleted space of those pages
//   free pages   the free pages whose first cell has the table's expected
//                number of columns: their cells, then their carved records
//
// Every row goes to the decoder, which answers whether it accepts it.
//
// A walk over a large table takes a while: a listener set with
// SetPageListener hears how many pages the passes have read, every few
// hundred pages, and may end the walk (a stop asked for by the user).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbrecovery/chats/chat_row.h"
#include "model/status.h"

namespace retrivo::dbrecovery {

class CSqliteFileParser;

enum class TablePasses : uint8_t {
  kAll,            // roots, then free pages
  kRootsOnly,      // no free-page pass
  kFreePagesOnly,  // the free-page pass alone
};

// Returns true to accept the row.
using ChatRowDecoder = std::function<bool(const ChatRow&)>;

// Hears the number of pages the passes of one ReadTable call have read so
// far (a page read by two passes, or twice by one, counts twice); returns
// false to end the walk: no row is handed over after that.
using ChatPageListener = std::function<bool(uint64_t pagesRead)>;

class ChatTableReader {
 public:
  ChatTableReader();
  ~ChatTableReader();
  ChatTableReader(const ChatTableReader&) = delete;
  ChatTableReader& operator=(const ChatTableReader&) = delete;

  [[nodiscard]] Status Open(const std::filesystem::path& file);
  // The expected column count of ZWAMESSAGE.
  void SetChatMessageColumnCount(int32_t count);
  // When set, the expected column count of every table read (for tables the
  // deleted-row recovery has no count of its own for: their schema's).
  void SetColumnCountOverride(std::optional<int32_t> count);
  // The column names of `table` in CREATE TABLE order; empty when the file
  // has no such table or its statement cannot be read.
  [[nodiscard]] std::vector<std::string> ColumnNames(std::string_view table);
  // The CREATE TABLE statement of `table`, or nullopt.
  [[nodiscard]] std::optional<std::string> TableSql(std::string_view table);
  // The number of pages of the open file.
  [[nodiscard]] uint64_t PageCount() const;
  // The listener of the next ReadTable calls (empty: none).
  void SetPageListener(ChatPageListener listener);
  // Runs the passes over the table; live cells whose payload continues on
  // overflow pages are reassembled. Returns the read error of the first page
  // (the table could not be looked up at all), or 0: a page that fails later
  // ends its own walk only.
  Status ReadTable(std::string_view table, TablePasses passes, const ChatRowDecoder& decode);

 private:
  std::unique_ptr<CSqliteFileParser> parser_;
  ChatPageListener pageListener_;
};

}  // namespace retrivo::dbrecovery

// Whether a category's database can be read at all, checked before its
// reader runs, so that a scan can say why a category stayed empty.
//
// The checks, in order (the first that fails gives the reason):
//   - the stored file is there             "listed in the manifest but missing from the backup"
//   - it is a regular file, reached without following a link below `root`
//     (platform/backup_file.h)             "a symbolic link (not followed)",
//                                          "not a regular file but a FIFO", ...
//   - it opens                             "cannot be opened: <system text>"
//   - it starts with "SQLite format 3\0"   "empty file" / "not an SQLite database"
//   - its page size is one SQLite allows   "damaged database header"
//   - it holds whole pages, as many as the header says (when the header's
//     count is valid)                      "cut short: ..."
//   - one of the tables the reader needs exists
//                                          "a layout we do not know (no table ...)"
// A database with its write-ahead log beside it ("<file>-wal") is judged with
// its log by our own reader (the main file alone may hold no table yet): it
// opens, and one of the tables exists.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace retrivo {

// The reason the database at `file` cannot be read, or nullopt when it can.
// `tables`: the reader needs at least one of them. `root`: the backup folder
// `file` lies in (no link below it is followed), or empty.
[[nodiscard]] std::optional<std::string> DatabaseProblem(
    const std::filesystem::path& file, std::initializer_list<std::string_view> tables,
    const std::filesystem::path& root = {});

}  // namespace retrivo

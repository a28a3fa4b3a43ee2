// Where the write-ahead log of a database lies.
//
// Beside a database file its log is "<file>-wal". In a backup every file is
// stored under a name of its own (a hash of its domain and path), so the
// log of "sms.db" is not beside it by name: the backup source registers the
// stored log of each stored database it finds (RegisterWriteAheadLog), and
// every reader that opens that database reads it through its log.
//
// The log is only ever read; nothing here writes beside the database.
#pragma once

#include <filesystem>
#include <optional>

namespace retrivo::dbrecovery {

// Records that `log` is the write-ahead log of `database`.
void RegisterWriteAheadLog(const std::filesystem::path& database, const std::filesystem::path& log);

// Forgets every registered log (a new backup is being read).
void ForgetWriteAheadLogs();

// The log registered for `database`, else "<database>-wal" when that is a
// regular file, else nothing.
[[nodiscard]] std::optional<std::filesystem::path> WriteAheadLogOf(
    const std::filesystem::path& database);

}  // namespace retrivo::dbrecovery

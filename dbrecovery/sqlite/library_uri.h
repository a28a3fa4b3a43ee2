// How the SQLite library is pointed at a database that is only read.
//
// Without a write-ahead log beside the file the database is opened
// immutable: the library takes no locks and creates no journal, "-wal" or
// "-shm" file beside it. Immutable also means the library never looks at a
// log, so a database with "<file>-wal" beside it (the working copy of a
// backup's database and its log, made by the backup source) is opened
// read-only instead: the library applies the log's committed frames, and a
// read-only connection never checkpoints into the file nor removes the log
// (it does create "<file>-shm" beside the copy).
#pragma once

#include <filesystem>
#include <string>

namespace retrivo::dbrecovery {

// "file:" URI of `file` (every byte outside the unreserved set and "/"
// percent-encoded) with "?immutable=1", or "?mode=ro" when a write-ahead log
// is beside it. Open it with SQLITE_OPEN_READONLY | SQLITE_OPEN_URI.
[[nodiscard]] std::string ReadOnlyLibraryUri(const std::filesystem::path& file);

}  // namespace retrivo::dbrecovery

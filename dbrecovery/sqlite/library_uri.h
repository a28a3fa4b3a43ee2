// How the SQLite library is pointed at a database that is only read.
//
// A database is opened immutable: the library takes no locks and creates no
// journal, "-wal" or "-shm" file beside it. Immutable also means the library
// never looks at a write-ahead log, so a working copy of a database made
// together with its log ("<copy>-wal", by the backup source) is marked as
// ours (MarkWorkingCopy) and opened read-only instead: the library applies
// the log's committed frames; a read-only connection never checkpoints into
// the file nor removes the log, but it does create "<copy>-shm" beside the
// copy, which is why only marked copies are opened that way, never a file of
// the user's. (Our own reader applies a log beside any file; it writes
// nothing.)
#pragma once

#include <filesystem>
#include <string>

namespace retrivo::dbrecovery {

// "file:" URI of `file` (every byte outside the unreserved set and "/"
// percent-encoded) with "?immutable=1", or "?mode=ro" for a marked working
// copy with its log beside it. Open it with SQLITE_OPEN_READONLY |
// SQLITE_OPEN_URI.
[[nodiscard]] std::string ReadOnlyLibraryUri(const std::filesystem::path& file);

// Marks `file` as a working copy of ours (safe to write "-shm" beside), or
// takes the mark away.
void MarkWorkingCopy(const std::filesystem::path& file);
void UnmarkWorkingCopy(const std::filesystem::path& file);

}  // namespace retrivo::dbrecovery

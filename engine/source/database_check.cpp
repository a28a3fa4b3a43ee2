/*
 * Decides whether a backed-up file can be read as an SQLite database that holds one of the
 * expected tables, returning no value when it can and a readable reason when it cannot.
 * DatabaseProblem checks, in order, that the file can be opened and whether it has a write-ahead
 * log. It then checks the 100-byte header's magic and page size, the file's length against the
 * page size, and the header's page count. Only after all of that does it ask the SQLite library
 * whether a table exists. A file with a log is judged by the project's own parser, which reads the
 * file and log together.
 */
#include "engine/source/database_check.h"

#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "dbrecovery/sqlite/sqlite_file_parser.h"
#include "dbrecovery/sqlite/write_ahead_log.h"
#include "platform/backup_database.h"
#include "platform/backup_file.h"

namespace retrivo {
namespace {

constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};
constexpr size_t kHeaderSize = 100;

// Reads `count` bytes as an unsigned big-endian number, as the SQLite header stores them; {0x10,
// 0x00} gives 4096.
uint32_t BigEndian(const uint8_t* bytes, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// {"a", "b"} gives "a layout we do not know (no table a or b)".
std::string UnknownLayout(std::initializer_list<std::string_view> tables) {
  std::string names;
  for (const std::string_view table : tables) {
    if (!names.empty()) names += " or ";
    names += table;
  }
  return "a layout we do not know (no table " + names + ")";
}

// A database with its write-ahead log beside it (a working copy): until a
// checkpoint the main file may be short of pages, hold no table yet or be
// empty, so the file and its log are judged together, by our own reader.
std::optional<std::string> ProblemWithLog(const std::filesystem::path& file,
                                          std::initializer_list<std::string_view> tables) {
  dbrecovery::CSqliteFileParser parser;
  const Status opened = parser.Open(file);
  if (opened == kStatusShortRead) return "cut short: not even a whole file header";
  if (IsSystemError(opened)) {
    return std::string("cannot be read: ") + std::strerror(SystemErrorNumber(opened));
  }
  if (opened != kStatusOk) return "not an SQLite database";
  // One matching table is enough; only when none matches is the layout reported unknown.
  for (const std::string_view table : tables) {
    if (parser.TableSql(table)) return std::nullopt;
  }
  return UnknownLayout(tables);
}

// Whether one of `tables` is a table of the database, asked of the SQLite
// library (backup_database.h: read-only, immutable, never through a link).
std::optional<std::string> LayoutProblem(const std::filesystem::path& file,
                                         const std::filesystem::path& root,
                                         std::initializer_list<std::string_view> tables) {
  const platform::BackupDatabase database = platform::OpenBackupDatabase(file, root);
  sqlite3* db = database.db.get();
  std::optional<std::string> problem;
  sqlite3_stmt* statement = nullptr;
  if (!database.opened()) {
    problem = database.Reason();
  } else if (sqlite3_prepare_v2(db,
                                "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1",
                                -1, &statement, nullptr) != SQLITE_OK) {
    problem = std::string("cannot be read: ") + sqlite3_errmsg(db);
  } else {
    bool found = false;
    for (const std::string_view table : tables) {
      // The one prepared statement is reset and rebound for each name, so only a SQLITE_ROW answer
      // counts as found.
      sqlite3_reset(statement);
      sqlite3_bind_text(statement, 1, table.data(), static_cast<int>(table.size()),
                        SQLITE_TRANSIENT);
      const int step = sqlite3_step(statement);
      if (step == SQLITE_ROW) {
        found = true;
        break;
      }
      if (step != SQLITE_DONE) {
        problem = std::string("cannot be read: ") + sqlite3_errmsg(db);
        break;
      }
    }
    if (!found && !problem) problem = UnknownLayout(tables);
  }
  // Also reached when preparing failed or the open was refused; finalizing a null statement does
  // nothing in SQLite.
  sqlite3_finalize(statement);
  return problem;
}

}  // namespace

std::optional<std::string> DatabaseProblem(const std::filesystem::path& file,
                                           std::initializer_list<std::string_view> tables,
                                           const std::filesystem::path& root) {
  const platform::BackupFile opened = platform::OpenBackupFile(file, root);
  if (opened.refusal == platform::FileRefusal::kMissing) {
    return "listed in the manifest but missing from the backup";
  }
  if (!opened.opened()) return opened.Reason();
  // The header checks below would misjudge a working copy whose pages still sit in the log, so
  // such a file goes to ProblemWithLog instead.
  if (dbrecovery::WriteAheadLogOf(file)) return ProblemWithLog(file, tables);

  std::array<uint8_t, kHeaderSize> header{};
  const ssize_t got = platform::ReadUpTo(opened.fd.get(), header.data(), header.size());
  if (got < 0) return std::string("cannot be read: ") + std::strerror(static_cast<int>(-got));
  // An empty file is told apart from one that merely lacks the magic.
  if (got == 0) return "empty file";
  if (static_cast<size_t>(got) < kSqliteMagic.size() ||
      std::memcmp(header.data(), kSqliteMagic.data(), kSqliteMagic.size()) != 0) {
    return "not an SQLite database";
  }
  if (static_cast<size_t>(got) < kHeaderSize) return "cut short: not even a whole file header";

  // Page size: a power of two from 512 to 32768, or 1 for 65536.
  const uint32_t raw = BigEndian(&header[16], 2);
  // A raw value of 1 stands for 65536, the one size that does not fit in two bytes; a raw 3000
  // fails the power-of-two test below.
  const uint64_t pageSize = raw == 1 ? 65536 : raw;
  if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) {
    return "damaged database header";
  }
  const uint64_t size = opened.size;
  // A 10000-byte file with 4096-byte pages ends inside a page and is reported as cut short.
  if (size % pageSize != 0) {
    return "cut short: " + std::to_string(size) + " bytes is not a whole number of " +
           std::to_string(pageSize) + "-byte pages";
  }
  // The header's page count holds when the change counter (24) equals the
  // version-valid-for number (92).
  const uint32_t pages = BigEndian(&header[28], 4);
  // A zero count, or a header whose two counters differ, is not trusted. With 40960 bytes of
  // 4096-byte pages and a count of 12, the result is "cut short: 10 of 12 pages".
  if (pages != 0 && BigEndian(&header[24], 4) == BigEndian(&header[92], 4) &&
      size / pageSize < pages) {
    return "cut short: " + std::to_string(size / pageSize) + " of " + std::to_string(pages) +
           " pages";
  }
  // The header passed every check, so the SQLite library now opens the file and looks for a table.
  return LayoutProblem(file, root, tables);
}

}  // namespace retrivo

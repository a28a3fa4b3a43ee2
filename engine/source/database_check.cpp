#include "engine/source/database_check.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "dbrecovery/sqlite/sqlite_file_parser.h"
#include "dbrecovery/sqlite/write_ahead_log.h"
#include "engine/source/unique_fd.h"

namespace retrivo {
namespace {

constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};
constexpr size_t kHeaderSize = 100;

uint32_t BigEndian(const uint8_t* bytes, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// Reads the 100-byte file header; the number of bytes read, or -errno.
ssize_t ReadHeader(int fd, std::array<uint8_t, kHeaderSize>& header) {
  size_t got = 0;
  while (got < header.size()) {
    const ssize_t n = ::read(fd, header.data() + got, header.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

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
  for (const std::string_view table : tables) {
    if (parser.TableSql(table)) return std::nullopt;
  }
  return UnknownLayout(tables);
}

// Whether one of `tables` is a table of the database. The file is opened
// read-only and immutable: nothing is written beside it, no log is applied.
std::optional<std::string> LayoutProblem(const std::filesystem::path& file,
                                         std::initializer_list<std::string_view> tables) {
  std::string uri = "file:";
  for (const unsigned char c : file.string()) {
    // Percent-encode what a URI would take for its own syntax.
    if (c == '%' || c == '?' || c == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    } else {
      uri += static_cast<char>(c);
    }
  }
  uri += "?immutable=1";
  sqlite3* db = nullptr;
  const int opened =
      sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  std::optional<std::string> problem;
  sqlite3_stmt* statement = nullptr;
  if (opened != SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1,
                         &statement, nullptr) != SQLITE_OK) {
    problem = std::string("cannot be read: ") + (db ? sqlite3_errmsg(db) : "out of memory");
  } else {
    bool found = false;
    for (const std::string_view table : tables) {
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
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return problem;
}

}  // namespace

std::optional<std::string> DatabaseProblem(const std::filesystem::path& file,
                                           std::initializer_list<std::string_view> tables) {
  struct stat info {};
  if (file.empty() || ::lstat(file.c_str(), &info) != 0) {
    return "listed in the manifest but missing from the backup";
  }
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  // Never block on whatever replaced the file between the two looks.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return std::string("cannot be opened: ") + std::strerror(errno);
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return "not a regular file";
  if (dbrecovery::WriteAheadLogOf(file)) return ProblemWithLog(file, tables);

  std::array<uint8_t, kHeaderSize> header{};
  const ssize_t got = ReadHeader(fd.get(), header);
  if (got < 0) return std::string("cannot be read: ") + std::strerror(static_cast<int>(-got));
  if (got == 0) return "empty file";
  if (static_cast<size_t>(got) < kSqliteMagic.size() ||
      std::memcmp(header.data(), kSqliteMagic.data(), kSqliteMagic.size()) != 0) {
    return "not an SQLite database";
  }
  if (static_cast<size_t>(got) < kHeaderSize) return "cut short: not even a whole file header";

  // Page size: a power of two from 512 to 32768, or 1 for 65536.
  const uint32_t raw = BigEndian(&header[16], 2);
  const uint64_t pageSize = raw == 1 ? 65536 : raw;
  if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) {
    return "damaged database header";
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (size % pageSize != 0) {
    return "cut short: " + std::to_string(size) + " bytes is not a whole number of " +
           std::to_string(pageSize) + "-byte pages";
  }
  // The header's page count holds when the change counter (24) equals the
  // version-valid-for number (92).
  const uint32_t pages = BigEndian(&header[28], 4);
  if (pages != 0 && BigEndian(&header[24], 4) == BigEndian(&header[92], 4) &&
      size / pageSize < pages) {
    return "cut short: " + std::to_string(size / pageSize) + " of " + std::to_string(pages) +
           " pages";
  }
  return LayoutProblem(file, tables);
}

}  // namespace retrivo

// Carving throughput of the table procedure next to the raw sequential read
// speed of the same file, measured in the same run.
//
//   bench_carve [MEGABYTES]     default 220; the database is generated into a
//                               private folder under /tmp and removed after
//   RETRIVO_BENCH_DB=FILE       use FILE (with a table "items") instead;
//                               generated there and kept when missing
//
// The database: items(id INTEGER PRIMARY KEY, name TEXT, count INTEGER,
// score REAL, note TEXT, data BLOB), about 200 bytes a row, page size 4096,
// 3 % of the rows deleted (singly, and one run), no vacuum. Both figures are
// taken with the file in the page cache (it is read once before timing).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dbrecovery/sqlite/deleted_row_recovery.h"
#include "platform/paths.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

bool Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "bench_carve: %s: %s\n", sql, error ? error : "");
    sqlite3_free(error);
    return false;
  }
  return true;
}

bool Generate(const std::filesystem::path& file, uint64_t megabytes) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return false;
  bool ok = Exec(db, "PRAGMA page_size=4096") && Exec(db, "PRAGMA secure_delete=OFF") &&
            Exec(db, "PRAGMA journal_mode=OFF") && Exec(db, "PRAGMA synchronous=OFF") &&
            Exec(db,
                 "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, count INTEGER, "
                 "score REAL, note TEXT, data BLOB)") &&
            Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO items VALUES(?,?,?,?,?,?)", -1, &insert,
                                nullptr) == SQLITE_OK;
  std::mt19937_64 random(42);
  const uint64_t rows = megabytes * 1024 * 1024 / 200;
  std::string note;
  uint8_t blob[16];
  for (uint64_t id = 1; ok && id <= rows; ++id) {
    const std::string name = "name " + std::to_string(id);
    note.assign(60 + random() % 180, 'a' + char(id % 26));
    for (auto& b : blob) b = uint8_t(random());
    sqlite3_bind_int64(insert, 1, int64_t(id));
    sqlite3_bind_text(insert, 2, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 3, int64_t(random() % 1000000));
    sqlite3_bind_double(insert, 4, double(random() % 100000) / 7.0);
    sqlite3_bind_text(insert, 5, note.c_str(), int(note.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 6, blob, int(random() % 16), SQLITE_TRANSIENT);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  ok = ok && Exec(db, "COMMIT") && Exec(db, "DELETE FROM items WHERE id % 40 = 7") &&
       Exec(db, ("DELETE FROM items WHERE id BETWEEN " + std::to_string(rows / 2) + " AND " +
                 std::to_string(rows / 2 + rows / 200))
                    .c_str());
  sqlite3_close(db);
  return ok;
}

// Reads the whole file in pages of `pageSize` and touches every byte.
double RawReadSeconds(const std::filesystem::path& file, size_t pageSize, uint64_t& sum) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<uint8_t> page(pageSize);
  const auto start = Clock::now();
  uint64_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, page.data(), page.size(), off_t(offset));
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) sum += page[size_t(i)];
    offset += uint64_t(got);
  }
  const double seconds = Seconds(start);
  ::close(fd);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace retrivo::dbrecovery;
  const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 220;
  std::filesystem::path folder;
  std::filesystem::path file;
  if (const char* given = std::getenv("RETRIVO_BENCH_DB")) {
    file = given;
    if (!std::filesystem::exists(file) && !Generate(file, megabytes)) return 1;
  } else {
    folder = std::filesystem::path("/tmp") / ("retrivo-bench-carve-" + std::to_string(::getpid()));
    if (retrivo::platform::CreatePrivateFolder(folder)) {
      std::fprintf(stderr, "bench_carve: cannot create %s\n", folder.c_str());
      return 1;
    }
    file = folder / "items.db";
    std::printf("generating %llu MB into %s ...\n", static_cast<unsigned long long>(megabytes),
                file.c_str());
    std::fflush(stdout);
    const auto start = Clock::now();
    if (!Generate(file, megabytes)) return 1;
    std::printf("generated in %.1f s\n", Seconds(start));
  }
  const double mb = double(std::filesystem::file_size(file)) / (1024.0 * 1024.0);

  CSqliteFileParser parser;
  if (parser.Open(file) != retrivo::kStatusOk) {
    std::fprintf(stderr, "bench_carve: %s is not a database\n", file.c_str());
    return 1;
  }
  uint64_t sum = 0;
  (void)RawReadSeconds(file, parser.PageSize(), sum);  // into the page cache
  const long rssBefore = PeakRssKb();

  // Three rounds, alternating, best of each: the machine is shared.
  double rawSeconds = 1e30;
  double carveSeconds = 1e30;
  uint64_t live = 0;
  uint64_t deleted = 0;
  parser.SetColumnCountOverride(6);
  for (int round = 0; round < 3; ++round) {
    rawSeconds = std::min(rawSeconds, RawReadSeconds(file, parser.PageSize(), sum));
    live = deleted = 0;
    const auto start = Clock::now();
    (void)RecoverTableRows(parser, "items", [&](const DecodedRow& row) {
      (row.deleted ? deleted : live) += 1;
      return retrivo::kStatusOk;
    });
    carveSeconds = std::min(carveSeconds, Seconds(start));
  }
  const long rssAfter = PeakRssKb();

  const double rawSpeed = mb / rawSeconds;
  const double carveSpeed = mb / carveSeconds;
  std::printf("file: %.1f MB, page size %u, %llu live rows, %llu deleted rows recovered\n", mb,
              parser.PageSize(), static_cast<unsigned long long>(live),
              static_cast<unsigned long long>(deleted));
  std::printf("raw sequential read: %.1f MB/s (%.3f s; checksum %llu)\n", rawSpeed, rawSeconds,
              static_cast<unsigned long long>(sum % 1000));
  std::printf("RecoverTable carving: %.1f MB/s (%.3f s)\n", carveSpeed, carveSeconds);
  std::printf("ratio carving / raw read: %.1f %%\n", 100.0 * carveSpeed / rawSpeed);
  std::printf("peak RSS: %ld KB before carving, %ld KB after\n", rssBefore, rssAfter);
  if (!folder.empty()) std::filesystem::remove_all(folder);
  return 0;
}

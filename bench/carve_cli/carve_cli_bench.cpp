// End-to-end carving as a user runs it: `retrivo-cli carve DB message --json`
// into a file, next to `md5sum` of the same database, in the same run.
//
//   bench_carve_cli [ROWS]      default 1000000 (about 220 MB); the database
//                               is generated into a private folder under
//                               /tmp and removed after
//   RETRIVO_BENCH_DB=FILE       use FILE (with a table "message") instead;
//                               generated there and kept when missing
//
// The database is shaped like a phone's messages table (16 columns, a
// unique guid index, texts of 20 to 160 characters), page size 4096, 3 % of
// the rows deleted (singly and in runs), no vacuum. The file is read once
// before timing, so both programs find it in the page cache. Each program
// runs three times, alternating; the best time of each counts. Printed: both
// times, their ratio, and the carve's peak memory (its maximum resident set);
// beside the wall-clock times, the processor time (user + system) of each,
// which a machine busy with other work disturbs less.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/common/timed_child.h"
#include "platform/paths.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "bench_carve_cli: %s: %s\n", sql.c_str(), error ? error : "");
    sqlite3_free(error);
    return false;
  }
  return true;
}

bool Generate(const std::filesystem::path& file, uint64_t rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return false;
  bool ok = Exec(db, "PRAGMA page_size=4096") && Exec(db, "PRAGMA secure_delete=OFF") &&
            Exec(db, "PRAGMA journal_mode=OFF") && Exec(db, "PRAGMA synchronous=OFF") &&
            Exec(db,
                 "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT "
                 "UNIQUE NOT NULL, text TEXT, replace INTEGER DEFAULT 0, service_center TEXT, "
                 "handle_id INTEGER DEFAULT 0, subject TEXT, country TEXT, attributedBody BLOB, "
                 "version INTEGER DEFAULT 0, type INTEGER DEFAULT 0, service TEXT, account TEXT, "
                 "error INTEGER DEFAULT 0, date INTEGER, is_from_me INTEGER DEFAULT 0)") &&
            Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db,
                                "INSERT INTO message (guid, text, handle_id, subject, country, "
                                "service, account, date, is_from_me, version) "
                                "VALUES (?,?,?,?,?,?,?,?,?,10)",
                                -1, &insert, nullptr) == SQLITE_OK;
  static constexpr char kWords[] =
      "see you at the station tomorrow morning, bring the keys and the blue umbrella please ";
  std::mt19937_64 random(7);
  std::string text;
  char guid[40];
  for (uint64_t id = 1; ok && id <= rows; ++id) {
    std::snprintf(guid, sizeof guid, "%08llX-%04X-%04X-%04X-%012llX",
                  static_cast<unsigned long long>(random() & 0xffffffff),
                  unsigned(random() & 0xffff), unsigned(random() & 0xffff),
                  unsigned(random() & 0xffff),
                  static_cast<unsigned long long>(random() & 0xffffffffffffull));
    const size_t length = 20 + random() % 140;
    const size_t start = random() % 40;
    text.clear();
    for (size_t i = 0; i < length; ++i) text += kWords[(start + i) % (sizeof kWords - 1)];
    const std::string account = "e:user" + std::to_string(random() % 50) + "@example.org";
    sqlite3_bind_text(insert, 1, guid, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 3, int64_t(1 + random() % 400));
    if (random() % 10 == 0) {
      sqlite3_bind_text(insert, 4, "Re: plans", -1, SQLITE_STATIC);
    } else {
      sqlite3_bind_null(insert, 4);
    }
    sqlite3_bind_text(insert, 5, "us", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 6, random() % 3 ? "iMessage" : "SMS", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 7, account.c_str(), int(account.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 8, int64_t(600000000000000000LL + int64_t(id) * 60000000000LL));
    sqlite3_bind_int64(insert, 9, int64_t(random() % 2));
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  ok = ok && Exec(db, "COMMIT") && Exec(db, "DELETE FROM message WHERE ROWID % 40 = 7") &&
       Exec(db, "DELETE FROM message WHERE ROWID BETWEEN " + std::to_string(rows / 2) + " AND " +
                    std::to_string(rows / 2 + rows / 200));
  sqlite3_close(db);
  return ok;
}

using Run = retrivo::bench::TimedRun;

Run Time(const std::vector<std::string>& argv, const std::filesystem::path& output) {
  return retrivo::bench::TimeChild(argv, output);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const std::filesystem::path cli =
      std::filesystem::canonical("/proc/self/exe").parent_path() / "retrivo-cli";
  std::filesystem::path folder =
      std::filesystem::path("/tmp") / ("retrivo-bench-carve-cli-" + std::to_string(::getpid()));
  if (retrivo::platform::CreatePrivateFolder(folder)) {
    std::fprintf(stderr, "bench_carve_cli: cannot create %s\n", folder.c_str());
    return 1;
  }
  std::filesystem::path file = folder / "sms.db";
  if (const char* given = std::getenv("RETRIVO_BENCH_DB")) file = given;
  if (!std::filesystem::exists(file)) {
    std::printf("generating %llu rows into %s ...\n", static_cast<unsigned long long>(rows),
                file.c_str());
    std::fflush(stdout);
    const auto start = Clock::now();
    if (!Generate(file, rows)) return 1;
    std::printf("generated in %.1f s\n",
                std::chrono::duration<double>(Clock::now() - start).count());
  }
  const double mb = double(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
  const std::filesystem::path output = folder / "rows.json";

  (void)Time({"md5sum", file.string()}, {});  // into the page cache
  Run md5{1e30, 1e30, 0, 0};
  Run carve{1e30, 1e30, 0, 0};
  for (int round = 0; round < 3; ++round) {
    const Run m = Time({"md5sum", file.string()}, {});
    const Run c = Time({cli.string(), "carve", file.string(), "message", "--json"}, output);
    if (m.status != 0 || c.status != 0) {
      std::fprintf(stderr, "bench_carve_cli: md5sum exit %d, carve exit %d\n", m.status, c.status);
      return 1;
    }
    md5.seconds = std::min(md5.seconds, m.seconds);
    md5.cpuSeconds = std::min(md5.cpuSeconds, m.cpuSeconds);
    carve.seconds = std::min(carve.seconds, c.seconds);
    carve.cpuSeconds = std::min(carve.cpuSeconds, c.cpuSeconds);
    carve.peakKb = std::max(carve.peakKb, c.peakKb);
  }
  const double outMb = double(std::filesystem::file_size(output)) / (1024.0 * 1024.0);
  std::printf("database: %.1f MB, %llu rows generated; JSON written: %.1f MB\n", mb,
              static_cast<unsigned long long>(rows), outMb);
  std::printf("md5sum:              %.3f s (cpu %.3f s)\n", md5.seconds, md5.cpuSeconds);
  std::printf("carve --json:        %.3f s (cpu %.3f s)\n", carve.seconds, carve.cpuSeconds);
  std::printf("ratio carve / md5sum: %.2f (cpu %.2f)\n", carve.seconds / md5.seconds,
              carve.cpuSeconds / md5.cpuSeconds);
  std::printf("carve peak memory:   %.1f MiB\n", double(carve.peakKb) / 1024.0);
  if (std::getenv("RETRIVO_BENCH_DB") == nullptr) {
    std::filesystem::remove_all(folder);
  } else {
    std::filesystem::remove(output);
    std::filesystem::remove(folder);
  }
  return 0;
}

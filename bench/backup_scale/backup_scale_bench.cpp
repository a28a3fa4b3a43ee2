// A whole backup at scale: `retrivo-cli scan` and `retrivo-cli export` of a
// large synthetic backup, timed, with their peak memory.
//
//   bench_backup_scale [SCALE]   default 0.05; SCALE 1 is a backup of
//                                200,000 manifest rows, 50,000 media files,
//                                a 500 MB sms.db and a 1 GB WhatsApp store
//   RETRIVO_BENCH_KEEP=1         keep the backup and the export (the folder
//                                is printed)
//   RETRIVO_BENCH_BUILD_ONLY=1   build the backup, print where it is and stop
//                                (it is kept: for scans and profiles by hand)
//
// The backup starts as the current phone of make_sample_backup (iOS 17
// layouts), then grows: the message and WhatsApp message tables are doubled
// with fresh unique keys until the next doubling would pass their size, then
// the rows still needed are copied (their number from the bytes a row took
// so far), and about 3 % of their rows are deleted (no vacuum, so the deleted
// rows stay carvable); camera-roll photos and folder rows are added to the
// manifest. Printed: what was built, then for scan (the listing), scan --json
// and export the wall-clock time, the processor time and the peak resident
// memory; for scan also the longest time its progress (scan --progress)
// stood still, i.e. between two lines in which the percent or step changed.
// The JSON is counted as it comes through a pipe, not stored.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/common/timed_child.h"
#include "engine/manifest/file_id.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPhoneFolder = "00008120-001C3D4E5F60801E";  // the sample's current phone

bool Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s in %.200s\n", error ? error : "?", sql.c_str());
    sqlite3_free(error);
    return false;
  }
  return true;
}

std::vector<std::string> Texts(sqlite3* db, const std::string& sql, int column) {
  std::vector<std::string> texts;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return texts;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(statement, column);
    texts.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
  }
  sqlite3_finalize(statement);
  return texts;
}

fs::path StoredPath(const fs::path& backup, const std::string& domainPath) {
  const std::string id = retrivo::FileIdOf(domainPath);
  return backup / id.substr(0, 2) / id;
}

long long Count(sqlite3* db, const std::string& table) {
  const std::vector<std::string> count = Texts(db, "SELECT count(*) FROM \"" + table + "\"", 0);
  return count.empty() ? -1 : std::atoll(count[0].c_str());
}

// Removes the manifest's row of `domainPath`.
bool ForgetManifestEntry(const fs::path& backup, const std::string& domainPath) {
  sqlite3* db = nullptr;
  const bool ok =
      sqlite3_open((backup / "Manifest.db").c_str(), &db) == SQLITE_OK &&
      Exec(db, "DELETE FROM Files WHERE fileID = '" + retrivo::FileIdOf(domainPath) + "'");
  sqlite3_close(db);
  return ok;
}

// Grows `table` (its integer primary key left to SQLite, every column of a
// unique index given a fresh suffix) until the file holds `bytes`: each round
// copies its rows, at most as many as should fill the bytes still missing at
// the size a row took so far (so the file reaches its size without passing
// it by a doubling), then deletes about 3 % of its rows. Returns the row
// count, or -1. A write-ahead log stored beside the database (the sample's
// sms.db has one) is folded into it first and leaves the backup: its frames
// hold pages of the small database and would overwrite the grown one's.
long long Grow(const fs::path& backup, const std::string& domainPath, const std::string& table,
               uint64_t bytes) {
  const fs::path file = StoredPath(backup, domainPath);
  std::error_code error;
  const fs::path storedLog = StoredPath(backup, domainPath + "-wal");
  if (fs::exists(storedLog, error)) {
    fs::rename(storedLog, file.string() + "-wal", error);  // SQLite replays it on opening
    if (error || !ForgetManifestEntry(backup, domainPath + "-wal")) return -1;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return -1;
  bool ok =
      Exec(db, "PRAGMA journal_mode=DELETE; PRAGMA secure_delete=OFF; PRAGMA synchronous=OFF");
  std::vector<std::string> unique;
  for (const std::string& index :
       Texts(db, "SELECT name FROM pragma_index_list('" + table + "') WHERE \"unique\"", 0)) {
    for (const std::string& column :
         Texts(db, "SELECT name FROM pragma_index_info('" + index + "')", 0)) {
      unique.push_back(column);
    }
  }
  std::string columns;
  std::string values;
  for (const std::string& column :
       Texts(db, "SELECT name FROM pragma_table_info('" + table + "') WHERE pk = 0", 0)) {
    const std::string quoted = "\"" + column + "\"";
    columns += (columns.empty() ? "" : ", ") + quoted;
    bool isUnique = false;
    for (const std::string& u : unique) isUnique = isUnique || u == column;
    values += (values.empty() ? "" : ", ") +
              (isUnique ? quoted + " || '-' || hex(randomblob(6))" : quoted);
  }
  // Triggers of the phone's schema would run for every copied row.
  for (const std::string& trigger :
       Texts(db, "SELECT name FROM sqlite_master WHERE type = 'trigger'", 0)) {
    ok = ok && Exec(db, "DROP TRIGGER \"" + trigger + "\"");
  }
  const std::string copy = "INSERT INTO \"" + table + "\" (" + columns + ") SELECT " + values +
                           " FROM \"" + table + "\" LIMIT ";
  // Bytes a copied row adds to the file: at first the file's bytes per row
  // (more than a row takes, the file holding other tables too), then what
  // the last round measured.
  long long rows = Count(db, table);
  uint64_t size = fs::file_size(file, error);
  double bytesPerRow = rows > 0 ? double(size) / double(rows) : 0;
  for (int round = 0; ok && rows > 0 && round < 60 && size < bytes; ++round) {
    // 95 % of the rows that seem missing: rows and index pages do not all
    // take the average, and a few small rounds more cost less than passing
    // the size.
    const auto missing = 0.95 * double(bytes - size) / bytesPerRow;
    const long long copied = std::clamp(static_cast<long long>(missing), 1LL, rows);
    ok = Exec(db, copy + std::to_string(copied));
    const uint64_t grown = fs::file_size(file, error);
    if (grown > size) bytesPerRow = double(grown - size) / double(copied);
    size = grown;
    rows += copied;
  }
  ok = ok && Exec(db, "DELETE FROM \"" + table + "\" WHERE abs(random()) % 33 = 0");
  rows = Count(db, table);
  sqlite3_close(db);
  return ok ? rows : -1;
}

// A small JPEG: start of image, a JFIF segment, filler, end of image.
std::vector<char> Photo(int n) {
  std::vector<char> bytes = {'\xFF', '\xD8', '\xFF', '\xE0', 0, 16, 'J', 'F', 'I', 'F',
                             0,      1,      1,      0,      0, 1,  0,   1,   0,   0};
  for (int i = 0; i < 4000; ++i) bytes.push_back(char((n * 31 + i * 7) & 0x7F));
  bytes.push_back('\xFF');
  bytes.push_back('\xD9');
  return bytes;
}

// Adds `photos` camera-roll photos (stored) and `folders` folder rows to the
// manifest.
bool AddManifestRows(const fs::path& backup, long photos, long folders) {
  sqlite3* db = nullptr;
  if (sqlite3_open((backup / "Manifest.db").c_str(), &db) != SQLITE_OK) return false;
  bool ok = Exec(db, "PRAGMA synchronous=OFF; BEGIN");
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO Files VALUES (?1, ?2, ?3, ?4, NULL)", -1, &insert,
                                nullptr) == SQLITE_OK;
  const auto add = [&](const std::string& domain, const std::string& path, int flags) {
    const std::string id = retrivo::FileIdOf(domain + "-" + path);
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, domain.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 4, flags);
    ok = ok && sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  };
  for (long i = 0; ok && i < photos; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Media/DCIM/%ldAPPLE/IMG_%05ld.JPG", 100 + i / 1000, i);
    add("CameraRollDomain", name, 1);
    const fs::path stored = StoredPath(backup, std::string("CameraRollDomain-") + name);
    fs::create_directories(stored.parent_path());
    const std::vector<char> bytes = Photo(int(i));
    std::ofstream(stored, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  for (long i = 0; ok && i < folders; ++i) {
    add("AppDomain-com.example.app" + std::to_string(i % 500),
        "Library/Caches/f" + std::to_string(i), 2);
  }
  sqlite3_finalize(insert);
  ok = ok && Exec(db, "COMMIT");
  sqlite3_close(db);
  return ok;
}

void Report(const char* what, const retrivo::bench::TimedRun& run) {
  std::printf("%-12s %8.2f s (cpu %7.2f s), peak memory %7.1f MiB, exit %d\n", what, run.seconds,
              run.cpuSeconds, double(run.peakKb) / 1024.0, run.status);
}

// The progress lines of `scan --progress` ("progress PERCENT STEP") with the
// moments they came, and the longest stretch in which none came.
class ProgressGaps {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProgressGaps(Clock::time_point start) : last_(start), start_(start) {}

  void Line(std::string_view line, Clock::time_point at) {
    if (line.substr(0, 9) != "progress ") return;
    Gap(at);
    lastLine_ = std::string(line.substr(9));
    ++lines_;
  }

  // The child is done: the stretch after its last line counts too.
  void End(Clock::time_point at) { Gap(at); }

  void Print() const {
    std::printf(
        "  progress: %ld updates; longest gap %.2f s (after \"%s\", %.2f s into the scan)\n",
        lines_, longest_, longestAfter_.c_str(), longestAt_);
  }

 private:
  void Gap(Clock::time_point at) {
    const double gap = std::chrono::duration<double>(at - last_).count();
    if (gap > longest_) {
      longest_ = gap;
      longestAfter_ = lines_ == 0 ? "start" : lastLine_;
      longestAt_ = std::chrono::duration<double>(last_ - start_).count();
    }
    last_ = at;
  }

  Clock::time_point last_;
  Clock::time_point start_;
  std::string lastLine_;
  long lines_ = 0;
  double longest_ = 0;
  std::string longestAfter_ = "start";
  double longestAt_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known, also in a file
  const double scale = argc > 1 ? std::atof(argv[1]) : 0.05;
  if (!(scale > 0) || scale > 4) {
    std::fprintf(stderr, "usage: bench_backup_scale [SCALE in (0, 4]]\n");
    return 2;
  }
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const fs::path folder = fs::path("/tmp") / ("retrivo-bench-backup-" + std::to_string(::getpid()));
  if (retrivo::platform::CreatePrivateFolder(folder)) return 1;
  const fs::path root = folder / "root";
  const fs::path backup = root / kPhoneFolder;

  const auto start = std::chrono::steady_clock::now();
  if (retrivo::bench::TimeChild({(bin / "make_sample_backup").string(), root.string()}, {})
          .status != 0) {
    std::fprintf(stderr, "make_sample_backup failed\n");
    return 1;
  }
  const long photos = long(50000 * scale);
  const long manifestRows = long(200000 * scale);
  const long long messages =
      Grow(backup, "HomeDomain-Library/SMS/sms.db", "message", uint64_t(500e6 * scale));
  const std::string chatStoreDomainPath =
      "AppDomainGroup-group.net.whatsapp.WhatsApp.shared-ChatStorage.sqlite";
  const fs::path chatStore = StoredPath(backup, chatStoreDomainPath);
  const long long chats = Grow(backup, chatStoreDomainPath, "ZWAMESSAGE", uint64_t(1e9 * scale));
  if (messages < 0 || chats < 0 ||
      !AddManifestRows(backup, photos, std::max(0L, manifestRows - photos))) {
    std::fprintf(stderr, "growing the backup failed\n");
    return 1;
  }
  std::error_code error;
  std::printf("scale %.3f: built in %.1f s in %s\n", scale,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              backup.c_str());
  std::printf(
      "  sms.db %.1f MB, %lld messages; ChatStorage.sqlite %.1f MB, %lld messages\n",
      double(fs::file_size(StoredPath(backup, "HomeDomain-Library/SMS/sms.db"), error)) / 1e6,
      messages, double(fs::file_size(chatStore, error)) / 1e6, chats);
  std::printf("  manifest: %ld rows added (%ld photos stored)\n", manifestRows, photos);

  const char* buildOnly = std::getenv("RETRIVO_BENCH_BUILD_ONLY");
  if (buildOnly != nullptr && *buildOnly != '\0' && *buildOnly != '0') {
    std::printf("built only; the backup is kept in %s (remove %s when done)\n", backup.c_str(),
                folder.c_str());
    return 0;
  }

  const fs::path cli = bin / "retrivo-cli";
  // The listing the window's scan also builds, with its progress followed,
  // then the same as one JSON document.
  ProgressGaps progress(ProgressGaps::Clock::now());
  retrivo::bench::ChildListener listener;
  listener.onErrorLine = [&progress](std::string_view line, ProgressGaps::Clock::time_point at) {
    progress.Line(line, at);
  };
  const retrivo::bench::TimedRun scan = retrivo::bench::TimeChildListened(
      {cli.string(), "scan", "--progress", backup.string()}, listener);
  progress.End(ProgressGaps::Clock::now());
  Report("scan", scan);
  progress.Print();
  uint64_t jsonBytes = 0;
  listener = {};
  listener.onOutput = [&jsonBytes](std::string_view bytes) { jsonBytes += bytes.size(); };
  const retrivo::bench::TimedRun scanJson = retrivo::bench::TimeChildListened(
      {cli.string(), "scan", "--json", backup.string()}, listener);
  Report("scan --json", scanJson);
  std::printf("  scan --json wrote %.1f MB\n", double(jsonBytes) / 1e6);
  const retrivo::bench::TimedRun exported = retrivo::bench::TimeChild(
      {cli.string(), "export", backup.string(), (folder / "export").string()}, {});
  Report("export", exported);

  const char* keep = std::getenv("RETRIVO_BENCH_KEEP");
  if (keep != nullptr && *keep != '\0' && *keep != '0') {
    std::printf("kept in %s\n", folder.c_str());
  } else {
    fs::remove_all(folder, error);
  }
  return scan.status == 0 && scanJson.status == 0 && exported.status == 0 ? 0 : 1;
}

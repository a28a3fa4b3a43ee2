/*
 * Builds plain (unencrypted) backup folders for the tests and reads folders back for comparison.
 * The Manifest.db writer creates the Files and Properties tables and inserts one row per
 * FixtureFile, keyed by FileIdOf(domain, path). It stores content under a subfolder named by the
 * id's first two characters. The mbdb writer emits a header, then one record per file, and stores
 * content flat in the folder. Both writers finish with a minimal Info.plist. Snapshot and
 * PatternBytes give tests stable before/after contents and deterministic input.
 */
#include "backup_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "tools/decrypt/bytes.h"
#include "tools/decrypt/mbdb.h"

namespace retrivo::testing {

namespace fs = std::filesystem;
using backupcrypto::FileIdOf;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string PatternBytes(size_t length, uint32_t seed) {
  std::string out(length, '\0');
  // For seed 0 the state starts at 1 rather than 0, so the xorshift steps below do not stay at
  // zero and produce all-zero bytes.
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each output byte is the low 8 bits of the state after one xorshift round.
    c = static_cast<char>(x);
  }
  return out;
}

void WritePlainManifestDbBackup(const fs::path& folder, const std::vector<FixtureFile>& files) {
  fs::create_directories(folder);
  sqlite3* db = nullptr;
  // A failed ASSERT returns from this void function at once, so later steps are skipped.
  ASSERT_EQ(sqlite3_open((folder / "Manifest.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath "
                         "TEXT, flags INTEGER, file BLOB);"
                         "CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  // The fifth column, file, is always left NULL; only the first four values are bound.
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO Files VALUES (?1, ?2, ?3, ?4, NULL)", -1, &insert,
                               nullptr),
            SQLITE_OK);
  for (const FixtureFile& f : files) {
    const std::string id = FileIdOf(f.domain, f.path);
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, f.domain.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, f.path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 4, f.flags);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    // Resetting lets the same prepared statement run again; the next iteration rebinds all four
    // parameters.
    sqlite3_reset(insert);
    // Only regular files (flags 1) that have content get a data file; directories, links and
    // content-less rows exist only in the manifest.
    if (f.flags == 1 && f.content) {
      // An id beginning "ab" is written to folder/ab/<id>.
      fs::create_directories(folder / id.substr(0, 2));
      WriteFile(folder / id.substr(0, 2) / id, *f.content);
    }
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  WriteFile(folder / "Info.plist", "<plist><dict></dict></plist>\n");
}

void WritePlainMbdbBackup(const fs::path& folder, const std::vector<FixtureFile>& files) {
  using backupcrypto::MbdbRecord;
  fs::create_directories(folder);
  std::ofstream out(folder / "Manifest.mbdb", std::ios::binary);
  backupcrypto::WriteMbdbHeader(out);
  for (const FixtureFile& f : files) {
    MbdbRecord r;
    r.domain = {true, f.domain};
    r.path = {true, f.path};
    // Flags 1 gives 0x81A4 and 2 gives 0x41ED; any other value, including 4, gives 0xA1ED.
    const uint16_t mode = f.flags == 1 ? 0x81A4 : f.flags == 2 ? 0x41ED : 0xA1ED;
    // The mode goes into the first two fixed bytes, high byte first.
    r.fixed[0] = static_cast<uint8_t>(mode >> 8);
    r.fixed[1] = static_cast<uint8_t>(mode);
    backupcrypto::WriteMbdbRecord(out, r);
    // Unlike the Manifest.db layout, the data file sits directly in the folder under its id.
    if (f.flags == 1 && f.content) WriteFile(folder / FileIdOf(f.domain, f.path), *f.content);
  }
  WriteFile(folder / "Info.plist", "<plist><dict></dict></plist>\n");
}

std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // Any iteration error ends the walk quietly, so a missing folder yields an empty map.
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), folder).string();
    // Non-regular entries map to a placeholder, so the test still detects their appearance or
    // removal.
    out[rel] = it->is_regular_file() ? ReadFile(it->path()) : std::string("<entry>");
  }
  return out;
}

}  // namespace retrivo::testing

// Both manifest generations, stored-file paths, fileIds and the well-known
// stored names.
#include <gtest/gtest.h>

#include <thread>

#include "catalogue_fixture.h"
#include "engine/manifest/file_id.h"
#include "engine/manifest/known_files.h"
#include "engine/manifest/manifest.h"

namespace retrivo {
namespace {

namespace fs = std::filesystem;
using test::MbdbBuilder;
using test::TempFolder;

// Collects only the domainPath of each entry, keeping manifest order, so a test can compare a
// whole manifest with one vector literal and ignore the fileIds.
std::vector<std::string> DomainPaths(const std::vector<ManifestEntry>& manifest) {
  std::vector<std::string> paths;
  for (const ManifestEntry& entry : manifest) paths.push_back(entry.domainPath);
  return paths;
}

// ---- fileId ---------------------------------------------------------------------

TEST(FileId, IsTheSha1OfTheDomainPath) {
  // Both spellings must give the same id: the joined "domain-path" string and the two-argument
  // form. So FileIdOf(domain, path) hashes domain, a single hyphen, then path.
  EXPECT_EQ(FileIdOf("HomeDomain-Library/SMS/sms.db"), "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
  EXPECT_EQ(FileIdOf("HomeDomain", "Library/SMS/sms.db"),
            "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
  // An empty name is hashed like any other string, not refused.
  EXPECT_EQ(FileIdOf(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// Guards the table of well-known stored names. Each stored fileId must equal the hash recomputed
// from its domainPath and must pass IsFileId. A typo in either column fails here, and the message
// names the path.
TEST(FileId, EveryWellKnownNameIsTheFileIdOfItsDomainPath) {
  for (const known_files::KnownFile& file : known_files::kKnownFiles) {
    EXPECT_EQ(FileIdOf(file.domainPath), file.fileId) << file.domainPath;
    EXPECT_TRUE(IsFileId(file.fileId));
  }
}

TEST(FileId, RecognisesOnlyFortyHexDigits) {
  EXPECT_TRUE(IsFileId("3d0d7e5fb2ce288813306e4d4636395e047a3d28"));
  EXPECT_TRUE(IsFileId("3D0D7E5FB2CE288813306E4D4636395E047A3D28"));
  // 39 hex digits: one short.
  EXPECT_FALSE(IsFileId("3d0d7e5fb2ce288813306e4d4636395e047a3d2"));
  // 41 hex digits: one too many.
  EXPECT_FALSE(IsFileId("3d0d7e5fb2ce288813306e4d4636395e047a3d288"));
  // Exactly 40 characters but starting with "../", so every character must be a hex digit; the
  // length check alone is not enough.
  EXPECT_FALSE(IsFileId("../d7e5fb2ce288813306e4d4636395e047a3d28"));
  EXPECT_FALSE(IsFileId(""));
}

// ---- Manifest.mbdb ----------------------------------------------------------------

TEST(ManifestMbdb, KeepsFilesAndLinksAndSkipsDirectoriesAndIncompleteNames) {
  // Eight records go in and only three should come out. The directory, the two records with an
  // absent domain or path field, the empty domain and the empty path are all dropped. The second
  // record carries two properties, one holding a NUL and a 0x01 byte, so the reader must step over
  // property pairs without losing its place.
  MbdbBuilder mbdb;
  mbdb.Record("HomeDomain", "Library/SMS", test::kModeDirectory)
      .Record("HomeDomain", "Library/SMS/sms.db", test::kModeFile,
              {{"com.apple.backup.property", "value"}, {"second", std::string("\0\1", 2)}})
      .RecordWithAbsent(false, "HomeDomain", true, "", test::kModeFile)
      .RecordWithAbsent(true, "", false, "Library/x.db", test::kModeFile)
      .Record("", "Library/empty-domain.db", test::kModeFile)
      .Record("HomeDomain", "", test::kModeFile)
      .Record("MediaDomain", "Library/SMS/Attachments/link", test::kModeLink)
      .Record("AppDomain-com.example", "Documents/\xC3\xA9t\xC3\xA9.txt", test::kModeFile);
  // Pre-filled with a stale entry: the reader must replace the vector's contents, so a size of 3
  // proves nothing was appended to old data.
  std::vector<ManifestEntry> manifest{{"stale", "stale"}};
  ASSERT_EQ(ReadManifestMbdbBytes(mbdb.bytes(), manifest), kStatusOk);
  ASSERT_EQ(manifest.size(), 3u);
  // Kept entries follow record order in the file, and the link record is kept like a file.
  EXPECT_EQ(manifest[0].domainPath, "HomeDomain-Library/SMS/sms.db");
  EXPECT_EQ(manifest[0].fileId, "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
  EXPECT_EQ(manifest[1].domainPath, "MediaDomain-Library/SMS/Attachments/link");
  // Non-ASCII UTF-8 bytes pass into domainPath unchanged, and fileId hashes those raw bytes.
  EXPECT_EQ(manifest[2].domainPath, "AppDomain-com.example-Documents/\xC3\xA9t\xC3\xA9.txt");
  EXPECT_EQ(manifest[2].fileId, FileIdOf(manifest[2].domainPath));
}

TEST(ManifestMbdb, TruncatedFileEndsTheReadingAndNeverReadsPastTheEnd) {
  MbdbBuilder mbdb;
  mbdb.Record("HomeDomain", "Library/a.db", test::kModeFile, {{"name", "value"}})
      .Record("HomeDomain", "Library/b.db", test::kModeFile);
  const std::vector<uint8_t>& whole = mbdb.bytes();
  MbdbBuilder first;
  first.Record("HomeDomain", "Library/a.db", test::kModeFile, {{"name", "value"}});
  // Header plus the first record alone, built the same way, so this is the offset where the second
  // record starts in `whole`.
  const size_t firstEnd = first.bytes().size();
  // Starts at 4 so the magic is always complete; shorter input gives kStatusMissing, as
  // RejectsAWrongMagic shows. Every longer cut must still return kStatusOk.
  for (size_t length = 4; length <= whole.size(); ++length) {
    // A copy of exactly `length` bytes, so a read past it is caught by the
    // address sanitizer.
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
    std::vector<ManifestEntry> manifest;
    ASSERT_EQ(ReadManifestMbdbBytes(cut, manifest), kStatusOk) << length;
    // Zero entries until the first record is whole, one from firstEnd to one byte short of the
    // end, and two only for the uncut file. A partial record is dropped, never returned half-read.
    const size_t expected = length == whole.size() ? 2u : length >= firstEnd ? 1u : 0u;
    EXPECT_EQ(manifest.size(), expected) << "length " << length;
  }
}

TEST(ManifestMbdb, PropertyCountRunningPastTheEndStopsCleanly) {
  MbdbBuilder mbdb;
  mbdb.Record("HomeDomain", "Library/a.db", test::kModeFile);
  // The record has no properties, so its last byte is the property count.
  std::vector<uint8_t> bytes = mbdb.bytes();
  bytes.back() = 0xFF;  // 255 properties announced, none present
  std::vector<ManifestEntry> manifest;
  // Running out of bytes while reading properties drops the record but is not an error.
  EXPECT_EQ(ReadManifestMbdbBytes(bytes, manifest), kStatusOk);
  EXPECT_TRUE(manifest.empty());
}

TEST(ManifestMbdb, RejectsAWrongMagic) {
  std::vector<ManifestEntry> manifest;
  // One wrong letter in the magic; the two bytes after it never matter.
  const std::vector<uint8_t> notMbdb = {'m', 'b', 'd', 'x', 2, 0};
  EXPECT_EQ(ReadManifestMbdbBytes(notMbdb, manifest), kStatusMissing);
  const std::vector<uint8_t> tooShort = {'m', 'b'};
  EXPECT_EQ(ReadManifestMbdbBytes(tooShort, manifest), kStatusMissing);
  const std::vector<uint8_t> headerOnly = {'m', 'b', 'd', 'b'};
  // The magic alone, with no further bytes, is a valid empty manifest.
  EXPECT_EQ(ReadManifestMbdbBytes(headerOnly, manifest), kStatusOk);
  EXPECT_TRUE(manifest.empty());
}

TEST(ManifestMbdb, ReadsFilesAndReportsOnesThatCannotBeOpened) {
  TempFolder temp;
  MbdbBuilder mbdb;
  mbdb.Record("HomeDomain", "Library/SMS/sms.db", test::kModeFile);
  test::WriteBytes(
      temp.path() / "Manifest.mbdb",
      std::string_view(reinterpret_cast<const char*>(mbdb.bytes().data()), mbdb.bytes().size()));
  std::vector<ManifestEntry> manifest;
  ASSERT_EQ(ReadManifestMbdb(temp.path() / "Manifest.mbdb", manifest), kStatusOk);
  ASSERT_EQ(manifest.size(), 1u);
  // A missing file empties the vector, which still held one entry from the previous call, and
  // reports kStatusManifestUnreadable.
  EXPECT_EQ(ReadManifestMbdb(temp.path() / "absent.mbdb", manifest), kStatusManifestUnreadable);
  EXPECT_TRUE(manifest.empty());
  // A directory in place of the file gives the same status.
  EXPECT_EQ(ReadManifestMbdb(temp.path(), manifest), kStatusManifestUnreadable);
}

// ---- Manifest.db ------------------------------------------------------------------

constexpr const char* kFilesSchema =
    "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER,"
    " file BLOB);";

TEST(ManifestDb, ReadsRowsInOrderWithDirectoriesAndNullPaths) {
  TempFolder temp;
  const fs::path db = temp.path() / "Manifest.db";
  test::MakeDatabase(db, std::string(kFilesSchema) +
                             "INSERT INTO Files VALUES ('3d0d7e5fb2ce288813306e4d4636395e047a3d28',"
                             " 'HomeDomain', 'Library/SMS/sms.db', 1, NULL);"
                             "INSERT INTO Files VALUES ('aaaa', 'HomeDomain', '', 2, NULL);"
                             "INSERT INTO Files VALUES ('bbbb', 'CameraRollDomain', NULL, 2, NULL);"
                             "INSERT INTO Files VALUES (NULL, NULL, 'orphan', 1, NULL);");
  // Stale entry again: the database reader must also replace, not append.
  std::vector<ManifestEntry> manifest{{"stale", "stale"}};
  ASSERT_EQ(ReadManifestDb(db, manifest), kStatusOk);
  ASSERT_EQ(manifest.size(), 4u);
  EXPECT_EQ(manifest[0].fileId, "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
  EXPECT_EQ(manifest[0].domainPath, "HomeDomain-Library/SMS/sms.db");
  // Unlike the mbdb reader, rows are not filtered by flags, so the flag-2 rows stay. An empty
  // relativePath keeps the hyphen; a NULL relativePath gives the domain alone; a NULL domain gives
  // a leading hyphen; a NULL fileID becomes "".
  EXPECT_EQ(manifest[1].domainPath, "HomeDomain-");
  EXPECT_EQ(manifest[2].domainPath, "CameraRollDomain");
  EXPECT_EQ(manifest[3].fileId, "");
  EXPECT_EQ(manifest[3].domainPath, "-orphan");
}

TEST(ManifestDb, LeavesTheBackupFolderAsItWas) {
  TempFolder temp;
  const fs::path db = temp.path() / "Manifest.db";
  test::MakeDatabase(db, std::string(kFilesSchema) +
                             "INSERT INTO Files VALUES ('aaaa', 'HomeDomain', 'x', 1, NULL);");
  // Taken before the read so any write to the database file shows up as a changed time.
  const auto before = fs::last_write_time(db);
  std::vector<ManifestEntry> manifest;
  ASSERT_EQ(ReadManifestDb(db, manifest), kStatusOk);
  size_t files = 0;
  // Counts every entry in the temp folder; Manifest.db must be the only one.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp.path())) ++files;
  EXPECT_EQ(files, 1u) << "no journal or shared-memory file beside the manifest";
  EXPECT_EQ(fs::last_write_time(db), before);
}

TEST(ManifestDb, ReportsUnreadableDatabases) {
  TempFolder temp;
  std::vector<ManifestEntry> manifest;
  // Only a failure is required for an absent file, not a particular status.
  EXPECT_NE(ReadManifestDb(temp.path() / "absent.db", manifest), kStatusOk);

  test::WriteBytes(temp.path() / "garbage.db", std::string(4096, 'x'));
  // Non-database bytes and a database lacking a Files table both give kStatusQueryFailed and leave
  // the vector empty.
  EXPECT_EQ(ReadManifestDb(temp.path() / "garbage.db", manifest), kStatusQueryFailed);

  test::MakeDatabase(temp.path() / "other.db", "CREATE TABLE Other (a);");
  EXPECT_EQ(ReadManifestDb(temp.path() / "other.db", manifest), kStatusQueryFailed);
  EXPECT_TRUE(manifest.empty());

  // A name with characters that mean something in a URI is still one file.
  const fs::path odd = temp.path() / "a b?c#d%e.db";
  test::MakeDatabase(odd, std::string(kFilesSchema) +
                              "INSERT INTO Files VALUES ('aaaa', 'HomeDomain', 'x', 1, NULL);");
  EXPECT_EQ(ReadManifestDb(odd, manifest), kStatusOk);
  EXPECT_EQ(manifest.size(), 1u);
}

TEST(ManifestDb, ReadsFromSeveralThreadsDoNotMix) {
  TempFolder temp;
  // Wrapping the 300 inserts in one transaction keeps setup fast.
  std::string sqlA = std::string(kFilesSchema) + "BEGIN;";
  std::string sqlB = sqlA;
  for (int i = 0; i < 300; ++i) {
    sqlA += "INSERT INTO Files VALUES ('a" + std::to_string(i) + "', 'A', 'p', 1, NULL);";
    sqlB += "INSERT INTO Files VALUES ('b" + std::to_string(i) + "', 'B', 'p', 1, NULL);";
  }
  sqlA += "COMMIT;";
  sqlB += "COMMIT;";
  test::MakeDatabase(temp.path() / "a.db", sqlA);
  test::MakeDatabase(temp.path() / "b.db", sqlB);
  // Each thread writes only its own vector, so any mixing can come only from state the reader
  // shares between calls.
  std::vector<ManifestEntry> a, b;
  std::thread readA([&] {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadManifestDb(temp.path() / "a.db", a), kStatusOk);
  });
  std::thread readB([&] {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadManifestDb(temp.path() / "b.db", b), kStatusOk);
  });
  readA.join();
  readB.join();
  // Exactly 300 after five calls also shows that each call replaces the vector's contents.
  ASSERT_EQ(a.size(), 300u);
  ASSERT_EQ(b.size(), 300u);
  for (const ManifestEntry& entry : a) EXPECT_EQ(entry.domainPath, "A-p");
  for (const ManifestEntry& entry : b) EXPECT_EQ(entry.domainPath, "B-p");
}

// ---- ReadManifest -------------------------------------------------------------------

TEST(ReadManifest, PrefersTheDecryptedManifestAndReportsAMissingOne) {
  TempFolder temp;
  const fs::path folder = temp.path();
  std::vector<ManifestEntry> manifest;
  // An empty folder gives kStatusMissing whether the backup is marked encrypted or not.
  EXPECT_EQ(ReadManifest(folder, true, manifest), kStatusMissing);
  EXPECT_EQ(ReadManifest(folder, false, manifest), kStatusMissing);

  test::WriteBytes(folder / "Manifest.db", std::string(4096, '\x5a'));  // encrypted: unreadable
  // HasManifestDb checks only that the file is there; it is true even for unreadable bytes.
  EXPECT_TRUE(HasManifestDb(folder));
  // Encrypted with only the raw Manifest.db: the read is attempted and fails at the query.
  EXPECT_EQ(ReadManifest(folder, true, manifest), kStatusQueryFailed);

  test::MakeDatabase(
      folder / "Manifest.db-decypted",
      std::string(kFilesSchema) +
          "INSERT INTO Files VALUES ('aaaa', 'HomeDomain', 'Library/Notes/notes.sqlite',"
          " 1, NULL);");
  // With a readable Manifest.db-decypted beside the unreadable Manifest.db, the encrypted read
  // returns the decrypted rows, so that file is chosen first.
  ASSERT_EQ(ReadManifest(folder, true, manifest), kStatusOk);
  EXPECT_EQ(DomainPaths(manifest),
            std::vector<std::string>{"HomeDomain-Library/Notes/notes.sqlite"});

  MbdbBuilder mbdb;
  mbdb.Record("HomeDomain", "Library/SMS/sms.db", test::kModeFile);
  test::WriteBytes(
      folder / "Manifest.mbdb",
      std::string_view(reinterpret_cast<const char*>(mbdb.bytes().data()), mbdb.bytes().size()));
  // Not encrypted: the mbdb rows are returned even though the unreadable Manifest.db is still in
  // the folder.
  ASSERT_EQ(ReadManifest(folder, false, manifest), kStatusOk);
  EXPECT_EQ(DomainPaths(manifest), std::vector<std::string>{"HomeDomain-Library/SMS/sms.db"});
}

// ---- StoredPath and FindInManifest -----------------------------------------------------

TEST(StoredPath, FollowsTheThreeLayouts) {
  const fs::path b = "/backups/x";
  const std::string id = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";
  struct Case {
    bool hasManifestDb;
    bool encrypted;
    fs::path expected;
  };
  const Case cases[] = {
      {true, false, b / "3d" / id},  // newer, unencrypted: two-hex subfolder
      {false, false, b / id},        // older: flat
      {true, true, b / id},          // encrypted: decryption output, flat
      {false, true, b / id},
  };
  // Only the newer unencrypted layout nests under a folder named by the first two characters ("3d"
  // for this id); older or encrypted backups are flat.
  for (const Case& c : cases) {
    EXPECT_EQ(StoredPath(b, id, c.hasManifestDb, c.encrypted), c.expected)
        << c.hasManifestDb << c.encrypted;
  }
}

TEST(StoredPath, RefusesNamesThatLeaveTheBackupFolder) {
  const fs::path b = "/backups/x";
  // Empty and dot names, any name starting with "..", slash or backslash, an embedded NUL and an
  // absolute path. The three-argument string_view keeps the NUL inside the name instead of ending
  // it.
  const std::string_view hostile[] = {"",           ".",   "..",   "../etc/passwd",
                                      "..abc",      "a/b", "a\\b", std::string_view("a\0b", 3),
                                      "/etc/passwd"};
  // Each name must be refused with an empty path in both the nested and the flat layout.
  for (const std::string_view id : hostile) {
    EXPECT_TRUE(StoredPath(b, id, true, false).empty()) << id;
    EXPECT_TRUE(StoredPath(b, id, false, false).empty()) << id;
  }
  // A non-hex name is accepted, so StoredPath checks for names that leave the folder, not for the
  // IsFileId shape.
  EXPECT_EQ(StoredPath(b, "x", true, false), b / "x");  // too short for a subfolder
}

TEST(FindInManifest, MatchesPlainCaseSensitiveSubstringsInOrder) {
  const std::vector<ManifestEntry> manifest = {
      {"AppDomainGroup-group.net.whatsapp.WhatsApp.shared-ChatStorage.sqlite", "1"},
      {"HomeDomain-Library/SMS/sms.db", "2"},
      {"AppDomain-net.whatsapp.WhatsApp-Documents/ChatStorage.sqlite", "3"},
      {"AppDomain-x-chatstorage.sqlite", "4"},
  };
  // The match is case-sensitive, so entry 4's lowercase "chatstorage" is skipped. Results keep
  // manifest order.
  const std::vector<ManifestEntry> found = FindInManifest(manifest, "ChatStorage.sqlite");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].fileId, "1");
  EXPECT_EQ(found[1].fileId, "3");
  // Brackets and a star are taken literally, not as a pattern, so nothing matches.
  EXPECT_TRUE(FindInManifest(manifest, "[.*]").empty());
  // An empty needle matches every entry.
  EXPECT_EQ(FindInManifest(manifest, "").size(), manifest.size());
}

}  // namespace
}  // namespace retrivo

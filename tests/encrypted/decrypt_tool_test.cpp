// The decryption tool over backups our encryptor made from known plain
// files, and over a hand-laid older manifest with known ciphertext.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "backup_fixture.h"
#include "tools/decrypt/backup_decryptor.h"
#include "tools/decrypt/bytes.h"
#include "tools/decrypt/key_bag.h"
#include "tools/decrypt/key_wrap.h"
#include "tools/decrypt/mb_file.h"
#include "tools/make_encrypted_backup/backup_encryptor.h"

namespace retrivo::testing {
namespace {

namespace fs = std::filesystem;
using namespace backupcrypto;

// Used both to encrypt each fixture backup and to decrypt it, so a run that gets any other
// password has to come out as the wrong-password case.
constexpr const char* kPassword = "correct horse";

// Builds a mix of entries for the manifest: regular files, a directory (flags 2), a link (flags
// 4), a file over three MiB, and Gone.db, which is listed but has no content and so no data file.
// The checks below expect an output file only where flags is 1 and content is set.
std::vector<FixtureFile> SampleFiles() {
  std::vector<FixtureFile> files = {
      {"HomeDomain", "Library/SMS/sms.db", PatternBytes(4096 + 3, 1)},
      {"HomeDomain", "Library/SMS", std::nullopt, 2},
      {"HomeDomain", "Library/Link", std::nullopt, 4},
      {"CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.MOV",
       PatternBytes((size_t{3} << 20) + 5, 2)},            // more than one chunk
      {"HomeDomain", "Library/Gone.db", std::nullopt, 1},  // listed, not stored
  };
  // These sizes sit around the 16-byte AES block: empty, one byte, one short of a block, exactly
  // one block, and one byte over.
  for (size_t n : {0u, 1u, 15u, 16u, 17u}) {
    files.push_back({"MediaDomain", "Library/size" + std::to_string(n), PatternBytes(n, 7)});
  }
  return files;
}

// Each kind maps to one of the option switches set in MakeBackup; kMbdb writes the older
// Manifest.mbdb layout instead of Manifest.db.
enum class Kind { kManifestDb, kPaddedManifestDb, kPlainManifestDb, kShuffledRecords, kMbdb };

// Three sibling folders under one TempFolder: the plain fixture, its encrypted copy, and where
// decryption writes its output.
struct Made {
  fs::path plain, encrypted, output;
};

// Writes the plain backup in the chosen manifest layout, then encrypts it with small round counts.
// It uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
// returning void.
Made MakeBackup(const TempFolder& temp, Kind kind, const std::vector<FixtureFile>& files) {
  Made m{temp.path() / "plain", temp.path() / "encrypted", temp.path() / "out"};
  if (kind == Kind::kMbdb) {
    WritePlainMbdbBackup(m.plain, files);
  } else {
    WritePlainManifestDbBackup(m.plain, files);
  }
  EncryptOptions o;
  o.plainFolder = m.plain;
  o.outputFolder = m.encrypted;
  o.password = kPassword;
  // Small round counts keep key derivation short in every test that builds a backup.
  o.sha256Rounds = 100;
  o.sha1Rounds = 10;
  // Only one of these three switches is true at a time, since each compares against the single
  // kind.
  o.plainManifestDb = kind == Kind::kPlainManifestDb;
  o.padManifestDb = kind == Kind::kPaddedManifestDb;
  o.shuffleRecords = kind == Kind::kShuffledRecords;
  std::string error;
  EXPECT_TRUE(EncryptBackup(o, error)) << error;
  return m;
}

// Runs the tool in-process with its report captured in a string. The report is overwritten on each
// call, so a test that reuses it only ever sees the latest run.
int Decrypt(const Made& m, const std::string& password, std::string& report) {
  std::ostringstream out;
  const int code = DecryptBackup({m.encrypted, m.output, password}, out);
  report = out.str();
  return code;
}

// Returns the number of rows in the Files table, or -1 if the database does not open or the query
// fails, because the callback then never runs and n keeps its start value.
int64_t CountFilesRows(const fs::path& db) {
  sqlite3* handle = nullptr;
  int64_t n = -1;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        handle, "SELECT count(*) FROM Files",
        [](void* p, int, char** v, char**) {
          *static_cast<int64_t*>(p) = std::stoll(v[0]);
          return 0;
        },
        &n, nullptr);
  }
  // Closed whatever the open returned, since sqlite3_open_v2 may hand back a handle even when it
  // fails, and closing a null handle does nothing.
  sqlite3_close(handle);
  return n;
}

// Every TEST_P below runs once for each Kind listed in INSTANTIATE_TEST_SUITE_P.
class DecryptToolTest : public ::testing::TestWithParam<Kind> {};

TEST_P(DecryptToolTest, DecryptsEveryStoredFileByteForByte) {
  TempFolder temp;
  const std::vector<FixtureFile> files = SampleFiles();
  const Made m = MakeBackup(temp, GetParam(), files);
  // Taken before decrypting so the end of the test can show the encrypted folder was only read.
  const auto encryptedBefore = Snapshot(m.encrypted);

  std::string report;
  ASSERT_EQ(Decrypt(m, kPassword, report), kExitDone) << report;

  size_t stored = 0;
  for (const FixtureFile& f : files) {
    const fs::path out = m.output / FileIdOf(f.domain, f.path);
    // Directories, links and the content-less Gone.db must leave nothing in the output; every
    // stored file must match byte for byte.
    if (f.flags == 1 && f.content) {
      ++stored;
      EXPECT_EQ(ReadFile(out), *f.content) << f.path;
      // Decrypted files are readable and writable by the owner alone.
      EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
    } else {
      EXPECT_FALSE(fs::exists(out)) << f.path;
    }
  }
  // The missing data file is reported, the run goes on.
  EXPECT_NE(report.find("Skipped " + FileIdOf("HomeDomain", "Library/Gone.db")), std::string::npos)
      << report;
  // The directory and link entries are left out of the count, but Gone.db is counted even though
  // its data is missing: with SampleFiles' 10 entries that gives "Count: 8".
  const size_t regularRows = files.size() - 2;
  EXPECT_NE(report.find("Count: " + std::to_string(regularRows) + "\n"), std::string::npos)
      << report;
  EXPECT_EQ(report.find("Wrong password"), std::string::npos);

  const fs::path manifest = m.output / "Manifest.db-decypted";
  // An mbdb run writes only the stored files. The Manifest.db kinds also write a decrypted copy of
  // the manifest, which keeps a row for each of the 10 entries, directories and links included.
  if (GetParam() == Kind::kMbdb) {
    EXPECT_FALSE(fs::exists(manifest));
    EXPECT_EQ(std::distance(fs::directory_iterator(m.output), fs::directory_iterator()),
              static_cast<long>(stored));
  } else {
    EXPECT_EQ(CountFilesRows(manifest), static_cast<int64_t>(files.size()));
    EXPECT_EQ(std::distance(fs::directory_iterator(m.output), fs::directory_iterator()),
              static_cast<long>(stored + 1));
  }
  // The backup is only read.
  EXPECT_EQ(Snapshot(m.encrypted), encryptedBefore);
}

// Covers the encrypted, padded, plain and shuffled Manifest.db layouts and the older mbdb layout.
INSTANTIATE_TEST_SUITE_P(Generations, DecryptToolTest,
                         ::testing::Values(Kind::kManifestDb, Kind::kPaddedManifestDb,
                                           Kind::kPlainManifestDb, Kind::kShuffledRecords,
                                           Kind::kMbdb));

// The phone encrypts Manifest.db as whole pages without padding: its last
// block is page bytes, which may even look like padding. Every byte must be
// kept then; a padded manifest (other tools, our --padded-manifest) loses
// exactly its padding.
TEST(DecryptTool, ManifestDbKeepsItsWholePages) {
  // Each case sets how the manifest is encrypted and whether its plain bytes end in what looks
  // like a full block of padding.
  struct Case {
    const char* name;
    bool padded;
    bool tailLooksLikePadding;  // the last 16 plain bytes are 0x10 each
  } cases[] = {
      {"unpadded, as the phone writes it", false, false},
      {"unpadded, last block looks like a full block of padding", false, true},
      {"padded", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path plain = temp.path() / "plain";
    WritePlainManifestDbBackup(plain, {{"HomeDomain", "a.db", "alpha"}});
    // Adds a table with one blob of sixteen 0x10 bytes, so the database file ends in bytes that
    // would pass as a padding block.
    if (c.tailLooksLikePadding) {
      // A table made last gets the file's last page, and its first row the
      // end of that page: the file then ends in the blob's bytes.
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open((plain / "Manifest.db").c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db,
                             "CREATE TABLE Tail (x BLOB);"
                             "INSERT INTO Tail VALUES (x'10101010101010101010101010101010')",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
      sqlite3_close(db);
    }
    // Encrypts with the given password and round counts 50 and 5; only the padding switch differs
    // from case to case.
    EncryptOptions o{plain, temp.path() / "enc", kPassword, 50, 5};
    o.padManifestDb = c.padded;
    std::string error;
    ASSERT_TRUE(EncryptBackup(o, error)) << error;
    const uintmax_t cipherBytes = fs::file_size(o.outputFolder / "Manifest.db");
    // A padded manifest gains exactly one 16-byte block, because its whole pages are already a
    // multiple of 16; for example, 8192 plain bytes become 8208.
    ASSERT_EQ(cipherBytes % 4096, c.padded ? 16u : 0u);

    std::ostringstream report;
    ASSERT_EQ(DecryptBackup({o.outputFolder, temp.path() / "out", kPassword}, report), kExitDone)
        << report.str();
    const fs::path manifest = temp.path() / "out" / "Manifest.db-decypted";
    const std::string bytes = ReadFile(manifest);
    // Only the added padding block is dropped, so the decrypted copy is again whole 4096-byte
    // pages.
    EXPECT_EQ(bytes.size(), c.padded ? cipherBytes - 16 : cipherBytes);
    EXPECT_EQ(bytes.size() % 4096, 0u);
    if (c.tailLooksLikePadding) {
      ASSERT_GE(bytes.size(), 16u);
      EXPECT_EQ(bytes.substr(bytes.size() - 16), std::string(16, '\x10'));  // not cut off
    }
    EXPECT_EQ(CountFilesRows(manifest), 1);
    EXPECT_EQ(ReadFile(temp.path() / "out" / FileIdOf("HomeDomain", "a.db")), "alpha");
    // No case may raise a padding warning, not even the unpadded manifest whose last block looks
    // like padding.
    EXPECT_EQ(report.str().find("Warning"), std::string::npos) << report.str();
  }
}

// A manifest that does not decrypt into a database ends the run with its own
// exit status and an "Error: cannot decrypt the manifest: ..." line, and
// leaves no decrypted copy behind.
TEST(DecryptTool, AManifestThatDoesNotDecryptIsSaidSo) {
  // Each damage function edits the manifest ciphertext in place; says is the wording the report
  // must contain.
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* says;
  } cases[] = {
      {"first block changed", [](std::string& c) { c[3] ^= 0x5A; },
       "cannot decrypt the manifest: the result is not an SQLite database"},
      {"cut inside a block", [](std::string& c) { c.resize(c.size() - 5); },
       "cannot decrypt the manifest: length is not a multiple of 16"},
      {"empty", [](std::string& c) { c.clear(); },
       "cannot decrypt the manifest: the result is too short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const Made m = MakeBackup(temp, Kind::kManifestDb, {{"HomeDomain", "a.db", "alpha"}});
    // Read, damaged and written back before decrypting, so the key bag and data files stay valid
    // and only the manifest fails.
    std::string cipher = ReadFile(m.encrypted / "Manifest.db");
    c.damage(cipher);
    WriteFile(m.encrypted / "Manifest.db", cipher);
    std::string report;
    EXPECT_EQ(Decrypt(m, kPassword, report), kExitManifestUnreadable);
    EXPECT_NE(report.find(std::string("Error: ") + c.says), std::string::npos) << report;
    // A manifest that fails to decrypt must leave no partial copy behind.
    EXPECT_FALSE(fs::exists(m.output / "Manifest.db-decypted"));
  }
}

// Checks both manifest generations, each with a wrong and an empty password; nothing may appear in
// the output folder.
TEST(DecryptTool, WrongPasswordWritesNothing) {
  for (Kind kind : {Kind::kManifestDb, Kind::kMbdb}) {
    TempFolder temp;
    const Made m = MakeBackup(temp, kind, SampleFiles());
    for (const std::string& password : {std::string("wrong"), std::string()}) {
      std::string report;
      EXPECT_EQ(Decrypt(m, password, report), kExitWrongPassword);
      EXPECT_NE(report.find("Wrong password"), std::string::npos) << report;
      EXPECT_TRUE(fs::is_empty(m.output));
    }
  }
}

// Both the encryptor and the decryptor must accept an empty password as a real one.
TEST(DecryptTool, EmptyPasswordIsAPassword) {
  TempFolder temp;
  WritePlainManifestDbBackup(temp.path() / "plain", {{"HomeDomain", "a", "text"}});
  EncryptOptions o{temp.path() / "plain", temp.path() / "enc", "", 10, 10};
  std::string error;
  ASSERT_TRUE(EncryptBackup(o, error)) << error;
  std::ostringstream report;
  ASSERT_EQ(DecryptBackup({o.outputFolder, temp.path() / "out", ""}, report), kExitDone)
      << report.str();
  EXPECT_EQ(ReadFile(temp.path() / "out" / FileIdOf("HomeDomain", "a")), "text");
}

// Corrupts only the padding of one file and then truncates it, to show that a damaged file never
// stops the other files.
TEST(DecryptTool, DamagedPaddingKeepsTheBytesAndTheRunGoesOn) {
  TempFolder temp;
  const std::vector<FixtureFile> files = {{"HomeDomain", "a.db", PatternBytes(100, 1)},
                                          {"HomeDomain", "b.db", PatternBytes(200, 2)}};
  const Made m = MakeBackup(temp, Kind::kManifestDb, files);
  const std::string id = FileIdOf("HomeDomain", "a.db");
  const fs::path stored = m.encrypted / id.substr(0, 2) / id;
  std::string cipher = ReadFile(stored);
  // The ciphertext is 112 bytes, seven blocks.
  ASSERT_EQ(cipher.size(), 112u);  // 100 bytes and 12 of padding (value 12)
  // In CBC a change to one ciphertext byte changes the same byte of the next
  // plain block: the last padding byte becomes 32, never a valid padding.
  cipher[cipher.size() - 17] ^= 12 ^ 32;
  WriteFile(stored, cipher);

  std::string report;
  ASSERT_EQ(Decrypt(m, kPassword, report), kExitDone) << report;
  const std::string out = ReadFile(m.output / id);
  // Padding that fails its check is not stripped, so the output keeps all 112 decrypted bytes.
  EXPECT_EQ(out.size(), cipher.size());
  EXPECT_EQ(out.substr(0, 80), files[0].content->substr(0, 80));  // bytes 80-95 garbled
  // Bytes 96 to 99 are the last real bytes; they sit in the final block, which decrypts cleanly
  // apart from its last byte.
  EXPECT_EQ(out.substr(96, 4), files[0].content->substr(96, 4));
  EXPECT_EQ(static_cast<uint8_t>(out.back()), 32);
  EXPECT_NE(report.find("Warning: " + id), std::string::npos) << report;
  // The undamaged second file still decrypts in the same run.
  EXPECT_EQ(ReadFile(m.output / FileIdOf("HomeDomain", "b.db")), *files[1].content);

  // A data file cut off mid-block gives no output file.
  cipher.resize(cipher.size() - 3);
  // Cutting 3 bytes leaves 109, which is not a whole number of blocks.
  WriteFile(stored, cipher);
  // Cleared so an output file left by the first run cannot hide a missing one.
  fs::remove_all(m.output);
  ASSERT_EQ(Decrypt(m, kPassword, report), kExitDone) << report;
  EXPECT_FALSE(fs::exists(m.output / id));
  EXPECT_NE(report.find("Skipped " + id), std::string::npos) << report;
}

TEST(DecryptTool, HostileManifestRowsAreSkipped) {
  TempFolder temp;
  // A plain manifest lets sqlite edit Files directly inside the encrypted folder.
  const Made m = MakeBackup(temp, Kind::kPlainManifestDb, {{"HomeDomain", "a.db", "alpha"}});
  // Rows a damaged or hostile manifest may hold: a path as file id, NULL
  // columns, a record that is not an archive.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((m.encrypted / "Manifest.db").c_str(), &db), SQLITE_OK);
  const std::string id = FileIdOf("HomeDomain", "a.db");
  // Three rows: a copy of a.db's row whose fileID is a relative path going up two folders, a row
  // of NULLs with flags 16, and a row whose record is two bytes that are not an archive.
  const std::string sql =
      "INSERT INTO Files SELECT '../../escaped', domain, relativePath, 1, file FROM Files "
      "WHERE fileID = '" +
      id +
      "';"
      "INSERT INTO Files VALUES ('ffffffffffffffffffffffffffffffffffffffff', NULL, NULL, 16, NULL);"
      "INSERT INTO Files VALUES ('eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee', 'D', 'p', 1, "
      "x'0102');";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  std::string report;
  ASSERT_EQ(Decrypt(m, kPassword, report), kExitDone) << report;
  EXPECT_EQ(ReadFile(m.output / id), "alpha");
  // Neither the temporary folder nor the folder above it may receive a file named by that path.
  EXPECT_FALSE(fs::exists(temp.path() / "escaped"));
  EXPECT_FALSE(fs::exists(m.output.parent_path().parent_path() / "escaped"));
  EXPECT_NE(report.find("invalid fileID"), std::string::npos) << report;
}

TEST(DecryptTool, RefusesWhatItCannotOpen) {
  TempFolder temp;
  std::string report;
  // No manifest property list at all.
  std::ostringstream out;
  // A folder with no Manifest.plist ends with the general failure code.
  EXPECT_EQ(DecryptBackup({temp.path() / "none", temp.path() / "out", "x"}, out), kExitFailed);
  // A plain backup is not decrypted.
  const fs::path plain = temp.path() / "plain";
  WritePlainManifestDbBackup(plain, {{"HomeDomain", "a", "x"}});
  // A property list that says IsEncrypted is false makes the tool refuse and say the backup is not
  // encrypted.
  WriteFile(plain / "Manifest.plist",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>IsEncrypted</key><false/>"
            "</dict></plist>");
  std::ostringstream out2;
  EXPECT_EQ(DecryptBackup({plain, temp.path() / "out2", "x"}, out2), kExitFailed);
  EXPECT_NE(out2.str().find("not encrypted"), std::string::npos);
  // Garbage where the manifest property list should be.
  WriteFile(plain / "Manifest.plist", PatternBytes(300, 3));
  std::ostringstream out3;
  EXPECT_EQ(DecryptBackup({plain, temp.path() / "out3", "x"}, out3), kExitFailed);
}

// Links and FIFOs in place of a backup's files: never followed, never
// waited on; a stored file is skipped and named, the run goes on; a
// manifest is refused.
TEST(DecryptTool, LinksAndFifosAreNeverFollowedNorWaitedOn) {
  ::alarm(60);  // a hang ends the program instead of the ctest timeout
  for (const Kind kind : {Kind::kManifestDb, Kind::kMbdb}) {
    SCOPED_TRACE(kind == Kind::kMbdb ? "Manifest.mbdb" : "Manifest.db");
    TempFolder temp;
    const Made m = MakeBackup(temp, kind, SampleFiles());
    // Manifest.db backups keep each data file in a subfolder named by its first two id characters;
    // mbdb backups keep them all at the top.
    const auto stored = [&](const std::string& domain, const std::string& path) {
      const std::string id = FileIdOf(domain, path);
      return kind == Kind::kMbdb ? m.encrypted / id : m.encrypted / id.substr(0, 2) / id;
    };
    // A FIFO in place of sms.db: opening it for reading would block with no writer, so the alarm
    // above ends the program if the tool waits.
    const fs::path fifo = stored("HomeDomain", "Library/SMS/sms.db");
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The real data moves away and a link points to it, so following the link would still give
    // valid ciphertext; the tool must skip it anyway.
    const fs::path link = stored("MediaDomain", "Library/size17");
    fs::rename(link, temp.path() / "moved");
    fs::create_symlink(temp.path() / "moved", link);

    std::string report;
    ASSERT_EQ(Decrypt(m, kPassword, report), kExitDone) << report;
    EXPECT_NE(report.find("Skipped " + fifo.filename().string() +
                          ": its data file is not a regular file but a FIFO"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Skipped " + link.filename().string() +
                          ": its data file is a symbolic link (not followed)"),
              std::string::npos)
        << report;
    EXPECT_FALSE(fs::exists(m.output / link.filename()));
    // A stored file past the skipped ones still decrypts, so the run went on.
    EXPECT_EQ(ReadFile(m.output / FileIdOf("MediaDomain", "Library/size16")), PatternBytes(16, 7));

    // The manifest itself: refused with its reason.
    const fs::path manifest = m.encrypted / (kind == Kind::kMbdb ? "Manifest.mbdb" : "Manifest.db");
    // The manifest is refused as a link even though its target holds the valid manifest.
    fs::rename(manifest, temp.path() / "manifest");
    fs::create_symlink(temp.path() / "manifest", manifest);
    fs::remove_all(m.output);
    EXPECT_EQ(Decrypt(m, kPassword, report), kExitManifestUnreadable) << report;
    EXPECT_NE(report.find("is a symbolic link (not followed)"), std::string::npos) << report;
    fs::remove(manifest);
    ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);
    fs::remove_all(m.output);
    EXPECT_EQ(Decrypt(m, kPassword, report), kExitManifestUnreadable) << report;
    EXPECT_NE(report.find("is not a regular file but a FIFO"), std::string::npos) << report;

    // A FIFO as Manifest.plist ends with the general failure code, and the report names the file.
    const fs::path plist = m.encrypted / "Manifest.plist";
    fs::remove(plist);
    ASSERT_EQ(::mkfifo(plist.c_str(), 0600), 0);
    fs::remove_all(m.output);
    EXPECT_EQ(Decrypt(m, kPassword, report), kExitFailed) << report;
    EXPECT_NE(report.find("Manifest.plist"), std::string::npos) << report;
  }
  ::alarm(0);
}

// An older backup laid out byte by byte: the known mbdb record, the known
// ciphertext of "hello world\n" under file key 60..7F (class 3), and a key
// bag of the older kind (SALT 40..53, ITER 10, class keys c = 32 x c).
TEST(DecryptTool, DecryptsAHandLaidOlderBackup) {
  TempFolder temp;
  const fs::path backup = temp.path() / "backup";
  fs::create_directories(backup);
  // The record holds the same wrapped file key that the KeyChain test unwraps with class key 3.
  const Bytes mbdb = FromHex(
      "6d6264620500 000a486f6d65446f6d61696e 00124c6962726172792f534d532f736d732e6462 ffff ffff"
      "002c03000000ebe10a8dbcd45aabf6c1daefe05c2dd8ff958e9acd2ac1d2fd4cd9233f6f784e7a2fa1b0cd6f511d"
      "81a4 0000000000000001 000001f5 000001f5 5f5e1000 5f5e1000 5f5e1000 000000000000000c 03 00");
  // Guards the hand-typed record against a stray or missing hex digit.
  ASSERT_EQ(mbdb.size(), 128u);
  WriteFile(backup / "Manifest.mbdb", std::string(mbdb.begin(), mbdb.end()));
  // Equals FileIdOf("HomeDomain", "Library/SMS/sms.db"), as checked in the FileId test.
  const std::string id = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";
  // One block: the 12 bytes of "hello world\n" plus 4 bytes of padding.
  const Bytes cipher = FromHex("c17e131eda3689dd47bf73e5f2d79ee6");
  WriteFile(backup / id, std::string(cipher.begin(), cipher.end()));

  // A version 3 bag with no DPSL or DPIC, so the passkey comes from the single SHA-1 stage; the
  // assertion below pins that result.
  KeyBag bag;
  bag.version = 3;
  bag.type = 1;
  bag.uuid = Bytes(16, 0);
  for (uint8_t i = 0; i < 20; ++i) bag.passwordKey.salt.push_back(static_cast<uint8_t>(0x40 + i));
  bag.passwordKey.iterations = 10;
  const Bytes passkey = FromHex("214b3d6c76a38694c55513e03f54464e9e75628075b244aa60310764e90f0145");
  ASSERT_EQ(DerivePasskey("test1234", bag.passwordKey), passkey);
  // Class keys 1 to 4 are each 32 bytes of their number, wrapped under the passkey with the
  // passcode wrap flag.
  for (uint32_t c = 1; c <= 4; ++c) {
    bag.classKeys.push_back({Bytes(16, static_cast<uint8_t>(c)), c, kWrapPasscode, 0,
                             WrapKey(passkey, Bytes(32, static_cast<uint8_t>(c)))});
  }
  const Bytes blob = SerializeKeyBag(bag);
  // The tool reads the backup's state and key bag from these two entries of Manifest.plist.
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "IsEncrypted", plist_new_bool(1));
  plist_dict_set_item(root, "BackupKeyBag",
                      plist_new_data(reinterpret_cast<const char*>(blob.data()), blob.size()));
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  WriteFile(backup / "Manifest.plist", std::string(xml, length));
  plist_to_xml_free(xml);
  plist_free(root);

  std::ostringstream report;
  ASSERT_EQ(DecryptBackup({backup, temp.path() / "out", "test1234"}, report), kExitDone)
      << report.str();
  EXPECT_EQ(ReadFile(temp.path() / "out" / id), "hello world\n");
  EXPECT_NE(report.str().find("Count: 1\n"), std::string::npos);
}

TEST(MbFileRecord, ReadsKeysInlineOrByReference) {
  MbFile file;
  file.protectionClass = 3;
  file.mode = 0100644;
  file.size = 12;
  // A 44-byte key of 9s; both record layouts must carry it through unchanged.
  file.encryptionKey = Bytes(44, 9);
  // BuildMbFile writes the record either in its usual order or shuffled; both must parse to the
  // same fields.
  for (bool shuffled : {false, true}) {
    const std::optional<MbFile> back =
        ParseMbFile(BuildMbFile(file, "Library/SMS/sms.db", 1600000000, shuffled));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->protectionClass, 3u);
    EXPECT_EQ(back->mode, 0100644u);
    EXPECT_EQ(back->encryptionKey, file.encryptionKey);
  }
  // EncryptionKey as inline data.
  plist_t record = plist_new_dict();
  // A keyed archive built by hand: $objects holds "$null" and the record, and $top's root UID 1
  // points at the record, whose EncryptionKey is inline data rather than a reference.
  plist_dict_set_item(record, "ProtectionClass", plist_new_uint(4));
  plist_dict_set_item(record, "EncryptionKey", plist_new_data("abcd", 4));
  plist_t objects = plist_new_array();
  plist_array_append_item(objects, plist_new_string("$null"));
  plist_array_append_item(objects, record);
  plist_t top = plist_new_dict();
  plist_dict_set_item(top, "root", plist_new_uid(1));
  plist_t archive = plist_new_dict();
  plist_dict_set_item(archive, "$objects", objects);
  plist_dict_set_item(archive, "$top", top);
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(archive, &bin, &length);
  const std::optional<MbFile> inlineKey =
      ParseMbFile(ByteView(reinterpret_cast<uint8_t*>(bin), length));
  plist_to_bin_free(bin);
  plist_free(archive);
  ASSERT_TRUE(inlineKey);
  EXPECT_EQ(inlineKey->encryptionKey, Bytes({'a', 'b', 'c', 'd'}));
  // Not archives.
  EXPECT_FALSE(ParseMbFile(Bytes{1, 2, 3}));
  // Sixty-four patterned bytes are not a property list at all, so parsing must fail rather than
  // produce a record.
  EXPECT_FALSE(ParseMbFile(AsBytes(PatternBytes(64, 5))));
}

}  // namespace
}  // namespace retrivo::testing

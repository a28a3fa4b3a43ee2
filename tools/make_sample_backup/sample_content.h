// What the sample backups hold: the list of files each one stores, separate
// from the backup frame (Info.plist, manifest, stored-file layout) that
// main.cpp writes around them.
//
// A file's bytes are either given up front or made when the maker runs (for
// example an SQLite database written with the sqlite3 library into the
// scratch folder and read back).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace retrivo::sample {

// The two manifest generations the maker writes.
enum class BackupGeneration {
  kManifestDb,    // newer: Manifest.db, two-hex-digit subfolders (iOS 10 and later)
  kManifestMbdb,  // older: Manifest.mbdb, flat (iOS 9 and earlier)
};

// Makes the bytes of one file. `scratch` is an empty private folder of the
// maker's own that the function may use for temporary files (it is removed
// afterwards). A function that fails throws std::runtime_error; the maker
// then stops with its message and exit code 1.
using MakeBytes = std::function<std::vector<uint8_t>(const std::filesystem::path& scratch)>;

// One file to store: its domain, its path inside the domain, its bytes.
struct SampleFile {
  std::string domain;        // "HomeDomain", "CameraRollDomain", "AppDomain-<bundle id>", ...
  std::string relativePath;  // "Library/SMS/sms.db"
  MakeBytes makeBytes;
};

// A file whose bytes are known up front.
SampleFile FileFromBytes(std::string domain, std::string relativePath, std::vector<uint8_t> bytes);
SampleFile FileFromText(std::string domain, std::string relativePath, std::string_view text);

// A file whose bytes are made when the maker runs.
SampleFile FileMadeAtRunTime(std::string domain, std::string relativePath, MakeBytes makeBytes);

// ---- Shared by the content files -------------------------------------------------

// An SQLite database to write: the statements that fill it and, for a
// database in write-ahead-log mode, the statements whose changes stay in the
// log (the main file holds everything before them).
struct DatabaseScript {
  std::string fileName;
  std::string sql;
  std::string logSql = "";  // empty: no log, rollback journal mode
  int pageSize = 1024;
};

// The bytes of a written database: the main file and its log ("-wal"; empty
// without one).
struct DatabaseFiles {
  std::vector<uint8_t> main;
  std::vector<uint8_t> log;
};

// Writes `script` with the sqlite3 library into `scratch` (secure_delete
// off, no vacuum: deleted rows stay in the file) and reads the files back.
DatabaseFiles MakeDatabase(const std::filesystem::path& scratch, const DatabaseScript& script);

// A file made by MakeDatabase without a log.
MakeBytes Database(std::string fileName, std::string sql);

// An SQL string literal: 'text' with its quotes doubled.
std::string Quoted(std::string_view text);
// A record identifier of the samples: "00001F05-5A3E-4C1B-9D2F-000000000005".
std::string Guid(int n);
// Seconds since 2001-01-01 UTC at `minutes` after the generation's base time.
int64_t AppleSeconds(BackupGeneration generation, int minutes);
// The attachment rows of a messages database and their joins to messages 4
// (a photo) and 9 (a movie), whose files the samples store in MediaDomain.
std::string AttachmentsSql(BackupGeneration generation);

// ---- What each sample stores ------------------------------------------------------

// The files stored in the sample backup of `generation`, in manifest order.
// The maker adds the directory rows (the domain's own row and every parent
// folder) itself. A database made at run time, for example:
//
//   files.push_back(FileMadeAtRunTime("HomeDomain", "Library/SMS/sms.db",
//       [](const std::filesystem::path& scratch) {
//         // sqlite3_open(scratch / "sms.db"), CREATE, INSERT, DELETE,
//         // sqlite3_close, then return the file's bytes
//       }));
std::vector<SampleFile> SampleFiles(BackupGeneration generation);

// The files of the current-phone sample backup (iOS 17, Manifest.db): the
// newer generation's files with the camera roll of a current phone (HEIC
// photos, Live Photo movies and the photo library Photos.sqlite, one photo in
// "Recently Deleted" and one purged from the library), and its messages and
// notes as current phones keep them (current_phone_databases.h).
std::vector<SampleFile> CurrentPhoneFiles();

}  // namespace retrivo::sample

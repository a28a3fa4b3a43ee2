// make_sample_backup ROOT
//
// Writes a small synthetic backup root: one backup of each manifest
// generation and one of a current phone, each with the frame a real backup
// has around its stored files:
//
//   ROOT/00008101-000A3C1E0C91002E/      newer generation (iOS 17)
//     Info.plist  Status.plist  Manifest.plist  Manifest.db
//     3d/3d0d7e5f...                     stored files in two-hex subfolders
//   ROOT/5f1c0b7a9d3e...(40 hex)/         older generation (iOS 9)
//     Info.plist  Status.plist  Manifest.plist  Manifest.mbdb
//     3d0d7e5f...                        stored files, flat
//   ROOT/00008120-001C3D4E5F60801E/      current phone (iOS 17.5): as the
//                                        newer one, with what current phones
//                                        store (CurrentPhoneFiles)
//
// What is stored comes from sample_content.cpp. Only these folders are
// replaced; anything else under ROOT is left alone.
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/manifest/file_id.h"
#include "tools/make_sample_backup/sample_content.h"

namespace fs = std::filesystem;
using retrivo::FileIdOf;
using retrivo::sample::BackupGeneration;
using retrivo::sample::SampleFile;

namespace {

// Everything the Info.plist and Status.plist of one sample backup say.
struct SampleDevice {
  std::string folderName;  // the device's identifier, as the sync software names it
  // Chooses the manifest format, the layout of the stored files and the Version strings in the
  // plists.
  BackupGeneration generation;
  bool currentPhone;           // stores CurrentPhoneFiles() instead of SampleFiles(generation)
  std::string deviceName;      // already XML-escaped
  std::string lastBackupDate;  // ISO 8601, UTC
  std::string phoneNumber;
  std::string productName;
  std::string productType;
  std::string productVersion;
  std::string buildVersion;
  std::string serialNumber;
  std::string imei;
  int64_t modificationTime;  // Unix time written into the manifest records
};

// Each device gets its own folder under ROOT, named by folderName, and is written in this order.
// The older-generation device uses a 40-hex-digit name.
const std::array<SampleDevice, 3> kSampleDevices = {{
    {"00008101-000A3C1E0C91002E", BackupGeneration::kManifestDb, false, "Ann\u2019s iPhone",
     "2024-03-15T09:30:00Z", "+44 7700 900123", "iPhone 12", "iPhone13,2", "17.3.1", "21D61",
     "F2LZK0XYN6Y5", "356789104512347", 1710495000},
    {"5f1c0b7a9d3e4c2b8a716f0e9d8c7b6a5f4e3d2c", BackupGeneration::kManifestMbdb, false,
     "Bob &amp; Ann\u2019s iPhone", "2016-05-02T18:45:10Z", "+1 (555) 010-4477", "iPhone 6",
     "iPhone7,2", "9.3.5", "13G36", "C39PQ1ABG5MQ", "354412069876543", 1462214710},
    {"00008120-001C3D4E5F60801E", BackupGeneration::kManifestDb, true, "Cara\u2019s iPhone",
     "2024-05-20T19:05:00Z", "+44 7700 900789", "iPhone 15", "iPhone15,4", "17.5.1", "21F90",
     "H7QW2XK9LM4P", "353847291036512", 1716231900},
}};

// Each plist builder appends its dict entries between this head and kPlistTail.
constexpr const char* kPlistHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n";
constexpr const char* kPlistTail = "</dict>\n</plist>\n";

// Truncates any existing file. A failed open also makes the write fail, so the stream check throws
// in either case.
void WriteFile(const fs::path& file, const void* data, size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void WriteText(const fs::path& file, const std::string& text) {
  WriteFile(file, text.data(), text.size());
}

// Key and value go in verbatim with tab indentation, so any XML special characters must already be
// escaped, as the device names are.
std::string StringKey(const std::string& key, const std::string& value) {
  return "\t<key>" + key + "</key>\n\t<string>" + value + "</string>\n";
}

std::string InfoPlist(const SampleDevice& d) {
  // Keys in the sorted order the sync software writes them.
  std::string text = kPlistHead;
  text += "\t<key>Applications</key>\n\t<dict/>\n";
  text += StringKey("Build Version", d.buildVersion);
  text += StringKey("Device Name", d.deviceName);
  text += StringKey("Display Name", d.deviceName);
  // The GUID is fixed, so every sample has the same value.
  text += StringKey("GUID", "7A3C91E0D45B4F2C8E1A6B0D9C3F2E1A");
  text += StringKey("IMEI", d.imei);
  text +=
      "\t<key>Installed Applications</key>\n\t<array>\n"
      "\t\t<string>com.example.journal</string>\n\t</array>\n";
  // Written as a date element, not a string.
  text += "\t<key>Last Backup Date</key>\n\t<date>" + d.lastBackupDate + "</date>\n";
  text += StringKey("Phone Number", d.phoneNumber);
  text += StringKey("Product Name", d.productName);
  text += StringKey("Product Type", d.productType);
  text += StringKey("Product Version", d.productVersion);
  text += StringKey("Serial Number", d.serialNumber);
  // Target Identifier and Unique Identifier both repeat the folder name.
  text += StringKey("Target Identifier", d.folderName);
  text += StringKey("Target Type", "Device");
  text += StringKey("Unique Identifier", d.folderName);
  text += "\t<key>iTunes Files</key>\n\t<dict/>\n";
  text += "\t<key>iTunes Settings</key>\n\t<dict/>\n";
  text += StringKey("iTunes Version", "12.13.1.3");
  text += kPlistTail;
  return text;
}

// Version 3.3 is written for Manifest.db backups and 2.4 for Manifest.mbdb backups. IsFullBackup
// is always false.
std::string StatusPlist(const SampleDevice& d) {
  std::string text = kPlistHead;
  text += StringKey("BackupState", "new");
  text += "\t<key>Date</key>\n\t<date>" + d.lastBackupDate + "</date>\n";
  text += "\t<key>IsFullBackup</key>\n\t<false/>\n";
  text += StringKey("SnapshotState", "finished");
  text += StringKey("UUID", "C0FFEE00-1234-4A5B-8C6D-0E1F2A3B4C5D");
  text += StringKey("Version", d.generation == BackupGeneration::kManifestDb ? "3.3" : "2.4");
  text += kPlistTail;
  return text;
}

std::string ManifestPlist(const SampleDevice& d) {
  std::string text = kPlistHead;
  text += "\t<key>IsEncrypted</key>\n\t<false/>\n";
  text += "\t<key>Lockdown</key>\n\t<dict>\n";
  text += "\t\t<key>BuildVersion</key>\n\t\t<string>" + d.buildVersion + "</string>\n";
  text += "\t\t<key>DeviceName</key>\n\t\t<string>" + d.deviceName + "</string>\n";
  text += "\t\t<key>ProductType</key>\n\t\t<string>" + d.productType + "</string>\n";
  text += "\t\t<key>ProductVersion</key>\n\t\t<string>" + d.productVersion + "</string>\n";
  text += "\t\t<key>SerialNumber</key>\n\t\t<string>" + d.serialNumber + "</string>\n";
  text += "\t\t<key>UniqueDeviceID</key>\n\t\t<string>" + d.folderName + "</string>\n";
  text += "\t</dict>\n";
  text += StringKey("Version", d.generation == BackupGeneration::kManifestDb ? "10.0" : "9.1");
  text += "\t<key>WasPasscodeSet</key>\n\t<false/>\n";
  text += kPlistTail;
  return text;
}

// One row of the manifest: a stored file, or a directory (no stored file).
struct ManifestRow {
  std::string domain;
  std::string relativePath;
  bool directory = false;
  // Empty for directory rows.
  std::vector<uint8_t> bytes;  // files only
};

// The directory rows a real manifest has before the files: the domain's own
// row (empty relative path) and every parent folder, each once.
std::vector<ManifestRow> ManifestRows(const std::vector<SampleFile>& files,
                                      const fs::path& scratch) {
  // Rows come out in first-seen order. For example, a first file HomeDomain Library/SMS/sms.db
  // adds the rows "", "Library" and "Library/SMS", then the file; a later file under Library/SMS
  // adds only itself. Each file's makeBytes runs here with the scratch folder, in list order, so
  // all bytes are in memory before anything is written.
  std::vector<ManifestRow> rows;
  std::set<std::pair<std::string, std::string>> seen;
  const auto addDirectory = [&](const std::string& domain, const std::string& path) {
    // insert reports true only the first time a (domain, path) pair is seen, so no directory row
    // repeats.
    if (seen.insert({domain, path}).second) rows.push_back({domain, path, true, {}});
  };
  for (const SampleFile& file : files) {
    addDirectory(file.domain, "");
    // Each slash ends a parent path: "a/b/c" yields "a" and then "a/b".
    for (size_t slash = file.relativePath.find('/'); slash != std::string::npos;
         slash = file.relativePath.find('/', slash + 1)) {
      addDirectory(file.domain, file.relativePath.substr(0, slash));
    }
    rows.push_back({file.domain, file.relativePath, false, file.makeBytes(scratch)});
  }
  return rows;
}

// SQLITE_DONE is accepted because sqlite3_step returns it when an insert completes.
void Check(int result, sqlite3* db, const char* what) {
  if (result != SQLITE_OK && result != SQLITE_DONE) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

// The schema and BEGIN go in one exec, so every row is inserted in a single transaction, committed
// at the end. The file column is always NULL.
void WriteManifestDb(const fs::path& file, const std::vector<ManifestRow>& rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot create " + file.string());
  }
  // closer is declared before finalizer, so on any exit the statement is finalized before the
  // connection is closed.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
  Check(sqlite3_exec(db,
                     "PRAGMA journal_mode=DELETE;"
                     "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT,"
                     " flags INTEGER, file BLOB);"
                     "CREATE INDEX FilesDomainIdx ON Files(domain);"
                     "CREATE INDEX FilesRelativePathIdx ON Files(relativePath);"
                     "CREATE INDEX FilesFlagsIdx ON Files(flags);"
                     "CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);"
                     "BEGIN;",
                     nullptr, nullptr, nullptr),
        db, "Manifest.db schema");
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO Files VALUES (?1, ?2, ?3, ?4, NULL)", -1, &insert,
                           nullptr),
        db, "Manifest.db insert");
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(insert, sqlite3_finalize);
  for (const ManifestRow& row : rows) {
    // The same FileIdOf value names the stored file in WriteStoredFiles, so the manifest row and
    // the file on disk agree.
    const std::string id = FileIdOf(row.domain, row.relativePath);
    // SQLITE_TRANSIENT makes SQLite copy the text, because `id` is destroyed at the end of each
    // pass.
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, row.domain.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, row.relativePath.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 4, row.directory ? 2 : 1);  // 1 file, 2 directory
    Check(sqlite3_step(insert), db, "Manifest.db row");
    // Reset lets the one prepared statement run again with the next row's bindings.
    sqlite3_reset(insert);
  }
  // Finalized before COMMIT, so no statement is still active when the transaction ends.
  finalizer.reset();
  Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "Manifest.db commit");
}

// Writes the low `bytes` bytes of `value`, most significant first. For example, 0x41ED with 2
// gives 41 ED, and 1000 with 8 gives 00 00 00 00 00 00 03 E8.
void AppendBigEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A two-byte big-endian length followed by the raw bytes, with no terminator.
void AppendMbdbString(std::vector<uint8_t>& out, const std::string& text) {
  AppendBigEndian(out, text.size(), 2);
  out.insert(out.end(), text.begin(), text.end());
}

// Written where a length would go, to mark a string that is absent.
constexpr uint64_t kMbdbAbsent = 0xFFFF;

// The buffer is sized for any digest, then trimmed to the length EVP_Digest reports, 20 bytes for
// SHA-1.
std::vector<uint8_t> Sha1(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr);
  digest.resize(length);
  return digest;
}

// The file is a header ("mbdb", 5, 0) followed by one record per row, in row order. Inode numbers
// count up from 1000, so the third row gets 1002.
void WriteManifestMbdb(const fs::path& file, const std::vector<ManifestRow>& rows,
                       int64_t modificationTime) {
  std::vector<uint8_t> out = {'m', 'b', 'd', 'b', 5, 0};
  uint64_t inode = 1000;
  for (const ManifestRow& row : rows) {
    AppendMbdbString(out, row.domain);
    AppendMbdbString(out, row.relativePath);
    AppendBigEndian(out, kMbdbAbsent, 2);  // link target
    if (row.directory) {
      AppendBigEndian(out, kMbdbAbsent, 2);  // data hash
    } else {
      const std::vector<uint8_t> hash = Sha1(row.bytes);
      AppendBigEndian(out, hash.size(), 2);
      out.insert(out.end(), hash.begin(), hash.end());
    }
    AppendBigEndian(out, kMbdbAbsent, 2);                      // encryption key
    // 0x41ED is octal 040755, a directory with mode 755; 0x81A4 is octal 0100644, a regular file
    // with mode 644.
    AppendBigEndian(out, row.directory ? 0x41ED : 0x81A4, 2);  // mode
    AppendBigEndian(out, inode++, 8);                          // inode number
    AppendBigEndian(out, 501, 4);                              // user id
    AppendBigEndian(out, 501, 4);                              // group id
    // Three four-byte times, all set to the device's modificationTime.
    for (int i = 0; i < 3; ++i) AppendBigEndian(out, static_cast<uint64_t>(modificationTime), 4);
    AppendBigEndian(out, row.directory ? 0 : row.bytes.size(), 8);  // size
    AppendBigEndian(out, row.directory ? 0 : 4, 1);                 // protection class
    AppendBigEndian(out, 0, 1);                                     // property count
  }
  WriteFile(file, out.data(), out.size());
}

// Directory rows have no stored file. The newer layout puts each file into a folder named by the
// first two characters of its fileID, for example "3d/3d0d...". The older layout keeps the files
// flat in the backup folder.
void WriteStoredFiles(const fs::path& folder, const std::vector<ManifestRow>& rows,
                      BackupGeneration generation) {
  for (const ManifestRow& row : rows) {
    if (row.directory) continue;
    const std::string id = FileIdOf(row.domain, row.relativePath);
    fs::path target = folder;
    if (generation == BackupGeneration::kManifestDb) {
      target /= id.substr(0, 2);
      fs::create_directories(target);
    }
    WriteFile(target / id, row.bytes.data(), row.bytes.size());
  }
}

// Both the backup folder and the scratch folder are named after the device. They are removed
// first, so a rerun replaces only this device's folder.
void MakeBackup(const fs::path& root, const SampleDevice& device) {
  const fs::path folder = root / device.folderName;
  const fs::path scratch = root / (".scratch-" + device.folderName);
  fs::remove_all(folder);
  fs::remove_all(scratch);
  fs::create_directories(folder);
  fs::create_directories(scratch);
  ::chmod(scratch.c_str(), 0700);

  // Building the rows calls every makeBytes, which creates its databases and pictures in the
  // scratch folder.
  const std::vector<ManifestRow> rows =
      ManifestRows(device.currentPhone ? retrivo::sample::CurrentPhoneFiles()
                                       : retrivo::sample::SampleFiles(device.generation),
                   scratch);
  // All bytes are held in the rows by now, so the scratch folder is no longer needed.
  fs::remove_all(scratch);

  // Stored files first, then the manifest, then the plists.
  WriteStoredFiles(folder, rows, device.generation);
  if (device.generation == BackupGeneration::kManifestDb) {
    WriteManifestDb(folder / "Manifest.db", rows);
  } else {
    WriteManifestMbdb(folder / "Manifest.mbdb", rows, device.modificationTime);
  }
  WriteText(folder / "Manifest.plist", ManifestPlist(device));
  WriteText(folder / "Status.plist", StatusPlist(device));
  // Info.plist last: a folder with it is a finished backup.
  WriteText(folder / "Info.plist", InfoPlist(device));
}

}  // namespace

// Exit code 0 for help or success, 2 for wrong usage, 1 when building any backup throws.
int main(int argc, char** argv) {
  // An option is never a folder name: "--help" would become a folder.
  if (argc != 2 || argv[1][0] == '-') {
    // Only "--help" and "-h" print the usage to standard output and succeed; anything else
    // starting with a dash counts as an error.
    const bool help = argc == 2 && (std::string_view(argv[1]) == "--help" ||
                                    std::string_view(argv[1]) == "-h");
    (help ? std::cout : std::cerr) << "usage: make_sample_backup ROOT\n";
    return help ? 0 : 2;
  }
  try {
    const fs::path root = argv[1];
    fs::create_directories(root);
    // Devices are built in array order. The first exception stops the remaining ones, and folders
    // already written are kept.
    for (const SampleDevice& device : kSampleDevices) MakeBackup(root, device);
  } catch (const std::exception& e) {
    std::cerr << "make_sample_backup: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

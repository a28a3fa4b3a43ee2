#include "engine/manifest/manifest.h"

#include <sqlite3.h>

#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "engine/manifest/file_id.h"
#include "platform/backup_database.h"
#include "platform/backup_file.h"

namespace retrivo {
namespace {

// ---- Manifest.mbdb -----------------------------------------------------------

constexpr std::string_view kMbdbMagic = "mbdb";
constexpr size_t kMbdbHeaderSize = 6;           // magic + format version
constexpr uint16_t kMbdbAbsentString = 0xFFFF;  // string length meaning "absent"
constexpr uint16_t kModeTypeMask = 0xE000;      // file type bits of `mode`
constexpr uint16_t kModeTypeDirectory = 0x4000;
// An mbdb file larger than this is not held in memory (real ones are a few MB).
constexpr uintmax_t kMaxMbdbBytes = uintmax_t{1} << 30;

// Big-endian reads over the bytes of an mbdb file. Every read checks that it
// fits; the first one that does not makes the cursor fail for good.
class MbdbCursor {
 public:
  MbdbCursor(std::span<const uint8_t> bytes, size_t offset) : bytes_(bytes), offset_(offset) {}

  bool AtEnd() const { return offset_ >= bytes_.size(); }
  bool Failed() const { return failed_; }

  uint64_t ReadBigEndian(size_t length) {
    if (!Fits(length)) return 0;
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) value = (value << 8) | bytes_[offset_ + i];
    offset_ += length;
    return value;
  }

  // A string: nullopt when absent (0xFFFF) or when it does not fit.
  std::optional<std::string> ReadString() {
    const auto length = static_cast<uint16_t>(ReadBigEndian(2));
    if (failed_ || length == kMbdbAbsentString) return std::nullopt;
    if (!Fits(length)) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(bytes_.data() + offset_), length);
    offset_ += length;
    return text;
  }

  void SkipString() { (void)ReadString(); }

 private:
  bool Fits(size_t length) {
    if (failed_ || offset_ > bytes_.size() || length > bytes_.size() - offset_) failed_ = true;
    return !failed_;
  }

  std::span<const uint8_t> bytes_;
  size_t offset_;
  bool failed_ = false;
};

// One record of the mbdb file, as far as the manifest uses it.
struct MbdbRecord {
  std::optional<std::string> domain;
  std::optional<std::string> path;
  uint16_t mode = 0;
};

// Reads the record at the cursor; the cursor fails when it runs past the end.
MbdbRecord ReadMbdbRecord(MbdbCursor& cursor) {
  MbdbRecord record;
  record.domain = cursor.ReadString();
  record.path = cursor.ReadString();
  cursor.SkipString();  // link target
  cursor.SkipString();  // data hash
  cursor.SkipString();  // encryption key
  record.mode = static_cast<uint16_t>(cursor.ReadBigEndian(2));
  cursor.ReadBigEndian(8);  // inode number
  cursor.ReadBigEndian(4);  // user id
  cursor.ReadBigEndian(4);  // group id
  cursor.ReadBigEndian(4);  // last modification time
  cursor.ReadBigEndian(4);  // last access time
  cursor.ReadBigEndian(4);  // creation time
  cursor.ReadBigEndian(8);  // size
  cursor.ReadBigEndian(1);  // protection class
  const auto propertyCount = static_cast<size_t>(cursor.ReadBigEndian(1));
  for (size_t i = 0; i < propertyCount && !cursor.Failed(); ++i) {
    cursor.SkipString();  // name
    cursor.SkipString();  // value
  }
  return record;
}

// ---- Manifest.db -------------------------------------------------------------

constexpr const char* kFilesQuery = "select fileID,domain, relativePath from Files;";

// The rows of the running Manifest.db query: one list for the process,
// cleared before each query and guarded so two reads never overlap.
std::mutex manifestRowsMutex;
std::vector<ManifestEntry> manifestRows;

int GatherManifestRow(void* /*unused*/, int columnCount, char** values, char** /*names*/) {
  ManifestEntry entry;
  if (columnCount > 0 && values[0]) entry.fileId = values[0];
  if (columnCount > 1 && values[1]) entry.domainPath = values[1];
  for (int i = 2; i < columnCount; ++i) {
    if (values[i]) entry.domainPath.append("-").append(values[i]);
  }
  manifestRows.push_back(std::move(entry));
  return 0;
}

}  // namespace

bool HasManifestDb(const std::filesystem::path& backupFolder) {
  // Whatever bears the name decides the generation; a link or FIFO there is
  // then refused by the reader, not taken for an older backup.
  return platform::BackupEntryExists(backupFolder / kManifestDbName);
}

Status ReadManifestMbdbBytes(std::span<const uint8_t> bytes, std::vector<ManifestEntry>& manifest) {
  manifest.clear();
  if (bytes.size() < kMbdbMagic.size() ||
      std::string_view(reinterpret_cast<const char*>(bytes.data()), kMbdbMagic.size()) !=
          kMbdbMagic) {
    return kStatusMissing;
  }
  MbdbCursor cursor(bytes, kMbdbHeaderSize);
  while (!cursor.AtEnd()) {
    const MbdbRecord record = ReadMbdbRecord(cursor);
    if (cursor.Failed()) break;  // the record runs past the end: reading ends
    if (!record.domain || !record.path || record.domain->empty() || record.path->empty()) {
      continue;
    }
    if ((record.mode & kModeTypeMask) == kModeTypeDirectory) continue;
    ManifestEntry entry;
    entry.domainPath = *record.domain + "-" + *record.path;
    entry.fileId = FileIdOf(entry.domainPath);
    manifest.push_back(std::move(entry));
  }
  return kStatusOk;
}

Status ReadManifestMbdb(const std::filesystem::path& file, std::vector<ManifestEntry>& manifest) {
  manifest.clear();
  platform::BackupFile refusal;
  std::optional<std::string> bytes;
  try {
    bytes = platform::ReadBackupFile(file, kMaxMbdbBytes, &refusal);
  } catch (const std::bad_alloc&) {
    return kStatusMissing;
  }
  if (!bytes) {
    return refusal.refusal == platform::FileRefusal::kTooLarge ? kStatusMissing
                                                               : kStatusManifestUnreadable;
  }
  return ReadManifestMbdbBytes(
      std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), manifest);
}

Status ReadManifestDb(const std::filesystem::path& file, std::vector<ManifestEntry>& manifest) {
  manifest.clear();
  const std::lock_guard<std::mutex> lock(manifestRowsMutex);
  manifestRows.clear();
  const platform::BackupDatabase database = platform::OpenBackupDatabase(file);
  if (!database.file.opened()) return SQLITE_CANTOPEN;
  if (!database.opened()) return database.sqliteError;
  char* message = nullptr;
  const int ran =
      sqlite3_exec(database.db.get(), kFilesQuery, GatherManifestRow, nullptr, &message);
  sqlite3_free(message);
  if (ran != SQLITE_OK) {
    manifestRows.clear();
    return kStatusQueryFailed;
  }
  manifest = std::move(manifestRows);
  manifestRows.clear();
  return kStatusOk;
}

Status ReadManifest(const std::filesystem::path& backupFolder, bool hasManifestDb,
                    std::vector<ManifestEntry>& manifest) {
  manifest.clear();
  if (hasManifestDb) {
    const std::filesystem::path decrypted = backupFolder / kDecryptedManifestDbName;
    if (platform::BackupEntryExists(decrypted)) return ReadManifestDb(decrypted, manifest);
    const std::filesystem::path db = backupFolder / kManifestDbName;
    if (!platform::BackupEntryExists(db)) return kStatusMissing;
    return ReadManifestDb(db, manifest);
  }
  const std::filesystem::path mbdb = backupFolder / kManifestMbdbName;
  if (!platform::BackupEntryExists(mbdb)) return kStatusMissing;
  return ReadManifestMbdb(mbdb, manifest);
}

std::filesystem::path StoredPath(const std::filesystem::path& backupFolder, std::string_view fileId,
                                 bool hasManifestDb, bool encrypted) {
  // "..x" would make ".." the two-hex subfolder.
  if (fileId.empty() || fileId == "." || fileId.starts_with("..") ||
      fileId.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return {};
  }
  if (hasManifestDb && !encrypted && fileId.size() >= 2) {
    return backupFolder / std::string(fileId.substr(0, 2)) / std::string(fileId);
  }
  return backupFolder / std::string(fileId);
}

std::vector<ManifestEntry> FindInManifest(std::span<const ManifestEntry> manifest,
                                          std::string_view text) {
  std::vector<ManifestEntry> found;
  for (const ManifestEntry& entry : manifest) {
    if (entry.domainPath.find(text) != std::string::npos) found.push_back(entry);
  }
  return found;
}

}  // namespace retrivo

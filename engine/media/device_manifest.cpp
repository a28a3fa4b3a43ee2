#include "engine/media/device_manifest.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace retrivo {
namespace {

// "Manifest.mbdb" (all integers big-endian):
//
//   offset  size  field
//   0       4     magic "mbdb"
//   4       2     format version (ignored)
//   6       ...   records, back to back
//
// A record: domain, path, link target, data hash, encryption key (strings:
// 16-bit length then bytes; 0xFFFF = absent, no bytes), mode (2), inode (8),
// user id, group id, modification, access, creation time (4 each), size (8),
// protection class (1), property count (1), then count x (name, value)
// strings. A directory has mode & 0xE000 == 0x4000.
class MbdbCursor {
 public:
  explicit MbdbCursor(std::string_view data) : data_(data) {}

  bool AtEnd() const { return offset_ >= data_.size(); }
  bool Skip(size_t count) {
    if (count > data_.size() - offset_) return false;
    offset_ += count;
    return true;
  }
  std::optional<uint16_t> Be16() {
    if (2 > data_.size() - offset_) return std::nullopt;
    const auto value = static_cast<uint16_t>((static_cast<uint8_t>(data_[offset_]) << 8) |
                                             static_cast<uint8_t>(data_[offset_ + 1]));
    offset_ += 2;
    return value;
  }
  std::optional<uint8_t> Byte() {
    if (AtEnd()) return std::nullopt;
    return static_cast<uint8_t>(data_[offset_++]);
  }
  // A string; "" for an absent one.
  std::optional<std::string_view> String() {
    const auto length = Be16();
    if (!length) return std::nullopt;
    if (*length == 0xFFFF) return std::string_view{};
    if (*length > data_.size() - offset_) return std::nullopt;
    const std::string_view text = data_.substr(offset_, *length);
    offset_ += *length;
    return text;
  }

 private:
  std::string_view data_;
  size_t offset_ = 0;
};

std::string Sha1Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

Status ReadMbdb(const std::filesystem::path& file, std::vector<ManifestEntry>& manifest) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return kStatusManifestUnreadable;
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 6 || data.compare(0, 4, "mbdb") != 0) return kStatusMissing;
  MbdbCursor cursor(std::string_view(data).substr(6));
  while (!cursor.AtEnd()) {
    const auto domain = cursor.String();
    const auto path = cursor.String();
    if (!domain || !path || !cursor.String() || !cursor.String() || !cursor.String()) break;
    const auto mode = cursor.Be16();
    if (!mode || !cursor.Skip(8 + 4 * 5 + 8 + 1)) break;
    const auto properties = cursor.Byte();
    if (!properties) break;
    bool complete = true;
    for (int i = 0; i < *properties && complete; ++i) {
      complete = cursor.String() && cursor.String();
    }
    if (!complete) break;
    if (domain->empty() || path->empty() || (*mode & 0xE000) == 0x4000) continue;
    std::string domainPath = std::string(*domain) + "-" + std::string(*path);
    std::string fileId = Sha1Hex(domainPath);
    manifest.push_back(ManifestEntry{std::move(domainPath), std::move(fileId)});
  }
  return kStatusOk;
}

// "file:<path>?immutable=1" with the characters a URI gives meaning escaped.
std::string ImmutableUri(const std::filesystem::path& file) {
  std::string uri = "file:";
  for (char c : std::filesystem::absolute(file).string()) {
    if (c == '%' || c == '?' || c == '#') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[static_cast<uint8_t>(c) >> 4];
      uri += kHex[static_cast<uint8_t>(c) & 15];
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

// Manifest database queries never overlap.
std::mutex gManifestDbMutex;

Status ReadManifestDatabase(const std::filesystem::path& file,
                            std::vector<ManifestEntry>& manifest) {
  std::lock_guard lock(gManifestDbMutex);
  sqlite3* db = nullptr;
  // Immutable: nothing (no journal, no shared-memory file) is written beside
  // the user's backup.
  const int opened =
      sqlite3_open_v2(ImmutableUri(file).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                      nullptr);
  if (opened != SQLITE_OK) {
    sqlite3_close(db);
    return opened;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "select fileID,domain, relativePath from Files;", -1, &statement,
                         nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return kStatusQueryFailed;
  }
  const auto text = [statement](int column) -> std::optional<std::string> {
    const unsigned char* value = sqlite3_column_text(statement, column);
    if (value == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value),
                       static_cast<size_t>(sqlite3_column_bytes(statement, column)));
  };
  int step;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    ManifestEntry entry;
    entry.fileId = text(0).value_or("");
    entry.domainPath = text(1).value_or("");
    if (auto relative = text(2)) entry.domainPath += "-" + *relative;
    manifest.push_back(std::move(entry));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return step == SQLITE_DONE ? kStatusOk : kStatusQueryFailed;
}

}  // namespace

Status ReadManifestFile(const std::filesystem::path& file, bool isDb,
                        std::vector<ManifestEntry>& manifest) {
  manifest.clear();
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return kStatusMissing;
  return isDb ? ReadManifestDatabase(file, manifest) : ReadMbdb(file, manifest);
}

Status ReadDeviceManifest(const std::filesystem::path& deviceBackupFolder, bool hasManifestDb,
                          std::vector<ManifestEntry>& manifest) {
  return ReadManifestFile(deviceBackupFolder / (hasManifestDb ? "Manifest.db" : "Manifest.mbdb"),
                          hasManifestDb, manifest);
}

}  // namespace retrivo

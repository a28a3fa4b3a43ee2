/*
 * Loads Manifest.plist through the platform's backup-file reader with a size cap, parses it with
 * libplist, and copies out the encryption flag, key bag and manifest key; missing or wrongly typed
 * entries leave the defaults of ManifestPlist.
 */
#include "tools/decrypt/manifest_plist.h"

#include <plist/plist.h>

#include <memory>
#include <optional>

#include "platform/backup_file.h"

namespace retrivo::backupcrypto {

namespace {

// Real manifests carry the app list with icons: a few MiB. Anything much
// larger is not a manifest.
constexpr uintmax_t kMaxManifestPlistBytes = uintmax_t{256} << 20;

// Empty both when the key is absent or not data and when the data itself is empty.
Bytes DataItem(plist_t dict, const char* key) {
  plist_t node = plist_dict_get_item(dict, key);
  if (!node || plist_get_node_type(node) != PLIST_DATA) return {};
  uint64_t length = 0;
  const char* p = plist_get_data_ptr(node, &length);
  if (!p) return {};
  return Bytes(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + length);
}

}  // namespace

std::optional<ManifestPlist> ReadManifestPlist(const std::filesystem::path& file,
                                               std::string& error) {
  platform::BackupFile refusal;
  const std::optional<std::string> text =
      platform::ReadBackupFile(file, kMaxManifestPlistBytes, &refusal);
  if (!text) {
    // A too-large file gets its own message; other refusals name the reason the reader gave.
    error = refusal.refusal == platform::FileRefusal::kTooLarge
                ? "Manifest.plist is too large"
                : "cannot read Manifest.plist: it is " + refusal.Reason();
    return std::nullopt;
  }
  return ParseManifestPlist(AsBytes(*text), error);
}

std::optional<ManifestPlist> ParseManifestPlist(ByteView bytes, std::string& error) {
  // Repeated for callers with bytes already in memory; the cap also keeps the size within the
  // uint32_t the parser takes.
  if (bytes.size() > kMaxManifestPlistBytes) {
    error = "Manifest.plist is too large";
    return std::nullopt;
  }
  plist_t raw = nullptr;
  // Success is judged by raw below, which starts null.
  plist_from_memory(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<uint32_t>(bytes.size()), &raw);
  // Frees the whole tree on every return, including the non-dictionary case.
  std::unique_ptr<void, void (*)(plist_t)> root(raw, plist_free);
  if (!raw || plist_get_node_type(raw) != PLIST_DICT) {
    error = "Manifest.plist is not a property list dictionary";
    return std::nullopt;
  }
  ManifestPlist out;
  if (plist_t node = plist_dict_get_item(raw, "IsEncrypted");
      node && plist_get_node_type(node) == PLIST_BOOLEAN) {
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    out.isEncrypted = value != 0;
  }
  out.keyBag = DataItem(raw, "BackupKeyBag");
  out.manifestKey = DataItem(raw, "ManifestKey");
  return out;
}

}  // namespace retrivo::backupcrypto

// "Manifest.plist" of a backup: whether it is encrypted and with which keys.
//
//   IsEncrypted    bool
//   BackupKeyBag   data   the key bag (key_bag.h)
//   ManifestKey    data   newer backups since iOS 10.2:
//                         class (4, little-endian) | wrapped Manifest.db key (40)
//
// Binary and XML property lists are both read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tools/decrypt/bytes.h"

namespace retrivo::backupcrypto {

struct ManifestPlist {
  bool isEncrypted = false;
  Bytes keyBag;
  Bytes manifestKey;  // empty when absent
};

// Nothing when the file cannot be read or is not a dictionary; `error` says why.
std::optional<ManifestPlist> ReadManifestPlist(const std::filesystem::path& file,
                                               std::string& error);

// The same over the bytes of a Manifest.plist already in memory.
std::optional<ManifestPlist> ParseManifestPlist(ByteView bytes, std::string& error);

}  // namespace retrivo::backupcrypto

// Reading the manifest of a backup folder into `ManifestEntry` values, for
// the backup-folder source's Prepare and for each collector of the device
// source.
#pragma once

#include <filesystem>
#include <vector>

#include "model/records.h"
#include "model/status.h"

namespace retrivo {

// "Manifest.db" (when `hasManifestDb`) or "Manifest.mbdb" of
// `deviceBackupFolder` into `manifest`: 0, or the manifest reader's status
// (87 when the file is missing).
[[nodiscard]] Status ReadDeviceManifest(const std::filesystem::path& deviceBackupFolder,
                                        bool hasManifestDb, std::vector<ManifestEntry>& manifest);

// One manifest file: an SQLite "Manifest.db" (its Files table) when `isDb`,
// else a "Manifest.mbdb". 0; 87 when the file is missing or not a manifest;
// 6009 when an mbdb file cannot be read; the SQLite error or 1006 for a
// database that cannot be opened or queried.
[[nodiscard]] Status ReadManifestFile(const std::filesystem::path& file, bool isDb,
                                      std::vector<ManifestEntry>& manifest);

}  // namespace retrivo

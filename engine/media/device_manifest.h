// The manifest of a backup made by the device source, read by each of its
// collectors itself.
#pragma once

#include <filesystem>
#include <vector>

#include "engine/records.h"
#include "engine/status.h"

namespace retrivo {

// "Manifest.db" (when `hasManifestDb`) or "Manifest.mbdb" of
// `deviceBackupFolder` into `manifest`: 0, or the manifest reader's status
// (87 when the file is missing).
[[nodiscard]] Status ReadDeviceManifest(const std::filesystem::path& deviceBackupFolder,
                                        bool hasManifestDb, std::vector<ManifestEntry>& manifest);

}  // namespace retrivo

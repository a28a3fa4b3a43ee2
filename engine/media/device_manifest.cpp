#include "engine/media/device_manifest.h"

namespace retrivo {

Status ReadDeviceManifest(const std::filesystem::path& deviceBackupFolder, bool hasManifestDb,
                          std::vector<ManifestEntry>& manifest) {
  manifest.clear();
  (void)deviceBackupFolder;
  (void)hasManifestDb;
  return kStatusMissing;
}

}  // namespace retrivo

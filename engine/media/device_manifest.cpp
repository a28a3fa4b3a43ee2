/*
 * Reads one manifest file with the SQLite or mbdb reader after checking that a regular file is
 * there; ReadDeviceManifest only picks the file name from hasManifestDb.
 */
#include "engine/media/device_manifest.h"

#include <system_error>

#include "engine/manifest/manifest.h"

namespace retrivo {

Status ReadManifestFile(const std::filesystem::path& file, bool isDb,
                        std::vector<ManifestEntry>& manifest) {
  manifest.clear();
  std::error_code error;
  // is_regular_file follows links, and an error counts as absent, giving 87 before either reader
  // runs.
  if (!std::filesystem::is_regular_file(file, error)) return kStatusMissing;
  return isDb ? ReadManifestDb(file, manifest) : ReadManifestMbdb(file, manifest);
}

Status ReadDeviceManifest(const std::filesystem::path& deviceBackupFolder, bool hasManifestDb,
                          std::vector<ManifestEntry>& manifest) {
  return ReadManifestFile(
      deviceBackupFolder / (hasManifestDb ? kManifestDbName : kManifestMbdbName), hasManifestDb,
      manifest);
}

}  // namespace retrivo

/*
 * Settles what killed runs left at program start: stale run folders are removed first, then each
 * record left by a gone owner becomes one warning for the user.
 */
#include "engine/device_source/killed_runs.h"

#include "engine/device_source/backup_encryption.h"
#include "platform/run_folder.h"

namespace retrivo {

std::vector<std::string> SettleKilledRuns(const std::filesystem::path& appDataFolder) {
  (void)platform::RemoveStaleRunFolders(appDataFolder);
  std::vector<std::string> warnings;
  for (const EncryptionLeftOff& record : EncryptionLeftOffRecords(appDataFolder)) {
    warnings.push_back(EncryptionLeftOffWarning(record));
  }
  return warnings;
}

}  // namespace retrivo

#include "engine/source/local_backup_context.h"

namespace retrivo {

void LocalBackupContext::ListBackupRoot() { backupFolders.clear(); }

Status LocalBackupContext::Prepare(const std::string& password) {
  (void)password;
  conversations.clear();
  backupFiles.clear();
  backupFolders.clear();
  manifest.clear();
  return kStatusMissing;
}

}  // namespace retrivo

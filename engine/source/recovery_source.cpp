/*
 * Builds the recovery source of `kind`, either the backup-folder source attached to a non-null
 * context or the device source attached to null, and returns null for any other kind.
 */
#include "engine/source/recovery_source.h"

#include "engine/device_source/device_recovery.h"
#include "engine/source/local_backup_recovery.h"

namespace retrivo {

std::unique_ptr<IPhoneRecoveryParse> CreateRecoverySource(int32_t kind,
                                                          LocalBackupContext* context) {
  std::unique_ptr<IPhoneRecoveryParse> source;
  if (kind == kSourceBackupFolder) {
    // A null context is rejected before any object is made.
    if (context == nullptr) return nullptr;
    source = std::make_unique<CLocalBuckupRecovery>();
  } else if (kind == kSourceDevice) {
    source = std::make_unique<CDeviceRecovery>();
  } else {
    return nullptr;
  }
  (void)source->Attach(kind == kSourceBackupFolder ? context : nullptr);
  return source;
}

}  // namespace retrivo

// The device source: a recovery source that first has the attached device
// make a full backup of itself into the temporary root, then reads that.
//
//   Prepare(password)
//     base 1, span 10; report 1
//     empty the result maps; make the temporary root
//     backup driver: progress weight 80, options 8, RunBackup(root, password)
//       (encryption switched off for the run and back on afterwards; while
//       it may be off, a record says so: backup_encryption.h)
//     hasManifestDb = device newer than 9; iOS 12 flag = newer than 11
//     working copies in the temporary root, overwriting:
//       "AddressBook"  HomeDomain-Library/AddressBook/AddressBook.sqlitedb
//       "sms"          HomeDomain-Library/SMS/sms.db
//       "notes"        HomeDomain-Library/Notes/notes.sqlite
//       "history"      CallHistory.storedata, else call_history.db
//       "ChatStorage"  the WhatsApp group container's ChatStorage.sqlite,
//                      else the app's Documents/ChatStorage.sqlite
//       "Photos"       CameraRollDomain-Media/PhotoData/Photos.sqlite
//     base 80; the steps' shares of the points left below 99 planned by
//     what each reads (progress_plan.h); report base + Prepare's share
//
//   Collectors, each through its planned share. The database steps return
//   the answer to their closing report (0 when accepted); the media steps
//   their manifest reading's status or the callback's answer.
//
// The temporary root is this run's private folder (platform/temp_root.h).
// Clean-up, at construction and destruction: the working copies and the
// preview copies "tmp.jpg", "tmp.avi", "tmp.wav" in the temporary root; at
// destruction also the whole device backup folder (its "Snapshot" folder
// included), which is never encrypted. What a killed run left there is
// removed by the next program at its start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "device/device_connection.h"
#include "model/records.h"
#include "engine/source/chat_accounts.h"
#include "engine/source/progress_book.h"
#include "engine/source/recovery_source.h"

namespace retrivo {

class CDeviceRecovery final : public IPhoneRecoveryParse {
 public:
  // Work folder under platform::AppDataFolder(), backup under platform::TempRoot().
  CDeviceRecovery();
  // Work folder under `appDataFolder`, backup under `tempRoot` (tests).
  CDeviceRecovery(const std::filesystem::path& appDataFolder,
                  const std::filesystem::path& tempRoot);
  ~CDeviceRecovery() override;

  CDeviceRecovery(const CDeviceRecovery&) = delete;
  CDeviceRecovery& operator=(const CDeviceRecovery&) = delete;

  Status Attach(LocalBackupContext* context) override;
  Status SetProgressCallback(ProgressCallback callback, intptr_t userValue) override;
  Status Reserved(int32_t) override { return kStatusOk; }
  bool ReadsBackupFolder(int32_t) override { return false; }

  [[nodiscard]] Status Prepare(const std::string& password) override;
  [[nodiscard]] Status CollectMessages(ConversationMap& conversations) override;
  [[nodiscard]] Status CollectMessageAttachments(std::vector<AttachmentItem>& attachments) override;
  [[nodiscard]] Status CollectContacts(std::vector<ContactItem>& contacts) override;
  [[nodiscard]] Status CollectNotes(std::vector<NoteItem>& notes) override;
  [[nodiscard]] Status CollectCalls(std::vector<CallItem>& calls) override;
  [[nodiscard]] Status CollectCameraMedia(std::vector<MediaItem>& cameraRoll,
                                          std::vector<MediaItem>& photoStream) override;
  [[nodiscard]] Status TakeWhatsAppAttachments(std::vector<MediaItem>& attachments) override;
  [[nodiscard]] Status CollectAppFiles(std::vector<AppFileItem>& appFiles) override;
  [[nodiscard]] Status CollectQqChats(AccountChatMap& accounts) override;
  [[nodiscard]] Status CollectWeChatChats(AccountChatMap& accounts) override;
  [[nodiscard]] Status CollectWhatsAppChats(WhatsAppChatMap& chats) override;
  [[nodiscard]] Status ExtractPreview(const std::filesystem::path& storedPath,
                                      std::filesystem::path& tempPath, ProgressCallback callback,
                                      intptr_t userValue) override;
  [[nodiscard]] Status CopyStoredFile(const std::filesystem::path& source,
                                      const std::filesystem::path& destination,
                                      FileProgressCallback progress, intptr_t userValue) override;
  [[nodiscard]] Status ExportMessagesCsv(const std::filesystem::path& destination,
                                         FileProgressCallback progress,
                                         intptr_t userValue) override;
  [[nodiscard]] Status ExportContactsCsv(const std::filesystem::path& destination) override;
  [[nodiscard]] Status WriteWhatsAppTranscript(int32_t chatKey,
                                               const std::filesystem::path& destination,
                                               FileProgressCallback progress,
                                               intptr_t userValue) override;
  [[nodiscard]] Status WriteQqTranscript(const std::string& account, const std::string& friendKey,
                                         const std::filesystem::path& destination,
                                         FileProgressCallback progress,
                                         intptr_t userValue) override;
  [[nodiscard]] Status WriteWeChatTranscript(const std::string& account,
                                             const std::string& friendKey,
                                             const std::filesystem::path& destination,
                                             FileProgressCallback progress,
                                             intptr_t userValue) override;

  // What the backup run of the last Prepare did (encryption switched off and
  // back on) and the device's description of its failure.
  [[nodiscard]] const device::BackupRunReport& BackupReport() const { return backupReport_; }
  [[nodiscard]] const std::string& BackupErrorText() const { return backupErrorText_; }

  // The work files and the folder of the device backup.
  [[nodiscard]] const std::filesystem::path& TempRootFolder() const { return tempRoot_; }
  [[nodiscard]] const std::filesystem::path& DeviceBackupFolder() const {
    return deviceBackupFolder;
  }
  [[nodiscard]] bool HasManifestDb() const { return hasManifestDb != 0; }

 private:
  void Construct(const std::filesystem::path& appDataFolder);
  void CleanUp(bool destroying);
  [[nodiscard]] std::filesystem::path WorkingCopy(std::string_view name) const {
    return tempRoot_ / name;
  }
  void MakeWorkingCopies();
  // Plans the shares of progress of the steps after the backup from what
  // they will read (progress_plan.h).
  void PlanSteps();

  // Fields, in the order the engine documents them.
  std::filesystem::path tempRoot_;           // the temporary root (tempRootNarrow)
  std::filesystem::path workFolder;          // "<app data>/retrivo/"
  std::filesystem::path deviceBackupFolder;  // the backup Prepare made
  ProgressBook progress;                     // callback, userValue, progressBase, progressSpan
  std::optional<StepShares> plannedShares_;  // made by PlanSteps after the backup
  int64_t messageMaxRowId = 20000;
  int64_t contactMaxRowId = 20000;
  uint8_t hasManifestDb = 0;                       // iOS 10 or later: "Manifest.db" and subfolders
  uint8_t iosTwelveOrLater = 0;                    // from the backup driver
  std::vector<std::filesystem::path> qqDatabases;  // nothing fills them
  std::vector<std::filesystem::path> weChatDatabases;
  ConversationMap conversations;
  AccountChatMap qqChats;
  WhatsAppChatMap whatsAppChats;
  AccountChatMap weChatChats;

  std::filesystem::path appDataFolder_;  // where the left-off encryption record goes
  device::BackupRunReport backupReport_;
  std::string backupErrorText_;
};

}  // namespace retrivo

// The local backup context: everything the engine knows about the backup
// folder being read. One instance lives for the whole run of the program;
// every `CLocalBuckupRecovery` of a scan forwards its operations to it.
//
// Life cycle:
//
//   construction   work folder "<app data>/retrivo/" created private; the
//                  backup root listed into `backupFolders`. Decrypted files
//                  and preview copies go to this run's private folder
//                  (platform/temp_root.h); what a killed run left there is
//                  removed by the next program at its start
//   SelectBackup   `selected` = the chosen item, `backupFolder` = its folder
//   Prepare        empties the conversation map, `backupFiles`,
//                  `backupFolders` and `manifest`; decrypts an encrypted
//                  backup; reads the manifest (87 when there is none)
//   Collect...     read the context, fill the caller's containers
//   destruction    this context's decrypted files and the preview copies
//                  "tmp.jpg", "tmp.avi", "tmp.wav" deleted
//
// Only one scan uses the context at a time; the context takes no locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/source/chat_accounts.h"
#include "engine/source/file_progress.h"
#include "engine/source/progress_book.h"
#include "engine/source/progress_plan.h"
#include "model/records.h"
#include "model/status.h"

namespace retrivo {

// Row ids that carved rows of the CSV files are numbered after when no live
// row was read.
inline constexpr int64_t kInitialMaxRowId = 20000;

class LocalBackupContext {
 public:
  // Work folder and backup root under platform::AppDataFolder(), temporary
  // files in platform::TempRoot().
  LocalBackupContext();
  // Work folder, backup root and a run folder of its own (removed with the
  // context) under `appDataFolder` (tests, other users).
  explicit LocalBackupContext(const std::filesystem::path& appDataFolder);
  ~LocalBackupContext();

  LocalBackupContext(const LocalBackupContext&) = delete;
  LocalBackupContext& operator=(const LocalBackupContext&) = delete;

  // Error of creating the work folder at construction, or 0.
  [[nodiscard]] Status WorkFolderStatus() const { return workFolderStatus_; }

  // This run's private folder: decrypted files and the preview files.
  [[nodiscard]] const std::filesystem::path& RunFolder() const { return tempRoot_; }

  // Copies `item` into `selected` and sets `backupFolder` to its folder.
  void SelectBackup(const BackupItem& item);

  // Path of the stored file of `entry` in the selected backup: the
  // two-hex-digit subfolder form when the backup has "Manifest.db" and is not
  // encrypted, the flat form otherwise.
  std::filesystem::path StoredPathOf(const ManifestEntry& entry) const;
  std::filesystem::path StoredPathOf(std::string_view fileId) const;
  // The file a reader opens for the database stored as `fileId`: the stored
  // file, or, when the manifest also lists its write-ahead log
  // ("<path>-wal"), a working copy of the two in this run's folder, made
  // once per backup, so that every reader sees the rows the log holds and
  // nothing is ever written beside the backup's files.
  std::filesystem::path DatabaseFileOf(std::string_view fileId) const;

  // Whether `stored` (a stored path of the selected backup) is a regular
  // file, reached without following a link below the backup folder: the
  // readers run only over such files (platform/backup_file.h).
  [[nodiscard]] bool IsStoredFile(const std::filesystem::path& stored) const;

  // ---- The operations of a backup-folder source (recovery_source.h) -------
  [[nodiscard]] Status Prepare(const std::string& password);
  [[nodiscard]] Status CollectMessages(ConversationMap& conversations);
  [[nodiscard]] Status CollectMessageAttachments(std::vector<AttachmentItem>& attachments);
  [[nodiscard]] Status CollectContacts(std::vector<ContactItem>& contacts);
  [[nodiscard]] Status CollectNotes(std::vector<NoteItem>& notes);
  [[nodiscard]] Status CollectCalls(std::vector<CallItem>& calls);
  [[nodiscard]] Status CollectCameraMedia(std::vector<MediaItem>& cameraRoll,
                                          std::vector<MediaItem>& photoStream);
  [[nodiscard]] Status TakeWhatsAppAttachments(std::vector<MediaItem>& attachments);
  [[nodiscard]] Status CollectAppFiles(std::vector<AppFileItem>& appFiles);
  [[nodiscard]] Status CollectQqChats(AccountChatMap& accounts);
  [[nodiscard]] Status CollectWeChatChats(AccountChatMap& accounts);
  [[nodiscard]] Status CollectWhatsAppChats(WhatsAppChatMap& chats);
  [[nodiscard]] Status ExtractPreview(const std::filesystem::path& storedPath,
                                      std::filesystem::path& tempPath, ProgressCallback callback,
                                      intptr_t userValue) const;
  [[nodiscard]] Status ExportMessagesCsv(const std::filesystem::path& destination,
                                         FileProgressCallback progress, intptr_t userValue) const;
  [[nodiscard]] Status ExportContactsCsv(const std::filesystem::path& destination) const;
  [[nodiscard]] Status WriteWhatsAppTranscript(int32_t chatKey,
                                               const std::filesystem::path& destination,
                                               FileProgressCallback progress,
                                               intptr_t userValue) const;
  [[nodiscard]] Status WriteQqTranscript(const std::string& account, const std::string& friendKey,
                                         const std::filesystem::path& destination,
                                         FileProgressCallback progress, intptr_t userValue) const;
  [[nodiscard]] Status WriteWeChatTranscript(const std::string& account,
                                             const std::string& friendKey,
                                             const std::filesystem::path& destination,
                                             FileProgressCallback progress,
                                             intptr_t userValue) const;

  // Deletes this context's decrypted files, preview copies and working
  // copies of databases (also run at destruction).
  void CleanUp();

  // Records a problem of `category` when the database the manifest lists as
  // `domainPath` (stored as `fileId`) cannot be read (database_check.h); a
  // database the manifest does not list and the backup does not hold is no
  // problem. The reader runs either way: a cut-short file still gives rows.
  void CheckDatabase(std::string_view category, std::string_view fileId,
                     std::string_view domainPath, std::initializer_list<std::string_view> tables);

  // ---- Data, in the order the engine documents it -------------------------
  std::filesystem::path backupFolder;  // the backup root, then the selected (or decrypted) folder
  std::filesystem::path workFolder;    // "<app data>/retrivo/"
  BackupItem selected;                 // the backup chosen for the scan
  std::vector<std::filesystem::path> backupFolders;  // entries of the backup root
  std::vector<std::filesystem::path> backupFiles;    // files of the selected backup (decryption)
  std::vector<ManifestEntry> manifest;               // manifest of the selected backup
  uint8_t hasManifestDb = 0;                   // "Manifest.db" present: stored files in subfolders
  ProgressBook progress;                       // callback, userValue, progressBase, progressSpan
  int64_t messageMaxRowId = kInitialMaxRowId;  // largest live message row id
  int64_t contactMaxRowId = kInitialMaxRowId;  // largest live contact row id
  ConversationMap conversations;               // copy of the last message result
  AccountChatMap qqChats;                      // result of CollectQqChats
  AccountChatMap weChatChats;                  // result of CollectWeChatChats
  WhatsAppChatMap whatsAppChats;               // result of CollectWhatsAppChats
  std::vector<MediaItem> whatsAppAttachments;  // gathered by CollectAppFiles
  std::filesystem::path decryptOutputFolder;   // where decrypted files lie, or empty
  std::vector<ScanProblem> problems;           // what the last scan could not read
  std::string prepareErrorText;  // the last Prepare's failure in words (decryption), or empty

 private:
  void Construct(const std::filesystem::path& appDataFolder);
  void ListBackupRoot();
  // Where the media collectors find stored files: StoredPathOf, or an empty
  // path (the entry skipped) when a link, FIFO, folder or device is there in
  // place of the file, which is then noted in `problems` under `category`.
  std::function<std::filesystem::path(const ManifestEntry&)> VettedStoredPath(
      std::string_view category);
  void RemoveWorkingCopies();
  // Plans the shares of progress of the steps still to come from what they
  // will read (progress_plan.h); called once the manifest is read.
  void PlanSteps();
  // Makes `step`'s planned share the running one (fixed shares when no plan
  // was made).
  void UsePlannedShare(ScanStep step);

  std::filesystem::path backupRoot_;  // "<app data>/Apple Computer/MobileSync/Backup"
  std::filesystem::path tempRoot_;    // this run's folder: decrypted backups, previews
  bool ownsTempRoot_ = false;         // made by this context (removed with it)
  Status workFolderStatus_ = kStatusOk;
  // fileId -> working copy of a database with its log (DatabaseFileOf).
  mutable std::map<std::string, std::filesystem::path, std::less<>> workingCopies_;
  std::optional<StepShares> plannedShares_;  // made by PlanSteps
};

}  // namespace retrivo

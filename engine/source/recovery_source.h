// The recovery source: the one interface through which a front end drives a
// scan and the recover job copies files out.
//
// Operations in slot order (scan = called by a scan, export = by the recover
// job):
//
//   slot  operation                  used by  backup folder          device
//   ----  -------------------------  -------  ---------------------  ----------------------
//     0   Attach                     scan     keeps the context      ignores it, resets
//     1   SetProgressCallback        scan     into the context       into the object
//     2   Reserved                   -        0                      0
//     3   ReadsBackupFolder          -        true                   false
//     4   Prepare                    scan     decrypt, manifest      device backup, copies
//     5   CollectMessages            scan     messages + contacts    "sms" + "AddressBook"
//     6   CollectMessageAttachments  scan     media categories       same over its backup
//     7   CollectContacts            scan     address book           "AddressBook"
//     8   CollectNotes               scan     notes                  "notes"
//     9   CollectCalls               scan     call history           "history"
//    10   CollectCameraMedia         scan     media categories       same over its backup
//    11   TakeWhatsAppAttachments    scan     list of slot 12        gathers it itself
//    12   CollectAppFiles            scan     media categories       same over its backup
//    13   CollectQqChats             -        every "/QQ.db"         nothing
//    14   CollectWeChatChats         -        every "/MM.sqlite"     nothing
//    15   CollectWhatsAppChats       scan     "ChatStorage.sqlite"   "ChatStorage"
//    16   ExtractPreview             -        temporary copy         same
//    17   CopyStoredFile             export   64 KiB blocks          same
//    18   ExportMessagesCsv          export   messages CSV           "sms"
//    19   ExportContactsCsv          export   contacts CSV           "AddressBook"
//    20   WriteWhatsAppTranscript    -        text transcript        same
//    21   WriteQqTranscript          -        text transcript        same
//    22   WriteWeChatTranscript      -        text transcript        same
//    23   destructor                 scan     forwarding object      temporary backup
//
// A scan calls Prepare and then, on status 0, the collecting operations in
// this order, stopping at the first status 2: CollectCameraMedia,
// CollectMessages, CollectMessageAttachments, CollectContacts, CollectCalls,
// CollectNotes, CollectAppFiles, CollectWhatsAppChats, TakeWhatsAppAttachments
// (scan_driver.h runs it). Statuses: engine/status.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/records.h"
#include "engine/source/chat_accounts.h"
#include "engine/source/file_progress.h"
#include "model/status.h"

namespace retrivo {

class LocalBackupContext;

class IPhoneRecoveryParse {
 public:
  virtual ~IPhoneRecoveryParse() = default;  // slot 23

  virtual Status Attach(LocalBackupContext* context) = 0;                                 // 0
  virtual Status SetProgressCallback(ProgressCallback callback, intptr_t userValue) = 0;  // 1
  virtual Status Reserved(int32_t ignored) = 0;                                           // 2
  virtual bool ReadsBackupFolder(int32_t ignored) = 0;                                    // 3

  // Password: the one typed for an encrypted backup, empty otherwise.
  [[nodiscard]] virtual Status Prepare(const std::string& password) = 0;             // 4
  [[nodiscard]] virtual Status CollectMessages(ConversationMap& conversations) = 0;  // 5
  [[nodiscard]] virtual Status CollectMessageAttachments(
      std::vector<AttachmentItem>& attachments) = 0;                                     // 6
  [[nodiscard]] virtual Status CollectContacts(std::vector<ContactItem>& contacts) = 0;  // 7
  [[nodiscard]] virtual Status CollectNotes(std::vector<NoteItem>& notes) = 0;           // 8
  [[nodiscard]] virtual Status CollectCalls(std::vector<CallItem>& calls) = 0;           // 9
  [[nodiscard]] virtual Status CollectCameraMedia(std::vector<MediaItem>& cameraRoll,
                                                  std::vector<MediaItem>& photoStream) = 0;  // 10
  [[nodiscard]] virtual Status TakeWhatsAppAttachments(
      std::vector<MediaItem>& attachments) = 0;                                          // 11
  [[nodiscard]] virtual Status CollectAppFiles(std::vector<AppFileItem>& appFiles) = 0;  // 12
  [[nodiscard]] virtual Status CollectQqChats(AccountChatMap& accounts) = 0;             // 13
  [[nodiscard]] virtual Status CollectWeChatChats(AccountChatMap& accounts) = 0;         // 14
  [[nodiscard]] virtual Status CollectWhatsAppChats(WhatsAppChatMap& chats) = 0;         // 15

  // Copies a stored file to the preview file of its kind; see ExtractPreview
  // in engine/media/media_categories.h.
  [[nodiscard]] virtual Status ExtractPreview(const std::filesystem::path& storedPath,
                                              std::filesystem::path& tempPath,
                                              ProgressCallback callback,
                                              intptr_t userValue) = 0;  // 16

  // See CopyStoredFile in engine/source/copy_stored_file.h.
  [[nodiscard]] virtual Status CopyStoredFile(const std::filesystem::path& source,
                                              const std::filesystem::path& destination,
                                              FileProgressCallback progress,
                                              intptr_t userValue) = 0;  // 17

  // The messages CSV ("sms.csv") and the contacts CSV; carved rows are
  // numbered after the largest live row id of the last scan. The messages
  // CSV reports its progress (below 100) to `progress`, which may stop it.
  [[nodiscard]] virtual Status ExportMessagesCsv(const std::filesystem::path& destination,
                                                 FileProgressCallback progress,
                                                 intptr_t userValue) = 0;  // 18
  [[nodiscard]] virtual Status ExportContactsCsv(
      const std::filesystem::path& destination) = 0;  // 19

  // Text transcripts of one chat of the last scan (engine/source/chat_transcript.h).
  [[nodiscard]] virtual Status WriteWhatsAppTranscript(int32_t chatKey,
                                                       const std::filesystem::path& destination,
                                                       FileProgressCallback progress,
                                                       intptr_t userValue) = 0;  // 20
  [[nodiscard]] virtual Status WriteQqTranscript(const std::string& account,
                                                 const std::string& friendKey,
                                                 const std::filesystem::path& destination,
                                                 FileProgressCallback progress,
                                                 intptr_t userValue) = 0;  // 21
  [[nodiscard]] virtual Status WriteWeChatTranscript(const std::string& account,
                                                     const std::string& friendKey,
                                                     const std::filesystem::path& destination,
                                                     FileProgressCallback progress,
                                                     intptr_t userValue) = 0;  // 22

  // Outside the slot table: what the last Prepare and collecting operations
  // could not read (a listed database missing, damaged or of an unknown
  // layout), for the scan's report.
  [[nodiscard]] virtual std::vector<ScanProblem> Problems() const { return {}; }
};

// Kinds of source the factory makes.
inline constexpr int32_t kSourceDevice = 0;        // a fresh backup of the connected device
inline constexpr int32_t kSourceBackupFolder = 1;  // a backup folder, through the context

// The attached source of `kind`: a CLocalBuckupRecovery attached to `context`
// for kSourceBackupFolder (null when `context` is null), the device source for
// kSourceDevice, null for any other kind.
std::unique_ptr<IPhoneRecoveryParse> CreateRecoverySource(int32_t kind,
                                                          LocalBackupContext* context);

}  // namespace retrivo

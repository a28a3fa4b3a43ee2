/*
 * Drives a recovery scan of an attached device. Prepare connects, has the device back itself up
 * into the temporary root with encryption restored afterwards, copies each known database and its
 * write-ahead log into working copies, and plans the progress shares of later steps from what it
 * finds. Each collector then switches the progress book to its planned share, reads a working copy
 * or the backup folder, drops carved records dated outside the window, and advances the bar.
 * Prepare must run first: every later step reads the working copies, deviceBackupFolder,
 * hasManifestDb and plannedShares_ that it sets.
 */
#include "engine/device_source/device_recovery.h"

#include <ctime>
#include <system_error>

#include "dbrecovery/apps/call_history_db.h"
#include "dbrecovery/apps/contacts_db.h"
#include "dbrecovery/apps/messages_db.h"
#include "dbrecovery/apps/note_store_db.h"
#include "dbrecovery/apps/notes_db.h"
#include "dbrecovery/chats/whatsapp_db.h"
#include "engine/device_source/backup_encryption.h"
#include "engine/manifest/file_id.h"
#include "engine/manifest/known_files.h"
#include "engine/manifest/manifest.h"
#include "engine/media/camera_library.h"
#include "engine/media/device_manifest.h"
#include "engine/media/media_categories.h"
#include "engine/source/carved_date_window.h"
#include "engine/source/chat_transcript.h"
#include "engine/source/copy_stored_file.h"
#include "platform/paths.h"
#include "platform/run_folder.h"
#include "platform/temp_root.h"

namespace retrivo {
namespace fs = std::filesystem;

namespace {

// Progress weight of the device backup: the first 80 percent of the scan.
// Copying a phone over USB takes minutes for every few gigabytes, far longer
// than reading what it wrote; the steps after it share the rest by what
// each reads (PlanSteps).
constexpr int32_t kBackupWeight = 80;
// A full backup into the root.
constexpr uint32_t kFullBackupOptions = 8;

// Passes a step's closing answer through unchanged; every database step returns through it, so a
// stop from the callback becomes the step's result.
Status StepResult(Status answer) {
  return answer;
}

// A reader climbs through the step's planned share; with fixed shares,
// through one span.
dbrecovery::ProgressContext ReaderProgress(const ProgressBook& book) {
  // The reader starts at the book's progressBase, with a span equal to the step's share of the
  // whole progressSpan, and reports through the same callback and user value.
  return dbrecovery::ProgressContext{book.callback, book.userValue, book.progressBase,
                                     book.StepShare(book.progressSpan)};
}

// Bytes of `file` and of its log beside it; 0 for what is not there.
uint64_t BytesWithLog(const fs::path& file) {
  uint64_t bytes = 0;
  // Appending to the path extends the file name itself, so "sms" gives "sms-wal" beside it rather
  // than a subfolder; a part whose size cannot be read sets ec and adds nothing.
  for (const fs::path& part : {file, fs::path(file) += "-wal"}) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(part, ec);
    if (!ec) bytes += static_cast<uint64_t>(size);
  }
  return bytes;
}

// The device's backup is made by this scan: its date is now.
CarvedDateWindow DeviceDateWindow() {
  // The backup was made moments ago by Prepare, so carved dates are judged against a window built
  // from the current time.
  return CarvedDateWindowFor(static_cast<int64_t>(std::time(nullptr)));
}

// The files this source writes into the temporary root besides the device
// backup: working copies of the databases (each with the copy of its
// write-ahead log, kLogSuffix) and preview copies.
constexpr std::string_view kOwnFileNames[] = {known_files::kAddressBookCopyName,
                                              known_files::kMessagesCopyName,
                                              known_files::kNotesCopyName,
                                              known_files::kNoteStoreCopyName,
                                              known_files::kCallHistoryCopyName,
                                              known_files::kWhatsAppChatStorageCopyName,
                                              kPhotoLibraryCopyName,
                                              "tmp.jpg",
                                              "tmp.avi",
                                              "tmp.wav"};

// A database's write-ahead log lies beside it under its name and this suffix,
// in the backup ("HomeDomain-Library/SMS/sms.db-wal") as in the working copies
// ("sms-wal"), where the SQLite reader looks for it.
constexpr std::string_view kLogSuffix = "-wal";

}  // namespace

// The temporary root comes from the platform; Construct then sets the work folder and clears
// leftovers.
CDeviceRecovery::CDeviceRecovery() : tempRoot_(platform::TempRoot()) {
  Construct(platform::AppDataFolder());
}

CDeviceRecovery::CDeviceRecovery(const fs::path& appDataFolder, const fs::path& tempRoot)
    : tempRoot_(tempRoot) {
  Construct(appDataFolder);
}

void CDeviceRecovery::Construct(const fs::path& appDataFolder) {
  appDataFolder_ = appDataFolder;
  // A failure to create the work folder is not reported here.
  workFolder = platform::OwnDataFolder(appDataFolder);
  (void)platform::CreatePrivateFolder(workFolder);
  // At construction deviceBackupFolder is still empty, so this only clears working and preview
  // copies an earlier instance left in the same temporary root.
  CleanUp(false);
}

CDeviceRecovery::~CDeviceRecovery() {
  // Destruction also removes the device backup folder, since it holds the device's data
  // unencrypted.
  CleanUp(true);
}

void CDeviceRecovery::CleanUp(bool destroying) {
  std::error_code ec;
  // With an empty temporary root each path would be relative to the working directory, so nothing
  // is removed then.
  if (!tempRoot_.empty()) {
    for (const std::string_view name : kOwnFileNames) {
      fs::remove(tempRoot_ / name, ec);
      // Each name's log copy goes too, e.g. "sms-wal"; a missing file only sets ec, which is
      // ignored so the loop goes on.
      fs::remove(tempRoot_ / (std::string(name) + std::string(kLogSuffix)), ec);
    }
  }
  if (!destroying || deviceBackupFolder.empty()) return;
  // The whole device backup, its "Snapshot" folder included: it is not
  // encrypted, whatever the device's setting.
  fs::remove_all(deviceBackupFolder, ec);
}

Status CDeviceRecovery::Attach(LocalBackupContext*) {
  // The context is not used: this source makes its own backup in Prepare, so only the progress
  // range and manifest flag are reset.
  progress.progressBase = 0;
  progress.progressSpan = 0;
  hasManifestDb = 0;
  return kStatusOk;
}

Status CDeviceRecovery::SetProgressCallback(ProgressCallback callback, intptr_t userValue) {
  // Kept in the book so Prepare can hand them to the backup driver and every step reports through
  // them.
  progress.callback = callback;
  progress.userValue = userValue;
  return kStatusOk;
}

// ---- Prepare ----------------------------------------------------------------------

Status CDeviceRecovery::Prepare(const std::string& password) {
  // Until the backup reports, progress runs over base 1 and span 10; the -1 share and the reset
  // plan clear whatever an earlier Prepare planned.
  progress.progressBase = 1;
  progress.progressSpan = 10;
  progress.plannedShare = -1;
  plannedShares_.reset();
  // A non-zero answer from the callback ends Prepare before anything is cleared or connected.
  if (const Status answer = progress.Report(1); answer != kStatusOk) return answer;

  // Results of an earlier Prepare are dropped, so a failed run cannot hand them out again.
  conversations.clear();
  qqChats.clear();
  whatsAppChats.clear();
  weChatChats.clear();
  backupReport_ = device::BackupRunReport{};
  backupErrorText_.clear();
  if (tempRoot_.empty()) return kStatusMissing;
  // A set result holds the error code of the failed folder creation, returned as a system error.
  if (auto made = platform::CreatePrivateFolder(tempRoot_)) return SystemError(made.value());

  device::DeviceConnection& connection = device::Connection();
  // An existing connection is reused; Connect's encrypted out-value is not consulted here.
  if (!connection.Connected()) {
    bool encrypted = false;
    if (const Status connected = connection.Connect(encrypted); connected != 0) return connected;
  }
  // The driver reports through the same callback over the first kBackupWeight (80) points of the
  // bar.
  connection.SetProgress(progress.callback, progress.userValue, kBackupWeight);
  connection.SetBackupOptions(kFullBackupOptions);
  const Status backup =
      RunBackupRestoringEncryption(connection, tempRoot_, password, appDataFolder_, backupReport_);
  // Taken before the status check, so BackupErrorText also describes a failed run.
  backupErrorText_ = connection.LastErrorText();
  // The folder is known (and removed at destruction) even after a failed run.
  deviceBackupFolder = connection.BackupFolder();
  if (backup != kStatusOk) return backup;

  // StoredPath reads hasManifestDb to find files in the backup, so both flags are set before
  // MakeWorkingCopies runs.
  hasManifestDb = connection.NewerThan9() ? 1 : 0;
  iosTwelveOrLater = connection.NewerThan11() ? 1 : 0;
  MakeWorkingCopies();

  // PlanSteps splits 99 minus progressBase, so the base must already be 80 when it runs: 19 points
  // for the later steps.
  progress.progressBase = kBackupWeight;
  PlanSteps();
  progress.UseShareOf(plannedShares_, ScanStep::kPrepare);
  return progress.Advance(progress.StepShare(0));
}

void CDeviceRecovery::PlanSteps() {
  // If the manifest cannot be read, the entry counts keep their defaults and only database sizes
  // weigh the plan.
  ScanWork work;
  std::vector<ManifestEntry> manifest;
  if (ReadDeviceManifest(deviceBackupFolder, hasManifestDb != 0, manifest) == kStatusOk) {
    work.manifestEntries = manifest.size();
    const ProbedEntries probed = CountProbedEntries(manifest);
    work.probedEntries[static_cast<size_t>(ScanStep::kCameraMedia)] = probed.camera;
    work.probedEntries[static_cast<size_t>(ScanStep::kMessageAttachments)] = probed.attachments;
    work.probedEntries[static_cast<size_t>(ScanStep::kAppFiles)] = probed.appFiles;
  }
  // Sizes come from the working copies, so this needs MakeWorkingCopies to have run; a missing
  // copy adds 0.
  const auto read = [&](ScanStep step, std::string_view copyName) {
    work.databaseBytes[static_cast<size_t>(step)] += BytesWithLog(WorkingCopy(copyName));
  };
  using namespace known_files;
  read(ScanStep::kMessages, kMessagesCopyName);
  read(ScanStep::kContacts, kAddressBookCopyName);
  read(ScanStep::kCalls, kCallHistoryCopyName);
  read(ScanStep::kNotes, kNotesCopyName);
  // The notes step reads both note databases, so both sizes add to its one entry.
  read(ScanStep::kNotes, kNoteStoreCopyName);
  read(ScanStep::kWhatsAppChats, kWhatsAppChatStorageCopyName);
  // Every point left below 99: the bar reaches 100 when the scan is done.
  plannedShares_ = SplitPoints(EstimateStepCosts(work), 99 - progress.progressBase);
}

void CDeviceRecovery::MakeWorkingCopies() {
  // Resolves a file id to its path in the backup, by the layout that hasManifestDb names.
  const auto stored = [this](std::string_view fileId) {
    return StoredPath(deviceBackupFolder, fileId, hasManifestDb != 0, false);
  };
  const auto copyFile = [](const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) fs::remove(to, ec);  // a stale copy must not stand in for a missing file
  };
  // The database and its write-ahead log, whose recent rows the main file
  // does not hold yet.
  const auto copy = [&](const known_files::KnownFile& file) {
    const std::string log = std::string(file.copyName) + std::string(kLogSuffix);
    copyFile(stored(file.fileId), WorkingCopy(file.copyName));
    // The log's id is derived from its domain path plus the suffix; if it is missing, copyFile
    // removes the old log copy, so a fresh database is never read with a stale log.
    copyFile(stored(FileIdOf(std::string(file.domainPath) + std::string(kLogSuffix))),
             WorkingCopy(log));
  };
  const auto firstExisting = [&stored](const known_files::KnownFile& first,
                                       const known_files::KnownFile& second) {
    std::error_code ec;
    // The first entry wins when its stored file exists, else the kOld entry; both are copied under
    // the same working-copy name, so the readers find one file either way.
    return fs::exists(stored(first.fileId), ec) ? first : second;
  };
  using namespace known_files;
  copy({kAddressBookFileId, kAddressBookDomainPath, kAddressBookCopyName});
  copy({kMessagesFileId, kMessagesDomainPath, kMessagesCopyName});
  copy({kNotesFileId, kNotesDomainPath, kNotesCopyName});
  copy({kNoteStoreFileId, kNoteStoreDomainPath, kNoteStoreCopyName});
  copy(firstExisting({kCallHistoryFileId, kCallHistoryDomainPath, kCallHistoryCopyName},
                     {kOldCallHistoryFileId, kOldCallHistoryDomainPath, kCallHistoryCopyName}));
  copy(firstExisting(
      {kWhatsAppChatStorageFileId, kWhatsAppChatStorageDomainPath, kWhatsAppChatStorageCopyName},
      {kOldWhatsAppChatStorageFileId, kOldWhatsAppChatStorageDomainPath,
       kWhatsAppChatStorageCopyName}));
  // Copied for the camera media step, which reads it from the temporary root.
  copy({kPhotoLibraryFileId, kPhotoLibraryDomainPath, kPhotoLibraryCopyName});
}

// ---- Database steps ----------------------------------------------------------------

Status CDeviceRecovery::CollectMessages(ConversationMap& result) {
  // largest starts at the saved maximum row id and ReadMessages may update it; the value is kept
  // for ExportMessagesCsv.
  progress.UseShareOf(plannedShares_, ScanStep::kMessages);
  uint64_t largest = static_cast<uint64_t>(messageMaxRowId);
  conversations.clear();
  (void)dbrecovery::ReadMessages(WorkingCopy(known_files::kMessagesCopyName), WorkingCopy(known_files::kAddressBookCopyName),
                                 iosTwelveOrLater != 0, ReaderProgress(progress), conversations,
                                 largest);
  messageMaxRowId = static_cast<int64_t>(largest);
  // Carved conversations dated outside the window are dropped before the map is copied out to the
  // caller.
  DropImplausibleCarved(conversations, DeviceDateWindow());
  result = conversations;
  return StepResult(progress.Advance(progress.StepShare(progress.progressSpan / 2)));
}

Status CDeviceRecovery::CollectContacts(std::vector<ContactItem>& contacts) {
  progress.UseShareOf(plannedShares_, ScanStep::kContacts);
  uint64_t largest = static_cast<uint64_t>(contactMaxRowId);
  (void)dbrecovery::ReadContacts(WorkingCopy(known_files::kAddressBookCopyName), iosTwelveOrLater != 0, contacts,
                                 largest);
  // Kept for ExportContactsCsv, which passes it as its row limit.
  contactMaxRowId = static_cast<int64_t>(largest);
  return StepResult(progress.Advance(progress.StepShare(progress.progressSpan / 2)));
}

Status CDeviceRecovery::CollectCalls(std::vector<CallItem>& calls) {
  progress.UseShareOf(plannedShares_, ScanStep::kCalls);
  (void)dbrecovery::ReadCalls(WorkingCopy(known_files::kCallHistoryCopyName), WorkingCopy(known_files::kAddressBookCopyName),
                              iosTwelveOrLater != 0, calls);
  DropImplausibleCarved(calls, DeviceDateWindow());
  return StepResult(progress.Advance(progress.StepShare(progress.progressSpan / 2)));
}

Status CDeviceRecovery::CollectNotes(std::vector<NoteItem>& notes) {
  progress.UseShareOf(plannedShares_, ScanStep::kNotes);
  (void)dbrecovery::ReadNotes(WorkingCopy(known_files::kNotesCopyName), notes);
  std::error_code ec;
  // NoteStore is read only when its working copy exists; notes.sqlite is read either way, and both
  // add to the same list.
  if (fs::exists(WorkingCopy(known_files::kNoteStoreCopyName), ec)) {
    (void)dbrecovery::ReadNoteStore(WorkingCopy(known_files::kNoteStoreCopyName), notes);
  }
  DropImplausibleCarved(notes, DeviceDateWindow());
  return StepResult(progress.Advance(progress.StepShare(progress.progressSpan / 2)));
}

Status CDeviceRecovery::CollectWhatsAppChats(WhatsAppChatMap& chats) {
  progress.UseShareOf(plannedShares_, ScanStep::kWhatsAppChats);
  whatsAppChats.clear();
  std::error_code ec;
  // A device without WhatsApp leaves no working copy, and the step yields an empty map.
  if (fs::exists(WorkingCopy(known_files::kWhatsAppChatStorageCopyName), ec)) {
    (void)dbrecovery::ReadWhatsAppChats(WorkingCopy(known_files::kWhatsAppChatStorageCopyName),
                                        ReaderProgress(progress), whatsAppChats);
  }
  DropImplausibleCarved(whatsAppChats, DeviceDateWindow());
  chats = whatsAppChats;
  // Unlike the other database steps, this one closes with StepShare of the full span, not half of
  // it.
  return StepResult(progress.Advance(progress.StepShare(progress.progressSpan)));
}

Status CDeviceRecovery::CollectQqChats(AccountChatMap& accounts) {
  // This source collects no QQ chats: its member and the output are emptied and success returned.
  qqChats.clear();
  accounts.clear();
  return kStatusOk;
}

Status CDeviceRecovery::CollectWeChatChats(AccountChatMap& accounts) {
  weChatChats.clear();
  accounts.clear();
  return kStatusOk;
}

// ---- Media steps -----------------------------------------------------------------------

Status CDeviceRecovery::CollectCameraMedia(std::vector<MediaItem>& cameraRoll,
                                           std::vector<MediaItem>& photoStream) {
  progress.UseShareOf(plannedShares_, ScanStep::kCameraMedia);
  // Media steps return the helper's status directly; the helpers read the backup folder and report
  // through the same book.
  return CollectDeviceCameraMedia(deviceBackupFolder, hasManifestDb != 0, progress, cameraRoll,
                                  photoStream, WorkingCopy(kPhotoLibraryCopyName));
}

Status CDeviceRecovery::CollectMessageAttachments(std::vector<AttachmentItem>& attachments) {
  progress.UseShareOf(plannedShares_, ScanStep::kMessageAttachments);
  return CollectDeviceMessageAttachments(deviceBackupFolder, hasManifestDb != 0, progress,
                                         attachments);
}

Status CDeviceRecovery::CollectAppFiles(std::vector<AppFileItem>& appFiles) {
  progress.UseShareOf(plannedShares_, ScanStep::kAppFiles);
  return CollectDeviceAppFiles(deviceBackupFolder, hasManifestDb != 0, progress, appFiles);
}

Status CDeviceRecovery::TakeWhatsAppAttachments(std::vector<MediaItem>& attachments) {
  progress.UseShareOf(plannedShares_, ScanStep::kWhatsAppAttachments);
  return CollectDeviceWhatsAppAttachments(deviceBackupFolder, hasManifestDb != 0, progress,
                                          attachments);
}

// ---- Files out ---------------------------------------------------------------------------

Status CDeviceRecovery::ExtractPreview(const fs::path& storedPath, fs::path& tempPath,
                                       ProgressCallback callback, intptr_t userValue) {
  // Previews are extracted into the temporary root.
  return retrivo::ExtractPreview(storedPath, tempRoot_, callback, userValue, tempPath);
}

Status CDeviceRecovery::CopyStoredFile(const fs::path& source, const fs::path& destination,
                                       FileProgressCallback progressFn, intptr_t userValue) {
  return retrivo::CopyStoredFile(source, destination, progressFn, userValue);
}

Status CDeviceRecovery::ExportMessagesCsv(const fs::path& destination,
                                          FileProgressCallback progress, intptr_t userValue) {
  // The row limit is the maximum CollectMessages found, or 20000 if it has not run.
  return dbrecovery::WriteMessageCsv(WorkingCopy(known_files::kMessagesCopyName), destination,
                                     static_cast<uint64_t>(messageMaxRowId),
                                     FileProgressHook(destination, progress, userValue));
}

Status CDeviceRecovery::ExportContactsCsv(const fs::path& destination) {
  return dbrecovery::WriteContactsCsv(WorkingCopy(known_files::kAddressBookCopyName), destination,
                                      static_cast<uint64_t>(contactMaxRowId));
}

Status CDeviceRecovery::WriteWhatsAppTranscript(int32_t chatKey, const fs::path& destination,
                                                FileProgressCallback progressFn,
                                                intptr_t userValue) {
  // An unknown chat key writes a transcript with no messages instead of failing.
  static const RecordList<WhatsAppMessage> kNoMessages;
  const auto chat = whatsAppChats.find(static_cast<uint32_t>(chatKey));
  const RecordList<WhatsAppMessage>& messages =
      chat == whatsAppChats.end() ? kNoMessages : chat->second;
  return WriteWhatsAppTranscriptFile(messages, destination, progressFn, userValue);
}

Status CDeviceRecovery::WriteQqTranscript(const std::string&, const std::string&,
                                          const fs::path& destination,
                                          FileProgressCallback progressFn, intptr_t userValue) {
  // Account and friend key are ignored: the transcript is always written from an empty list, as
  // the QQ collector gathers nothing.
  static const std::vector<ChatAppMessage> kNoMessages;
  return WriteChatAppTranscriptFile(kNoMessages, destination, progressFn, userValue);
}

Status CDeviceRecovery::WriteWeChatTranscript(const std::string&, const std::string&,
                                              const fs::path& destination,
                                              FileProgressCallback progressFn, intptr_t userValue) {
  static const std::vector<ChatAppMessage> kNoMessages;
  return WriteChatAppTranscriptFile(kNoMessages, destination, progressFn, userValue);
}

}  // namespace retrivo

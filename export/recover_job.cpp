#include "export/recover_job.h"

#include <cerrno>
#include <system_error>

#include "engine/media/heic_conversion.h"
#include "engine/media/media_type.h"
#include "engine/selection/categories.h"
#include "engine/source/copy_stored_file.h"
#include "export/conversation_export.h"
#include "export/export_names.h"
#include "export/output_file.h"
#include "export/output_root.h"
#include "export/page_rows.h"
#include "export/status_text.h"
#include "platform/paths.h"

namespace retrivo {
namespace {

Status MakeFolder(const std::filesystem::path& folder) {
  const std::error_code error = platform::CreatePrivateFolder(folder);
  return error ? SystemError(error.value()) : kStatusOk;
}

std::filesystem::path FolderOf(const std::filesystem::path& root, std::string_view name) {
  return root / std::string(name);
}

}  // namespace

RecoverJob::RecoverJob(RecoverInputs inputs) : inputs_(std::move(inputs)) {
  if (inputs_.templateFolder.empty()) {
    inputs_.templateFolder = platform::ProgramFolder() / std::string(kTemplateFolder);
  }
}

RecoverJob::~RecoverJob() {
  RequestStop();
  if (worker_.joinable()) worker_.join();
}

Status RecoverJob::LoadTemplates() {
  missingTemplate_.clear();
  const Status status =
      LoadPageTemplates(inputs_.templateFolder, inputs_.deviceName, templates_, missingTemplate_);
  templatesLoaded_ = status == kStatusOk;
  return status;
}

Status RecoverJob::Start(Listener listener) {
  if (started_ || inputs_.statistics == nullptr || inputs_.rows == nullptr ||
      inputs_.outputRoot.empty()) {
    return kStatusMissing;
  }
  if (!templatesLoaded_) {
    if (const Status status = LoadTemplates(); status != kStatusOk) return status;
  }
  if (const Status status = PrepareOutputRoot(inputs_.outputRoot); status != kStatusOk) {
    return status;
  }
  started_ = true;
  listener_ = std::move(listener);
  worker_ = std::thread([this] { Work(); });
  return kStatusOk;
}

Status RecoverJob::Run(Listener listener) {
  if (const Status status = Start(std::move(listener)); status != kStatusOk) return status;
  return Wait();
}

Status RecoverJob::Wait() {
  if (worker_.joinable()) worker_.join();
  return stoppedEarly_.load() ? kStatusStopped : kStatusOk;
}

RecoverCounters RecoverJob::Counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

std::vector<RecoverDetailRow> RecoverJob::DetailRows() const {
  std::lock_guard lock(mutex_);
  std::vector<RecoverDetailRow> rows(failures_.begin(), failures_.end());
  rows.insert(rows.end(), successes_.begin(), successes_.end());
  return rows;
}

std::vector<RecoverDetailRow> RecoverJob::Failures() const {
  std::lock_guard lock(mutex_);
  return {failures_.begin(), failures_.end()};
}

int32_t RecoverJob::OnFileProgress(intptr_t job, int32_t percent, Status status,
                                   const std::filesystem::path& file) {
  return reinterpret_cast<RecoverJob*>(job)->Report(percent, status, file);
}

void RecoverJob::AddDetailRow(const std::filesystem::path& file, Status status) {
  RecoverDetailRow row{file, status, StatusText(status)};
  if (status == kStatusOk) {
    successes_.push_back(std::move(row));
  } else {
    failures_.push_front(std::move(row));
  }
}

int32_t RecoverJob::Report(int32_t percent, Status status, const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  if (stopRequested_.load()) {
    stoppedEarly_.store(true);
    return kStatusStopped;
  }
  if (percent >= 100) {
    sawFinalReport_ = true;
    AddDetailRow(file, status);
    if (status != kStatusOk) ++counters_.failed;
    ++counters_.processed;
  }
  if (listener_) listener_(RecoverProgress{std::min(percent, 100), file, counters_});
  return 0;
}

void RecoverJob::Work() {
  timestamp_ = ExportTimestamp(inputs_.exportTime != 0 ? inputs_.exportTime : std::time(nullptr));
  const std::filesystem::path& root = inputs_.outputRoot;
  callPage_ = FolderOf(root, kCallHistoryFolder) / ("CallHistory_" + timestamp_ + ".html");
  notesPage_ = FolderOf(root, kNotesFolder) / ("Notes_" + timestamp_ + ".html");
  contactsFolder_ = FolderOf(root, kContactsFolder) / timestamp_;
  {
    std::lock_guard lock(mutex_);
    counters_ = RecoverCounters{0, 0, inputs_.statistics->RootCounters().selected};
  }
  for (const SelectedRow& row : inputs_.statistics->SelectedRows()) {
    if (stopRequested_.load()) {
      stoppedEarly_.store(true);
      break;
    }
    WriteRow(row);
  }
  Finish();
  finished_.store(true);
}

void RecoverJob::CopyFile(const std::string& storedPath, const std::filesystem::path& folder,
                          const std::string& name) {
  const std::filesystem::path wanted = folder / SafeName(name);
  const auto destination = UniquePath(wanted);
  if (!destination) {
    Report(100, SystemError(EEXIST), wanted);
    return;
  }
  if (const Status status = MakeFolder(folder); status != kStatusOk) {
    Report(100, status, *destination);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    sawFinalReport_ = false;
  }
  const auto self = reinterpret_cast<intptr_t>(this);
  const Status status =
      inputs_.source != nullptr
          ? inputs_.source->CopyStoredFile(storedPath, *destination, &OnFileProgress, self)
          : CopyStoredFile(storedPath, *destination, &OnFileProgress, self);
  bool reported = false;
  {
    std::lock_guard lock(mutex_);
    reported = sawFinalReport_;
  }
  if (status == kStatusStopped) {
    // A copy cut short by a stop would pass for a whole file.
    std::error_code error;
    std::filesystem::remove(*destination, error);
    return;
  }
  if (!reported) Report(100, status, *destination);
  if (status == kStatusOk && inputs_.convertHeic) WriteJpegBeside(*destination);
}

void RecoverJob::WriteJpegBeside(const std::filesystem::path& copy) {
  std::string extension;
  if (DetectType(copy, extension) != kStatusOk || !IsHeifType(extension)) return;
  std::filesystem::path wanted = copy;
  wanted.replace_extension(".jpg");
  const auto jpeg = UniquePath(wanted);
  const Status status = jpeg ? ConvertHeicFile(copy, *jpeg) : SystemError(EEXIST);
  std::lock_guard lock(mutex_);
  AddDetailRow(jpeg.value_or(wanted), status);
}

void RecoverJob::AddPageRow(std::string& body, std::string row, const std::filesystem::path& page) {
  if (Report(100, kStatusOk, page) != 0) return;
  body += row;
}

void RecoverJob::WriteRow(const SelectedRow& row) {
  const std::filesystem::path& root = inputs_.outputRoot;
  const ScanRows& rows = *inputs_.rows;
  const auto self = reinterpret_cast<intptr_t>(this);
  switch (row.category) {
    case kCategoryCameraRoll:
    case kCategoryPhotoStream:
    case kCategoryWhatsAppAttachments: {
      const auto& media = *static_cast<const MediaItem*>(row.key);
      const std::string_view folder = row.category == kCategoryCameraRoll ? kCameraRollFolder
                                      : row.category == kCategoryPhotoStream
                                          ? kPhotoStreamFolder
                                          : kWhatsAppAttachmentsFolder;
      CopyFile(media.storedPath, FolderOf(root, folder), media.name);
      break;
    }
    case kCategoryAppPhotos:
    case kCategoryAppVideos: {
      const auto& file = *static_cast<const AppFileItem*>(row.key);
      const std::string_view folder =
          row.category == kCategoryAppPhotos ? kAppPhotosFolder : kAppVideosFolder;
      CopyFile(file.storedPath, FolderOf(root, folder) / SafeName(file.appName), file.name);
      break;
    }
    case kCategoryMessageAttachments: {
      const auto& attachment = *static_cast<const AttachmentItem*>(row.key);
      CopyFile(attachment.storedPath, FolderOf(root, kMessageAttachmentsFolder), attachment.name);
      break;
    }
    case kCategoryMessages: {
      const auto& conversation = *static_cast<const MessageItem*>(row.key);
      const std::vector<MessageItem>* messages = rows.ConversationOf(conversation);
      messagesExported_ = true;
      (void)ExportConversation(root, timestamp_, templates_[PageKind::kSms], conversation,
                               messages != nullptr ? std::span<const MessageItem>(*messages)
                                                   : std::span<const MessageItem>(),
                               &OnFileProgress, self);
      break;
    }
    case kCategoryWhatsApp: {
      const auto& chat = *static_cast<const WhatsAppMessage*>(row.key);
      const std::vector<WhatsAppMessage>* messages = rows.ChatOf(chat);
      (void)ExportChat(root, timestamp_, templates_[PageKind::kWhatsApp], chat,
                       messages != nullptr ? std::span<const WhatsAppMessage>(*messages)
                                           : std::span<const WhatsAppMessage>(),
                       &OnFileProgress, self);
      break;
    }
    case kCategoryContacts:
      AddPageRow(contactRows_, ContactRow(*static_cast<const ContactItem*>(row.key)),
                 contactsFolder_ / "Contacts.html");
      break;
    case kCategoryCalls:
      AddPageRow(callRows_, CallRow(*static_cast<const CallItem*>(row.key)), callPage_);
      break;
    case kCategoryNotes:
      AddPageRow(noteRows_, NoteRow(*static_cast<const NoteItem*>(row.key)), notesPage_);
      break;
    default:
      break;
  }
}

void RecoverJob::FinishPage(const std::filesystem::path& page, PageKind kind,
                            const std::string& body) {
  Status status = MakeFolder(page.parent_path());
  if (status == kStatusOk) {
    const PageTemplate& layout = templates_[kind];
    status = WritePage(page, layout.head, body, layout.tail);
  }
  if (status != kStatusOk) {
    std::lock_guard lock(mutex_);
    AddDetailRow(page, status);
  }
}

void RecoverJob::FinishCsv(const std::filesystem::path& csv, bool messages) {
  if (inputs_.source == nullptr) return;
  Status status = MakeFolder(csv.parent_path());
  if (status == kStatusOk) {
    std::error_code error;
    std::filesystem::remove(csv, error);
    status =
        messages ? inputs_.source->ExportMessagesCsv(csv) : inputs_.source->ExportContactsCsv(csv);
  }
  if (status != kStatusOk) {
    std::lock_guard lock(mutex_);
    AddDetailRow(csv, status);
  }
}

void RecoverJob::Finish() {
  const std::filesystem::path& root = inputs_.outputRoot;
  if (messagesExported_) {
    FinishCsv(FolderOf(root, kMessagesFolder) / std::string(kMessagesCsvName), true);
  }
  if (!callRows_.empty()) FinishPage(callPage_, PageKind::kCallHistory, callRows_);
  if (!noteRows_.empty()) FinishPage(notesPage_, PageKind::kNotes, noteRows_);
  if (!contactRows_.empty()) {
    FinishCsv(contactsFolder_ / "Contacts.csv", false);
    FinishPage(contactsFolder_ / "Contacts.html", PageKind::kContacts, contactRows_);
  }
}

}  // namespace retrivo

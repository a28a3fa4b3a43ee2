/*
 * Runs the recovery of the ticked rows on a worker thread. Each selected row is copied as a file,
 * exported as a conversation or chat with spreadsheet rows, or added to a shared category page.
 * Copies report through the static OnFileProgress callback into Report, which answers stop
 * requests and gathers per-file outcomes that CountItem turns into counters and detail rows once
 * an item ends. Counters, outcome lists and listener calls are guarded by one mutex, which the
 * getters also take. Templates are loaded before the worker starts, and Finish closes the pages,
 * CSV exports and sheets after the loop, even after a stop.
 */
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

std::filesystem::path FolderOf(const std::filesystem::path& root, std::string_view name) {
  return root / std::string(name);
}

}  // namespace

RecoverJob::RecoverJob(RecoverInputs inputs) : inputs_(std::move(inputs)) {
  // An empty template folder defaults to the one in the program folder.
  if (inputs_.templateFolder.empty()) {
    inputs_.templateFolder = platform::ProgramFolder() / std::string(kTemplateFolder);
  }
}

RecoverJob::~RecoverJob() {
  // Asking for a stop first lets the worker leave its loop soon, so the join does not wait for the
  // whole run; the worker uses `this` and must not outlive it.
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
  // A job starts once. started_ is set only after every check passes, so a failed start can be
  // tried again, and templates already loaded are not read again.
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
  // The listener is stored before the thread exists, so the worker never sees it unset.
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
  // The result is stopped when a stop was seen by the loop or by any report. Otherwise it is
  // success even when files failed; failures show only in the detail rows and counters.
  return stoppedEarly_.load() ? kStatusStopped : kStatusOk;
}

RecoverCounters RecoverJob::Counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

std::vector<RecoverDetailRow> RecoverJob::DetailRows() const {
  std::lock_guard lock(mutex_);
  // Failures come first, newest first since they are pushed at the front, then successes in the
  // order they happened.
  std::vector<RecoverDetailRow> rows(failures_.begin(), failures_.end());
  rows.insert(rows.end(), successes_.begin(), successes_.end());
  return rows;
}

std::vector<RecoverDetailRow> RecoverJob::Failures() const {
  std::lock_guard lock(mutex_);
  return {failures_.begin(), failures_.end()};
}

RecoverJob::NewDetailRows RecoverJob::DetailRowsSince(size_t failuresSeen,
                                                      size_t successesSeen) const {
  std::lock_guard lock(mutex_);
  NewDetailRows rows;
  // New failures sit at the front, so the unseen ones are the first size-minus-seen entries: 5
  // failures with 3 seen give the first 2.
  if (failures_.size() > failuresSeen) {
    rows.failures.assign(failures_.begin(), failures_.end() - static_cast<ptrdiff_t>(failuresSeen));
  }
  if (successes_.size() > successesSeen) {
    rows.successes.assign(successes_.begin() + static_cast<ptrdiff_t>(successesSeen),
                          successes_.end());
  }
  return rows;
}

int32_t RecoverJob::OnFileProgress(intptr_t job, int32_t percent, Status status,
                                   const std::filesystem::path& file) {
  // `job` is the address of this job, passed as an integer through the copy and export calls.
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
  // Once a stop is asked for, every report answers stopped and marks the current item, so that
  // CountItem will not count it.
  if (stopRequested_.load()) {
    stoppedEarly_.store(true);
    itemStopped_ = true;
    return kStatusStopped;
  }
  // A report at 100 closes one file into the current item's outcomes; smaller percentages only go
  // to the listener, with the counters as they stand.
  if (percent >= 100) {
    NoteFile(file, status);
  } else if (listener_) {
    listener_(RecoverProgress{percent, file, counters_});
  }
  return 0;
}

void RecoverJob::NoteFile(const std::filesystem::path& file, Status status) {
  // Files are matched by path, so repeated reports for one destination make a single outcome.
  for (FileOutcome& outcome : itemFiles_) {
    if (outcome.file == file) {
      if (outcome.status == kStatusOk) outcome.status = status;  // a failure stays one
      return;
    }
  }
  itemFiles_.push_back({file, status});
}

void RecoverJob::CountItem() {
  std::lock_guard lock(mutex_);
  // A stopped item adds no rows and no counts; its outcome list is cleared either way, so the next
  // item starts empty.
  if (!itemStopped_) {
    bool failed = false;
    for (const FileOutcome& outcome : itemFiles_) {
      AddDetailRow(outcome.file, outcome.status);
      failed = failed || outcome.status != kStatusOk;
    }
    ++counters_.processed;
    if (failed) ++counters_.failed;
    if (listener_) {
      const std::filesystem::path file =
          itemFiles_.empty() ? std::filesystem::path() : itemFiles_.back().file;
      listener_(RecoverProgress{100, file, counters_});
    }
  }
  itemFiles_.clear();
  itemStopped_ = false;
}

void RecoverJob::Work() {
  // All output names of the run share this one timestamp; a zero export time means the current
  // time.
  timestamp_ = ExportTimestamp(inputs_.exportTime != 0 ? inputs_.exportTime : std::time(nullptr));
  const std::filesystem::path& root = inputs_.outputRoot;
  callPage_ = {FolderOf(root, kCallHistoryFolder) / ("CallHistory_" + timestamp_ + ".html"),
               PageKind::kCallHistory};
  notesPage_ = {FolderOf(root, kNotesFolder) / ("Notes_" + timestamp_ + ".html"), PageKind::kNotes};
  // Contacts get their own timestamp folder, which also holds the contacts sheet and the
  // Contacts.csv export.
  contactsPage_ = {FolderOf(root, kContactsFolder) / timestamp_ / "Contacts.html",
                   PageKind::kContacts};
  const std::string sheetEnd = "_" + timestamp_ + ".csv";
  messagesSheet_ = {FolderOf(root, kMessagesFolder) / ("Messages" + sheetEnd),
                    kMessagesSheetHeader};
  contactsSheet_ = {contactsPage_.file.parent_path() / ("Contacts" + sheetEnd),
                    kContactsSheetHeader};
  callsSheet_ = {FolderOf(root, kCallHistoryFolder) / ("CallHistory" + sheetEnd),
                 kCallsSheetHeader};
  notesSheet_ = {FolderOf(root, kNotesFolder) / ("Notes" + sheetEnd), kNotesSheetHeader};
  whatsAppSheet_ = {FolderOf(root, kWhatsAppFolder) / ("WhatsApp" + sheetEnd),
                    kWhatsAppSheetHeader};
  {
    std::lock_guard lock(mutex_);
    // The total is the selected count from the statistics root, set before any row is written.
    counters_ = RecoverCounters{0, 0, inputs_.statistics->RootCounters().selected};
  }
  for (const SelectedRow& row : inputs_.statistics->SelectedRows()) {
    // A stop ends the loop between rows; Finish still runs to close what was opened.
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
  const auto destination = uniqueNames_.Take(wanted);
  // When Take yields no path, the status becomes an already-exists error and no copy is attempted.
  Status status = destination ? MakeOutputFolder(inputs_.outputRoot, folder) : SystemError(EEXIST);
  if (status == kStatusOk) {
    const auto self = reinterpret_cast<intptr_t>(this);
    // The copy removes what it wrote when it fails or is stopped.
    status = inputs_.source != nullptr
                 ? inputs_.source->CopyStoredFile(storedPath, *destination, &OnFileProgress, self)
                 : CopyStoredFile(storedPath, *destination, &OnFileProgress, self);
  }
  if (status != kStatusOk) uniqueNames_.Forget(wanted);  // nothing of it stays
  // No outcome is noted for a stopped copy.
  if (status == kStatusStopped) return;
  {
    // An empty file ends without a report; a failure may have come first.
    std::lock_guard lock(mutex_);
    NoteFile(destination.value_or(wanted), status);
  }
  // Conversion runs only for a copy that succeeded.
  if (status == kStatusOk && inputs_.convertHeic) WriteJpegBeside(*destination);
}

void RecoverJob::WriteJpegBeside(const std::filesystem::path& copy) {
  std::string extension;
  // Only files whose detected type is HEIF are converted; other files and failed detections are
  // left alone.
  if (DetectType(copy, extension) != kStatusOk || !IsHeifType(extension)) return;
  std::filesystem::path wanted = copy;
  wanted.replace_extension(".jpg");
  const auto jpeg = uniqueNames_.Take(wanted);
  const Status status = jpeg ? ConvertHeicFile(copy, *jpeg) : SystemError(EEXIST);
  if (status != kStatusOk) uniqueNames_.Forget(wanted);
  std::lock_guard lock(mutex_);
  // The JPEG gets its own detail row but is not one of the item's outcomes, so it changes no
  // counters.
  AddDetailRow(jpeg.value_or(wanted), status);
}

bool RecoverJob::AddPageRow(CategoryPage& page, std::string row) {
  // Asks whether to go on; the row is counted when its page is written.
  if (Report(0, kStatusOk, page.file) != 0) return false;
  // The first row of a page makes its folder, creates the file and writes the template head. An
  // open failure is kept in `opened` and reported when the page is finished.
  if (page.count == 0) {
    page.opened = MakeOutputFolder(inputs_.outputRoot, page.file.parent_path());
    if (page.opened == kStatusOk) page.opened = page.out.Create(page.file, CreateMode::kReplace);
    page.out.Write(templates_[page.kind].head);
  }
  page.out.Write(row);  // nothing once the page has failed
  // The count decides whether the page is finished at all and how many items it adds to the
  // counters.
  ++page.count;
  return true;
}

template <typename Message>
void RecoverJob::AddSheetRows(SpreadsheetCsv& sheet, const RecordList<Message>& messages) {
  // A chat of a million messages takes seconds: its rows report as they go.
  constexpr size_t kRowsPerReport = 4096;
  size_t done = 0;
  for (const Message& message : messages) {
    sheet.Add(SheetRow(message));
    if (++done % kRowsPerReport != 0) continue;
    // The percent stays under 100, so these reports never close a file: 8192 rows of 10000 give
    // 8192*99/10000 = 81.
    const auto percent = static_cast<int32_t>(done * 99 / messages.size());
    // A stop ends the sheet rows for this conversation or chat part-way; the rows added so far
    // stay.
    if (Report(percent, kStatusOk, sheet.File()) != 0) return;
  }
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
      static const RecordList<MessageItem> kNoMessages;
      const RecordList<MessageItem>* messages = rows.ConversationOf(conversation);
      // This flag is set even when the conversation is missing, so the messages CSV export still
      // runs in Finish.
      messagesExported_ = true;
      const RecordList<MessageItem>& all = messages != nullptr ? *messages : kNoMessages;
      // Sheet rows are added only when the page export was not stopped; a missing conversation
      // exports as an empty list.
      if (ExportConversation(root, timestamp_, templates_[PageKind::kSms], conversation, all,
                             &OnFileProgress, self) != kStatusStopped) {
        AddSheetRows(messagesSheet_, all);
      }
      break;
    }
    case kCategoryWhatsApp: {
      const auto& chat = *static_cast<const WhatsAppMessage*>(row.key);
      static const RecordList<WhatsAppMessage> kNoMessages;
      const RecordList<WhatsAppMessage>* messages = rows.ChatOf(chat);
      const RecordList<WhatsAppMessage>& all = messages != nullptr ? *messages : kNoMessages;
      if (ExportChat(root, timestamp_, templates_[PageKind::kWhatsApp], chat, all, &OnFileProgress,
                     self) != kStatusStopped) {
        AddSheetRows(whatsAppSheet_, all);
      }
      break;
    }
    case kCategoryContacts: {
      const auto& contact = *static_cast<const ContactItem*>(row.key);
      // A row refused because of a stop is left out of both the page and the sheet.
      if (AddPageRow(contactsPage_, ContactRow(contact))) contactsSheet_.Add(SheetRow(contact));
      // These cases return before CountItem, because page rows are counted together when their
      // page is finished.
      return;
    }
    case kCategoryCalls: {
      const auto& call = *static_cast<const CallItem*>(row.key);
      if (AddPageRow(callPage_, CallRow(call))) callsSheet_.Add(SheetRow(call));
      return;
    }
    case kCategoryNotes: {
      const auto& note = *static_cast<const NoteItem*>(row.key);
      if (AddPageRow(notesPage_, NoteRow(note))) notesSheet_.Add(SheetRow(note));
      return;
    }
    default:
      return;
  }
  CountItem();
}

void RecoverJob::FinishPage(CategoryPage& page) {
  // A page that failed to open skips completion and reports that open error.
  Status status = page.opened;
  if (status == kStatusOk) {
    status =
        CompleteFile(page.out, page.file, templates_[page.kind].tail);  // removed when it fails
  }
  std::lock_guard lock(mutex_);
  AddDetailRow(page.file, status);
  // Every row on the page succeeds or fails together.
  counters_.processed += page.count;
  if (status != kStatusOk) counters_.failed += page.count;
  if (listener_) listener_(RecoverProgress{100, page.file, counters_});
}

void RecoverJob::FinishCsv(const std::filesystem::path& csv, bool messages) {
  // These exports need a source; without one no CSV is made and no detail row is added.
  if (inputs_.source == nullptr) return;
  Status status = MakeOutputFolder(inputs_.outputRoot, csv.parent_path());
  if (status == kStatusOk) {
    std::error_code error;
    // An earlier file of the same name is removed before the export writes it again.
    std::filesystem::remove(csv, error);
    // It reports, and may be stopped, while it is written; after a stop of
    // the run it is still written whole, as every run ends with it.
    const bool reports = !stopRequested_.load();
    status = messages ? inputs_.source->ExportMessagesCsv(
                            csv, reports ? &OnFileProgress : nullptr, reinterpret_cast<intptr_t>(this))
                      : inputs_.source->ExportContactsCsv(csv);
  }
  // A stopped export is removed without a detail row.
  if (status == kStatusStopped) {
    RemoveIncompleteFile(csv);
    return;
  }
  if (status != kStatusOk) {
    RemoveIncompleteFile(csv);  // what was written of it is not whole
    std::lock_guard lock(mutex_);
    AddDetailRow(csv, status);
  }
}

void RecoverJob::FinishSheet(SpreadsheetCsv& sheet) {
  // A sheet that got no rows leaves no file and no detail row.
  if (sheet.Empty()) return;
  const Status status = sheet.Close();  // removed when it could not be written whole
  std::lock_guard lock(mutex_);
  AddDetailRow(sheet.File(), status);
}

void RecoverJob::Finish() {
  const std::filesystem::path& root = inputs_.outputRoot;
  // Finish order: the messages CSV, then the call and notes pages, then the contacts CSV and page,
  // then the five sheets.
  if (messagesExported_) {
    FinishCsv(FolderOf(root, kMessagesFolder) / std::string(kMessagesCsvName), true);
  }
  if (callPage_.count != 0) FinishPage(callPage_);
  if (notesPage_.count != 0) FinishPage(notesPage_);
  if (contactsPage_.count != 0) {
    FinishCsv(contactsPage_.file.parent_path() / "Contacts.csv", false);
    FinishPage(contactsPage_);
  }
  for (SpreadsheetCsv* sheet :
       {&messagesSheet_, &contactsSheet_, &callsSheet_, &notesSheet_, &whatsAppSheet_}) {
    FinishSheet(*sheet);
  }
}

}  // namespace retrivo

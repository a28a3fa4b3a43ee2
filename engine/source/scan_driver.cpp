#include "engine/source/scan_driver.h"

#include <cstring>

#include "model/record_spool.h"
#include "platform/temp_root.h"

namespace retrivo {
namespace {

constexpr Status kPrepareCancelled = -1;  // a source's own "cancelled" answer

size_t Index(ScanCategory category) {
  return static_cast<size_t>(category);
}
size_t Index(ScanStep step) {
  return static_cast<size_t>(step);
}

// `counted` brought up to date with the items appended since it was taken
// (items [counted.items, size)); a list that shrank is counted again.
template <typename Items>
CategoryCount CountList(const Items& items, CategoryCount counted = {}) {
  if (items.size() < static_cast<size_t>(counted.items)) counted = {};
  for (auto i = static_cast<size_t>(counted.items); i < items.size(); ++i) {
    if constexpr (requires { items[i].deleted; }) counted.deleted += items[i].deleted != 0 ? 1 : 0;
  }
  counted.items = static_cast<int64_t>(items.size());
  return counted;
}

// A spooled list knows its deleted records without reading them.
template <typename Item>
CategoryCount CountList(const RecordList<Item>& items, CategoryCount = {}) {
  return CategoryCount{static_cast<int64_t>(items.size()),
                       static_cast<int64_t>(items.DeletedCount())};
}

// A grouped result is filled at once at the end of its step: counted again
// only when its number of items changed.
template <typename Map>
CategoryCount CountMap(const Map& map, CategoryCount counted = {}) {
  int64_t items = 0;
  for (const auto& [key, messages] : map) items += static_cast<int64_t>(messages.size());
  if (items == counted.items && items != 0) return counted;
  CategoryCount count;
  for (const auto& [key, messages] : map) {
    const CategoryCount one = CountList(messages);
    count.items += one.items;
    count.deleted += one.deleted;
  }
  return count;
}

}  // namespace

std::string_view ScanStepName(ScanStep step) {
  switch (step) {
    case ScanStep::kPrepare:
      return "Preparing";
    case ScanStep::kCameraMedia:
      return "Camera media";
    case ScanStep::kMessages:
      return "Messages";
    case ScanStep::kMessageAttachments:
      return "Message attachments";
    case ScanStep::kContacts:
      return "Contacts";
    case ScanStep::kCalls:
      return "Call history";
    case ScanStep::kNotes:
      return "Notes";
    case ScanStep::kAppFiles:
      return "App files";
    case ScanStep::kWhatsAppChats:
      return "WhatsApp chats";
    case ScanStep::kWhatsAppAttachments:
      return "WhatsApp attachments";
    case ScanStep::kDone:
      return "Done";
  }
  return "";
}

std::string_view ScanCategoryName(ScanCategory category) {
  switch (category) {
    case ScanCategory::kCameraRoll:
      return "Camera Roll";
    case ScanCategory::kPhotoStream:
      return "Photo Stream";
    case ScanCategory::kMessages:
      return "Messages";
    case ScanCategory::kMessageAttachments:
      return "Messages Attachments";
    case ScanCategory::kContacts:
      return "Contacts";
    case ScanCategory::kCalls:
      return "Call History";
    case ScanCategory::kNotes:
      return "Notes";
    case ScanCategory::kAppFiles:
      return "App Files";
    case ScanCategory::kWhatsApp:
      return "WhatsApp";
    case ScanCategory::kWhatsAppAttachments:
      return "WhatsApp Attachments";
  }
  return "";
}

namespace {

// The count of `category`, from `counted` (an earlier count) on.
CategoryCount CountCategory(const ScanResultSet& result, ScanCategory category,
                            CategoryCount counted = {}) {
  switch (category) {
    case ScanCategory::kCameraRoll:
      return CountList(result.cameraRoll, counted);
    case ScanCategory::kPhotoStream:
      return CountList(result.photoStream, counted);
    case ScanCategory::kMessages:
      return CountMap(result.messages, counted);
    case ScanCategory::kMessageAttachments:
      return CountList(result.messageAttachments, counted);
    case ScanCategory::kContacts:
      return CountList(result.contacts, counted);
    case ScanCategory::kCalls:
      return CountList(result.calls, counted);
    case ScanCategory::kNotes:
      return CountList(result.notes, counted);
    case ScanCategory::kAppFiles:
      return CountList(result.appFiles, counted);
    case ScanCategory::kWhatsApp:
      return CountMap(result.whatsApp, counted);
    case ScanCategory::kWhatsAppAttachments:
      return CountList(result.whatsAppAttachments, counted);
  }
  return {};
}

// The step that is given each category's container (in ScanCategory
// order): the only step that can change its count. A report counts just the
// categories of the step in hand, and only what was appended since the last
// report, so that its cost does not grow with the result (one report per
// manifest entry would otherwise count every WhatsApp message or every photo
// again).
constexpr ScanStep kStepOfCategory[kScanCategoryCount] = {
    ScanStep::kCameraMedia,   ScanStep::kCameraMedia,
    ScanStep::kMessages,      ScanStep::kMessageAttachments,
    ScanStep::kContacts,      ScanStep::kCalls,
    ScanStep::kNotes,         ScanStep::kAppFiles,
    ScanStep::kWhatsAppChats, ScanStep::kWhatsAppAttachments};

}  // namespace

std::array<CategoryCount, kScanCategoryCount> CountCategories(const ScanResultSet& result) {
  std::array<CategoryCount, kScanCategoryCount> counts{};
  for (size_t i = 0; i < kScanCategoryCount; ++i) {
    counts[i] = CountCategory(result, static_cast<ScanCategory>(i));
  }
  return counts;
}

std::string ScanStatusText(Status status) {
  switch (status) {
    case kStatusOk:
      return "done";
    case kStatusStopped:
      return "stopped by the user";
    case kStatusWrongPassword:
      return "wrong backup password";
    case kStatusMissing:
      return "a required file is missing or invalid (no manifest in the backup folder?)";
    case kStatusShortRead:
      return "a file ended early";
    case kStatusQueryFailed:
      return "a database query failed";
    case kStatusManifestUnreadable:
      return "the manifest cannot be read";
    case kStatusKeyBagDamaged:
      return "the backup's key bag is damaged";
    case kStatusManifestUndecryptable:
      return "cannot decrypt the manifest";
    case kStatusPasswordTooLong:
      return "the password is too long";
    case kStatusDecryptFailed:
      return "the backup cannot be decrypted";
    case kPrepareCancelled:
      return "cancelled";
    default:
      break;
  }
  if (IsSystemError(status)) return std::strerror(SystemErrorNumber(status));
  return "error " + std::to_string(status);
}

ScanDriver::~ScanDriver() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
}

Status ScanDriver::Start(IPhoneRecoveryParse& source, std::string password,
                         ProgressListener listener) {
  if (running_.load()) return kStatusMissing;
  if (thread_.joinable()) thread_.join();
  listener_ = std::move(listener);
  result_ = ScanResultSet{};
  stopRequested_.store(false);
  percent_.store(0);
  step_.store(ScanStep::kPrepare);
  outcome_.store(ScanOutcome::kRunning);
  for (auto& count : items_) count.store(0);
  for (auto& count : deleted_) count.store(0);
  for (auto& status : stepStatus_) status.store(kStatusOk);
  running_.store(true);
  source.SetProgressCallback(&ScanDriver::OnProgress, reinterpret_cast<intptr_t>(this));
  thread_ = std::thread([this, &source, password = std::move(password)] {
    RunSteps(source, password);
    running_.store(false);
  });
  return kStatusOk;
}

Status ScanDriver::Run(IPhoneRecoveryParse& source, std::string password,
                       ProgressListener listener) {
  if (const Status started = Start(source, std::move(password), std::move(listener));
      started != kStatusOk) {
    return started;
  }
  return Wait();
}

Status ScanDriver::Wait() {
  if (thread_.joinable()) thread_.join();
  return result_.status;
}

CategoryCount ScanDriver::Count(ScanCategory category) const {
  return CategoryCount{items_[Index(category)].load(), deleted_[Index(category)].load()};
}

Status ScanDriver::StepStatus(ScanStep step) const {
  return stepStatus_[Index(step)].load();
}

int32_t ScanDriver::OnProgress(intptr_t self, int32_t percent) {
  auto* driver = reinterpret_cast<ScanDriver*>(self);
  if (driver->stopRequested_.load()) return kStatusStopped;
  // Runs on the scan thread between two appends: the containers are ours to read.
  driver->PublishCounts(driver->step_.load(), true);
  // Reports may fall back (a step's closing base can lie below its loop's
  // last report); what is shown never does.
  if (percent > driver->percent_.load()) driver->percent_.store(percent);
  if (driver->listener_) driver->listener_(driver->percent_.load(), driver->step_.load());
  return driver->stopRequested_.load() ? kStatusStopped : kStatusOk;
}

void ScanDriver::PublishCounts(ScanStep step, bool appendedOnly) {
  for (size_t i = 0; i < kScanCategoryCount; ++i) {
    if (kStepOfCategory[i] != step) continue;
    counted_[i] = CountCategory(result_, static_cast<ScanCategory>(i),
                                appendedOnly ? counted_[i] : CategoryCount{});
    items_[i].store(counted_[i].items);
    deleted_[i].store(counted_[i].deleted);
  }
}

void ScanDriver::PublishAllCounts() {
  counted_ = CountCategories(result_);
  for (size_t i = 0; i < kScanCategoryCount; ++i) {
    items_[i].store(counted_[i].items);
    deleted_[i].store(counted_[i].deleted);
  }
}

void ScanDriver::RunSteps(IPhoneRecoveryParse& source, const std::string& password) {
  const auto finish = [this, &source](Status status, ScanOutcome outcome) {
    PublishAllCounts();
    result_.problems = source.Problems();
    result_.status = status;
    step_.store(ScanStep::kDone);
    outcome_.store(outcome);
  };

  // The messages and chat lists of this scan keep their records in a spool
  // in the run's private folder, not in memory.
  const SpoolScope spool(RecordSpool::InFolder(platform::TempRoot()));

  const Status prepared = source.Prepare(password);
  stepStatus_[Index(ScanStep::kPrepare)].store(prepared);
  if (prepared == kStatusStopped || prepared == kPrepareCancelled) {
    return finish(kStatusStopped, ScanOutcome::kCancelled);
  }
  if (prepared == kStatusWrongPassword) return finish(prepared, ScanOutcome::kWrongPassword);
  if (prepared != kStatusOk) return finish(prepared, ScanOutcome::kFailed);

  using Step = std::pair<ScanStep, std::function<Status()>>;
  const Step steps[] = {
      {ScanStep::kCameraMedia,
       [&] { return source.CollectCameraMedia(result_.cameraRoll, result_.photoStream); }},
      {ScanStep::kMessages, [&] { return source.CollectMessages(result_.messages); }},
      {ScanStep::kMessageAttachments,
       [&] { return source.CollectMessageAttachments(result_.messageAttachments); }},
      {ScanStep::kContacts, [&] { return source.CollectContacts(result_.contacts); }},
      {ScanStep::kCalls, [&] { return source.CollectCalls(result_.calls); }},
      {ScanStep::kNotes, [&] { return source.CollectNotes(result_.notes); }},
      {ScanStep::kAppFiles, [&] { return source.CollectAppFiles(result_.appFiles); }},
      {ScanStep::kWhatsAppChats, [&] { return source.CollectWhatsAppChats(result_.whatsApp); }},
      {ScanStep::kWhatsAppAttachments,
       [&] { return source.TakeWhatsAppAttachments(result_.whatsAppAttachments); }},
  };
  for (const auto& [step, run] : steps) {
    // A stop asked for between two steps ends the scan before the next one.
    if (stopRequested_.load()) return finish(kStatusStopped, ScanOutcome::kCancelled);
    step_.store(step);
    const Status status = run();
    stepStatus_[Index(step)].store(status);
    PublishCounts(step, false);  // items changed in place counted too
    if (status == kStatusStopped) return finish(kStatusStopped, ScanOutcome::kCancelled);
  }
  finish(kStatusOk, ScanOutcome::kFinished);
}

}  // namespace retrivo

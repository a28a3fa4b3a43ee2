// The scan driver: runs a whole scan of one recovery source on a worker
// thread, for every front end.
//
//   Prepare(password)
//     0      -> CollectCameraMedia, CollectMessages, CollectMessageAttachments,
//               CollectContacts, CollectCalls, CollectNotes, CollectAppFiles,
//               CollectWhatsAppChats, TakeWhatsAppAttachments
//               (a status 2 ends the chain; any other status of a step is
//               kept in that step's result and the chain goes on)
//     2, -1  -> cancelled (status 2)
//     -110   -> wrong password
//     other  -> failure with that status
//
// The driver installs its own progress callback on the source. It answers 2
// once a stop was requested, so every loop of the engine ends promptly.
// Progress, the current step and the per-category counts are atomics: any
// thread may read them while the scan thread appends.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "model/records.h"
#include "engine/source/recovery_source.h"
#include "engine/source/scan_step.h"
#include "model/status.h"

namespace retrivo {

// How a scan ended.
enum class ScanOutcome : int32_t {
  kRunning,
  kFinished,       // every step ran
  kCancelled,      // stopped by the user (status 2) or Prepare answered -1
  kWrongPassword,  // Prepare answered -110
  kFailed,         // Prepare answered another status (87: no manifest, ...)
};

// Categories whose counts a scan keeps.
enum class ScanCategory : int32_t {
  kCameraRoll,
  kPhotoStream,
  kMessages,
  kMessageAttachments,
  kContacts,
  kCalls,
  kNotes,
  kAppFiles,
  kWhatsApp,
  kWhatsAppAttachments,
};
inline constexpr size_t kScanCategoryCount = 10;

// "Camera Roll", "Photo Stream", "Messages", "Messages Attachments",
// "Contacts", "Call History", "Notes", "App Files", "WhatsApp",
// "WhatsApp Attachments".
std::string_view ScanCategoryName(ScanCategory category);

// Items and deleted items per category (messages and WhatsApp count
// messages, not conversations).
struct CategoryCount {
  int64_t items = 0;
  int64_t deleted = 0;
};
std::array<CategoryCount, kScanCategoryCount> CountCategories(const ScanResultSet& result);

// A clear English text for a status of a scan ("no manifest in the backup
// folder", "wrong backup password", ...).
std::string ScanStatusText(Status status);

class ScanDriver {
 public:
  // Called on the scan thread after every progress report that goes on, with
  // the highest percent reported so far (never falling) and the current step.
  // May be empty.
  using ProgressListener = std::function<void(int32_t percent, ScanStep step)>;

  ScanDriver() = default;
  ~ScanDriver();  // requests a stop and waits for the scan thread

  ScanDriver(const ScanDriver&) = delete;
  ScanDriver& operator=(const ScanDriver&) = delete;

  // Starts a scan of `source` on a new thread with empty containers. The
  // source must outlive the scan. Returns 87 when a scan is still running.
  [[nodiscard]] Status Start(IPhoneRecoveryParse& source, std::string password,
                             ProgressListener listener = {});

  // Runs a whole scan on the calling thread (Start + Wait).
  [[nodiscard]] Status Run(IPhoneRecoveryParse& source, std::string password,
                           ProgressListener listener = {});

  // Asks the running scan to stop; safe from any thread or a signal watcher.
  void RequestStop() { stopRequested_.store(true); }

  // Waits for the scan thread; returns the final status (0, 2, or the
  // failure of Prepare).
  Status Wait();

  [[nodiscard]] bool Running() const { return running_.load(); }
  [[nodiscard]] int32_t Percent() const { return percent_.load(); }
  [[nodiscard]] ScanStep CurrentStep() const { return step_.load(); }
  [[nodiscard]] ScanOutcome Outcome() const { return outcome_.load(); }

  // Live counts; safe to read from any thread during the scan.
  [[nodiscard]] CategoryCount Count(ScanCategory category) const;

  // Status of each step, for reports (0 when the step found its data).
  [[nodiscard]] Status StepStatus(ScanStep step) const;

  // The result of the finished scan (call after Wait). `status` holds the
  // final status.
  [[nodiscard]] const ScanResultSet& Result() const { return result_; }
  [[nodiscard]] ScanResultSet TakeResult() { return std::move(result_); }

 private:
  static int32_t OnProgress(intptr_t self, int32_t percent);
  void RunSteps(IPhoneRecoveryParse& source, const std::string& password);
  // The counts of the categories `step` fills; with `appendedOnly`, only the
  // items appended since the last count are read.
  void PublishCounts(ScanStep step, bool appendedOnly);
  void PublishAllCounts();

  std::thread thread_;
  ProgressListener listener_;
  ScanResultSet result_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> running_{false};
  std::atomic<int32_t> percent_{0};
  std::atomic<ScanStep> step_{ScanStep::kPrepare};
  std::atomic<ScanOutcome> outcome_{ScanOutcome::kRunning};
  std::array<std::atomic<int64_t>, kScanCategoryCount> items_{};
  std::array<std::atomic<int64_t>, kScanCategoryCount> deleted_{};
  std::array<CategoryCount, kScanCategoryCount> counted_{};  // scan thread only
  std::array<std::atomic<Status>, static_cast<size_t>(ScanStep::kDone) + 1> stepStatus_{};
};

}  // namespace retrivo

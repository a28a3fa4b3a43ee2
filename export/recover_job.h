// The recover job: writes the rows ticked in the selection below an output
// root, as export_names.h lays them out.
//
//   LoadTemplates   the five page templates, in loading order; a missing one
//                   ("MSG1104") ends the job before anything is written
//   worker          export timestamp; total = the root's selected count;
//                   every ticked, not hidden row in key order goes to the
//                   writer of its category:
//                     1 2 11  media copy         3 4  copy into the app folder
//                     5       conversation       6    attachment copy
//                     7 8 9   contact/call/note row, on its category page
//                     10      chat
//                   once a stop is requested no further row is taken
//   finish          sms.csv when a conversation was exported; the Call
//                   History page, the Notes page; Contacts.csv and the
//                   Contacts page (each only with rows); the spreadsheet CSV
//                   files (spreadsheet_csv.h) of the categories that have
//                   rows - also after a stop. Pages and spreadsheet files
//                   are written as their rows come (so that no run holds a
//                   whole file in memory) and closed here
//
// Every writer reports through OnFileProgress: (job, percent, status, file)
// -> 0 or 2 once a stop was requested. A report of 100 tells how a file of
// the item in hand ended. When the item's writer is done, the job adds one
// detail row per file ("Success" or the status text; failures first, newest
// on top; a file that failed is listed once, as failed) and counts the item
// once: processed, and failed when any of its files failed. A copy that
// ends without a report of 100 (an empty file) is counted all the same. An
// item cut short by a stop is not counted. Contacts, calls and notes are
// counted when their page has been written (also after a stop): each one
// processed, and failed when the page could not be written; the page itself
// is one detail row. So the counters never exceed the total. A file that
// could not be written completely is removed by its writer. sms.csv and
// Contacts.csv of the finishing step add a row only when they fail, and are
// not counted. A spreadsheet CSV file adds a row of its own ("Success" or the
// reason) and is not counted either; it holds the items whose writer was not
// cut short by a stop.
//
// Reports are serialised by one mutex; HoldReports() takes it, so that a
// front end asking "stop?" pauses the worker at its next report.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/selection/derived_rows.h"
#include "engine/selection/statistics.h"
#include "engine/source/recovery_source.h"
#include "export/export_names.h"
#include "export/output_file.h"
#include "export/page_template.h"
#include "export/spreadsheet_csv.h"
#include "model/record_list.h"
#include "model/status.h"

namespace retrivo {

// Message key of "a page template is missing".
inline constexpr std::string_view kTemplateMissingMessage = "MSG1104";

struct RecoverInputs {
  const CStatisticsObj* statistics = nullptr;  // the selection (required)
  const ScanRows* rows = nullptr;              // the rows it points into (required)
  // Copies files and writes sms.csv and Contacts.csv. Null: files are copied
  // with the engine's plain copy and the two CSV files are left out.
  IPhoneRecoveryParse* source = nullptr;
  std::string deviceName;                // for the page titles
  std::filesystem::path outputRoot;      // where everything goes
  std::filesystem::path templateFolder;  // empty: "template" in the program folder
  std::time_t exportTime = 0;            // 0: now
  // Beside every copied HEIC (or AVIF) picture, also write its JPEG: the
  // copy's name with ".jpg" (made unique). Each such JPEG adds a detail row of
  // its own ("Success" or the reason); it is not a ticked item, so the
  // counters do not change.
  bool convertHeic = false;
};

struct RecoverCounters {
  uint32_t processed = 0;
  uint32_t failed = 0;
  uint32_t total = 0;  // ticked items (the root's selected count)
  bool operator==(const RecoverCounters&) const = default;
};

struct RecoverDetailRow {
  std::filesystem::path file;
  Status status = kStatusOk;
  std::string statusText;  // "Success" or the reason
};

// One report, as a front end shows it.
struct RecoverProgress {
  int32_t percent = 0;
  std::filesystem::path file;
  RecoverCounters counters;
};

class RecoverJob {
 public:
  // Called under the job's lock after every accepted report below 100 and
  // when an item is counted (with percent 100).
  using Listener = std::function<void(const RecoverProgress&)>;

  explicit RecoverJob(RecoverInputs inputs);
  ~RecoverJob();  // requests a stop and waits for the worker

  RecoverJob(const RecoverJob&) = delete;
  RecoverJob& operator=(const RecoverJob&) = delete;

  // Loads the five templates. On failure (87) MissingTemplate() names the
  // file; the job then writes nothing.
  [[nodiscard]] Status LoadTemplates();

  // Starts the worker (templates loaded first when not yet). 87: a template
  // is missing; also 87 when inputs are missing or a worker already ran. The
  // output root is made first: a root that cannot be a folder (a file on its
  // path, no permission) is its system error, and nothing is written.
  [[nodiscard]] Status Start(Listener listener = {});

  // Start + Wait on the calling thread.
  [[nodiscard]] Status Run(Listener listener = {});

  // The worker takes no further rows and stops its writer at the next report;
  // the pages of rows already collected are still written.
  void RequestStop() { stopRequested_.store(true); }

  // Blocks the worker's reports while held.
  [[nodiscard]] std::unique_lock<std::mutex> HoldReports() { return std::unique_lock(mutex_); }

  // Waits for the worker: 0, or 2 when a stop cut the run short.
  Status Wait();

  [[nodiscard]] bool Finished() const { return finished_.load(); }
  [[nodiscard]] RecoverCounters Counters() const;
  // Failures first (the newest on top), then successes in report order.
  [[nodiscard]] std::vector<RecoverDetailRow> DetailRows() const;
  [[nodiscard]] std::vector<RecoverDetailRow> Failures() const;
  // The rows added since a front end last looked, for a list that grows as
  // the run goes: the failures after the first `failuresSeen` (newest
  // first, so they go on top) and the successes after the first
  // `successesSeen` (in report order, so they go at the end).
  struct NewDetailRows {
    std::vector<RecoverDetailRow> failures;
    std::vector<RecoverDetailRow> successes;
  };
  [[nodiscard]] NewDetailRows DetailRowsSince(size_t failuresSeen, size_t successesSeen) const;
  [[nodiscard]] const std::string& Timestamp() const { return timestamp_; }
  [[nodiscard]] const std::filesystem::path& MissingTemplate() const { return missingTemplate_; }

  // The report of every writer; `job` is the RecoverJob.
  static int32_t OnFileProgress(intptr_t job, int32_t percent, Status status,
                                const std::filesystem::path& file);

 private:
  // A category page, written as its rows come: the first row makes its
  // folder and the file with the template's head; FinishPage adds the tail.
  struct CategoryPage {
    CategoryPage() = default;
    CategoryPage(std::filesystem::path file, PageKind kind) : file(std::move(file)), kind(kind) {}

    std::filesystem::path file;
    PageKind kind = PageKind::kCallHistory;
    uint32_t count = 0;         // records on it, counted once it is written
    Status opened = kStatusOk;  // how making the folder and the file went
    OutputFile out;
  };
  // How one file of the item in hand ended.
  struct FileOutcome {
    std::filesystem::path file;
    Status status = kStatusOk;
  };

  int32_t Report(int32_t percent, Status status, const std::filesystem::path& file);
  void NoteFile(const std::filesystem::path& file, Status status);  // under mutex_
  void CountItem();
  void AddDetailRow(const std::filesystem::path& file, Status status);
  void Work();
  void WriteRow(const SelectedRow& row);
  // Adds a row for each of `messages` to `sheet`, reporting as it goes.
  template <typename Message>
  void AddSheetRows(SpreadsheetCsv& sheet, const RecordList<Message>& messages);
  void CopyFile(const std::string& storedPath, const std::filesystem::path& folder,
                const std::string& name);
  void WriteJpegBeside(const std::filesystem::path& copy);
  [[nodiscard]] bool AddPageRow(CategoryPage& page, std::string row);
  void Finish();
  void FinishPage(CategoryPage& page);
  void FinishCsv(const std::filesystem::path& csv, bool messages);
  void FinishSheet(SpreadsheetCsv& sheet);

  RecoverInputs inputs_;
  PageTemplates templates_;
  bool templatesLoaded_ = false;
  std::filesystem::path missingTemplate_;
  std::string timestamp_;

  UniqueNames uniqueNames_;  // of copied files and their JPEGs
  CategoryPage callPage_, notesPage_, contactsPage_;
  SpreadsheetCsv messagesSheet_, contactsSheet_, callsSheet_, notesSheet_, whatsAppSheet_;
  bool messagesExported_ = false;

  mutable std::mutex mutex_;  // reports, counters, detail rows
  RecoverCounters counters_;
  std::deque<RecoverDetailRow> failures_;
  std::vector<RecoverDetailRow> successes_;
  Listener listener_;
  std::vector<FileOutcome> itemFiles_;  // the files of the item in hand
  bool itemStopped_ = false;            // a stop cut the item in hand short

  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> stoppedEarly_{false};
  bool started_ = false;
  std::thread worker_;
};

}  // namespace retrivo

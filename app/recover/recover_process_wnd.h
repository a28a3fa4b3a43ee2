// CRecoverProcessWnd: the recover window ("RecoverProcessWnd"), modal over
// the scan page while the recover job writes the ticked rows into the
// chosen folder.
//
//   "Progress", "percent"   the report in hand: "MSG1101 <percent>%"
//   "current"               the file in hand
//   "recovered"             MSG1102 with processed, total, recovered, failed
//   "DetailBtn"             shows or hides "DetailList" (the window grows by
//                           150 x 300 and is centred again)
//   "OpenBtn"               opens the output folder in the file manager
//   "CancelBtn", "closebtn", Escape
//                           while running: the stop question "MSG1103"; the
//                           job's reports are held while it is open, so the
//                           run pauses. OK stops it after the entry in hand
//                           (the pages of the rows collected are still
//                           written) and closes with 2 once it has ended.
//                           After the run: closes with 1.
//   "FinishBtn"             shown when the run has ended; closes with 1
//
// A missing page template shows "MSG1104" and writes nothing (result 2).
// A folder that cannot take the export (a file in the way, no permission)
// writes nothing; the window ends at once with that one red row.
//
// The job runs on a worker thread; its reports reach the window as one
// queued signal at a time (a report that comes while one is still queued
// only replaces the values it will show), and the worker's end as a queued
// signal too. The worker never touches a widget.
#pragma once

#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/dialogs/popup_wnd.h"
#include "export/recover_job.h"

namespace Ui {
class RecoverProcessWnd;
}

class QThread;

namespace retrivo::app {

class RecoverDetailModel;

inline constexpr int kRecoverWndWidth = 550;
inline constexpr int kRecoverWndHeight = 250;

class CRecoverProcessWnd : public CPopUpWnd {
  Q_OBJECT

 public:
  // `inputs` as the recover job takes them: the selection, its rows, the
  // source and the output root.
  CRecoverProcessWnd(QWidget* owner, RecoverInputs inputs);
  ~CRecoverProcessWnd() override;

  // Loads the templates ("MSG1104" when one is missing), starts the worker
  // and runs the window modally (550 x 250): 1 finished, 2 stopped or not run.
  int Run();

  // What "OpenBtn" does with the output folder (the desktop's file manager
  // unless a test says otherwise).
  void SetFolderOpener(std::function<void(const QString&)> open) { openFolder_ = std::move(open); }

  // Called on the worker for every report, under the job's lock (tests slow
  // a run down with it). Set before Run.
  void SetReportObserver(std::function<void(const RecoverProgress&)> observe) {
    observe_ = std::move(observe);
  }

  [[nodiscard]] bool Finished() const { return finished_; }
  [[nodiscard]] RecoverCounters Counters() const { return counters_; }
  [[nodiscard]] const RecoverDetailModel& DetailModel() const { return *detail_; }
  [[nodiscard]] const RecoverJob& Job() const { return *job_; }

  void reject() override;  // closebtn, Escape, CancelBtn

 signals:
  void reportArrived();  // from the worker, queued
  void workerEnded();    // from the worker, queued

 private:
  void ApplyLanguage();
  void StartWorker();
  void ShowReport();
  void ShowCounters(const RecoverCounters& counters);
  void ShowCurrentFile(const QString& file);
  void TakeNewDetailRows();
  void OnWorkerEnded();
  void AskStop();
  void ToggleDetail();

  std::unique_ptr<Ui::RecoverProcessWnd> ui_;
  std::unique_ptr<RecoverDetailModel> detail_;
  std::unique_ptr<RecoverJob> job_;
  QString outputRoot_;
  QThread* worker_ = nullptr;
  Status runStatus_ = kStatusOk;  // the worker's answer

  // The latest report, written by the worker, shown by the UI thread.
  std::mutex reportMutex_;
  std::optional<RecoverProgress> latest_;
  std::atomic<bool> reportQueued_{false};

  RecoverCounters counters_;
  bool finished_ = false;
  bool asking_ = false;      // the stop question is open: the job's reports are held
  bool stopping_ = false;    // stop confirmed: close when the worker ends
  bool endPending_ = false;  // the worker ended while the question was open
  QSize initialSize_;
  std::function<void(const QString&)> openFolder_;
  std::function<void(const RecoverProgress&)> observe_;
};

// Recover on the scan page: asks for the output folder ("MSG0509", folders
// only, no new-folder button), then runs the recover window over `inputs`
// with that folder. A folder inside `backupFolder` is refused (the backup is
// only ever read) and asked again. 0 when no folder was chosen, else the
// window's result.
int RecoverSelection(QWidget* owner, RecoverInputs inputs,
                     const std::filesystem::path& backupFolder = {});

}  // namespace retrivo::app

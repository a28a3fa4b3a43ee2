/*
 * Runs a recover job on a worker thread behind a modal window and mirrors its progress. Worker
 * reports are parked in a mutex-guarded slot and announced by at most one queued signal at a time;
 * ShowReport drains that slot on the UI thread. The worker's end arrives as a second queued
 * signal, handled by OnWorkerEnded. The stop question holds the job's report lock, which pauses
 * the worker. The asking_ and endPending_ flags defer report handling and the end until the
 * question is answered. Detail rows are fetched by the counts already held, so each fetch adds
 * only new rows.
 */
#include "app/recover/recover_process_wnd.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QThread>
#include <QUrl>
#include <algorithm>

#include "app/dialogs/message_box.h"
#include "app/language/apply_language.h"
#include "app/language/language_format.h"
#include "app/language/language_table.h"
#include "app/recover/detail_list_model.h"
#include "export/output_root.h"
#include "export/status_text.h"
#include "ui_RecoverProcessWnd.h"

namespace retrivo::app {
namespace {

// Added to initialSize_ while the detail list is shown.
constexpr int kDetailExtraWidth = 150;
constexpr int kDetailExtraHeight = 300;

QString PathText(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

}  // namespace

CRecoverProcessWnd::CRecoverProcessWnd(QWidget* owner, RecoverInputs inputs)
    : CPopUpWnd(owner, "RecoverProcessWnd"),
      ui_(std::make_unique<Ui::RecoverProcessWnd>()),
      detail_(std::make_unique<RecoverDetailModel>()),
      outputRoot_(PathText(inputs.outputRoot)),
      openFolder_(
          [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }) {
  ui_->setupUi(this);
  SetCaption(ui_->CaptionBar, ui_->closebtn);
  // The view only borrows the model; detail_ owns it for the window's lifetime.
  ui_->DetailList->setModel(detail_.get());
  ui_->DetailList->header()->setStretchLastSection(false);
  ui_->DetailList->header()->setSectionResizeMode(RecoverDetailModel::kColumnFile,
                                                  QHeaderView::Stretch);
  ui_->DetailList->header()->setSectionResizeMode(RecoverDetailModel::kColumnStatus,
                                                  QHeaderView::ResizeToContents);
  // inputs is moved here, which is why outputRoot_ was copied from it in the initialiser list.
  job_ = std::make_unique<RecoverJob>(std::move(inputs));
  initialSize_ = QSize(kRecoverWndWidth, kRecoverWndHeight);
  ApplyLanguage();

  // Queued connections make these slots run on the UI thread even though the worker emits the
  // signals.
  connect(this, &CRecoverProcessWnd::reportArrived, this, &CRecoverProcessWnd::ShowReport,
          Qt::QueuedConnection);
  connect(this, &CRecoverProcessWnd::workerEnded, this, &CRecoverProcessWnd::OnWorkerEnded,
          Qt::QueuedConnection);
  connect(ui_->CancelBtn, &QPushButton::clicked, this, &CRecoverProcessWnd::reject);
  connect(ui_->FinishBtn, &QPushButton::clicked, this, [this] { done(kResultOk); });
  connect(ui_->OpenBtn, &QPushButton::clicked, this, [this] {
    if (openFolder_) openFolder_(outputRoot_);
  });
  connect(ui_->DetailBtn, &QPushButton::clicked, this, &CRecoverProcessWnd::ToggleDetail);
}

CRecoverProcessWnd::~CRecoverProcessWnd() {
  // A worker still running uses job_ and this window, so it is stopped and joined before the
  // members are destroyed.
  if (worker_ != nullptr) {
    job_->RequestStop();
    worker_->wait();
    delete worker_;  // a QThread without parent: ours to end
  }
}

void CRecoverProcessWnd::ApplyLanguage() {
  const LanguageTable& language = LanguageTable::Instance();
  const LanguageSection& section = language.Section(WindowName());
  ApplyLanguageSection(this, section, LanguageForm::kPopup);
  setWindowTitle(ui_->Title->text());
  detail_->SetHeaders(LanguageTable::Text(section, "ColumnFile"),
                      LanguageTable::Text(section, "ColumnStatus"));
  // The percent reads 0 until the first report arrives.
  ui_->percent->setText(PercentText("MSG1101", 0));
  ShowCounters(counters_);
}

void CRecoverProcessWnd::ShowCounters(const RecoverCounters& counters) {
  counters_ = counters;
  ui_->recovered->setText(FormattedMessage(
      "MSG1102",
      {QString::number(counters.processed), QString::number(counters.total),
       QString::number(counters.processed - counters.failed), QString::number(counters.failed)}));
}

int CRecoverProcessWnd::Run() {
  // When the templates fail to load, no worker is started and the window is never opened.
  if (job_->LoadTemplates() != kStatusOk) {
    CMessageBox::Show(kMessageBoxError, parentWidget(), QString(),
                      LanguageTable::Instance().Message(QString::fromLatin1(
                          kTemplateMissingMessage.data(), kTemplateMissingMessage.size())),
                      500, 200);
    return kResultCancel;
  }
  StartWorker();
  // Open blocks until done() is called, by Finish, by a confirmed stop or by closing after the
  // run.
  const int result = Open(kRecoverWndWidth, kRecoverWndHeight);
  return result;
}

void CRecoverProcessWnd::StartWorker() {
  // Runs on the worker thread.
  auto listener = [this](const RecoverProgress& progress) {
    // The worker, under the job's lock: keep the values, queue one signal.
    if (observe_) observe_(progress);
    {
      std::lock_guard lock(reportMutex_);
      latest_ = progress;
    }
    // Only the first report since the last drain emits a signal; later ones just overwrite
    // latest_. If three reports arrive before the UI thread runs, one signal shows the third.
    if (!reportQueued_.exchange(true)) emit reportArrived();
  };
  worker_ = QThread::create([this, listener] {
    // runStatus_ is written before workerEnded is emitted. The UI thread reads it only after
    // joining the worker.
    runStatus_ = job_->Run(listener);
    emit workerEnded();
  });
  worker_->start();
}

void CRecoverProcessWnd::ShowReport() {
  // While the stop question is open the job's lock is ours: asking the job
  // for rows now would wait for ourselves. The values wait for the answer.
  if (asking_) return;
  // The flag is cleared before the values are taken, so a report arriving after the swap queues a
  // fresh signal instead of being dropped.
  reportQueued_.store(false);
  std::optional<RecoverProgress> progress;
  {
    std::lock_guard lock(reportMutex_);
    progress.swap(latest_);
  }
  // Nothing to show when the slot was already drained, for instance by an earlier call from
  // OnWorkerEnded.
  if (!progress) return;
  ui_->Progress->setValue(std::clamp(progress->percent, 0, 100));
  ui_->percent->setText(PercentText("MSG1101", std::clamp(progress->percent, 0, 100)));
  if (!progress->file.empty()) ShowCurrentFile(PathText(progress->file));
  ShowCounters(progress->counters);
  // Detail rows are fetched only at 100 percent here; otherwise they are fetched when the worker
  // ends.
  if (progress->percent >= 100) TakeNewDetailRows();
}

void CRecoverProcessWnd::ShowCurrentFile(const QString& file) {
  // A long path is shortened in its middle; the whole path is its tool tip.
  QLabel* current = ui_->current;
  current->setText(current->fontMetrics().elidedText(file, Qt::ElideMiddle, current->width()));
  current->setToolTip(file);
  current->setAccessibleName(file);
}

void CRecoverProcessWnd::TakeNewDetailRows() {
  // The counts already shown tell the job where to resume, so rows are never added twice.
  detail_->Add(job_->DetailRowsSince(detail_->Failures(), detail_->Successes()));
}

void CRecoverProcessWnd::OnWorkerEnded() {
  if (asking_) {
    // The job's lock is held by the open question: finish after the answer.
    endPending_ = true;
    return;
  }
  // The thread has emitted its last signal, so the join is short. Clearing worker_ makes the
  // destructor skip it.
  if (worker_ != nullptr) {
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
  }
  finished_ = true;
  // A stop the user asked for counts as a normal end; any other status becomes one red row for the
  // output folder.
  if (runStatus_ != kStatusOk && runStatus_ != kStatusStopped) {
    // Nothing was written: the folder cannot take the export.
    RecoverJob::NewDetailRows failure;
    failure.failures.push_back({outputRoot_.toStdString(), runStatus_, StatusText(runStatus_)});
    detail_->Add(failure);
    // The list is opened so that this single row is visible.
    if (!ui_->DetailList->isVisible()) ToggleDetail();
  }
  // No more reports can follow, so any last one is shown directly without waiting for a signal.
  reportQueued_.store(false);
  ShowReport();
  TakeNewDetailRows();
  ShowCounters(job_->Counters());
  ui_->FinishBtn->setVisible(true);
  ui_->CancelBtn->setVisible(false);
  // After a confirmed stop the window closes with the cancel result; otherwise it stays open with
  // Finish shown.
  if (stopping_) done(kResultCancel);
}

void CRecoverProcessWnd::reject() {
  if (finished_) {
    done(kResultOk);
    return;
  }
  // Repeated Escape or Cancel presses are ignored while the question is open or a stop is pending.
  if (stopping_ || asking_) return;
  AskStop();
}

void CRecoverProcessWnd::AskStop() {
  // The worker pauses at its next report while the question is open.
  std::unique_lock hold = job_->HoldReports();
  asking_ = true;
  const int answer = CMessageBox::Show(kMessageBoxQuestion, this, QString(),
                                       LanguageTable::Instance().Message("MSG1103"), 550, 200);
  asking_ = false;
  if (answer == kResultOk) {
    stopping_ = true;
    job_->RequestStop();
    ui_->CancelBtn->setEnabled(false);
  }
  // The lock is released first, because OnWorkerEnded and ShowReport ask the job for rows, and
  // that needs this lock.
  hold.unlock();
  if (endPending_) {
    endPending_ = false;
    OnWorkerEnded();  // closes at once when the stop was confirmed
  } else if (reportQueued_.load()) {
    ShowReport();
  }
}

void CRecoverProcessWnd::ToggleDetail() {
  const bool show = !ui_->DetailList->isVisible();
  ui_->DetailList->setVisible(show);
  ui_->DetailBtn->setChecked(show);
  if (show) {
    resize(initialSize_.width() + kDetailExtraWidth, initialSize_.height() + kDetailExtraHeight);
  } else {
    resize(initialSize_);
  }
  // The owner-relative position is recomputed after the size change.
  CentreOverOwner();
}

int RecoverSelection(QWidget* owner, RecoverInputs inputs,
                     const std::filesystem::path& backupFolder) {
  const LanguageTable& language = LanguageTable::Instance();
  // The loop repeats until a usable folder is chosen or the dialog is cancelled.
  for (;;) {
    const QString folder = QFileDialog::getExistingDirectory(
        owner, language.Message("MSG0509"), QDir::homePath(),
        QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
    if (folder.isEmpty()) return 0;
    const std::filesystem::path root = folder.toStdString();
    // An empty backupFolder turns the check off.
    if (!backupFolder.empty() && OutputRootInside(root, backupFolder)) {
      CMessageBox::Show(kMessageBoxWarning, owner, QString(), language.Message("MSG1105"), 550,
                        200);
      continue;
    }
    inputs.outputRoot = root;
    // inputs is moved only on the path that returns, so a refused folder never leaves the loop
    // with moved-from inputs.
    CRecoverProcessWnd window(owner, std::move(inputs));
    return window.Run();
  }
}

}  // namespace retrivo::app

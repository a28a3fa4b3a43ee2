/*
 * Runs one ExtractPreview copy on a worker thread while a modal popup shows its progress and lets
 * the user stop it. The worker reports through the static OnProgress callback. That callback takes
 * the report mutex, checks the cancel flag and emits a queued signal so that ShowPercent updates
 * the widgets on the GUI thread. When the copy ends, another queued signal reaches OnExtracted.
 * reject holds the same mutex while its question is open, so the worker waits at its next report
 * until the user answers.
 */
#include "app/preview/preview_process_wnd.h"

#include "app/dialogs/message_box.h"
#include "app/language/apply_language.h"
#include "app/language/language_table.h"
#include "app/language/message_format.h"
#include "engine/source/recovery_source.h"
#include "ui_PreviewProcessWnd.h"

namespace retrivo::app {

CPreviewProcessWnd::CPreviewProcessWnd(QWidget* owner, IPhoneRecoveryParse& source,
                                       std::filesystem::path storedPath, const QString& displayName)
    : CPopUpWnd(owner, "PreviewProcessWnd"),
      ui_(std::make_unique<Ui::PreviewProcessWnd>()),
      source_(source),
      storedPath_(std::move(storedPath)) {
  ui_->setupUi(this);
  SetCaption(ui_->CaptionBar, ui_->closebtn);
  const LanguageTable& language = LanguageTable::Instance();
  ApplyLanguageSection(this, language.Section(WindowName()), LanguageForm::kPopup);
  setWindowTitle(ui_->Title->text());
  ui_->LblFileName->setText(QStringLiteral("%1 %2").arg(language.Message("MSG0902"), displayName));
  ShowPercent(0);
  connect(ui_->BtnCancel, &QPushButton::clicked, this, &CPreviewProcessWnd::reject);
  // Both signals are queued because they are emitted on the worker thread, and the widgets may
  // only be changed on the GUI thread.
  connect(this, &CPreviewProcessWnd::progressed, this, &CPreviewProcessWnd::ShowPercent,
          Qt::QueuedConnection);
  connect(this, &CPreviewProcessWnd::extracted, this, &CPreviewProcessWnd::OnExtracted,
          Qt::QueuedConnection);
}

CPreviewProcessWnd::~CPreviewProcessWnd() {
  // The flag is set before the join, so a report still to come answers kStatusStopped instead of
  // kStatusOk.
  cancel_.store(true);
  JoinWorker();
}

int CPreviewProcessWnd::Run() {
  worker_ = std::thread([this] {
    status_ = source_.ExtractPreview(storedPath_, outputPath_, &CPreviewProcessWnd::OnProgress,
                                     reinterpret_cast<intptr_t>(this));
    emit extracted();
  });
  return Open(500, 200);
}

int32_t CPreviewProcessWnd::OnProgress(intptr_t self, int32_t percent) {
  auto* window = reinterpret_cast<CPreviewProcessWnd*>(self);
  const std::lock_guard wait(window->reports_);  // waits while the window asks
  if (window->cancel_.load()) return kStatusStopped;
  emit window->progressed(percent);
  return kStatusOk;
}

void CPreviewProcessWnd::ShowPercent(int percent) {
  ui_->Progress->setValue(percent);
  ui_->LblPercent->setText(
      FormatMessage(QStringLiteral("%s %d%%"),
                    {LanguageTable::Instance().Message("MSG0901"), QString::number(percent)}));
}

void CPreviewProcessWnd::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

void CPreviewProcessWnd::OnExtracted() {
  // closed_ turns whichever of OnExtracted or a confirmed cancel comes second into a no-op, so
  // done runs once.
  if (closed_) return;
  closed_ = true;
  JoinWorker();
  done(status_ == kStatusStopped ? kResultCancel : kResultOk);
}

void CPreviewProcessWnd::reject() {
  if (closed_) return;
  std::unique_lock hold(reports_);
  hide();
  const int answer = CMessageBox::Show(kMessageBoxQuestion, parentWidget(), QString(),
                                       LanguageTable::Instance().Message("MSG0903"), 550, 200);
  if (answer != kResultOk) {
    // The lock is released first so the blocked report can go on; closed_ is checked again because
    // the copy may have ended and closed the window while the question was open.
    hold.unlock();
    if (!closed_) show();
    return;
  }
  cancel_.store(true);
  // The lock is released before the join: the worker needs the mutex to leave its report and see
  // the flag, and joining while holding it would wait forever.
  hold.unlock();
  JoinWorker();
  closed_ = true;
  done(kResultCancel);
}

}  // namespace retrivo::app

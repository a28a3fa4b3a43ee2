/*
 * Drives the scan page. StartScan builds a recovery source for backup or device mode, creates a
 * ScanDriver and runs it on a QThread. The listener forwards each percentage as a queued signal
 * and tells the main window once, on the first report. When the thread finishes, OnScanThreadEnded
 * takes the driver's outcome and result and passes them on as a scan event or UM_SCAN_FINISHED.
 * Stop, Home and close each ask first; StopAndWait requests a stop and blocks until the thread
 * ends. The backup password is overwritten with zeros before it is replaced or dropped.
 */
#include "app/scan/scan_page.h"

#include <algorithm>

#include "app/dialogs/message_box.h"
#include "app/language/apply_language.h"
#include "app/language/language_table.h"
#include "app/language/message_format.h"
#include "app/main_window/main_wnd.h"
#include "app/skin/skin_style.h"
#include "device/device_connection.h"
#include "engine/source/local_backup_context.h"
#include "engine/source/recovery_source.h"
#include "engine/source/scan_driver.h"
#include "platform/paths.h"
#include "ui_PageScan.h"

namespace retrivo::app {
namespace {

// Page indexes of the "ScanTopBar" stack.
constexpr int kTopBarScanning = 0;  // "ScanToolBar"
constexpr int kTopBarFinished = 1;  // "ReocveryToolBar"
constexpr int kMiddleInfo = 0;      // "iPhoneInfoLayout"

// True when at least one category counts an item; an empty result gives false.
bool FoundAnything(const ScanResultSet& result) {
  for (const CategoryCount& count : CountCategories(result)) {
    if (count.items > 0) return true;
  }
  return false;
}

}  // namespace

CScanVrtWnd::CScanVrtWnd(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::PageScan>()) {
  ui_->setupUi(this);
  ui_->DataListToolBar->hide();
  ui_->SwitchLayout->hide();
  ui_->PreviewLayout->hide();
  ui_->LblFilterCount->hide();
  ui_->BtnBackAppDir->hide();
  ui_->MiddleLayout->setCurrentIndex(kMiddleInfo);
  ui_->BtnScanPause->setEnabled(false);  // pausing arrives with the result pages
  ui_->BtnRecovery->setEnabled(false);
  ui_->BtnGifLoading->SetGif(":/skin/animations/loading.gif");
  connect(this, &CScanVrtWnd::scanProgress, this, &CScanVrtWnd::ShowProgress, Qt::QueuedConnection);
  connect(ui_->BtnScanStop, &QPushButton::clicked, this, &CScanVrtWnd::AskStop);
  connect(ui_->BtnHome, &QPushButton::clicked, this, &CScanVrtWnd::GoHome);
}

CScanVrtWnd::~CScanVrtWnd() {
  // Cleared before StopAndWait, so OnScanThreadEnded sends nothing to a main window that is being
  // destroyed.
  main_ = nullptr;  // the main window is going: nothing more to tell it
  StopAndWait();
  // The password's characters are overwritten before its storage is released.
  password_.assign(password_.size(), '\0');
}

void CScanVrtWnd::Init(CMainWnd* mainWindow, LocalBackupContext* context) {
  main_ = mainWindow;
  context_ = context;
  ApplyLanguage();
}

void CScanVrtWnd::ApplyLanguage() {
  LanguageSection section = LanguageTable::Instance().Section("PageScan");
  // Removed so that applying the section does not overwrite the text the page formats itself.
  section.remove("LblStatistics");  // the page writes it itself
  ApplyLanguageSection(this, section);
  ui_->BtnScanPause->setText(LanguageTable::Instance().Message("MSG0507"));
  ShowScanType();
  ShowStatistics();
}

void CScanVrtWnd::ShowStatistics() {
  // Nothing is selected until the result pages exist ("0 MB" without a
  // selection).
  ui_->LblStatistics->setText(
      FormatMessage(LanguageTable::Instance().Message("MSG0514"), {"0 MB", "0", "0 MB", "0"}));
}

void CScanVrtWnd::SetBackupPassword(std::string password) {
  // The old contents are zeroed before being replaced.
  password_.assign(password_.size(), '\0');
  password_ = std::move(password);
}

void CScanVrtWnd::ShowScanType() {
  const LanguageTable& language = LanguageTable::Instance();
  const bool device = mode_ == kScanModeDevice;
  ui_->LblScanType->setText(language.Message(device ? "MSG0503" : "MSG0501"));
  ui_->LblRemark->setText(language.Message(device ? "MSG0504" : "MSG0502"));
  ui_->LblRemarkIcon->setPixmap(
      TintedPixmap(device ? ":/skin/images/start/device.svg" : ":/skin/images/start/backup.svg",
                   {41, 41}, device ? kDeviceAccent : kBackupAccent, this));
}

void CScanVrtWnd::StartScan(int mode) {
  // A second start while scanning, or an unknown mode, is ignored.
  if (Scanning() || (mode != kScanModeDevice && mode != kScanModeBackup)) return;
  mode_ = mode;
  // No scan thread is running here, so nothing else reads the old source.
  source_.reset();
  (void)platform::CreatePrivateFolder(platform::AppDataFolder() / "VireoiPhoneRecovery");
  if (mode_ == kScanModeBackup) {
    // Backup mode without a context returns with no source and leaves the page unchanged.
    if (context_ == nullptr) return;
    context_->SelectBackup(selected_);
    source_ = CreateRecoverySource(kSourceBackupFolder, context_);
  } else {
    source_ = CreateRecoverySource(kSourceDevice, nullptr);
  }
  // A source that failed to be created leaves the page unchanged and starts no thread.
  if (!source_) return;

  ShowScanType();
  Reset();
  ui_->LblSourceName->setText(mode_ == kScanModeDevice
                                  ? deviceDescription_
                                  : QString::fromStdString(selected_.displayName));
  ui_->ScanTopBar->setCurrentIndex(kTopBarScanning);
  ui_->BtnGifScanning->SetGif(mode_ == kScanModeDevice ? ":/skin/animations/DeviceScanning.gif"
                                                       : ":/skin/animations/iTunesScanning.gif");
  ui_->BtnGifScanning->PlayGif();
  ui_->BtnGifLoading->PlayGif();
  ui_->BtnHome->setEnabled(false);
  ui_->BtnRecovery->setEnabled(false);
  ui_->BtnScanStop->setEnabled(true);

  driver_ = std::make_unique<ScanDriver>();
  firstReportSent_.store(false);
  // The main window pointer is captured once, so the worker never reads main_ while it runs.
  CMainWnd* mainWindow = main_;
  auto listener = [this, mainWindow](int32_t percent, ScanStep) {
    // exchange makes only the first report of a scan raise the first-progress event.
    if (!firstReportSent_.exchange(true) && mainWindow != nullptr) {
      emit mainWindow->UM_SCAN_EVENT(kScanEventFirstProgress);
    }
    emit scanProgress(percent);
  };
  scanThread_ = QThread::create(
      [driver = driver_.get(), source = source_.get(), password = password_, listener]() mutable {
        (void)driver->Run(*source, std::move(password), listener);
      });
  scanThread_->setObjectName("Scan");
  // finished is delivered to this page on the UI thread.
  connect(scanThread_, &QThread::finished, this, &CScanVrtWnd::OnScanThreadEnded);
  scanThread_->start();
}

void CScanVrtWnd::ShowProgress(int percent) {
  // Reports that do not raise the percent are dropped. The value is capped at 99, so a report of
  // 100 still shows 99.
  if (percent <= lastPercent_) return;
  lastPercent_ = std::min(percent, 99);
  ui_->ProgressScan->setValue(lastPercent_);
  ui_->LblPercent->setText(QString("%1%").arg(lastPercent_));
}

void CScanVrtWnd::OnScanThreadEnded() {
  // Both the finished signal and StopAndWait reach this method; whichever comes second returns
  // here.
  if (scanThread_ == nullptr) return;
  // The thread object is deleted later by the event loop rather than inside this slot.
  scanThread_->deleteLater();
  scanThread_ = nullptr;
  ui_->BtnGifScanning->StopGif();
  ui_->BtnGifLoading->StopGif();
  const ScanOutcome outcome = driver_->Outcome();
  result_ = driver_->TakeResult();
  foundSomething_ = FoundAnything(result_);
  // The outcome and result are kept even when there is no main window to tell.
  if (main_ == nullptr) return;
  if (outcome == ScanOutcome::kWrongPassword) {
    emit main_->UM_SCAN_EVENT(kScanEventWrongPassword);
  } else if (outcome == ScanOutcome::kFailed) {
    emit main_->UM_SCAN_EVENT(kScanEventFailed);
  } else {
    emit main_->UM_SCAN_FINISHED();
  }
}

void CScanVrtWnd::OnScanFinished() {
  ui_->ScanTopBar->setCurrentIndex(kTopBarFinished);
  ui_->BtnGifScanning->StopGif();
  ui_->BtnGifLoading->StopGif();
  ui_->BtnHome->setEnabled(true);
  // A device scan releases the device connection once it is finished.
  if (mode_ == kScanModeDevice) device::Connection().Disconnect();
}

void CScanVrtWnd::Reset() {
  result_ = ScanResultSet{};
  foundSomething_ = false;
  lastPercent_ = 0;
  ui_->ProgressScan->setValue(0);
  ui_->LblPercent->setText("0%");
  ui_->MiddleLayout->setCurrentIndex(kMiddleInfo);
}

void CScanVrtWnd::StopAndWait() {
  if (scanThread_ == nullptr) return;
  driver_->RequestStop();
  device::StopCounter().fetch_add(1);  // a running device backup ends too
  scanThread_->wait();
  // Called directly because the queued finished signal may not be delivered in time, for example
  // from the destructor. The later delivery then returns early.
  OnScanThreadEnded();
}

void CScanVrtWnd::AskStop() {
  if (!Scanning()) return;
  if (CMessageBox::Show(kMessageBoxQuestion, main_, QString(),
                        LanguageTable::Instance().Message("MSG0508"), 550, 200) != kResultOk) {
    return;
  }
  if (driver_) driver_->RequestStop();
  device::StopCounter().fetch_add(1);
}

void CScanVrtWnd::GoHome() {
  // The question appears only when the scan found something; otherwise Home resets at once.
  if (foundSomething_ &&
      CMessageBox::Show(kMessageBoxQuestion, main_, QString(),
                        LanguageTable::Instance().Message("MSG0510"), 550, 200) != kResultOk) {
    return;
  }
  Reset();
  if (main_ != nullptr) main_->ShowStartPage();
}

CloseAnswer CScanVrtWnd::CloseRequest() {
  // Nothing running and nothing found means there is nothing to lose, so no question is asked.
  if (!Scanning() && !foundSomething_) return CloseAnswer::kClose;
  if (CMessageBox::Show(kMessageBoxQuestion, main_, QString(),
                        LanguageTable::Instance().Message("MSG0511"), 550, 200) != kResultOk) {
    return CloseAnswer::kCancel;
  }
  // The scan thread is stopped and joined before the close goes ahead.
  StopAndWait();
  return CloseAnswer::kClose;
}

}  // namespace retrivo::app

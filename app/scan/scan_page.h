// CScanVrtWnd: the scan page ("ScanVtrWnd", layout PageScan.ui), page 1 of
// the main window's "MainTabPage".
//
// It receives the chosen source — the backup (SetSelectedBackup) with its
// password (SetBackupPassword), or the connected device — and UM_START_SCAN
// with the mode; it runs the engine's scan on a worker thread and reports:
//
//   first progress report      UM_SCAN_EVENT(0): the main window shows this page
//   progress                   "ProgressScan" and "LblPercent" (at most 99 %)
//   wrong backup password      UM_SCAN_EVENT(1)
//   the scan could not start   UM_SCAN_EVENT(3)
//   done or stopped            UM_SCAN_FINISHED
//
// CloseRequest answers the main window's close: at once when nothing runs
// and nothing was found, else after the question "MSG0511" (a running scan
// is stopped and waited for). The category tree, the lists, the preview and
// pause arrive with the result pages; until then the page shows the scan's
// progress and how it ended.
#pragma once

#include <QThread>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>

#include "app/main_window/main_messages.h"
#include "model/records.h"

namespace Ui {
class PageScan;
}

namespace retrivo {
class IPhoneRecoveryParse;
class LocalBackupContext;
class ScanDriver;
}  // namespace retrivo

namespace retrivo::app {

class CMainWnd;

enum class CloseAnswer { kClose, kCancel };

class CScanVrtWnd : public QWidget {
  Q_OBJECT

 public:
  explicit CScanVrtWnd(QWidget* parent = nullptr);
  ~CScanVrtWnd() override;

  void Init(CMainWnd* mainWindow, LocalBackupContext* context);
  void ApplyLanguage();

  // The selected-backup slot and the password slot (written by the password
  // prompts; a reset keeps the password).
  void SetSelectedBackup(const BackupItem& item) { selected_ = item; }
  [[nodiscard]] const BackupItem& SelectedBackup() const { return selected_; }
  void SetBackupPassword(std::string password);
  // The device a device scan reads ("Name (Class Version)"), for the page.
  void SetSelectedDevice(const QString& description) { deviceDescription_ = description; }
  [[nodiscard]] const std::string& BackupPassword() const { return password_; }

  // UM_START_SCAN.
  void StartScan(int mode);
  [[nodiscard]] int Mode() const { return mode_; }
  [[nodiscard]] bool Scanning() const { return scanThread_ != nullptr; }
  [[nodiscard]] int LastPercent() const { return lastPercent_; }
  // The last scan's result (after UM_SCAN_FINISHED).
  [[nodiscard]] const ScanResultSet& Result() const { return result_; }

  [[nodiscard]] CloseAnswer CloseRequest();
  void Reset();

  // The main window's dispatch of the scan thread's messages.
  void OnRefreshCounts() {}
  void OnSelectFirstCategory() {}
  void OnScanFinished();

 signals:
  void scanProgress(int percent);  // from the scan thread, queued

 private:
  void ShowScanType();
  void ShowProgress(int percent);
  void ShowStatistics();
  void OnScanThreadEnded();
  void StopAndWait();
  void GoHome();
  void AskStop();

  std::unique_ptr<Ui::PageScan> ui_;
  CMainWnd* main_ = nullptr;
  LocalBackupContext* context_ = nullptr;
  int mode_ = kScanModeBackup;
  BackupItem selected_;
  std::string password_;
  QString deviceDescription_;
  std::unique_ptr<IPhoneRecoveryParse> source_;
  std::unique_ptr<ScanDriver> driver_;
  QThread* scanThread_ = nullptr;  // runs driver_ while a scan runs
  std::atomic<bool> firstReportSent_{false};
  int lastPercent_ = 0;
  bool foundSomething_ = false;  // the scan found items (Home and close ask first)
  ScanResultSet result_;
};

}  // namespace retrivo::app

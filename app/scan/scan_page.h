// CScanVrtWnd: the scan page ("ScanVtrWnd", layout PageScan.ui), page 1 of
// the main window's "MainTabPage".
//
// It receives the chosen source — the backup (SetSelectedBackup) with its
// password (SetBackupPassword), or the connected device — and UM_START_SCAN
// with the mode; it runs the engine's scan on a worker thread and reports:
//
//   first progress report      UM_SCAN_EVENT(0): the main window shows this page
//   progress                   "ProgressScan" and "LblPercent" (2..99 until done)
//   a category read            its tree node "Name (N)", ticked when N > 0
//   wrong backup password      UM_SCAN_EVENT(1)
//   the scan could not start   UM_SCAN_EVENT(3)
//   done or stopped            UM_REFRESH_COUNTS, UM_SELECT_FIRST_CATEGORY,
//                              UM_SCAN_FINISHED (in this order)
//
// Each time a category arrives, the scan thread hands the page a copy of the
// rows found so far (ScanRows); the page rebuilds the selection
// (CStatisticsObj, new rows ticked, what the person unticked carried over)
// and the category tree, the list (CFileListCtrl), the preview
// (CPreviewVrtWnd), the statistics label and the Recover button read them —
// so categories can be browsed and ticked while the scan goes on. When the
// scan thread ends, its result takes their place the same way. Recover and Print are the recover and print
// windows' business: the page only tells that they were pressed
// (RecoverRequested, PrintRequested) and lends Rows(), Statistics() and
// Source() to them.
//
// Pause holds a lock that the scan thread takes at every progress report, so
// the worker waits there until Resume. Stop and close ask first, then end a
// pause, request the stop and wait for the thread.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "app/main_window/main_messages.h"
#include "engine/selection/statistics.h"
#include "model/records.h"

namespace Ui {
class PageScan;
}

class QTreeWidgetItem;
class QThread;

namespace retrivo {
class IPhoneRecoveryParse;
class LocalBackupContext;
class ScanDriver;
class ScanRows;
}  // namespace retrivo

namespace retrivo::app {

class CMainWnd;
class CFileListCtrl;
class CPreviewVrtWnd;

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
  [[nodiscard]] bool Paused() const { return paused_; }
  [[nodiscard]] int LastPercent() const { return lastPercent_; }

  // The last scan's rows and selection (after the scan thread ended; null
  // before), and the source that read them (copies files for a recover run).
  [[nodiscard]] const ScanRows* Rows() const { return rows_.get(); }
  [[nodiscard]] const ScanResultSet& Result() const;
  [[nodiscard]] CStatisticsObj& Statistics() { return statistics_; }
  [[nodiscard]] IPhoneRecoveryParse* Source() const { return source_.get(); }
  [[nodiscard]] CFileListCtrl& List() const { return *list_; }
  [[nodiscard]] CPreviewVrtWnd& Preview() const { return *preview_; }

  // The tree node of a category (1..11), and the category shown in the list
  // (0 for none).
  [[nodiscard]] QTreeWidgetItem* CategoryNode(int32_t category) const;
  [[nodiscard]] int32_t ShownCategory() const;
  [[nodiscard]] bool DeletedOnly(int32_t category) const;

  [[nodiscard]] CloseAnswer CloseRequest();
  void Reset();

  // Buttons of the page, also for tests and the accessibility layer.
  void TogglePause();
  void AskStop();
  void GoHome();
  void SetDeletedOnlyShown(bool on);  // "OptOnOffFilter" on the shown category
  void BackToAppFolders();            // "BtnBackAppDir"

  // The main window's dispatch of the scan thread's messages.
  void OnRefreshCounts();
  void OnSelectFirstCategory();
  void OnScanFinished();
  void OnPreviewReady();

 signals:
  void scanProgress(int percent);                        // from the scan thread, queued
  void categoryArrived(int category, qulonglong items);  // from the scan thread, queued
  void rowsArrived();  // from the scan thread, queued: a copy waits in pendingRows_
  // "BtnRecovery" and "BtnPrint": the recover and print windows take over.
  void RecoverRequested();
  void PrintRequested();

 private:
  struct CategoryNodeInfo {
    QTreeWidgetItem* node = nullptr;
    QString name;  // "Camera Roll", from the language file
    qulonglong items = 0;
  };

  void BuildTree();
  void ShowScanType();
  void ShowProgress(int percent);
  void ShowCategoryCount(int category, qulonglong items);
  void ShowStatistics();
  void UpdateRecoverButton();
  void ResetTree();
  void OnCategoryArrived(int category, qulonglong items);
  void OnRowsArrived();
  void AdoptRows(std::unique_ptr<ScanRows> rows);
  void LendRows(void (CScanVrtWnd::*signal)());
  void OnScanThreadEnded();
  void OnTreeSelection();
  void OnCategoryTicked(QTreeWidgetItem* node);
  void OnRowTicked();
  void OnRowSelected(int32_t category, const void* key);
  void ShowPreviewOf(int32_t category, const void* key);
  void ShowCategory(int32_t category);
  void ShowFilterCount();
  void ShowProblems();
  void StopAndWait();
  void EndPause();
  void PlayAnimations(bool play);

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
  int32_t autoSelect_ = 0;  // the first category that received items
  bool paused_ = false;
  std::mutex pauseLock_;  // held by the UI thread while paused
  std::unique_ptr<ScanRows> rows_;
  std::mutex pendingLock_;
  std::unique_ptr<ScanRows> pendingRows_;  // the scan thread's latest copy, not yet shown
  int rowsLent_ = 0;  // the recover or print window reads rows_: keep them
  CStatisticsObj statistics_;
  std::array<CategoryNodeInfo, 12> categories_{};  // by category number
  CFileListCtrl* list_ = nullptr;
  CPreviewVrtWnd* preview_ = nullptr;
};

}  // namespace retrivo::app

// CItunesBackupVrtWnd: the backup page ("ItunesVtrWnd", layout
// PageItunesBackup.ui).
//
// "BackupFileList" shows the catalogue's backups of the backup root
// (RETRIVO_BACKUP_ROOT when set), newest first: a lock for an encrypted one,
// the name, the last backup date and the serial number; row 0 selected.
// "BtnScan" (or a double click on a row) starts a scan of the selected
// backup; "BtnSelDir" picks a backup folder anywhere, asking again while the
// folder is no backup. An encrypted backup needs its password first: an
// empty one draws "MSG0301" (OK asks again, a close goes on without one).
// The password goes to the scan page in memory only.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/records.h"

namespace Ui {
class PageItunesBackup;
}

namespace retrivo {
class LocalBackupContext;
}

namespace retrivo::app {

class CMainWnd;
class CScanVrtWnd;

class CItunesBackupVrtWnd : public QWidget {
  Q_OBJECT

 public:
  // Asks for a folder (title, owner); empty when cancelled. Tests replace it.
  using FolderChooser = std::function<QString(QWidget* owner, const QString& title)>;

  explicit CItunesBackupVrtWnd(QWidget* parent = nullptr);
  ~CItunesBackupVrtWnd() override;

  // Wires the page, reads the backup list and fills the list.
  void Init(CMainWnd* mainWindow, LocalBackupContext* context, CScanVrtWnd* scanPage);
  void ApplyLanguage();

  [[nodiscard]] const std::vector<BackupItem>& Backups() const { return backups_; }
  [[nodiscard]] int SelectedRow() const;
  void SelectRow(int row);

  // "BtnScan" or a double click.
  void StartSelectedScan();
  // "BtnSelDir".
  void SelectFolder();
  // The password loop for an encrypted backup: false when the user
  // cancelled; true with the password handed to the scan page (or when the
  // backup is not encrypted).
  bool AskBackupPassword(const BackupItem& item);

  // The controls a starting scan locks (BtnScan, BtnSelDir, the list and the
  // main tab page) — unlocked again by the first progress report or a failed
  // start. BtnScan is enabled only when the list is not empty.
  void LockControls(bool locked);

  void SetFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }

 private:
  void FillList();
  void SetHeaderTexts();

  std::unique_ptr<Ui::PageItunesBackup> ui_;
  CMainWnd* main_ = nullptr;
  LocalBackupContext* context_ = nullptr;
  CScanVrtWnd* scanPage_ = nullptr;
  std::vector<BackupItem> backups_;
  FolderChooser chooseFolder_;
};

}  // namespace retrivo::app

/*
 * Runs the backup page: Init reads the backup list from the context's backup folders into
 * backups_, and FillList turns each record into a list row that stores its index in backups_.
 * StartSelectedScan maps the selected row back to its record; SelectFolder reads a record from a
 * chosen folder instead. Both then take the same steps: lock the controls, get the password
 * through AskBackupPassword when the backup is encrypted, hand the record to the scan page and
 * emit UM_START_SCAN on the main window. A cancelled password unlocks the controls again. Init
 * must run first, because both actions return at once while main_ or scanPage_ is null.
 */
#include "app/pages/itunes_backup_page.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QIcon>

#include "app/dialogs/decryption_wnd.h"
#include "app/dialogs/message_box.h"
#include "app/language/apply_language.h"
#include "app/language/language_table.h"
#include "app/main_window/main_wnd.h"
#include "app/scan/scan_page.h"
#include "engine/catalogue/backup_catalogue.h"
#include "engine/source/local_backup_context.h"
#include "ui_PageItunesBackup.h"

namespace retrivo::app {
namespace {

constexpr int kRowHeight = 40;
// The record index is read back from the row rather than taken from the row's position;
// StartSelectedScan rejects any value that is not below backups_.size().
constexpr int kRecordRole = Qt::UserRole;  // index into backups_

// Builds the QString from the explicit byte count, so bytes after an embedded NUL are kept.
QString Text(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The same colours on a selected row (a style would pale them).
QIcon RowIcon(const QString& path) {
  const QIcon drawn(path);
  QIcon icon;
  // Renders two sizes, 24 and 48 pixels, and adds each pixmap under both the Normal and Selected
  // modes.
  for (const int side : {24, 48}) {
    const QPixmap pixmap = drawn.pixmap(side, side);
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Selected);
  }
  return icon;
}

QString ChooseFolderWithDialog(QWidget* owner, const QString& title) {
  return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
}

}  // namespace

CItunesBackupVrtWnd::CItunesBackupVrtWnd(QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::PageItunesBackup>()),
      chooseFolder_(ChooseFolderWithDialog) {
  ui_->setupUi(this);
  QTreeWidget* list = ui_->BackupFileList;
  list->setColumnCount(3);
  list->header()->setStretchLastSection(true);
  list->header()->setSectionsMovable(false);
  // Only the name and date columns get fixed widths; the serial column takes the rest because the
  // last section stretches.
  list->setColumnWidth(0, 260);
  list->setColumnWidth(1, 240);
  connect(ui_->BtnScan, &QPushButton::clicked, this, &CItunesBackupVrtWnd::StartSelectedScan);
  connect(ui_->BtnSelDir, &QPushButton::clicked, this, &CItunesBackupVrtWnd::SelectFolder);
  // A double click takes the same path as BtnScan, including its check that the button is enabled.
  connect(list, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem*, int) { StartSelectedScan(); });
}

CItunesBackupVrtWnd::~CItunesBackupVrtWnd() = default;

void CItunesBackupVrtWnd::Init(CMainWnd* mainWindow, LocalBackupContext* context,
                               CScanVrtWnd* scanPage) {
  main_ = mainWindow;
  context_ = context;
  scanPage_ = scanPage;
  ApplyLanguage();
  // Clearing first makes a repeated Init rebuild the list rather than append to it; with a null
  // context the list stays empty and BtnScan stays disabled.
  backups_.clear();
  if (context_ != nullptr) (void)ReadBackupList(context_->backupFolders, backups_);
  FillList();
  ui_->BtnScan->setEnabled(!backups_.empty());
}

void CItunesBackupVrtWnd::ApplyLanguage() {
  ApplyLanguageSection(this, LanguageTable::Instance().Section("PageItunesBackup"));
  SetHeaderTexts();
}

void CItunesBackupVrtWnd::SetHeaderTexts() {
  const LanguageSection& section = LanguageTable::Instance().Section("PageItunesBackup");
  QTreeWidgetItem* header = ui_->BackupFileList->headerItem();
  // A missing key falls back to the English heading for its column, so a language section without
  // these keys still shows headings.
  const char* const keys[] = {"BackupListHeader1", "BackupListHeader2", "BackupListHeader3"};
  const char* const fallback[] = {"Name", "Last Backup Date", "Serial Number"};
  for (int column = 0; column < 3; ++column) {
    const auto found = section.constFind(keys[column]);
    header->setText(column, found != section.cend() ? *found : QString(fallback[column]));
  }
}

void CItunesBackupVrtWnd::FillList() {
  QTreeWidget* list = ui_->BackupFileList;
  list->clear();
  // The two icons are built once per fill, not once per row.
  const QIcon locked = RowIcon(":/skin/images/backup/lock.svg");
  const QIcon plain = RowIcon(":/skin/images/backup/backup.svg");
  for (size_t i = 0; i < backups_.size(); ++i) {
    const BackupItem& item = backups_[i];
    auto* row = new QTreeWidgetItem(list);
    row->setIcon(0, item.encrypted ? locked : plain);
    row->setText(0, Text(item.displayName));
    row->setToolTip(0, Text(item.folder));
    row->setText(1, Text(item.lastBackupDate));
    row->setText(2, Text(item.serialNumber));
    row->setData(0, kRecordRole, static_cast<qulonglong>(i));
    row->setSizeHint(0, QSize(0, kRowHeight));
  }
  // Preselects the first row so BtnScan works without a click; an empty list leaves nothing
  // selected.
  if (!backups_.empty()) SelectRow(0);
}

int CItunesBackupVrtWnd::SelectedRow() const {
  // The selection, not the current item: assistive technology selects rows
  // without moving the current one.
  const QList<QTreeWidgetItem*> selected = ui_->BackupFileList->selectedItems();
  if (selected.isEmpty()) return -1;
  // Only the first selected item counts; -1 means no selection and makes StartSelectedScan do
  // nothing.
  return ui_->BackupFileList->indexOfTopLevelItem(selected.first());
}

void CItunesBackupVrtWnd::SelectRow(int row) {
  QTreeWidgetItem* item = ui_->BackupFileList->topLevelItem(row);
  // Rows out of range, including -1, give a null item and are ignored.
  if (item == nullptr) return;
  ui_->BackupFileList->setCurrentItem(item);
  item->setSelected(true);
}

void CItunesBackupVrtWnd::LockControls(bool locked) {
  // Unlocking does not enable BtnScan for an empty list, which matches Init.
  ui_->BtnScan->setEnabled(!locked && !backups_.empty());
  ui_->BtnSelDir->setEnabled(!locked);
  // While locked, mouse events pass through the list, but its rows and selection are left as they
  // are.
  ui_->BackupFileList->setAttribute(Qt::WA_TransparentForMouseEvents, locked);
  if (main_ != nullptr) main_->SetMainTabPageMouse(!locked);
}

void CItunesBackupVrtWnd::StartSelectedScan() {
  // Checking BtnScan's state also stops double clicks while a scan is starting, because
  // LockControls disables the button.
  if (main_ == nullptr || scanPage_ == nullptr || !ui_->BtnScan->isEnabled()) return;
  const int row = SelectedRow();
  if (row < 0) return;
  const QTreeWidgetItem* item = ui_->BackupFileList->topLevelItem(row);
  const size_t index = item->data(0, kRecordRole).toULongLong();
  if (index >= backups_.size()) return;
  LockControls(true);
  // A copy, so the record handed to the scan page does not depend on backups_ afterwards.
  const BackupItem chosen = backups_[index];
  if (!AskBackupPassword(chosen)) {
    LockControls(false);
    return;
  }
  scanPage_->SetSelectedBackup(chosen);
  // The password is set first, then the record, then the signal, so the scan page has both before
  // the scan starts; the controls stay locked on success.
  emit main_->UM_START_SCAN(kScanModeBackup);
}

void CItunesBackupVrtWnd::SelectFolder() {
  if (main_ == nullptr || scanPage_ == nullptr) return;
  const LanguageTable& language = LanguageTable::Instance();
  const QString title =
      LanguageTable::Text(language.Section("PageItunesBackup"), "ItunesBackupDesc3");
  // Loops until the user cancels the dialog, picks a folder that reads as a backup, or declines to
  // try again.
  for (;;) {
    const QString folder = chooseFolder_(main_, title);
    if (folder.isEmpty()) return;
    BackupItem chosen;
    // Example: a folder that is not a backup fails to read and shows MSG1303; OK reopens the
    // chooser, and any other answer returns with nothing locked.
    if (ReadBackupFolder(folder.toStdString(), chosen) != kStatusOk) {
      if (CMessageBox::Show(kMessageBoxQuestion, main_, QString(), language.Message("MSG1303"), 550,
                            200) == kResultOk) {
        continue;
      }
      return;
    }
    // Locking only after a valid folder means a failed pick never needs an unlock.
    LockControls(true);
    if (!AskBackupPassword(chosen)) {
      LockControls(false);
      return;
    }
    scanPage_->SetSelectedBackup(chosen);
    emit main_->UM_START_SCAN(kScanModeBackup);
    return;
  }
}

bool CItunesBackupVrtWnd::AskBackupPassword(const BackupItem& item) {
  // An unencrypted backup skips the dialog and leaves the scan page's password untouched.
  if (!item.encrypted) return true;
  const LanguageTable& language = LanguageTable::Instance();
  for (;;) {
    const std::optional<QString> password = AskPassword(main_, PasswordWording::kBackup);
    // A cancelled dialog gives no value; the caller then unlocks and stops.
    if (!password) return false;
    // An empty password shows MSG0301; only OK asks again, and any other result goes on with the
    // empty password.
    if (password->isEmpty() &&
        CMessageBox::Show(kMessageBoxWarning, main_, language.Message("MSG0405"),
                          language.Message("MSG0301"), 550, 200) == kResultOk) {
      continue;
    }
    // toStdString converts the password to UTF-8 for the scan page.
    scanPage_->SetBackupPassword(password->toStdString());
    return true;
  }
}

}  // namespace retrivo::app

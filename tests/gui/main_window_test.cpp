// The main window with the backup page over generated backup roots: the
// list, the start options, the keys, the password loops, the folder choice,
// the scan events, closing and shut-down.
#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "app/controls/option_card.h"
#include "app/language/language_table.h"
#include "app/main_window/main_wnd.h"
#include "app/pages/itunes_backup_page.h"
#include "app/scan/scan_page.h"
#include "app/startup/player_processes.h"
#include "engine/source/local_backup_context.h"
#include "gui_test_support.h"

using namespace retrivo::app;
using retrivo::test::DialogScript;

namespace {

// Password of the encrypted twin backup: it is given to MakeBackupRoot when the root is built, and
// wrongPasswordAsksAgain types it as the correct second answer.
constexpr const char* kTwinPassword = "twin-password";

// Row of the backup list whose folder ends with `name`.
int RowOf(CItunesBackupVrtWnd* page, const QString& name) {
  // Returns the index of the first backup whose folder ends with name, or -1 when none does;
  // callers pass the result straight to SelectRow or use it as an index, so each name used must
  // exist in the generated root.
  const auto& backups = page->Backups();
  for (size_t i = 0; i < backups.size(); ++i) {
    if (QString::fromStdString(backups[i].folder).endsWith(name)) return static_cast<int>(i);
  }
  return -1;
}

// findChild searches the whole child tree by object name and yields null when nothing matches; the
// tests dereference the result directly, so each name must match a control's object name.
QAbstractButton* Button(QWidget* window, const char* name) {
  return window->findChild<QAbstractButton*>(name);
}

}  // namespace

// Qt Test runs the private slots in declared order: initTestCase once, then init and cleanup
// around each test, so every test gets a fresh window over the same generated root_.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void backupListFromGeneratedRoot();
  void emptyRootLeavesScanDisabled();
  void startOptionsSwitchPages();
  void enterAndEscapeDoNothing();
  void frameAndTitleBar();
  void everyControlHasANameAndRole();
  void plainBackupReachesTheScanPage();
  void encryptedBackupPasswordLoop_data();
  void encryptedBackupPasswordLoop();
  void wrongPasswordAsksAgain();
  void chosenFolderLoop_data();
  void chosenFolderLoop();
  void failedScanShowsErrorAndReturns();
  void closeAsksWhenResultsExist();
  void shutDownEndsOurPlayersAndDeletesPreviewFiles();

 private:
  void MakeWindow(const QString& root);
  // The scan a UM_START_SCAN would start is not wanted in this test.
  void KeepScansFromStarting() {
    // The receiver is the window and the slot is left open, so every connection from UM_START_SCAN
    // to the window's own slots is cut; the signal is still emitted, so a QSignalSpy on it still
    // counts each start request.
    QObject::disconnect(window_.get(), &CMainWnd::UM_START_SCAN, window_.get(), nullptr);
  }

  // Built once in initTestCase and kept for the whole run; the temporary directory is removed when
  // the test object is destroyed.
  QTemporaryDir root_;
  std::unique_ptr<CMainWnd> window_;
};

void MainWindowTest::initTestCase() {
  // The language table is set up and switched to English before any window exists, so the expected
  // texts such as "Name" or "Warning" are the English ones.
  LanguageTable::Instance().Configure(retrivo::test::ProgramFolder(), UserConfigPath());
  QVERIFY(LanguageTable::Instance().ChangeLanguage("English"));
  // Builds the backup root shared by all tests, including the encrypted twin protected by
  // kTwinPassword.
  QVERIFY(retrivo::test::MakeBackupRoot(root_.path(), true, kTwinPassword));
}

void MainWindowTest::init() {
  MakeWindow(root_.path());
}

void MainWindowTest::cleanup() {
  // Destroying the window after each test means the next init starts from a new window and no
  // dialogs or scans carry over.
  window_.reset();
}

void MainWindowTest::MakeWindow(const QString& root) {
  // The old window goes first, so only one window exists and the new one sees the new environment
  // value; after cleanup this reset does nothing.
  window_.reset();
  // Set before the window is constructed: emptyRootLeavesScanDisabled relies on the new window
  // listing backups from this root, here a path that does not exist.
  qputenv("RETRIVO_BACKUP_ROOT", root.toUtf8());
  window_ = std::make_unique<CMainWnd>();
  window_->show();
  // QVERIFY in a helper returns only from the helper, so a window that never shows records a
  // failure while the calling test goes on.
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void MainWindowTest::backupListFromGeneratedRoot() {
  CItunesBackupVrtWnd* page = window_->BackupPage();
  auto* list = page->findChild<QTreeWidget*>("BackupFileList");
  // Three generations of the sample maker plus the encrypted twin.
  QCOMPARE(list->topLevelItemCount(), 4);
  QCOMPARE(static_cast<int>(page->Backups().size()), 4);
  QCOMPARE(page->SelectedRow(), 0);
  QVERIFY(Button(page, "BtnScan")->isEnabled());
  QCOMPARE(list->headerItem()->text(0), QString("Name"));
  QCOMPARE(list->headerItem()->text(1), QString("Last Backup Date"));
  QCOMPARE(list->headerItem()->text(2), QString("Serial Number"));
  // The lock icon is rendered at the same 24x24 size as each row's icon, so the pixel comparison
  // below is true exactly for rows drawn with the lock.
  const QImage lock = QIcon(":/skin/images/backup/lock.svg").pixmap(24, 24).toImage();
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = list->topLevelItem(row);
    const retrivo::BackupItem& backup = page->Backups()[static_cast<size_t>(row)];
    QCOMPARE(item->text(0), QString::fromStdString(backup.displayName));
    QCOMPARE(item->text(1), QString::fromStdString(backup.lastBackupDate));
    QCOMPARE(item->text(2), QString::fromStdString(backup.serialNumber));
    // Compares two booleans: the row shows the lock if and only if its backup is marked encrypted.
    QCOMPARE(item->icon(0).pixmap(24, 24).toImage() == lock, backup.encrypted != 0);
  }
  // Newest first: the 2016 backup comes last.
  QVERIFY(page->Backups().back().lastBackupDate.rfind("2016", 0) == 0);
  // The twin's encrypted field holds 1, not just any non-zero value.
  QCOMPARE(page->Backups()[static_cast<size_t>(RowOf(page, "encrypted-twin"))].encrypted, 1);
}

void MainWindowTest::emptyRootLeavesScanDisabled() {
  QTemporaryDir empty;
  // A missing folder inside an empty temporary directory: the window still builds, with an empty
  // backup list.
  MakeWindow(empty.filePath("no-such-root"));
  CItunesBackupVrtWnd* page = window_->BackupPage();
  QVERIFY(page->Backups().empty());
  QVERIFY(!Button(page, "BtnScan")->isEnabled());
  QVERIFY(Button(page, "BtnSelDir")->isEnabled());
  QSignalSpy start(window_.get(), &CMainWnd::UM_START_SCAN);
  // Called directly, bypassing the disabled button, to show that an empty list emits no start
  // request.
  page->StartSelectedScan();
  QCOMPARE(start.count(), 0);
}

void MainWindowTest::startOptionsSwitchPages() {
  auto* tabs = window_->findChild<QStackedWidget*>("TabPage");
  auto* device = window_->findChild<COptionCard*>("OptIosDevice");
  auto* backup = window_->findChild<COptionCard*>("OptBackupFile");
  // The two option cards act as a pair: checking one unchecks the other and moves TabPage to the
  // matching index.
  QVERIFY(device->isChecked());
  QCOMPARE(tabs->currentIndex(), 0);
  QTest::mouseClick(backup, Qt::LeftButton);
  QVERIFY(backup->isChecked());
  QVERIFY(!device->isChecked());
  QCOMPARE(tabs->currentIndex(), 1);
  QVERIFY(window_->BackupOptionSelected());
  QTest::mouseClick(device, Qt::LeftButton);
  QCOMPARE(tabs->currentIndex(), 0);
  QVERIFY(!backup->isChecked());
  // MainTab stays 0 while only the start options change; it is a separate value from TabPage's
  // index.
  QCOMPARE(window_->MainTab(), 0);
}

void MainWindowTest::enterAndEscapeDoNothing() {
  window_->SelectStartOption(true);
  QSignalSpy start(window_.get(), &CMainWnd::UM_START_SCAN);
  auto* list = window_->findChild<QTreeWidget*>("BackupFileList");
  list->setFocus();
  // Each of the three keys goes to the list, the scan button and the window itself; none of them
  // may start a scan, hide the window or change the main tab.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(list, key);
    QTest::keyClick(Button(window_.get(), "BtnScan"), key);
    QTest::keyClick(window_.get(), key);
  }
  // Lets any queued reaction to the keys run before the spy is read.
  QCoreApplication::processEvents();
  QCOMPARE(start.count(), 0);
  QVERIFY(window_->isVisible());
  QCOMPARE(window_->MainTab(), 0);
}

void MainWindowTest::frameAndTitleBar() {
  QCOMPARE(window_->minimumSize(), QSize(1000, 650));
  QCOMPARE(window_->windowTitle(), QString("Retrivo"));
  QVERIFY(window_->windowFlags() & Qt::FramelessWindowHint);
  QCOMPARE(window_->findChild<QLabel*>("LblProductName")->text(), QString("Retrivo"));
  QVERIFY(window_->findChild<QAbstractButton*>("BtnVersion")->text().startsWith("Version "));
  QVERIFY(Button(window_.get(), "maxbtn")->isVisible());
  QVERIFY(!Button(window_.get(), "restorebtn")->isVisible());
  QTest::mouseClick(Button(window_.get(), "maxbtn"), Qt::LeftButton);
  // The QTRY forms poll while processing events, because the maximized state and the swap between
  // maxbtn and restorebtn can arrive after the click returns.
  QTRY_VERIFY(window_->isMaximized());
  QTRY_VERIFY(Button(window_.get(), "restorebtn")->isVisible());
  QVERIFY(!Button(window_.get(), "maxbtn")->isVisible());
  QTest::mouseClick(Button(window_.get(), "restorebtn"), Qt::LeftButton);
  QTRY_VERIFY(!window_->isMaximized());
  QTRY_VERIFY(Button(window_.get(), "maxbtn")->isVisible());
}

void MainWindowTest::everyControlHasANameAndRole() {
  // What a screen reader is told: every button, option, check box and label
  // has its text, every icon-only button a name.
  QStringList unnamed;
  const QList<QWidget*> widgets = window_->findChildren<QWidget*>();
  for (QWidget* widget : widgets) {
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
    // Widgets without an accessible interface are skipped.
    if (access == nullptr) continue;
    const QAccessible::Role role = access->role();
    // Only buttons, radio buttons and check boxes are checked; the object names of all unnamed
    // ones are gathered so one failure message lists them together.
    const bool named = role == QAccessible::Button || role == QAccessible::RadioButton ||
                       role == QAccessible::CheckBox;
    if (named && access->text(QAccessible::Name).isEmpty()) unnamed << widget->objectName();
  }
  QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
  QAccessibleInterface* option =
      QAccessible::queryAccessibleInterface(window_->findChild<COptionCard*>("OptBackupFile"));
  // The option card presents itself as a radio button, and its name is its visible caption.
  QCOMPARE(option->role(), QAccessible::RadioButton);
  QCOMPARE(option->text(QAccessible::Name), QString("Recover From iTunes backup file"));
}

void MainWindowTest::plainBackupReachesTheScanPage() {
  window_->SelectStartOption(true);
  CItunesBackupVrtWnd* page = window_->BackupPage();
  // This folder in the generated root is a plain backup, so no password dialog is expected.
  page->SelectRow(RowOf(page, "00008101-000A3C1E0C91002E"));
  QSignalSpy start(window_.get(), &CMainWnd::UM_START_SCAN);
  QSignalSpy events(window_.get(), &CMainWnd::UM_SCAN_EVENT);
  QSignalSpy finished(window_.get(), &CMainWnd::UM_SCAN_FINISHED);
  DialogScript script;  // no dialog expected: a plain backup needs no password
  QTest::mouseClick(Button(page, "BtnScan"), Qt::LeftButton);
  QCOMPARE(start.count(), 1);
  QCOMPARE(start.at(0).at(0).toInt(), int(kScanModeBackup));
  QVERIFY(!Button(page, "BtnScan")->isEnabled());  // locked while the scan starts
  // The scan runs for real here; the QTRY waits up to 60 seconds while processing events.
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
  // The first scan event reported is the first progress.
  QCOMPARE(events.value(0).value(0).toInt(), int(kScanEventFirstProgress));
  QCOMPARE(window_->MainTab(), 1);
  QVERIFY(Button(page, "BtnScan")->isEnabled());  // the first report unlocked it
  QVERIFY(script.Dialogs().isEmpty());
  CScanVrtWnd* scan = window_->ScanPage();
  QVERIFY(
      QString::fromStdString(scan->SelectedBackup().folder).endsWith("00008101-000A3C1E0C91002E"));
  QVERIFY(!scan->Result().messages.empty());
  QVERIFY(!scan->Scanning());
  QVERIFY(scan->LastPercent() > 0 && scan->LastPercent() <= 99);  // never 100 before the end
  QTRY_VERIFY(Button(scan, "BtnHome")->isEnabled());  // once the finished state is shown
}

void MainWindowTest::encryptedBackupPasswordLoop_data() {
  // Each entry scripts one dialog in turn: "cancel", "ok", "escape", or "type:" followed by the
  // text to enter.
  QTest::addColumn<QStringList>("answers");  // per dialog
  // Object names of the dialogs expected, in the order they appear.
  QTest::addColumn<QStringList>("windows");  // the dialogs seen
  QTest::addColumn<bool>("started");
  QTest::addColumn<QString>("password");
  QTest::newRow("cancelled") << QStringList{"cancel"} << QStringList{"DecryptionWnd"} << false
                             << "";
  QTest::newRow("typed") << QStringList{"type:abc"} << QStringList{"DecryptionWnd"} << true
                         << "abc";
  QTest::newRow("empty, warning OK asks again")
      << QStringList{"type:", "ok", "type:second"}
      << QStringList{"DecryptionWnd", "MessageBox_Warning", "DecryptionWnd"} << true << "second";
  // An empty password whose warning is closed with Escape still starts the scan, with an empty
  // password stored.
  QTest::newRow("empty, warning closed goes on")
      << QStringList{"type:", "escape"} << QStringList{"DecryptionWnd", "MessageBox_Warning"}
      << true << "";
  QTest::newRow("empty, then cancelled")
      << QStringList{"type:", "ok", "cancel"}
      << QStringList{"DecryptionWnd", "MessageBox_Warning", "DecryptionWnd"} << false << "";
}

void MainWindowTest::encryptedBackupPasswordLoop() {
  QFETCH(QStringList, answers);
  QFETCH(QStringList, windows);
  QFETCH(bool, started);
  QFETCH(QString, password);
  KeepScansFromStarting();
  // A password stored beforehand, so the cancelled rows can show that it is left unchanged.
  window_->ScanPage()->SetBackupPassword("earlier");
  CItunesBackupVrtWnd* page = window_->BackupPage();
  page->SelectRow(RowOf(page, "encrypted-twin"));
  DialogScript script;
  // Turns each answer into a scripted action; mid(5) drops the five characters of "type:", so
  // "type:abc" enters "abc" and "type:" enters nothing before BtnOK is pressed.
  for (const QString& answer : answers) {
    if (answer == "cancel") script.Then(DialogScript::Click("BtnCancel"));
    if (answer == "ok") script.Then(DialogScript::Click("okbtn"));
    if (answer == "escape") script.Then(DialogScript::Key(Qt::Key_Escape));
    if (answer.startsWith("type:")) {
      script.Then(DialogScript::Type("EditPassword", answer.mid(5), "BtnOK"));
    }
  }
  QSignalSpy start(window_.get(), &CMainWnd::UM_START_SCAN);
  // Every dialog has been answered by the time this returns: the dialogs seen are checked right
  // after, without waiting.
  page->StartSelectedScan();
  QStringList seen;
  for (const auto& shown : script.Dialogs()) seen << shown.window;
  QCOMPARE(seen, windows);
  // When a warning appears it is always the second dialog and carries MSG0301; the first dialog
  // always carries MSG0602.
  if (windows.contains("MessageBox_Warning")) {
    QCOMPARE(script.Dialogs()[1].text, LanguageTable::Instance().Message("MSG0301"));
    QCOMPARE(script.Dialogs()[1].title, QString("Warning"));
  }
  QCOMPARE(script.Dialogs()[0].text, LanguageTable::Instance().Message("MSG0602"));
  QCOMPARE(start.count(), started ? 1 : 0);
  if (started) {
    QCOMPARE(QString::fromStdString(window_->ScanPage()->BackupPassword()), password);
    QVERIFY(window_->ScanPage()->SelectedBackup().encrypted);
  } else {
    QCOMPARE(window_->ScanPage()->BackupPassword(), std::string("earlier"));
    QVERIFY(Button(page, "BtnScan")->isEnabled());
    QVERIFY(Button(page, "BtnSelDir")->isEnabled());
  }
}

// Scans are not blocked here: the real scan runs, reports the wrong password, shows an information
// box with MSG0302, asks again and then finishes with the correct password, within 120 seconds.
void MainWindowTest::wrongPasswordAsksAgain() {
  CItunesBackupVrtWnd* page = window_->BackupPage();
  page->SelectRow(RowOf(page, "encrypted-twin"));
  QSignalSpy events(window_.get(), &CMainWnd::UM_SCAN_EVENT);
  QSignalSpy finished(window_.get(), &CMainWnd::UM_SCAN_FINISHED);
  DialogScript script;
  script.Then(DialogScript::Type("EditPassword", "not the password", "BtnOK"))
      .Then(DialogScript::Click("okbtn"))
      .Then(DialogScript::Type("EditPassword", kTwinPassword, "BtnOK"));
  page->StartSelectedScan();
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 120000);
  QStringList seen;
  for (const auto& shown : script.Dialogs()) seen << shown.window;
  QCOMPARE(seen, (QStringList{"DecryptionWnd", "MessageBox_Information", "DecryptionWnd"}));
  QCOMPARE(script.Dialogs()[1].text, LanguageTable::Instance().Message("MSG0302"));
  QCOMPARE(script.Dialogs()[1].title, QString("Information"));
  bool wrongPassword = false;
  // Any scan event carrying kScanEventWrongPassword counts, whatever its position.
  for (const auto& event : events) wrongPassword |= event.at(0).toInt() == kScanEventWrongPassword;
  QVERIFY(wrongPassword);
  QCOMPARE(window_->MainTab(), 1);
  QVERIFY(!window_->ScanPage()->Result().messages.empty());
}

void MainWindowTest::chosenFolderLoop_data() {
  // An empty string stands for a cancelled chooser, "plain" for the plain backup folder, and
  // "nobackup" for an empty temporary directory.
  QTest::addColumn<QStringList>("folders");  // what the chooser answers, in turn
  QTest::addColumn<QStringList>("answers");  // to the questions
  // How many "try again" questions are expected.
  QTest::addColumn<int>("questions");
  QTest::addColumn<bool>("started");
  QTest::newRow("cancelled at once") << QStringList{""} << QStringList{} << 0 << false;
  QTest::newRow("a backup") << QStringList{"plain"} << QStringList{} << 0 << true;
  QTest::newRow("no backup, try again, a backup")
      << QStringList{"nobackup", "plain"} << QStringList{"ok"} << 1 << true;
  QTest::newRow("no backup, give up")
      << QStringList{"nobackup"} << QStringList{"cancel"} << 1 << false;
  // Trace: call 0 gives nobackup and "ok"; call 1 gives nobackup and "ok"; call 2 gives an empty
  // string and the loop ends, with two questions and no start.
  QTest::newRow("no backup twice, then cancelled")
      << QStringList{"nobackup", "nobackup", ""} << QStringList{"ok", "ok"} << 2 << false;
}

void MainWindowTest::chosenFolderLoop() {
  QFETCH(QStringList, folders);
  QFETCH(QStringList, answers);
  QFETCH(int, questions);
  QFETCH(bool, started);
  KeepScansFromStarting();
  QTemporaryDir nothing;
  QString title;
  int asked = 0;
  // Replaces the folder dialog; folders.value returns an empty QString past the end of the list,
  // so an extra call acts as a cancel.
  window_->BackupPage()->SetFolderChooser([&](QWidget*, const QString& shownTitle) {
    title = shownTitle;
    const QString answer = folders.value(asked++);
    // This folder is a plain backup in the generated root.
    if (answer == "plain") return root_.filePath("5f1c0b7a9d3e4c2b8a716f0e9d8c7b6a5f4e3d2c");
    if (answer == "nobackup") return nothing.path();
    return QString();
  });
  DialogScript script;
  for (const QString& answer : answers) {
    // Any answer other than "ok" clicks cancelbtn.
    script.Then(DialogScript::Click(answer == "ok" ? "okbtn" : "cancelbtn"));
  }
  QSignalSpy start(window_.get(), &CMainWnd::UM_START_SCAN);
  window_->BackupPage()->SelectFolder();
  QCOMPARE(title, QString("Select the iTunes backup file from other folder to recover your data."));
  QCOMPARE(script.Dialogs().size(), questions);
  for (const auto& shown : script.Dialogs()) {
    QCOMPARE(shown.window, QString("MessageBox_Question"));
    QCOMPARE(shown.title, QString("Question"));
    QCOMPARE(shown.text, QString("Can not found the backup file, do you want to try again?"));
  }
  QCOMPARE(start.count(), started ? 1 : 0);
  if (started) {
    QVERIFY(QString::fromStdString(window_->ScanPage()->SelectedBackup().folder)
                .endsWith("5f1c0b7a9d3e4c2b8a716f0e9d8c7b6a5f4e3d2c"));
  }
}

void MainWindowTest::failedScanShowsErrorAndReturns() {
  // A folder with an Info.plist but no manifest: it opens, the scan fails.
  QTemporaryDir broken;
  // An Info.plist holding only a display name: the folder is accepted as a backup, but the scan
  // has no manifest and fails.
  std::ofstream(std::filesystem::path(broken.path().toStdString()) / "Info.plist")
      << "<plist><dict><key>Display Name</key>\n<string>Broken</string>\n</dict></plist>\n";
  window_->BackupPage()->SetFolderChooser([&](QWidget*, const QString&) { return broken.path(); });
  QSignalSpy events(window_.get(), &CMainWnd::UM_SCAN_EVENT);
  DialogScript script;
  script.Then(DialogScript::Click("okbtn"));
  window_->SelectStartOption(true);
  window_->BackupPage()->SelectFolder();
  // The scan fails on its own schedule, so the test waits up to 60 seconds for the error box,
  // which the script closes with okbtn.
  QTRY_COMPARE_WITH_TIMEOUT(script.Dialogs().size(), 1, 60000);
  QCOMPARE(script.Dialogs()[0].window, QString("MessageBox_Error"));
  QCOMPARE(script.Dialogs()[0].title, QString("Error"));
  const QString text = script.Dialogs()[0].text;
  // The message holds real line breaks, not a literal backslash followed by n.
  QVERIFY(text.contains('\n'));
  QVERIFY(!text.contains("\\n"));
  QCOMPARE(events.last().at(0).toInt(), int(kScanEventFailed));
  QTRY_COMPARE(window_->MainTab(), 0);  // back where the backup was chosen
  QVERIFY(Button(window_->BackupPage(), "BtnSelDir")->isEnabled());
}

void MainWindowTest::closeAsksWhenResultsExist() {
  // Nothing found yet: closes without a question.
  {
    DialogScript none;
    // CloseRequest answers kClose while there are no results, and asks nothing.
    QCOMPARE(window_->ScanPage()->CloseRequest(), CloseAnswer::kClose);
    QVERIFY(none.Dialogs().isEmpty());
  }
  CItunesBackupVrtWnd* page = window_->BackupPage();
  page->SelectRow(RowOf(page, "00008101-000A3C1E0C91002E"));
  QSignalSpy finished(window_.get(), &CMainWnd::UM_SCAN_FINISHED);
  page->StartSelectedScan();
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
  DialogScript script;
  // The first close question is answered with cancel, so close() returns false and the window
  // stays; the second is answered with ok and the window closes.
  script.Then(DialogScript::Click("cancelbtn")).Then(DialogScript::Click("okbtn"));
  QVERIFY(!window_->close());
  QVERIFY(window_->isVisible());
  QVERIFY(window_->close());
  QCOMPARE(script.Dialogs().size(), 2);
  // The first question carries MSG0511.
  QCOMPARE(script.Dialogs()[0].text, LanguageTable::Instance().Message("MSG0511"));
}

void MainWindowTest::shutDownEndsOurPlayersAndDeletesPreviewFiles() {
  const std::filesystem::path work = window_->Context().RunFolder();
  // Preview files in the run folder, which shutdown must remove.
  for (const char* name : {"tmp.jpg", "tmp.wav", "tmp.avi"}) std::ofstream(work / name) << "x";
  QProcess ours;
  ours.start("sleep", {"60"});
  QVERIFY(ours.waitForStarted());
  // Only the registered process is counted: two sleep processes run, yet RunningPlayers reports 1.
  RegisterPlayer(&ours);
  QProcess someoneElses;  // a player by name, but not started by the window
  someoneElses.start("sleep", {"60"});
  QVERIFY(someoneElses.waitForStarted());
  QCOMPARE(RunningPlayers(), 1);

  // Close, end the players, then destroy the window; afterwards the registered process has
  // stopped, the other one still runs, and every preview file is gone.
  window_->close();
  EndAllPlayers();
  window_.reset();
  QCOMPARE(ours.state(), QProcess::NotRunning);
  QCOMPARE(someoneElses.state(), QProcess::Running);
  for (const char* name : {"tmp.jpg", "tmp.wav", "tmp.avi"}) {
    QVERIFY2(!std::filesystem::exists(work / name), name);
  }
  // The unregistered process is killed here so it does not outlive the test.
  someoneElses.kill();
  someoneElses.waitForFinished();
}

RETRIVO_GUI_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

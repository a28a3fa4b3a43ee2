// The recover window over the recover job: what a run of the sample backups
// writes (the same as `retrivo-cli export`), the stop question (go on /
// stop), failures first in red, the detail list, the four numbers of
// "recovered", a missing template, and the message texts used as formats.
#include <QAbstractButton>
#include <QDateTime>
#include <QDirIterator>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeView>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/language/language_format.h"
#include "app/language/language_table.h"
#include "app/language/message_format.h"
#include "app/recover/detail_list_model.h"
#include "app/recover/recover_process_wnd.h"
#include "engine/catalogue/backup_catalogue.h"
#include "engine/selection/categories.h"
#include "engine/selection/scan_selection.h"
#include "engine/source/local_backup_context.h"
#include "engine/source/recovery_source.h"
#include "engine/source/scan_driver.h"
#include "gui_test_support.h"

using namespace retrivo;
using namespace retrivo::app;
using retrivo::test::DialogScript;

namespace {

// Tests CRecoverProcessWnd, which runs the recover job over a scanned backup and shows its
// progress, counters and detail list. Each test scans a backup with Scan into a ScannedBackup and
// builds RecoverInputs with InputsOf. It then runs the window under a DialogScript whose steps
// poll Finished() and either click buttons or answer the stop question. Output is compared with
// the command-line export after TreeOf masks the export times. Other tests block output paths with
// plain files, slow the worker with a report observer, or leave out a template. The scan of the
// iOS 17 sample is made once and shared through Sample().
constexpr const char* kTwinPassword = "twin-password";

// A scanned backup with everything ticked, as the scan page holds it.
struct ScannedBackup {
  // Declared before source, which is created over context.get(); members are destroyed in reverse
  // order, so the source goes first.
  std::unique_ptr<LocalBackupContext> context;
  std::unique_ptr<IPhoneRecoveryParse> source;
  std::unique_ptr<ScanRows> rows;
  // Counts derived from rows, including the selected total that the window's counters are checked
  // against.
  std::unique_ptr<CStatisticsObj> statistics;
  BackupItem item;
};

// Reads the backup folder, opens a local context with its own app-data folder, and scans with
// `password`; a failure at any of these steps gives nullptr rather than a half-filled struct.
std::unique_ptr<ScannedBackup> Scan(const QString& folder, const QString& appData,
                                    const std::string& password) {
  auto scanned = std::make_unique<ScannedBackup>();
  if (ReadBackupFolder(folder.toStdString(), scanned->item) != kStatusOk) return nullptr;
  // Set after ReadBackupFolder has filled item, and before SelectBackup receives it.
  scanned->item.folder = folder.toStdString();
  scanned->context = std::make_unique<LocalBackupContext>(appData.toStdString());
  scanned->context->SelectBackup(scanned->item);
  scanned->source = CreateRecoverySource(kSourceBackupFolder, scanned->context.get());
  if (!scanned->source) return nullptr;
  ScanDriver driver;
  if (driver.Run(*scanned->source, password) != kStatusOk) return nullptr;
  scanned->rows = std::make_unique<ScanRows>(driver.TakeResult());
  scanned->statistics = std::make_unique<CStatisticsObj>();
  BuildStatistics(*scanned->statistics, *scanned->rows);
  return scanned;
}

// Only pointers into `scanned` are stored, so it must outlive the window; the templates come from
// the source tree.
RecoverInputs InputsOf(const ScannedBackup& scanned, const QString& outputRoot) {
  RecoverInputs inputs;
  inputs.statistics = scanned.statistics.get();
  inputs.rows = scanned.rows.get();
  inputs.source = scanned.source.get();
  inputs.deviceName = scanned.item.displayName;
  inputs.outputRoot = outputRoot.toStdString();
  inputs.templateFolder = std::filesystem::path(RETRIVO_SOURCE_DIR) / "template";
  return inputs;
}

// The moment of the export in the messages CSV: unread received messages
// are marked read "now" (seconds since 2001), so runs a second apart differ
// there. Numbers within ten minutes of now become "N".
QString WithoutExportTime(QString text) {
  // Only whole nine-digit numbers are considered, which is the width of a seconds count since 2001
  // in the years around now.
  static const QRegularExpression seconds("\\b\\d{9}\\b");
  // Puts the current Unix time on the same 2001-based scale as the matched numbers.
  const qint64 now = QDateTime::currentSecsSinceEpoch() - 978307200;
  QString out;
  qsizetype from = 0;
  for (auto match = seconds.globalMatch(text); match.hasNext();) {
    const auto found = match.next();
    out += text.mid(from, found.capturedStart() - from);
    // For example, with now at 760000000, 760000123 is 123 s away and becomes N, while 759000000
    // is kept; the text between matches is copied unchanged.
    out += std::llabs(found.captured().toLongLong() - now) < 600 ? QString("N") : found.captured();
    from = found.capturedEnd();
  }
  return out + text.mid(from);
}

// Every file below `root`: relative path -> bytes, with the run's 14-digit
// export timestamp (in names and in the pages) replaced by "T".
QMap<QString, QByteArray> TreeOf(const QString& root) {
  // 20 followed by twelve digits, matching the run's 14-digit stamp in both names and contents.
  static const QRegularExpression timestamp("20\\d{12}");
  QMap<QString, QByteArray> tree;
  // Hidden files are included, so a stray hidden file in one tree also fails the comparison.
  QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    QFile file(path);
    // Files that cannot be opened are left out of the map.
    if (!file.open(QIODevice::ReadOnly)) continue;
    QString name = QDir(root).relativeFilePath(path);
    name.replace(timestamp, "T");
    QByteArray bytes = file.readAll();
    // Latin-1 maps each byte to one character and back, so bytes that are not text survive the
    // masking unchanged.
    bytes = WithoutExportTime(QString::fromLatin1(bytes).replace(timestamp, "T")).toLatin1();
    tree.insert(name, bytes);
  }
  return tree;
}

// A step for the recover window itself: waits until the run has ended, then
// clicks `button`.
DialogScript::Step WhenFinishedClick(const QString& button) {
  // The returned step starts a 20 ms poll whose timer is parented to the dialog, so the timer and
  // its connection end with the window; the click is sent only once Finished() is true.
  return [button](QDialog* dialog) {
    auto* window = qobject_cast<CRecoverProcessWnd*>(dialog);
    QVERIFY(window != nullptr);
    auto* poll = new QTimer(dialog);
    QObject::connect(poll, &QTimer::timeout, dialog, [window, poll, button] {
      if (!window->Finished()) return;
      poll->stop();
      QTest::mouseClick(window->findChild<QAbstractButton*>(button), Qt::LeftButton);
    });
    poll->start(20);
  };
}

// With RETRIVO_SCREENSHOT_DIR set, saves a picture of `window` there.
void Screenshot(QWidget* window, const QString& name) {
  const QString folder = qEnvironmentVariable("RETRIVO_SCREENSHOT_DIR");
  // Without the variable nothing is saved.
  if (!folder.isEmpty()) window->grab().save(folder + '/' + name + ".png");
}

bool MakeEmptyFile(const QString& path) {
  // Parent folders are made first; opening for writing creates the empty file, which closes when
  // `file` goes out of scope.
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly);
}

QString RecoveredText(const RecoverCounters& counters) {
  // MSG1102 takes processed, total, recovered and failed, in that order: 10 processed with 2
  // failed gives 10, the total, 8 and 2.
  return FormatMessage(
      CheckedMessage("MSG1102"),
      {QString::number(counters.processed), QString::number(counters.total),
       QString::number(counters.processed - counters.failed), QString::number(counters.failed)});
}

}  // namespace

class RecoverWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void writesWhatTheCommandLineWrites_data();
  void writesWhatTheCommandLineWrites();
  void stopAnsweredGoOnChangesNothing();
  void stopConfirmedEndsAfterTheEntryInHand();
  void failedCopyListsFirstInRed();
  void detailListToggle();
  void missingTemplateWritesNothing();
  void folderThatCannotTakeTheExport();
  void formatTextsAreChecked_data();
  void formatTextsAreChecked();

 private:
  ScannedBackup& Sample();
  // Runs a window over `inputs` with `script` answering; its result.
  int RunWindow(CRecoverProcessWnd& window, DialogScript& script);
  // Runs a window to its end and clicks Finish.
  int RunToFinish(CRecoverProcessWnd& window);

  // Holds the backups and the shared app data, and is removed at the end.
  QTemporaryDir temp_;
  QString backupRoot_;
  std::unique_ptr<ScannedBackup> sample_;  // the iOS 17 sample backup
};

void RecoverWindowTest::initTestCase() {
  LanguageTable::Instance().Configure(retrivo::test::ProgramFolder(), UserConfigPath());
  QVERIFY(LanguageTable::Instance().ChangeLanguage("English"));
  QVERIFY(temp_.isValid());
  backupRoot_ = temp_.filePath("backups");
  QVERIFY(retrivo::test::MakeBackupRoot(backupRoot_, true, kTwinPassword));
}

ScannedBackup& RecoverWindowTest::Sample() {
  // Scans the iOS 17 sample once, on first use and with no password, then reuses it across tests.
  if (!sample_) {
    sample_ = Scan(backupRoot_ + "/00008101-000A3C1E0C91002E", temp_.filePath("appdata"), "");
  }
  return *sample_;
}

int RecoverWindowTest::RunWindow(CRecoverProcessWnd& window, DialogScript& script) {
  // A no-op opener keeps the Open button from opening anything during the tests.
  window.SetFolderOpener([](const QString&) {});
  const int result = window.Run();
  // QCOMPARE returns from the enclosing function on failure, which a function returning int cannot
  // do, so the check runs inside a void lambda; every scripted step must have been used.
  [&] { QCOMPARE(script.Pending(), 0); }();
  return result;
}

int RecoverWindowTest::RunToFinish(CRecoverProcessWnd& window) {
  DialogScript script;
  // The recover window's own step is the only one, so no other dialog may appear.
  script.Then(WhenFinishedClick("FinishBtn"));
  return RunWindow(window, script);
}

void RecoverWindowTest::writesWhatTheCommandLineWrites_data() {
  QTest::addColumn<QString>("backup");
  QTest::addColumn<QString>("password");
  QTest::newRow("iOS 17 sample") << "00008101-000A3C1E0C91002E"
                                 << "";
  QTest::newRow("older sample") << "5f1c0b7a9d3e4c2b8a716f0e9d8c7b6a5f4e3d2c"
                                << "";
  // The encrypted twin needs the password that MakeBackupRoot gave it.
  QTest::newRow("encrypted twin") << "encrypted-twin" << kTwinPassword;
}

void RecoverWindowTest::writesWhatTheCommandLineWrites() {
  QFETCH(QString, backup);
  QFETCH(QString, password);
  const QString folder = backupRoot_ + '/' + backup;
  // On failure, reports the folder's path if the sample was not laid out.
  QVERIFY2(QFileInfo(folder + "/Info.plist").exists(), qPrintable(folder));
  QTemporaryDir out;

  QProcess cli;
  // With a password, the command line reads it from standard input.
  cli.start(retrivo::test::ProgramFolder() + "/retrivo-cli",
            password.isEmpty()
                ? QStringList{"export", folder, out.filePath("cli")}
                : QStringList{"export", "--password-stdin", folder, out.filePath("cli")});
  // Written in both cases; closing the channel gives the command line the end of its input, so it
  // does not wait for more.
  cli.write((password + "\n").toUtf8());
  cli.closeWriteChannel();
  QVERIFY(cli.waitForFinished(120000));
  QCOMPARE(cli.exitCode(), 0);

  // The window gets the same backup and password, scanned into a separate app-data folder, and
  // writes under out/window.
  auto scanned = Scan(folder, out.filePath("appdata"), password.toStdString());
  QVERIFY(scanned != nullptr);
  CRecoverProcessWnd window(nullptr, InputsOf(*scanned, out.filePath("window")));
  QCOMPARE(RunToFinish(window), kResultOk);

  const auto cliTree = TreeOf(out.filePath("cli"));
  const auto windowTree = TreeOf(out.filePath("window"));
  // More than five files, so two empty or nearly empty trees cannot pass just by matching.
  QVERIFY(cliTree.size() > 5);
  // The same set of relative paths first, then the bytes of each file, reported by name on a
  // mismatch.
  QCOMPARE(windowTree.keys(), cliTree.keys());
  for (auto file = cliTree.cbegin(); file != cliTree.cend(); ++file) {
    QVERIFY2(windowTree.value(file.key()) == file.value(), qPrintable(file.key()));
  }

  // Every ticked item counted, none failed; the window says so.
  const RecoverCounters counters = window.Counters();
  // The job's total is the number of items ticked at the root.
  QCOMPARE(counters.total, scanned->statistics->RootCounters().selected);
  QCOMPARE(counters.processed, counters.total);
  QCOMPARE(counters.failed, 0u);
  QCOMPARE(window.findChild<QLabel*>("recovered")->text(), RecoveredText(counters));
  QCOMPARE(window.findChild<QLabel*>("percent")->text(), QString("Progress: 100%"));
  QCOMPARE(window.findChild<QProgressBar*>("Progress")->value(), 100);
  QCOMPARE(window.DetailModel().Failures(), size_t{0});
  // One model row for each detail row of the job.
  QCOMPARE(window.DetailModel().rowCount(), static_cast<int>(window.Job().DetailRows().size()));
}

void RecoverWindowTest::stopAnsweredGoOnChangesNothing() {
  ScannedBackup& sample = Sample();
  QTemporaryDir out;
  // Counted by the report observer; atomic because the worker calls the observer while the
  // question step reads the count.
  std::atomic<int> reports{0};
  // Stays -1 until measured, so a step that never ran cannot pass as 0.
  std::atomic<int> reportsWhileAsking{-1};
  DialogScript script;
  script
      .Then([](QDialog* dialog) {
        // Escape while running asks the question; the run then goes on to
        // its end.
        QTimer::singleShot(0, dialog, [dialog] { QTest::keyClick(dialog, Qt::Key_Escape); });
        // The same dialog also gets the finish poll, so after the question is answered the run
        // ends with Finish.
        WhenFinishedClick("FinishBtn")(dialog);
      })
      .Then([&](QDialog* question) {
        // While the question is open the worker waits at its next report.
        const int before = reports.load();
        // 300 ms leaves room for up to 60 reports of 5 ms each, so zero new reports shows the
        // worker is held.
        QTest::qWait(300);
        reportsWhileAsking = reports.load() - before;
        // cancelbtn answers go on.
        QTest::mouseClick(question->findChild<QAbstractButton*>("cancelbtn"), Qt::LeftButton);
      });
  CRecoverProcessWnd window(nullptr, InputsOf(sample, out.filePath("out")));
  // Each report sleeps 5 ms, so the run lasts long enough for Escape to arrive while it is still
  // running.
  window.SetReportObserver([&reports](const RecoverProgress&) {
    ++reports;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  QCOMPARE(RunWindow(window, script), kResultOk);
  QCOMPARE(script.Dialogs().size(), 2);
  QCOMPARE(script.Dialogs()[1].window, QString("MessageBox_Question"));
  QCOMPARE(script.Dialogs()[1].text, LanguageTable::Instance().Message("MSG1103"));
  QCOMPARE(reportsWhileAsking.load(), 0);
  const RecoverCounters counters = window.Counters();
  QCOMPARE(counters.processed, counters.total);
  QCOMPARE(counters.failed, 0u);
}

void RecoverWindowTest::stopConfirmedEndsAfterTheEntryInHand() {
  ScannedBackup& sample = Sample();
  QTemporaryDir out;
  DialogScript script;
  script
      .Then([](QDialog* dialog) {
        // CancelBtn asks the question while the run is going, and okbtn then confirms the stop.
        QTimer::singleShot(0, dialog, [dialog] {
          QTest::mouseClick(dialog->findChild<QAbstractButton*>("CancelBtn"), Qt::LeftButton);
        });
      })
      .Then(DialogScript::Click("okbtn"));
  CRecoverProcessWnd window(nullptr, InputsOf(sample, out.filePath("out")));
  window.SetReportObserver(
      [](const RecoverProgress&) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  // A confirmed stop ends with kResultCancel, and Finished() is true once Run returns.
  QCOMPARE(RunWindow(window, script), kResultCancel);
  QVERIFY(window.Finished());
  const RecoverCounters counters = window.Counters();
  // Stopped early, so fewer items were processed than ticked; the counters are shown if not.
  QVERIFY2(counters.processed < counters.total, qPrintable(RecoveredText(counters)));
  // What was collected before the stop is on its pages: every contact that
  // was counted is a row of the Contacts page.
  const QString contacts = out.filePath("out/Contacts/") +
                           QString::fromStdString(window.Job().Timestamp()) + "/Contacts.html";
  const auto& rows = window.Job().DetailRows();
  // Contacts.html lives under a folder named by the job's timestamp, and it must exist exactly
  // when a detail row names it, whether or not the stop came before the contacts.
  const bool contactsCounted = std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
    return QString::fromStdString(row.file.string()) == contacts;
  });
  QCOMPARE(QFileInfo::exists(contacts), contactsCounted);
}

void RecoverWindowTest::failedCopyListsFirstInRed() {
  ScannedBackup& sample = Sample();
  // The sample must have Camera Roll photos, or nothing would fail.
  QVERIFY(!sample.rows->result.cameraRoll.empty());
  QTemporaryDir out;
  // A file where the Camera Roll folder should go: every photo copy fails
  // (also for root, who may write anywhere).
  QVERIFY(MakeEmptyFile(out.filePath("out/Camera Roll")));
  CRecoverProcessWnd window(nullptr, InputsOf(sample, out.filePath("out")));
  DialogScript script;
  script.Then([](QDialog* dialog) {
    auto* window = qobject_cast<CRecoverProcessWnd*>(dialog);
    auto* poll = new QTimer(dialog);
    QObject::connect(poll, &QTimer::timeout, dialog, [window, poll] {
      // After the run: a picture before and after opening the detail list, then Finish.
      if (!window->Finished()) return;
      poll->stop();
      Screenshot(window, "recover-finished");
      QTest::mouseClick(window->findChild<QAbstractButton*>("DetailBtn"), Qt::LeftButton);
      Screenshot(window, "recover-detail");
      QTest::mouseClick(window->findChild<QAbstractButton*>("FinishBtn"), Qt::LeftButton);
    });
    poll->start(20);
  });
  QCOMPARE(RunWindow(window, script), kResultOk);

  const RecoverDetailModel& model = window.DetailModel();
  const auto failures = window.Job().Failures();
  QCOMPARE(model.Failures(), failures.size());
  QVERIFY(model.Failures() >= sample.rows->result.cameraRoll.size());
  QVERIFY(model.Successes() > 0);
  for (int row = 0; row < model.rowCount(); ++row) {
    // Failures occupy the first rows: row r is failed exactly when r < Failures().
    const bool failed = static_cast<size_t>(row) < model.Failures();
    const QModelIndex status = model.index(row, RecoverDetailModel::kColumnStatus);
    // Only failed rows use kFailedRowColour.
    QCOMPARE(model.data(status, Qt::ForegroundRole).value<QColor>() == kFailedRowColour, failed);
    if (failed) {
      // Failure rows follow the order of the job's Failures() and carry its status text.
      QCOMPARE(status.data().toString(), QString::fromStdString(failures[row].statusText));
      QVERIFY(status.data().toString() != "Success");
      // Each failure comes from the blocked Camera Roll folder.
      QVERIFY(model.index(row, 0).data().toString().contains("/Camera Roll/"));
    } else {
      QCOMPARE(status.data().toString(), QString("Success"));
    }
  }
  // The four numbers, with failures.
  const RecoverCounters counters = window.Counters();
  QVERIFY(counters.failed >= sample.rows->result.cameraRoll.size());
  QCOMPARE(counters.processed, counters.total);
  // The English form of MSG1102, filled in directly so the label is checked word for word.
  QCOMPARE(window.findChild<QLabel*>("recovered")->text(),
           QString("Processed %1 of %2 files: %3 recovered, %4 failed")
               .arg(counters.processed)
               .arg(counters.total)
               .arg(counters.processed - counters.failed)
               .arg(counters.failed));
}

void RecoverWindowTest::detailListToggle() {
  ScannedBackup& sample = Sample();
  QTemporaryDir out;
  // The window size before opening the list, with it open, and after closing it again.
  QSize initial, grown, back;
  bool listShown = false, listHiddenAgain = false;
  DialogScript script;
  script.Then([&](QDialog* dialog) {
    auto* window = qobject_cast<CRecoverProcessWnd*>(dialog);
    auto* poll = new QTimer(dialog);
    // Locals are captured by reference; Run returns only after this handler's Escape has closed
    // the window, so they are still alive when it runs.
    QObject::connect(poll, &QTimer::timeout, dialog, [&, window, poll] {
      if (!window->Finished()) return;
      poll->stop();
      auto* detail = window->findChild<QAbstractButton*>("DetailBtn");
      auto* list = window->findChild<QTreeView*>("DetailList");
      initial = window->size();
      QTest::mouseClick(detail, Qt::LeftButton);
      grown = window->size();
      listShown = list->isVisible();
      QTest::mouseClick(detail, Qt::LeftButton);
      back = window->size();
      listHiddenAgain = !list->isVisible();
      // OpenBtn calls the opener set below with the output root.
      QTest::mouseClick(window->findChild<QAbstractButton*>("OpenBtn"), Qt::LeftButton);
      // After the run Escape closes the window.
      QTest::keyClick(window, Qt::Key_Escape);
    });
    poll->start(20);
  });
  CRecoverProcessWnd window(nullptr, InputsOf(sample, out.filePath("out")));
  // isVisibleTo is used because the window is not yet shown; the list and Finish both start
  // hidden.
  QVERIFY(!window.findChild<QTreeView*>("DetailList")->isVisibleTo(&window));
  QVERIFY(!window.findChild<QAbstractButton*>("FinishBtn")->isVisibleTo(&window));
  QString opened;
  window.SetFolderOpener([&opened](const QString& folder) { opened = folder; });
  QCOMPARE(window.Run(), kResultOk);
  QCOMPARE(opened, out.filePath("out"));
  QCOMPARE(initial, QSize(kRecoverWndWidth, kRecoverWndHeight));
  // Opening the list grows the window by 150 by 300 pixels, and closing it restores the starting
  // size.
  QCOMPARE(grown, initial + QSize(150, 300));
  QCOMPARE(back, initial);
  QVERIFY(listShown);
  QVERIFY(listHiddenAgain);
  QVERIFY(window.findChild<QAbstractButton*>("FinishBtn")->isVisibleTo(&window));
  // After the run, Finish takes the place of Cancel.
  QVERIFY(!window.findChild<QAbstractButton*>("CancelBtn")->isVisibleTo(&window));
  QCOMPARE(window.DetailModel().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
           QString("File"));
}

void RecoverWindowTest::missingTemplateWritesNothing() {
  ScannedBackup& sample = Sample();
  QTemporaryDir out;
  QTemporaryDir templates;
  // Copies four of the templates and leaves Sms.html out.
  for (const char* name : {"CallHistory.html", "Notes.html", "contacts.html", "WhatsApp.html"}) {
    QVERIFY(
        QFile::copy(QString(RETRIVO_SOURCE_DIR) + "/template/" + name, templates.filePath(name)));
  }  // Sms.html is missing
  RecoverInputs inputs = InputsOf(sample, out.filePath("out"));
  inputs.templateFolder = templates.path().toStdString();
  DialogScript script;
  script.Then(DialogScript::Click("okbtn"));
  CRecoverProcessWnd window(nullptr, inputs);
  // The error box is answered with okbtn, and the run ends Cancel.
  QCOMPARE(window.Run(), kResultCancel);
  QCOMPARE(script.Dialogs().size(), 1);
  QCOMPARE(script.Dialogs()[0].window, QString("MessageBox_Error"));
  QCOMPARE(script.Dialogs()[0].text, LanguageTable::Instance().Message("MSG1104"));
  // The check happens before anything is written, so not even the output root is made.
  QVERIFY(!QFileInfo::exists(out.filePath("out")));
}

void RecoverWindowTest::folderThatCannotTakeTheExport() {
  ScannedBackup& sample = Sample();
  QTemporaryDir out;
  // A plain file where the output root's parent folder should be.
  QVERIFY(MakeEmptyFile(out.filePath("a file")));
  CRecoverProcessWnd window(nullptr, InputsOf(sample, out.filePath("a file/out")));
  QCOMPARE(RunToFinish(window), kResultOk);
  // One failure row for the root itself, no successes, the list opened without a click, and
  // nothing processed.
  QCOMPARE(window.DetailModel().Failures(), size_t{1});
  QCOMPARE(window.DetailModel().Successes(), size_t{0});
  QVERIFY(window.findChild<QTreeView*>("DetailList")->isVisibleTo(&window));
  QCOMPARE(window.Counters().processed, 0u);
}

void RecoverWindowTest::formatTextsAreChecked_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("used");
  // The built-in English texts, which a rejected text falls back to.
  const QString english1102 = "Processed %d of %d files: %d recovered, %d failed";
  const QString english0514 = "You select %s in %d item(s) of %s in %d item(s)";
  // A text is used as written only when its specifiers match the English ones in kind, order and
  // count; %% is a literal and is not counted.
  QTest::newRow("1102 as written") << "MSG1102"
                                   << "%d/%d: %d ok, %d bad"
                                   << "%d/%d: %d ok, %d bad";
  QTest::newRow("1102 with %% kept") << "MSG1102"
                                     << "%d%% %d %d %d"
                                     << "%d%% %d %d %d";
  // Too few specifiers, too many, a %s in place of a %d, or an empty text all give the English.
  QTest::newRow("1102 one too few") << "MSG1102"
                                    << "%d of %d: %d" << english1102;
  QTest::newRow("1102 one too many") << "MSG1102"
                                     << "%d %d %d %d %d" << english1102;
  QTest::newRow("1102 a string") << "MSG1102"
                                 << "%s %d %d %d" << english1102;
  QTest::newRow("1102 empty") << "MSG1102"
                              << "" << english1102;
  QTest::newRow("0514 as written") << "MSG0514"
                                   << "%s / %d ; %s / %d"
                                   << "%s / %d ; %s / %d";
  QTest::newRow("0514 kinds swapped") << "MSG0514"
                                      << "%d in %s of %d in %s" << english0514;
  // Prefixes take no specifier: a plain prefix is used as written, while one with %d or %s falls
  // back to English.
  QTest::newRow("1101 prefix") << "MSG1101"
                               << "Fortschritt:"
                               << "Fortschritt:";
  QTest::newRow("1101 prefix with %d") << "MSG1101"
                                       << "Progress %d:"
                                       << "Progress:";
  QTest::newRow("0901 prefix with %s") << "MSG0901"
                                       << "%s"
                                       << "Current progress:";
  QTest::newRow("0902 prefix") << "MSG0902"
                               << "Datei:"
                               << "Datei:";
}

void RecoverWindowTest::formatTextsAreChecked() {
  QFETCH(QString, key);
  QFETCH(QString, text);
  QFETCH(QString, used);
  // A language of the user's own, beside a copy of the program's English.
  QTemporaryDir program;
  QDir(program.path()).mkpath("Languages");
  QVERIFY(QFile::copy(retrivo::test::ProgramFolder() + "/Languages/English.ini",
                      program.filePath("Languages/English.ini")));
  QFile own(program.filePath("Languages/Mine.ini"));
  QVERIFY(own.open(QIODevice::WriteOnly));
  // Mine.ini holds only the one key under test.
  own.write(("[Messages]\n" + key + "=" + text + "\n").toUtf8());
  own.close();
  LanguageTable& table = LanguageTable::Instance();
  // The program folder is the temporary copy, with its own user.ini.
  table.Configure(program.path(), program.filePath("user.ini"));
  QVERIFY(table.ChangeLanguage("Mine"));
  QCOMPARE(CheckedMessage(key), used);

  // A broken English file as well: the built-in English text.
  QFile english(program.filePath("Languages/English.ini"));
  QVERIFY(english.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // Every key now holds a wrong specifier, so the English file cannot serve as the fallback.
  english.write("[Messages]\nMSG1102=%s\nMSG0514=%d\nMSG1101=%d\nMSG0901=%s\n");
  english.close();
  // Only rows that fell back are checked again, and they must still give the same built-in
  // English.
  if (used != text) QCOMPARE(CheckedMessage(key), used);

  // Back to the real program folder, so later tests see the usual English.
  table.Configure(retrivo::test::ProgramFolder(), UserConfigPath());
  QVERIFY(table.ChangeLanguage("English"));
  // With English restored, MSG1101 with a number gives Progress: 42%.
  QCOMPARE(PercentText("MSG1101", 42), QString("Progress: 42%"));
}

RETRIVO_GUI_TEST_MAIN(RecoverWindowTest)
#include "recover_window_test.moc"

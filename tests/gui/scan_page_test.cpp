// The scan page over the generated sample backups: the categories and their
// counts, the selection behind the check boxes and the statistics label, the
// deleted-only switch and the search field, app folders, each kind of
// preview, the extraction boundary, pause, stop and close.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "app/controls/file_tree.h"
#include "app/language/language_table.h"
#include "app/lists/file_list_ctrl.h"
#include "app/main_window/main_wnd.h"
#include "app/pages/itunes_backup_page.h"
#include "app/preview/message_bubbles.h"
#include "app/preview/preview_wnd.h"
#include "app/scan/scan_page.h"
#include "app/scan/selection_carry.h"
#include "app/startup/player_processes.h"
#include "engine/catalogue/backup_catalogue.h"
#include "engine/selection/categories.h"
#include "engine/selection/derived_rows.h"
#include "engine/selection/scan_selection.h"
#include "engine/selection/text_formatters.h"
#include "engine/source/local_backup_context.h"
#include "engine/source/scan_driver.h"
#include "gui_test_support.h"

using namespace retrivo::app;
using retrivo::test::DialogScript;
namespace fs = std::filesystem;

namespace {

// Folder-name suffix that Start matches against the backup page's list; it is the default backup
// for Start and Scan, so most tests run on this sample.
constexpr const char* kNewerBackup = "00008101-000A3C1E0C91002E";

// Converts an engine std::string (read as UTF-8) to a QString, so engine fields can be compared
// with widget text.
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// "Name (N)" -> N.
int CountIn(const QTreeWidgetItem* node) {
  // Takes the text between the last '(' and the final character. For example, "Contacts (12)" has
  // size 13 and open 9, so mid(10, 2) gives "12", which is 12. Using the last '(' lets a name with
  // its own parentheses still work, and text that does not parse as a number gives 0.
  const QString text = node->text(0);
  const qsizetype open = text.lastIndexOf('(');
  return text.mid(open + 1, text.size() - open - 2).toInt();
}

// A JPEG of exactly `size` bytes (a small picture, padded after its end).
// With RETRIVO_SCREENSHOT_DIR set (screenshots.sh), a picture of the window.
void SaveScreenshot(QWidget* window, const char* name) {
  // An empty or unset variable returns at once, so normal runs never grab the window or write
  // files.
  const QByteArray folder = qgetenv("RETRIVO_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  // Lets pending events and repaints run before the window is grabbed, so the picture shows the
  // finished state.
  QTest::qWait(300);
  window->grab().save(QDir(QString::fromUtf8(folder)).filePath(QString(name) + ".png"));
}

// Encodes a 16x16 picture as JPEG, then appends zero bytes after its end until the file is exactly
// `size` bytes. A 700-byte encoding padded to 65536 gets 64836 zero bytes. A QVERIFY failure here
// returns only from this helper, so callers check the size again themselves.
void WriteJpegOfSize(const QString& path, qint64 size) {
  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  QVERIFY(picture.save(path, "JPEG"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::Append));
  // The padding length is size minus the encoded size, so a size below the encoded size would give
  // a negative count. This check fails first instead.
  QVERIFY(size >= file.size());
  QVERIFY(file.write(QByteArray(static_cast<int>(size - file.size()), '\0')) >= 0);
}

}  // namespace

// Qt Test runs each private slot as a test. initTestCase runs once, and init/cleanup wrap every
// test, so each test gets a fresh, shown main window over the same sample backup root.
class ScanPageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  // Each _data slot supplies the rows its matching test is run once per row with, read there
  // through QFETCH.
  void countsMatchTheEngine_data();
  void countsMatchTheEngine();
  void everyRowPreviews();
  void firstCategoryStatisticsAndRecover();
  void tickingRowsAndCategories();
  void deletedOnlyPerCategory();
  void searchAndHeaderSorting();
  void appFolderLevelAndBack();
  void conversationPreview();
  void chatPreview();
  void contactCardHidesEmptyRows();
  void notePreview();
  void picturePreviewAndSameRowTwice();
  void extractionBoundary_data();
  void extractionBoundary();
  void missingPictureSaysSo();
  void realIphoneHeicPreviewsAsPicture();
  void unplayableVideoSaysSo();
  void pauseBlocksTheWorker();
  void categoriesArriveDuringTheScan();
  void untickedRowsCarryOverToTheNextCopy();
  void stopQuestion();
  void homeAsksAndResets();
  void recoverAndPrintAreHandedOn();

 private:
  // Hands the backup (and its password) to the scan page as the backup page
  // does, and starts its scan; Scan also waits for the finished page.
  void Start(const char* backup = kNewerBackup, const QString& password = QString());
  void Scan(const char* backup = kNewerBackup, const QString& password = QString());
  // Makes a category's tree node current, as a click would, and checks the page switched to it at
  // once.
  void Select(int32_t category);
  // Finds a widget by object name anywhere under the main window. It returns nullptr when the name
  // is absent, and the tests use the result directly.
  template <typename T>
  T* Child(const char* name) {
    return window_->findChild<T*>(name);
  }
  CScanVrtWnd* Page() { return window_->ScanPage(); }

  // Generated sample backups shared by every test in the run. The folder is removed when the test
  // object is destroyed.
  QTemporaryDir root_;
  // Rebuilt in init and destroyed in cleanup, so no scan state leaks from one test into the next.
  std::unique_ptr<CMainWnd> window_;
};

void ScanPageTest::initTestCase() {
  // English is chosen because the tests compare labels, dialog texts and headers with English
  // strings.
  LanguageTable::Instance().Configure(retrivo::test::ProgramFolder(), UserConfigPath());
  QVERIFY(LanguageTable::Instance().ChangeLanguage("English"));
  QVERIFY(retrivo::test::MakeBackupRoot(root_.path(), true));
  // Fixing TZ keeps later time conversions in this process independent of the machine's zone.
  qputenv("TZ", "UTC");
}

void ScanPageTest::init() {
  // Set before each CMainWnd is built, so anything the window reads at construction sees the
  // sample root.
  qputenv("RETRIVO_BACKUP_ROOT", root_.path().toUtf8());
  window_ = std::make_unique<CMainWnd>();
  window_->resize(1200, 760);
  window_->show();
  // Geometry-dependent steps such as visualRect and simulated mouse clicks need a mapped, laid-out
  // window.
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void ScanPageTest::cleanup() {
  // A paused scan keeps its worker blocked, so pausing is undone before the window closes.
  if (window_ && Page()->Paused()) Page()->TogglePause();
  {
    DialogScript answer;  // closing after a scan asks
    answer.Then(DialogScript::Click("okbtn"));
    // The DialogScript lives only for this block, so its OK answer applies to the close question
    // alone.
    if (window_) window_->close();
  }
  window_.reset();
}

void ScanPageTest::Start(const char* backup, const QString& password) {
  // An absolute path is read directly with ReadBackupFolder instead of being looked up in the
  // backup page's list. This is how the real-data rows of countsMatchTheEngine reach the page.
  if (backup[0] == '/') {  // a backup folder outside the backup root
    retrivo::BackupItem item;
    QCOMPARE(retrivo::ReadBackupFolder(backup, item), retrivo::kStatusOk);
    Page()->SetSelectedBackup(item);
    Page()->SetBackupPassword(password.toStdString());
    // Start only asks for the scan and returns; the scan runs on a worker, and Scan waits for it.
    emit window_->UM_START_SCAN(kScanModeBackup);
    return;
  }
  CItunesBackupVrtWnd* backups = window_->BackupPage();
  int row = -1;
  // Matches on the folder's ending, and a later match overwrites an earlier one, so the last
  // listed backup with that suffix wins.
  for (size_t i = 0; i < backups->Backups().size(); ++i) {
    if (Q(backups->Backups()[i].folder).endsWith(backup)) row = static_cast<int>(i);
  }
  // A name absent from the backup page leaves row at -1 and fails here, before any index is used.
  QVERIFY(row >= 0);
  Page()->SetSelectedBackup(backups->Backups()[static_cast<size_t>(row)]);
  Page()->SetBackupPassword(password.toStdString());
  emit window_->UM_START_SCAN(kScanModeBackup);
}

void ScanPageTest::Scan(const char* backup, const QString& password) {
  // The spy is created before Start, so a quick finish cannot be missed.
  QSignalSpy finished(window_.get(), &CMainWnd::UM_SCAN_FINISHED);
  Start(backup, password);
  // Up to 60 s are allowed for the finished signal, since encrypted and real backups scan slowly.
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
  // Home stays disabled while a scan runs (see pauseBlocksTheWorker), so an enabled Home shows the
  // page has left the scanning state.
  QTRY_VERIFY(Child<QAbstractButton>("BtnHome")->isEnabled());
}

void ScanPageTest::Select(int32_t category) {
  // CategoryNode gives nullptr for a category the tree lacks; the test stops there rather than
  // dereferencing it.
  QTreeWidgetItem* node = Page()->CategoryNode(category);
  QVERIFY(node != nullptr);
  Child<QTreeWidget>("NodeTree")->setCurrentItem(node);
  // Compared without waiting, so selecting a node must switch the shown category synchronously.
  QCOMPARE(Page()->ShownCategory(), category);
}

// Each row names a backup and its password; only the encrypted twin and the real iOS 9 backup need
// one.
void ScanPageTest::countsMatchTheEngine_data() {
  QTest::addColumn<QString>("backup");
  QTest::addColumn<QString>("password");
  QTest::newRow("newer") << kNewerBackup << QString();
  QTest::newRow("older") << "5f1c0b7a9d3e4c2b8a716f0e9d8c7b6a5f4e3d2c" << QString();
  QTest::newRow("current phone") << "00008120-001C3D4E5F60801E" << QString();
  QTest::newRow("encrypted twin") << "encrypted-twin"
                                  << "twin-password";
  // Real public backups, when the collection is here: an encrypted iOS 9
  // backup (Manifest.mbdb) and an iOS 14 Manifest.db.
  const char* real = std::getenv("RETRIVO_REALDATA_DIR");
  // The real backups are looked for under RETRIVO_REALDATA_DIR, or under a default folder when it
  // is unset. Each row is added only when its folder exists, so machines without the collection
  // still run the sample rows.
  const fs::path backups = fs::path(real ? real : "/work/realdata") / "backups";
  if (fs::is_directory(backups / "hv20_ios9_encrypted")) {
    QTest::newRow("real iOS 9, encrypted")
        << Q((backups / "hv20_ios9_encrypted").string()) << "20201225";
  }
  if (fs::is_directory(backups / "mvt_ios_backup")) {
    QTest::newRow("real iOS 14") << Q((backups / "mvt_ios_backup").string()) << QString();
  }
}

// Runs a second, independent engine scan of the page's own BackupItem and compares the page's
// per-category node counts with the engine's category counts.
void ScanPageTest::countsMatchTheEngine() {
  QFETCH(QString, backup);
  QFETCH(QString, password);
  Scan(backup.toUtf8().constData(), password);
  const retrivo::ScanRows* rows = Page()->Rows();
  QVERIFY(rows != nullptr);
  // The same engine scan as retrivo-cli's, of the same backup.
  QTemporaryDir appData;
  // A throwaway app-data folder keeps this second scan's working files apart from the page's.
  retrivo::LocalBackupContext context(fs::path(appData.path().toStdString()));
  retrivo::BackupItem item = Page()->SelectedBackup();
  context.SelectBackup(item);
  auto source = retrivo::CreateRecoverySource(retrivo::kSourceBackupFolder, &context);
  retrivo::ScanDriver driver;
  QCOMPARE(driver.Run(*source, password.toStdString()), retrivo::kStatusOk);
  // CountCategories returns an array indexed by ScanCategory, which is why the lambda below casts
  // the enum to size_t.
  const auto cli = retrivo::CountCategories(driver.Result());
  using retrivo::ScanCategory;
  const auto count = [&cli](ScanCategory category) {
    return static_cast<int>(cli[static_cast<size_t>(category)].items);
  };
  QCOMPARE(CountIn(Page()->CategoryNode(retrivo::kCategoryCameraRoll)),
           count(ScanCategory::kCameraRoll));
  QCOMPARE(CountIn(Page()->CategoryNode(retrivo::kCategoryPhotoStream)),
           count(ScanCategory::kPhotoStream));
  QCOMPARE(CountIn(Page()->CategoryNode(retrivo::kCategoryMessageAttachments)),
           count(ScanCategory::kMessageAttachments));
  QCOMPARE(CountIn(Page()->CategoryNode(retrivo::kCategoryContacts)),
           count(ScanCategory::kContacts));
  QCOMPARE(CountIn(Page()->CategoryNode(retrivo::kCategoryCalls)), count(ScanCategory::kCalls));
  QCOMPARE(CountIn(Page()->CategoryNode(retrivo::kCategoryNotes)), count(ScanCategory::kNotes));
  QCOMPARE(CountIn(Page()->CategoryNode(retrivo::kCategoryWhatsAppAttachments)),
           count(ScanCategory::kWhatsAppAttachments));
  // App files are split into photos and videos; messages and chats are
  // listed one row per conversation.
  QCOMPARE(CountIn(Page()->CategoryNode(retrivo::kCategoryAppPhotos)) +
               CountIn(Page()->CategoryNode(retrivo::kCategoryAppVideos)),
           count(ScanCategory::kAppFiles));
  // Messages and WhatsApp are compared with the sizes of the result's conversation containers, not
  // with the item counts from CountCategories.
  QCOMPARE(CountIn(Page()->CategoryNode(retrivo::kCategoryMessages)),
           static_cast<int>(driver.Result().messages.size()));
  QCOMPARE(CountIn(Page()->CategoryNode(retrivo::kCategoryWhatsApp)),
           static_cast<int>(driver.Result().whatsApp.size()));
  // What could not be read is told beside what was found.
  const auto& problems = driver.Result().problems;
  auto* told = Child<QLabel>("LblProblems");
  // The problems label is shown exactly when the engine reported unreadable databases.
  QCOMPARE(told->isVisible(), !problems.empty());
  if (!problems.empty()) {
    QVERIFY2(
        told->text().startsWith(QString("%1 database(s) could not be read: ").arg(problems.size())),
        qPrintable(told->text()));
    // The tooltip holds one line per problem. Three problems give two '\n' characters, and 2 + 1 =
    // 3.
    QCOMPARE(told->toolTip().count('\n') + 1, static_cast<qsizetype>(problems.size()));
  }
  // Only the relative sample names are guaranteed messages and contacts; real backups are given by
  // absolute paths.
  if (!backup.startsWith(QLatin1Char('/'))) {  // the samples have both
    QVERIFY(count(ScanCategory::kMessages) > 0 && count(ScanCategory::kContacts) > 0);
  }
  // Every category with rows is ticked and can be chosen.
  for (int32_t category = retrivo::kFirstCategory; category <= retrivo::kLastCategory; ++category) {
    QTreeWidgetItem* node = Page()->CategoryNode(category);
    const bool any = CountIn(node) > 0;
    QCOMPARE(node->checkState(0), any ? Qt::Checked : Qt::Unchecked);
    QCOMPARE(bool(node->flags() & Qt::ItemIsSelectable), any);
  }
}

// Makes every row in every non-empty category current, so each triggers its preview. Each category
// is checked for the view it must produce.
void ScanPageTest::everyRowPreviews() {
  Scan();
  auto* list = Child<QTreeView>("DataList");
  QAbstractItemModel* model = list->model();
  DialogScript players;  // a sample video a player cannot play says so
  // Queues twenty OK answers for "cannot be played" dialogs from sample videos the player refuses.
  for (int i = 0; i < 20; ++i) players.Then(DialogScript::Click("okbtn"));
  int previews = 0;
  const auto everyRow = [&](int32_t category) {
    for (int row = 0; row < model->rowCount(); ++row) {
      // Changing the current index is what drives the page to build the preview for that row.
      list->setCurrentIndex(model->index(row, 0));
      ++previews;
      const CPreviewVrtWnd& preview = Page()->Preview();
      switch (category) {
        case retrivo::kCategoryMessages:
        case retrivo::kCategoryWhatsApp:
          // Bubble 0 is the title (see conversationPreview), so more than one bubble means at
          // least one message was shown.
          QVERIFY(preview.Messages().Count() > 1);
          break;
        case retrivo::kCategoryContacts:
          QCOMPARE(preview.CurrentView(), CPreviewVrtWnd::View::kContact);
          break;
        case retrivo::kCategoryNotes:
          QVERIFY(Child<QTextBrowser>("PreviewEdit")->toPlainText().contains("Note:"));
          break;
        case retrivo::kCategoryCalls:
          break;  // calls have no preview
        default:  // files: copied out and shown or played
          // The row's name goes into the failure message, so a failing file can be identified.
          QVERIFY2(preview.LastKind() != MediaKind::kNone,
                   qPrintable(model->index(row, 0).data().toString()));
      }
    }
  };
  for (int32_t category = retrivo::kFirstCategory; category <= retrivo::kLastCategory; ++category) {
    if (CountIn(Page()->CategoryNode(category)) == 0) continue;
    Select(category);
    // App Photos and App Videos first list one row per app folder; their files are reached only by
    // opening a folder.
    if (category != retrivo::kCategoryAppPhotos && category != retrivo::kCategoryAppVideos) {
      everyRow(category);
      continue;
    }
    // The folder count is taken before opening, because the model's row count changes to the
    // folder's files while it is open.
    const int folders = model->rowCount();
    for (int folder = 0; folder < folders; ++folder) {
      QVERIFY(Page()->List().OpenAppFolder(folder));
      everyRow(category);
      Page()->BackToAppFolders();
    }
  }
  // Each visited row adds one to previews, so the visits must reach at least the statistics' root
  // total.
  QVERIFY(static_cast<uint32_t>(previews) >= Page()->Statistics().RootCounters().total);
  // Ends the player processes that video previews started, so none outlive the test.
  retrivo::app::EndAllPlayers();
}

void ScanPageTest::firstCategoryStatisticsAndRecover() {
  Scan();
  // The first category with rows is shown, its first row selected.
  QTRY_COMPARE(Page()->ShownCategory(), retrivo::kCategoryCameraRoll);
  auto* list = Child<QTreeView>("DataList");
  QCOMPARE(list->model()->rowCount(), CountIn(Page()->CategoryNode(retrivo::kCategoryCameraRoll)));
  QCOMPARE(list->currentIndex().row(), 0);
  QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(), QString("File Name"));
  // Everything ticked: the selection is the whole.
  const retrivo::CounterValues root = Page()->Statistics().RootCounters();
  QVERIFY(root.total > 0);
  QCOMPARE(root.selected, root.total);
  const QString weight = Q(retrivo::SizeText(Page()->Statistics().TotalWeight()));
  QCOMPARE(Child<QLabel>("LblStatistics")->text(),
           QString("You select %1 in %2 item(s) of %1 in %2 item(s)").arg(weight).arg(root.total));
  QVERIFY(Child<QAbstractButton>("BtnRecovery")->isEnabled());
  // Once a scan has finished, the stacked top bar shows its second page.
  QCOMPARE(Child<QStackedWidget>("ScanTopBar")->currentIndex(), 1);
}

void ScanPageTest::tickingRowsAndCategories() {
  Scan();
  Select(retrivo::kCategoryContacts);
  QTreeWidgetItem* node = Page()->CategoryNode(retrivo::kCategoryContacts);
  auto* list = Child<QTreeView>("DataList");
  QAbstractItemModel* model = list->model();
  const int rows = model->rowCount();
  QVERIFY(rows >= 2);
  // The root total is the baseline; every later count is checked as a difference from it.
  const uint32_t total = Page()->Statistics().RootCounters().total;

  // A real click on the first row's check box.
  const QModelIndex first = model->index(0, 0);
  list->scrollTo(first);
  const QRect cell = list->visualRect(first);
  // Clicks half an indicator width plus 4 pixels in from the cell's left edge, which lands on the
  // check box drawn at the start of the first column rather than on the text.
  QTest::mouseClick(
      list->viewport(), Qt::LeftButton, {},
      QPoint(cell.left() + list->style()->pixelMetric(QStyle::PM_IndicatorWidth) / 2 + 4,
             cell.center().y()));
  QCOMPARE(model->data(first, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
  // One unticked row among ticked siblings puts the category node into the partial state.
  QCOMPARE(node->checkState(0), Qt::PartiallyChecked);
  QCOMPARE(Page()->Statistics().RootCounters().selected, total - 1);
  QVERIFY(
      Child<QLabel>("LblStatistics")->text().contains(QString("in %1 item(s) of").arg(total - 1)));
  QVERIFY(Child<QAbstractButton>("BtnRecovery")->isEnabled());

  // The rest through the model: none ticked -> the category is empty.
  for (int row = 1; row < rows; ++row) {
    // The remaining rows are unticked through the model's CheckStateRole, the same path a
    // check-box click takes.
    QVERIFY(model->setData(model->index(row, 0), Qt::Unchecked, Qt::CheckStateRole));
  }
  QCOMPARE(node->checkState(0), Qt::Unchecked);
  // Every contact row is now unticked, so the root selection drops by exactly the number of
  // contact rows.
  QCOMPARE(Page()->Statistics().RootCounters().selected, total - rows);

  // Ticking the category ticks every row again.
  auto* tree = Child<CFileTreeUI>("NodeTree");
  // Ticking a category node pushes the state down to every row of that category.
  tree->SetCheck(node, Qt::Checked);
  QCOMPARE(Page()->Statistics().RootCounters().selected, total);
  for (int row = 0; row < rows; ++row) {
    QCOMPARE(model->data(model->index(row, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
  }
  // Nothing ticked anywhere: Recover is off.
  for (int32_t category = retrivo::kFirstCategory; category <= retrivo::kLastCategory; ++category) {
    // Unticks every category node, including empty ones, so nothing anywhere stays selected.
    tree->SetCheck(Page()->CategoryNode(category), Qt::Unchecked);
  }
  QCOMPARE(Page()->Statistics().RootCounters().selected, 0u);
  QVERIFY(!Child<QAbstractButton>("BtnRecovery")->isEnabled());
  // A zero weight may be written either way by SizeText, so both zero forms are accepted.
  QVERIFY(Child<QLabel>("LblStatistics")->text().startsWith("You select 0 Bytes in 0 item(s)") ||
          Child<QLabel>("LblStatistics")->text().startsWith("You select 0 MB in 0 item(s)"));
}

void ScanPageTest::deletedOnlyPerCategory() {
  Scan();
  Select(retrivo::kCategoryMessages);
  auto* filter = Child<QCheckBox>("OptOnOffFilter");
  auto* filtered = Child<QLabel>("LblFilterCount");
  QVERIFY(Child<QWidget>("FilterToolBar")->isVisible());
  QVERIFY(!filter->isChecked());
  QVERIFY(!filtered->isVisible());
  const retrivo::ScanRows* rows = Page()->Rows();
  int deleted = 0;
  // Counts deleted conversations straight from the engine rows, which gives the expected filtered
  // row count.
  for (const auto& row : rows->conversationRows) deleted += row.deleted != 0 ? 1 : 0;
  const int all = static_cast<int>(rows->conversationRows.size());
  // The sample needs both deleted and undeleted conversations, or the filter would show all rows
  // or none and prove nothing.
  QVERIFY(deleted > 0 && deleted < all);

  // Clicking the switch turns on deleted-only for the shown category only.
  filter->click();
  QVERIFY(Page()->DeletedOnly(retrivo::kCategoryMessages));
  auto* list = Child<QTreeView>("DataList");
  QCOMPARE(list->model()->rowCount(), deleted);
  for (int row = 0; row < deleted; ++row) {
    // Every remaining row's second column is drawn in the deleted colour.
    QCOMPARE(list->model()
                 ->data(list->model()->index(row, 1), Qt::ForegroundRole)
                 .value<QBrush>()
                 .color(),
             QColor(0xF3, 0x73, 0x02));
  }
  QVERIFY(filtered->isVisible());
  QCOMPARE(filtered->text(), QString("Files Filtered: %1 item(s)").arg(all - deleted));
  // Hidden rows leave the selection shown in the label.
  const retrivo::CounterValues root = Page()->Statistics().RootCounters();
  // All rows are ticked, so the ticked-but-hidden count equals the hidden rows. For example, 5
  // conversations with 2 deleted leave 3 hidden.
  QCOMPARE(root.hiddenSelected, uint32_t(all - deleted));

  // Each category keeps its own switch.
  Select(retrivo::kCategoryNotes);
  QVERIFY(!filter->isChecked());
  QVERIFY(!filtered->isVisible());
  QCOMPARE(list->model()->rowCount(), CountIn(Page()->CategoryNode(retrivo::kCategoryNotes)));
  Select(retrivo::kCategoryMessages);
  QVERIFY(filter->isChecked());
  QCOMPARE(list->model()->rowCount(), deleted);
  filter->click();
  QCOMPARE(list->model()->rowCount(), all);
  // Turning the switch off unhides every row, so nothing ticked is hidden any more.
  QCOMPARE(Page()->Statistics().RootCounters().hiddenSelected, 0u);
  // Camera Roll has no filter bar.
  Select(retrivo::kCategoryCameraRoll);
  QVERIFY(!Child<QWidget>("FilterToolBar")->isVisible());
}

void ScanPageTest::searchAndHeaderSorting() {
  Scan();
  Select(retrivo::kCategoryContacts);
  auto* list = Child<QTreeView>("DataList");
  QAbstractItemModel* model = list->model();
  const int all = model->rowCount();
  // The last contact's name, typed in upper case, checks that the search ignores case.
  const std::string& name = Page()->Rows()->result.contacts.back().name;
  QTest::keyClicks(Child<QLineEdit>("TxtSearch"), Q(name).toUpper());
  // At least the contact itself must match, and not every row, or the search would filter nothing.
  QVERIFY(model->rowCount() >= 1 && model->rowCount() < all);
  for (int row = 0; row < model->rowCount(); ++row) {
    bool found = false;
    for (int column = 0; column < model->columnCount(); ++column) {
      // A row counts as a match when any of its columns contains the name, ignoring case.
      found = found ||
              model->index(row, column).data().toString().contains(Q(name), Qt::CaseInsensitive);
    }
    QVERIFY(found);
  }
  Child<QLineEdit>("TxtSearch")->clear();
  QCOMPARE(model->rowCount(), all);

  // A header click sorts by that column, a second one the other way.
  list->header()->setSortIndicator(0, Qt::AscendingOrder);
  QStringList names;
  for (int row = 0; row < all; ++row) names << model->index(row, 0).data().toString();
  QStringList sorted = names;
  // The expected order is a case-insensitive comparison of the first column.
  std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  QCOMPARE(names, sorted);
  list->header()->setSortIndicator(0, Qt::DescendingOrder);
  // Descending order is checked only at its first row, which must be the largest name.
  QCOMPARE(model->index(0, 0).data().toString(), sorted.last());
}

void ScanPageTest::appFolderLevelAndBack() {
  Scan();
  const retrivo::ScanRows* rows = Page()->Rows();
  // Uses App Photos when the sample has any, otherwise App Videos, so the test works with either.
  const int32_t category =
      rows->appPhotos.empty() ? retrivo::kCategoryAppVideos : retrivo::kCategoryAppPhotos;
  const retrivo::AppFileMap& apps =
      category == retrivo::kCategoryAppPhotos ? rows->appPhotos : rows->appVideos;
  QVERIFY(!apps.empty());
  Select(category);
  auto* list = Child<QTreeView>("DataList");
  QAbstractItemModel* model = list->model();
  QCOMPARE(model->rowCount(), static_cast<int>(apps.size()));
  // Folder rows read "Folder" in their second column.
  QCOMPARE(model->index(0, 1).data().toString(), QString("Folder"));
  // The folder level shows neither a preview nor the back button.
  QVERIFY(!Child<QWidget>("PreviewLayout")->isVisible());
  QVERIFY(!Child<QWidget>("BtnBackAppDir")->isVisible());

  // Unticking the app folder unticks its files.
  QVERIFY(model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
  QCOMPARE(model->data(model->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

  const QRect first = list->visualRect(model->index(0, 0));
  // A click then a double click on the first folder row opens it, switching the list to the file
  // level.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first.center());
  QVERIFY(Page()->List().AppFileLevel());
  // The first map entry is expected to be row 0, so the folder rows follow the map's order.
  const auto& files = apps.begin()->second;
  QCOMPARE(model->rowCount(), static_cast<int>(files.size()));
  // At file level the second column's header becomes "App Name".
  QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("App Name"));
  QCOMPARE(model->data(model->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
  QVERIFY(Child<QWidget>("BtnBackAppDir")->isVisible());
  // A double click at file level does nothing.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first.center());
  QVERIFY(Page()->List().AppFileLevel());
  // Back: the folders again.
  QTest::mouseClick(Child<QAbstractButton>("BtnBackAppDir"), Qt::LeftButton);
  QVERIFY(!Page()->List().AppFileLevel());
  QCOMPARE(model->rowCount(), static_cast<int>(apps.size()));
}

void ScanPageTest::conversationPreview() {
  Scan();
  Select(retrivo::kCategoryMessages);
  auto* list = Child<QTreeView>("DataList");
  // Messages show as bubbles in MessagesList instead of in the rich-text preview.
  QCOMPARE(Page()->Preview().CurrentView(), CPreviewVrtWnd::View::kMessages);
  QVERIFY(Child<QListView>("MessagesList")->isVisible());
  QVERIFY(!Child<QTextBrowser>("PreviewEdit")->isVisible());
  // Row 0 is a conversation with a deleted message (deleted first).
  const auto& row = Page()->Rows()->conversationRows.front();
  QVERIFY(row.deleted != 0);
  QCOMPARE(list->currentIndex().row(), 0);
  const auto* messages = Page()->Rows()->ConversationOf(row);
  QVERIFY(messages != nullptr);
  const MessageListModel& bubbles = Page()->Preview().Messages();
  // One more bubble than messages, since bubble 0 is the title with the section header.
  QCOMPARE(bubbles.Count(), messages->size() + 1);
  QVERIFY(bubbles.BubbleAt(0).title);
  QCOMPARE(bubbles.BubbleAt(0).header,
           QString("-------------------- Messages --------------------"));
  bool sawDeleted = false;
  for (size_t i = 0; i < messages->size(); ++i) {
    const retrivo::MessageItem& message = (*messages)[i];
    // Message i is bubble i + 1, offset by the title.
    const Bubble bubble = bubbles.BubbleAt(i + 1);
    QCOMPARE(bubble.deleted, message.deleted != 0);
    sawDeleted = sawDeleted || bubble.deleted;
    // The sender falls back from the contact name to the raw address, and outgoing messages say
    // "Me".
    const std::string& who = message.contactName.empty() ? message.address : message.contactName;
    QCOMPARE(bubble.header,
             Q(message.date) + " " + (message.outgoing ? QString("Me") : Q(who)) + ":");
  }
  QVERIFY(sawDeleted);
  // The list reads them to a screen reader, and draws them.
  auto* view = Child<QListView>("MessagesList");
  // The row's display text holds the bubble text, which is what a screen reader reads.
  QVERIFY(view->model()->index(1, 0).data().toString().contains(bubbles.BubbleAt(1).text));
  // A drawn bubble is taller than 30 pixels, so an empty or unsized row fails.
  QVERIFY(view->visualRect(view->model()->index(1, 0)).height() > 30);
  SaveScreenshot(window_.get(), "1-conversation-preview");
}

void ScanPageTest::chatPreview() {
  Scan();
  Select(retrivo::kCategoryWhatsApp);
  // The first chat row is the one selected when WhatsApp is shown.
  const auto& row = Page()->Rows()->chatRows.front();
  const auto* chat = Page()->Rows()->ChatOf(row);
  QVERIFY(chat != nullptr);
  const MessageListModel& bubbles = Page()->Preview().Messages();
  QCOMPARE(bubbles.Count(), chat->size() + 1);
  for (size_t i = 0; i < chat->size(); ++i) {
    const retrivo::WhatsAppMessage& message = (*chat)[i];
    const Bubble bubble = bubbles.BubbleAt(i + 1);
    QCOMPARE(bubble.sent, message.fromMe != 0);
    QCOMPARE(bubble.text, Q(message.text));
    const std::string& who = message.senderName.empty() ? message.senderNumber : message.senderName;
    // Only received messages get a "date sender:" header check; sent ones are compared just by
    // side and text.
    if (message.fromMe == 0) QCOMPARE(bubble.header, Q(message.date) + " " + Q(who) + ":");
  }
}

void ScanPageTest::contactCardHidesEmptyRows() {
  Scan();
  Select(retrivo::kCategoryContacts);
  auto* list = Child<QTreeView>("DataList");
  const auto& contacts = Page()->Rows()->result.contacts;
  // Contact rows are in the same order as result.contacts, so row i previews contacts[i].
  for (int row = 0; row < static_cast<int>(contacts.size()); ++row) {
    list->setCurrentIndex(list->model()->index(row, 0));
    const retrivo::ContactItem& contact = contacts[static_cast<size_t>(row)];
    QVERIFY(Child<QWidget>("PreviewLayout")->isVisible());
    QCOMPARE(Page()->Preview().CurrentView(), CPreviewVrtWnd::View::kContact);
    QCOMPARE(Child<QLabel>("TxtUserName")->text(), Q(contact.name));
    // Pairs each card label with its contact field. An empty field must hide its label, and a
    // filled one must show the field's text unchanged.
    const std::pair<const char*, const std::string*> rows[] = {
        {"TxtPhone", &contact.phones},    {"TxtEmail", &contact.email},
        {"TxtAddress", &contact.address}, {"TxtUrl", &contact.url},
        {"TxtSocial", &contact.social},   {"TxtCompany", &contact.company}};
    for (const auto& [name, value] : rows) {
      auto* label = Child<QLabel>(name);
      QCOMPARE(label->isVisible(), !value->empty());
      if (!value->empty()) QCOMPARE(label->text(), Q(*value));
    }
    // The name is styled in the deleted colour exactly when the contact was deleted.
    QCOMPARE(Child<QLabel>("TxtUserName")->styleSheet().contains("#f37302"), contact.deleted != 0);
  }
}

void ScanPageTest::notePreview() {
  Scan();
  Select(retrivo::kCategoryNotes);
  auto* list = Child<QTreeView>("DataList");
  const auto& notes = Page()->Rows()->result.notes;
  for (int row = 0; row < static_cast<int>(notes.size()); ++row) {
    list->setCurrentIndex(list->model()->index(row, 0));
    const retrivo::NoteItem& note = notes[static_cast<size_t>(row)];
    const QString text = Child<QTextBrowser>("PreviewEdit")->toPlainText();
    // The preview lays out a note as "Title:", the title indented by four spaces, then "Note:" and
    // its body, each on its own line.
    QVERIFY2(text.contains("Title:\n    " + Q(note.title) + "\nNote:\n    "), qPrintable(text));
    // Only the body's first line is checked, so line wrapping or indenting of later lines does not
    // matter.
    QVERIFY(text.contains(Q(note.body).section('\n', 0, 0)));
    // The note's text is drawn in the deleted colour when it was deleted.
    QTextCursor cursor(Child<QTextBrowser>("PreviewEdit")->document());
    // The cursor at the end picks up the last character's format, which is part of the body.
    cursor.movePosition(QTextCursor::End);
    QCOMPARE(cursor.charFormat().foreground().color() == QColor(0xF3, 0x73, 0x02),
             note.deleted != 0);
  }
}

void ScanPageTest::picturePreviewAndSameRowTwice() {
  Scan();
  QTRY_COMPARE(Page()->ShownCategory(), retrivo::kCategoryCameraRoll);
  auto* list = Child<QTreeView>("DataList");
  // Find a row whose file is a picture of the sample (they are real JPEGs).
  bool shown = false;
  // Tries rows until one previews as a picture whose HTML holds an <img>, since not every Camera
  // Roll file is a decodable picture.
  for (int row = 0; row < list->model()->rowCount() && !shown; ++row) {
    list->setCurrentIndex(list->model()->index(row, 0));
    // Gives the preview's extraction and rendering time to finish before the check.
    QTest::qWait(50);
    shown = Page()->Preview().LastKind() == MediaKind::kPicture &&
            Child<QTextBrowser>("PreviewEdit")->document()->toHtml().contains("<img");
  }
  QVERIFY(shown);
  const fs::path preview = Page()->Preview().OutputPath();
  QVERIFY(fs::exists(preview));
  // The extracted copy is written outside the backup root, so previewing never changes the backup.
  QVERIFY(!fs::path(preview).string().starts_with(root_.path().toStdString()));
  // The same row again: no new extraction.
  const int started = Page()->Preview().ExtractionsStarted();
  const QModelIndex current = list->currentIndex();
  // Re-sends dataChanged and currentRowChanged for the already-current row; the extraction counter
  // must not move, because the preview keeps the file it already has.
  Page()->List().Model().dataChanged(current, current);
  emit list->selectionModel()->currentRowChanged(current, current);
  QCOMPARE(Page()->Preview().ExtractionsStarted(), started);
}

void ScanPageTest::extractionBoundary_data() {
  QTest::addColumn<qint64>("size");
  QTest::addColumn<bool>("window");
  QTest::newRow("64 KiB") << qint64(65536) << false;
  // 65536 bytes is extracted without the progress window; one byte more uses it, so the limit is
  // exactly 64 KiB.
  QTest::newRow("64 KiB + 1") << qint64(65537) << true;
}

void ScanPageTest::extractionBoundary() {
  QFETCH(qint64, size);
  QFETCH(bool, window);
  Scan();
  QTemporaryDir files;
  const QString path = files.filePath("photo.jpg");
  WriteJpegOfSize(path, size);
  // Rechecked here because a failure inside WriteJpegOfSize only ends that helper.
  QCOMPARE(QFileInfo(path).size(), size);
  Page()->Preview().PreviewMedia(path.toStdString(), "photo.jpg");
  QCOMPARE(Page()->Preview().ExtractionWindowUsed(), window);
  QCOMPARE(Page()->Preview().LastKind(), MediaKind::kPicture);
  // The extracted copy keeps every byte, including the padding after the picture's end.
  QCOMPARE(static_cast<qint64>(fs::file_size(Page()->Preview().OutputPath())), size);
}

void ScanPageTest::missingPictureSaysSo() {
  Scan();
  QTemporaryDir files;
  const QString path = files.filePath("broken.jpg");
  {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A JPEG's first segment, then nothing a decoder can use.
    file.write(QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + QByteArray(4000, 'x'));
  }
  Page()->Preview().PreviewMedia(path.toStdString(), "broken.jpg");
  QCOMPARE(Page()->Preview().LastKind(), MediaKind::kPicture);
  // The error text arrives asynchronously, so it is awaited for up to 3 s.
  QTRY_COMPARE_WITH_TIMEOUT(Child<QTextBrowser>("PreviewEdit")->toPlainText().trimmed(),
                            QString("Can not found the file!"), 3000);
}

void ScanPageTest::realIphoneHeicPreviewsAsPicture() {
  const char* root = std::getenv("RETRIVO_REALDATA_DIR");
  const fs::path photo = fs::path(root ? root : "/work/realdata") / "heic/pillow_heif/PUG1.HEIC";
  // Skipped rather than failed when the real photo collection is absent.
  if (!fs::is_regular_file(photo)) QSKIP("no real iPhone HEIC photo (RETRIVO_REALDATA_DIR)");
  Scan();
  Page()->Preview().PreviewMedia(photo.string(), "PUG1.HEIC");
  QVERIFY(Page()->Preview().ExtractionWindowUsed());  // 2 MB: with progress
  QCOMPARE(Page()->Preview().LastKind(), MediaKind::kPicture);
  // The engine decoded it: the preview file is a JPEG any viewer opens.
  QImage decoded(QString::fromStdString(Page()->Preview().OutputPath().string()), "JPEG");
  QVERIFY(!decoded.isNull());
  // Both sides above 1000 pixels shows the full photo was decoded, not a thumbnail.
  QVERIFY(decoded.width() > 1000 && decoded.height() > 1000);
  QTRY_VERIFY(Child<QTextBrowser>("PreviewEdit")->document()->toHtml().contains("<img"));
}

void ScanPageTest::unplayableVideoSaysSo() {
  Scan();
  QTemporaryDir files;
  const QString path = files.filePath("clip.mp4");
  {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // An MP4's first box, then nothing a player can use.
    file.write(QByteArray("\x00\x00\x00\x18"
                          "ftypmp42\x00\x00\x00\x00mp42isom",
                          24) +
               QByteArray(4000, 'x'));
  }
  DialogScript script;
  // Answers the one error dialog the player's failure brings up.
  script.Then(DialogScript::Click("okbtn"));
  Page()->Preview().PreviewMedia(path.toStdString(), "clip.mp4");
  QCOMPARE(Page()->Preview().LastKind(), MediaKind::kVideo);
  // The player process reports the failure; a sanitizer build of it can take
  // many seconds to start on a loaded machine.
  QTRY_COMPARE_WITH_TIMEOUT(script.Dialogs().size(), 1, 60000);
  QCOMPARE(script.Dialogs()[0].text, QString("The video cannot be played."));
}

void ScanPageTest::pauseBlocksTheWorker() {
  QSignalSpy finished(window_.get(), &CMainWnd::UM_SCAN_FINISHED);
  QSignalSpy events(window_.get(), &CMainWnd::UM_SCAN_EVENT);
  Start();
  QTRY_VERIFY(Page()->Scanning());
  Page()->TogglePause();  // before the first report: the worker waits there
  QVERIFY(Page()->Paused());
  QCOMPARE(Child<QAbstractButton>("BtnScanPause")->text(), QString("Resume"));
  // Waits 800 ms while paused. No scan event or finish may arrive, and the scan still counts as
  // running.
  QTest::qWait(800);
  QVERIFY(Page()->Scanning());
  QCOMPARE(events.count(), 0);
  QCOMPARE(finished.count(), 0);
  // Home stays off while a scan runs, even when it is paused.
  QVERIFY(!Child<QAbstractButton>("BtnHome")->isEnabled());
  Page()->TogglePause();
  QCOMPARE(Child<QAbstractButton>("BtnScanPause")->text(), QString("Pause"));
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
  // After resuming, at least one report comes through before the finish.
  QVERIFY(events.count() >= 1);
}

void ScanPageTest::categoriesArriveDuringTheScan() {
  QSignalSpy finished(window_.get(), &CMainWnd::UM_SCAN_FINISHED);
  // Hold the scan thread right after it handed over its first copy of rows.
  QSemaphore held;
  QSemaphore release;
  QMetaObject::Connection holdOnce;
  // DirectConnection runs the lambda on the scanning thread itself. It disconnects first so only
  // the first rowsArrived is held, signals the test through held, and then blocks the worker on
  // release until the test lets it go.
  holdOnce = connect(
      Page(), &CScanVrtWnd::rowsArrived, Page(),
      [&] {
        QObject::disconnect(holdOnce);
        held.release();
        release.acquire();
      },
      Qt::DirectConnection);
  Start();
  // held becomes available only once the worker is parked inside the lambda.
  QTRY_VERIFY_WITH_TIMEOUT(held.available() == 1, 60000);
  QTRY_VERIFY(Page()->Rows() != nullptr);  // the copy of what was found so far
  QVERIFY(Page()->Scanning());
  QTRY_VERIFY(Page()->ShownCategory() != 0);  // the first category is shown at once
  const int32_t first = Page()->ShownCategory();
  QTreeWidgetItem* node = Page()->CategoryNode(first);
  QVERIFY(CountIn(node) > 0);
  QCOMPARE(node->checkState(0), Qt::Checked);
  // Recover stays off while a scan is actively running.
  QVERIFY(!Child<QAbstractButton>("BtnRecovery")->isEnabled());  // scanning
  SaveScreenshot(window_.get(), "0-scanning");
  // Paused with a selection: Recover is allowed; Home is not.
  Page()->TogglePause();
  // Pausing before releasing makes the worker stop at its next report instead of running on, so
  // the checks below see a stable page.
  release.release();  // the worker goes on to its next report, and waits there
  // Once paused with rows ticked, Recover is allowed.
  QVERIFY(Child<QAbstractButton>("BtnRecovery")->isEnabled());
  QVERIFY(!Child<QAbstractButton>("BtnHome")->isEnabled());
  SaveScreenshot(window_.get(), "0-scanning-paused");
  // Untick the first row; the scan's later copies keep it unticked.
  QAbstractItemModel* model = Child<QTreeView>("DataList")->model();
  QVERIFY(model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
  // A category with more than one row becomes partial when one row is unticked; a single-row
  // category becomes fully unticked.
  const Qt::CheckState partly = CountIn(node) > 1 ? Qt::PartiallyChecked : Qt::Unchecked;
  QCOMPARE(node->checkState(0), partly);
  Page()->TogglePause();
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
  // The later copies of rows, and the final one, keep the row unticked, so the node's state is
  // unchanged after the finish.
  QCOMPARE(node->checkState(0), partly);
  const retrivo::CounterValues root = Page()->Statistics().RootCounters();
  QCOMPARE(root.selected, root.total - 1);
}

void ScanPageTest::untickedRowsCarryOverToTheNextCopy() {
  retrivo::ScanResultSet early;
  // Builds the results of an early copy by hand: three contacts and three app files, with no scan
  // involved.
  for (const char* name : {"A", "B", "C"}) {
    retrivo::ContactItem contact;
    contact.name = name;
    early.contacts.push_back(contact);
  }
  // a.jpg and b.jpg end up under app.One's photos and c.mov under app.Two's videos, as the lookups
  // below show.
  early.appFiles = {{10, "app.One", "a.jpg", "/x/a"},
                    {20, "app.One", "b.jpg", "/x/b"},
                    {30, "app.Two", "c.mov", "/x/c"}};
  retrivo::ScanRows before(early);
  retrivo::CStatisticsObj first;
  retrivo::BuildStatistics(first, before);
  // Deselect takes a row's address as its key; it returns true when that row is known to the
  // statistics.
  QVERIFY(first.Deselect(&before.result.contacts[1]));
  QVERIFY(first.Deselect(&before.appPhotos.at("app.One")[1]));
  // UntickedRows records positions rather than addresses, because the next copy of rows lives at
  // new addresses.
  const std::vector<RowPosition> unticked = UntickedRows(before, first);
  QCOMPARE(unticked.size(), size_t(2));

  // The later copy repeats the early results and adds two notes, which must come in ticked.
  retrivo::ScanResultSet later = early;  // and a category more
  later.notes.resize(2);
  retrivo::ScanRows after(later);
  retrivo::CStatisticsObj second;
  retrivo::BuildStatistics(second, after);
  // Applies the recorded positions to the new rows, unticking the same contact and the same app
  // photo.
  UntickAgain(after, second, unticked);
  const auto ticked = [&second](const void* key) { return second.Find(key)->selected != 0; };
  QVERIFY(ticked(&after.result.contacts[0]));
  QVERIFY(!ticked(&after.result.contacts[1]));
  QVERIFY(ticked(&after.result.contacts[2]));
  QVERIFY(ticked(&after.appPhotos.at("app.One")[0]));
  QVERIFY(!ticked(&after.appPhotos.at("app.One")[1]));
  QVERIFY(ticked(&after.appVideos.at("app.Two")[0]));
  QVERIFY(ticked(&after.result.notes[0]) && ticked(&after.result.notes[1]));
  // The root counters are rebuilt before they are read, and they must show exactly the two
  // carried-over rows unticked.
  second.RecomputeRoot();
  QCOMPARE(second.RootCounters().selected, second.RootCounters().total - 2);
}

void ScanPageTest::stopQuestion() {
  Start();
  QTRY_VERIFY(Page()->Scanning());
  // Pausing first keeps the scan running while the question is asked.
  Page()->TogglePause();
  {
    // Cancelled: still paused, still scanning.
    DialogScript script;
    script.Then(DialogScript::Click("cancelbtn"));
    // Cancelling the question leaves the pause and the scan as they were.
    Page()->AskStop();
    QCOMPARE(script.Dialogs().size(), 1);
    QCOMPARE(script.Dialogs()[0].text, QString("Do you want to stop the scan?"));
    QVERIFY(Page()->Paused());
    QVERIFY(Page()->Scanning());
  }
  QSignalSpy finished(window_.get(), &CMainWnd::UM_SCAN_FINISHED);
  DialogScript script;
  script.Then(DialogScript::Click("okbtn"));
  Page()->AskStop();
  // Confirming the stop clears the pause, so the worker can reach its stop point.
  QVERIFY(!Page()->Paused());
  QTRY_VERIFY_WITH_TIMEOUT(!Page()->Scanning(), 30000);
  // A stopped scan still emits the finished signal and re-enables Home.
  QTRY_COMPARE(finished.count(), 1);  // a stopped scan is finished too
  QTRY_VERIFY(Child<QAbstractButton>("BtnHome")->isEnabled());
}

void ScanPageTest::homeAsksAndResets() {
  Scan();
  {
    DialogScript script;
    script.Then(DialogScript::Click("cancelbtn"));
    // Cancelling the question keeps the window on tab 1, the scan page.
    QTest::mouseClick(Child<QAbstractButton>("BtnHome"), Qt::LeftButton);
    QCOMPARE(script.Dialogs().size(), 1);
    QCOMPARE(window_->MainTab(), 1);
  }
  DialogScript script;
  script.Then(DialogScript::Click("okbtn"));
  // Confirming returns to tab 0 and clears the page's rows, counters, category counts and preview.
  QTest::mouseClick(Child<QAbstractButton>("BtnHome"), Qt::LeftButton);
  QCOMPARE(window_->MainTab(), 0);
  QVERIFY(Page()->Rows() == nullptr);
  QCOMPARE(Page()->Statistics().RootCounters().total, 0u);
  QCOMPARE(CountIn(Page()->CategoryNode(retrivo::kCategoryMessages)), 0);
  QVERIFY(!Child<QWidget>("PreviewLayout")->isVisible());
  // A script with no steps only records dialogs. With nothing found, closing must return kClose
  // without asking anything.
  DialogScript none;
  QCOMPARE(Page()->CloseRequest(), CloseAnswer::kClose);  // nothing found any more
  QVERIFY(none.Dialogs().isEmpty());
}

void ScanPageTest::recoverAndPrintAreHandedOn() {
  Scan();
  // Only the hand-over here: the windows are the recover and print tests'.
  QObject::disconnect(Page(), &CScanVrtWnd::RecoverRequested, window_.get(), nullptr);
  QObject::disconnect(Page(), &CScanVrtWnd::PrintRequested, window_.get(), nullptr);
  QSignalSpy recover(Page(), &CScanVrtWnd::RecoverRequested);
  QSignalSpy print(Page(), &CScanVrtWnd::PrintRequested);
  QTest::mouseClick(Child<QAbstractButton>("BtnRecovery"), Qt::LeftButton);
  // Print is clicked with Messages shown.
  Select(retrivo::kCategoryMessages);
  QTest::mouseClick(Child<QAbstractButton>("BtnPrint"), Qt::LeftButton);
  QCOMPARE(recover.count(), 1);
  QCOMPARE(print.count(), 1);
  QVERIFY(Page()->Source() != nullptr);
  // The list of selected rows handed on must match the root's selected count one for one.
  QCOMPARE(Page()->Statistics().SelectedRows().size(),
           size_t(Page()->Statistics().RootCounters().selected));
}

// Defines the test program's main for this class.
RETRIVO_GUI_TEST_MAIN(ScanPageTest)
#include "scan_page_test.moc"

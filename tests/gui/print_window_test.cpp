// The print window: the page of each printable category (against expected
// files), the deleted-only state, the page file in the private app-data
// folder, a PDF with the right pages (poppler's pdfinfo and pdftotext), and
// the stop question while composing.
#include <sys/stat.h>

#include <QAbstractButton>
#include <QProcess>
#include <QSemaphore>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <memory>

#include "app/language/language_table.h"
#include "app/print/print_wnd.h"
#include "engine/selection/categories.h"
#include "engine/selection/scan_selection.h"
#include "export_fixture.h"
#include "gui_test_support.h"
#include "platform/paths.h"

using namespace retrivo;
using namespace retrivo::app;
using retrivo::test::DialogScript;

namespace {

// Tests CPrintWnd, which composes a print page for one category of scanned rows into a page file
// and shows it. Every window is built from Inputs over rows_ and statistics_, which initTestCase
// makes once from the sample result. StartComposing begins the work, and PageShown later reports
// that it is done. Page files are compared byte for byte with Print.html wrapped around an
// expected body. PDFs are checked with poppler's pdfinfo and pdftotext. The stop question is
// driven by a DialogScript while composition is held on a semaphore.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  // A missing file reads as empty, so pageOfEachCategory guards against that wherever a body is
  // expected.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString TemplateFile() {
  return QString(RETRIVO_SOURCE_DIR) + "/template/Print.html";
}

// Print.html around `body`, as the page file must hold it.
QByteArray PageAround(const QByteArray& body) {
  const QByteArray layout = ReadFile(TemplateFile());
  const qsizetype at = layout.indexOf("{|content|}");
  // The marker is replaced once: sizeof counts the closing NUL, so sizeof - 1 is the marker's 11
  // characters, and the rest of the template resumes right after it.
  return layout.left(at) + body + layout.mid(at + qsizetype(sizeof("{|content|}") - 1));
}

// Runs a poppler tool: its standard output, or a null array when it is not
// installed or fails.
QByteArray Poppler(const QString& tool, const QStringList& arguments) {
  if (QStandardPaths::findExecutable(tool).isEmpty()) return {};
  QProcess process;
  process.start(tool, arguments);
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return {};
  return process.readAllStandardOutput();
}

int PdfPages(const QString& pdf) {
  // A tool that is missing or fails gives an empty array, which has no Pages: line and so yields
  // -1, which never equals a real count.
  for (const QByteArray& line : Poppler("pdfinfo", {pdf}).split('\n')) {
    if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
  }
  return -1;
}

}  // namespace

class PrintWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void pageOfEachCategory_data();
  void pageOfEachCategory();
  void pageFileIsPrivate();
  void savedPdfHasItsPages();
  void stopWhileComposing_data();
  void stopWhileComposing();

 private:
  // Borrows rows_ and statistics_ by raw pointer, so each window must not outlive the test object.
  PrintInputs Inputs(int32_t category, bool deletedOnly, const QString& pageFile) const;

  testing::ScopedTimeZone zone_{"UTC0"};
  testing::TempFolder store_;
  QTemporaryDir temp_;
  std::unique_ptr<ScanRows> rows_;
  std::unique_ptr<CStatisticsObj> statistics_;
};

void PrintWindowTest::initTestCase() {
  // Language texts come from the built program's folder, and English is needed for the shown texts
  // checked below.
  LanguageTable::Instance().Configure(retrivo::test::ProgramFolder(), UserConfigPath());
  QVERIFY(LanguageTable::Instance().ChangeLanguage("English"));
  rows_ = std::make_unique<ScanRows>(testing::SampleResult(store_.path()));
  statistics_ = std::make_unique<CStatisticsObj>();
  // Statistics are derived from the rows once and shared by every window.
  BuildStatistics(*statistics_, *rows_);
}

PrintInputs PrintWindowTest::Inputs(int32_t category, bool deletedOnly,
                                    const QString& pageFile) const {
  PrintInputs inputs;
  inputs.rows = rows_.get();
  inputs.statistics = statistics_.get();
  inputs.category = category;
  inputs.deletedOnly = deletedOnly;
  inputs.templateFile = TemplateFile().toStdString();
  inputs.pageFile = pageFile.toStdString();
  return inputs;
}

void PrintWindowTest::pageOfEachCategory_data() {
  QTest::addColumn<int>("category");
  QTest::addColumn<bool>("deletedOnly");
  QTest::addColumn<QString>("expected");  // file in expected/, empty: no body
  QTest::addColumn<QString>("shown");     // a text the page shows
  QTest::newRow("Messages") << kCategoryMessages << false << "print_messages.html"
                            << "deleted hello";
  QTest::newRow("Contacts") << kCategoryContacts << false << "print_contacts.html"
                            << "A&B Ltd";
  QTest::newRow("Call History") << kCategoryCalls << false << "print_calls.html"
                                << "1 Hour 2 Min";
  QTest::newRow("Notes") << kCategoryNotes << false << "print_notes.html"
                         << "Shopping";
  QTest::newRow("WhatsApp") << kCategoryWhatsApp << false << "print_whatsapp.html"
                            << "Dinner, at 8?";
  QTest::newRow("Call History, deleted only")
      << kCategoryCalls << true << "print_calls_deleted.html"
      << "Canceled";
  // Deleted-only contacts and Photo Stream have an empty body, so the page file is Print.html with
  // the marker removed and nothing in its place.
  QTest::newRow("Contacts, deleted only") << kCategoryContacts << true << ""
                                          << "";
  QTest::newRow("Photo Stream") << kCategoryPhotoStream << false << ""
                                << "";
}

void PrintWindowTest::pageOfEachCategory() {
  QFETCH(int, category);
  QFETCH(bool, deletedOnly);
  QFETCH(QString, expected);
  QFETCH(QString, shown);
  const QString page = temp_.filePath("Print/page");
  CPrintWnd window(nullptr, Inputs(category, deletedOnly, page));
  // Nothing is composed at construction: there is no page yet, and the stacked widget is still on
  // its first page.
  QVERIFY(!window.PageShown());
  QCOMPARE(window.findChild<QStackedWidget*>("PrintTabPage")->currentIndex(), 0);
  window.StartComposing();
  QTRY_VERIFY(window.PageShown());
  const QByteArray body =
      expected.isEmpty()
          ? QByteArray()
          : ReadFile(QString(RETRIVO_SOURCE_DIR) + "/tests/gui/expected/" + expected);
  // Stops a missing expected file from reading as empty and passing like a row with no body.
  QVERIFY(expected.isEmpty() || !body.isEmpty());
  // A page file that was never written would read as empty and would not match even the rows with
  // no body, so this also proves the file was written.
  QCOMPARE(ReadFile(page), PageAround(body));
  if (!shown.isEmpty()) {
    QVERIFY2(window.Page()->toPlainText().contains(shown),
             qPrintable(window.Page()->toPlainText()));
  }
  // No script runs and no link leads anywhere from a page of record text.
  QVERIFY(!window.Page()->openLinks());
  // Only with RETRIVO_SCREENSHOT_DIR set: one picture and one PDF per data row, named by its tag.
  if (const QString folder = qEnvironmentVariable("RETRIVO_SCREENSHOT_DIR"); !folder.isEmpty()) {
    window.resize(kPrintWndWidth, kPrintWndHeight);
    window.show();
    window.grab().save(folder + "/print-" + QTest::currentDataTag() + ".png");
    window.SavePdf(folder + "/print-" + QTest::currentDataTag() + ".pdf");
  }
}

void PrintWindowTest::pageFileIsPrivate() {
  const std::filesystem::path expected = platform::AppDataFolder() / "retrivo" / "Print" / "page";
  // An empty pageFile in Inputs makes the window use PrintPageFile(), the location under the
  // app-data folder.
  QCOMPARE(PrintPageFile(), expected);
  CPrintWnd window(nullptr, Inputs(kCategoryNotes, false, QString()));
  QCOMPARE(window.PageFile(), expected);
  window.StartComposing();
  QTRY_VERIFY(window.PageShown());
  struct stat folder {};
  QCOMPARE(::stat(expected.parent_path().c_str(), &folder), 0);
  // Only the owner may read, write or enter the folder.
  QCOMPARE(folder.st_mode & 0777, 0700u);
  QVERIFY(ReadFile(QString::fromStdString(expected.string())).contains("Shopping"));
}

void PrintWindowTest::savedPdfHasItsPages() {
  if (QStandardPaths::findExecutable("pdfinfo").isEmpty()) {
    QSKIP("pdfinfo (poppler-utils) is not installed: run scripts/setup.sh");
  }
  // One contact: one page. Four hundred: several, each holding its part.
  testing::TempFolder store;
  ScanResultSet many;
  for (int n = 0; n < 400; ++n) {
    ContactItem contact;
    // Zero-padded to three digits, so every name has the same length and none is a substring of
    // another, which the exact count below relies on.
    contact.name = QString("Contact %1").arg(n, 3, 10, QChar('0')).toStdString();
    contact.phones = "+1555" + std::to_string(1000000 + n);
    many.contacts.push_back(contact);
  }
  ScanRows manyRows(std::move(many));
  CStatisticsObj manyStatistics;
  BuildStatistics(manyStatistics, manyRows);

  struct Case {
    const ScanRows* rows;
    const CStatisticsObj* statistics;
    QString first, last;
  };
  // The sample result has a single contact, Anna Smith, on one page; the 400 run from Contact 000
  // on the first page to Contact 399 on the last.
  for (const Case& c : {Case{rows_.get(), statistics_.get(), "Anna Smith", "Anna Smith"},
                        Case{&manyRows, &manyStatistics, "Contact 000", "Contact 399"}}) {
    PrintInputs inputs = Inputs(kCategoryContacts, false, temp_.filePath("Print/page"));
    inputs.rows = c.rows;
    inputs.statistics = c.statistics;
    CPrintWnd window(nullptr, inputs);
    window.StartComposing();
    QTRY_VERIFY(window.PageShown());
    const QString pdf = temp_.filePath(c.first + ".pdf");
    // SavePdf returns the number of pages it wrote.
    const int pages = window.SavePdf(pdf);
    QVERIFY(pages >= 1);
    QCOMPARE(PdfPages(pdf), pages);
    // One piece per page plus the empty tail after the last form feed: 3 pages split into 4
    // pieces.
    const QList<QByteArray> text = Poppler("pdftotext", {"-layout", pdf, "-"}).split('\f');
    // pdftotext ends every page with a form feed.
    QCOMPARE(text.size(), pages + 1);
    QVERIFY(text.first().contains(c.first.toUtf8()));
    QVERIFY(text[pages - 1].contains(c.last.toUtf8()));
    // Each page carries at least one Name: label, so no page is blank.
    for (int page = 0; page < pages; ++page) QVERIFY(text[page].contains("Name:"));
    if (c.rows == &manyRows) {
      QVERIFY(pages > 3);
      // Every contact printed once.
      const QByteArray all = text.join();
      // Samples every 57th contact, 0, 57, … up to 399, which covers both ends; a count of exactly
      // 1 shows that no row is repeated across a page break or dropped.
      for (int n = 0; n < 400; n += 57) {
        QCOMPARE(all.count(QString("Contact %1").arg(n, 3, 10, QChar('0')).toUtf8()), 1);
      }
    } else {
      QCOMPARE(pages, 1);
    }
  }
  // A file that cannot be written: no pages.
  CPrintWnd window(nullptr, Inputs(kCategoryNotes, false, temp_.filePath("Print/page")));
  window.StartComposing();
  QTRY_VERIFY(window.PageShown());
  // The folder does not exist, so the PDF cannot be written and 0 pages are reported.
  QCOMPARE(window.SavePdf(temp_.filePath("no such folder/x.pdf")), 0);
}

void PrintWindowTest::stopWhileComposing_data() {
  QTest::addColumn<QString>("answer");
  QTest::addColumn<int>("result");
  // In the question, cancelbtn means going on, so the run ends Ok, and okbtn means stopping, so
  // the run ends Cancel.
  QTest::newRow("go on") << "cancelbtn" << int(kResultOk);
  QTest::newRow("stop") << "okbtn" << int(kResultCancel);
}

void PrintWindowTest::stopWhileComposing() {
  QFETCH(QString, answer);
  QFETCH(int, result);
  // The composition is held until the question has been answered.
  QSemaphore answered;
  // Set by the first step, to prove that the question came while composition was under way.
  bool composingWhenAsked = false;
  DialogScript script;
  script
      .Then([&](QDialog* dialog) {
        auto* window = qobject_cast<CPrintWnd*>(dialog);
        composingWhenAsked = window->Composing();
        QTimer::singleShot(0, dialog, [dialog] {
          QTest::mouseClick(dialog->findChild<QAbstractButton*>("closebtn"), Qt::LeftButton);
        });
        // Going on: once the page is shown, the close button closes at once.
        auto* poll = new QTimer(dialog);
        QObject::connect(poll, &QTimer::timeout, dialog, [window, poll] {
          if (!window->PageShown()) return;
          poll->stop();
          QTest::mouseClick(window->findChild<QAbstractButton*>("closebtn"), Qt::LeftButton);
        });
        poll->start(20);
      })
      .Then([&](QDialog* question) {
        // Releasing only after the answer keeps composition held for the whole time the question
        // is open.
        DialogScript::Click(answer)(question);
        answered.release();
      });
  CPrintWnd window(nullptr, Inputs(kCategoryNotes, false, temp_.filePath("Print/page")));
  // The hook waits on the semaphore before composition starts, so composition cannot finish before
  // the question step releases it.
  window.SetBeforeComposing([&answered] { answered.acquire(); });
  QCOMPARE(window.Run(), result);
  QVERIFY(composingWhenAsked);
  // Exactly two dialogs: the print window and the question.
  QCOMPARE(script.Dialogs().size(), 2);
  QCOMPARE(script.Dialogs()[1].window, QString("MessageBox_Question"));
  QCOMPARE(script.Dialogs()[1].text, LanguageTable::Instance().Message("MSG0903"));
  // A stopped run never shows the page; going on shows it before the poll closes the window.
  QCOMPARE(window.PageShown(), result == kResultOk);
}

RETRIVO_GUI_TEST_MAIN(PrintWindowTest)
#include "print_window_test.moc"

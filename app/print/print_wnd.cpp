/*
 * Composes one category's ticked rows into an HTML page on a worker thread, then shows that page
 * in a text browser for printing, print preview or PDF export. The worker writes the page file and
 * ends with a queued composed signal. OnComposed joins the worker, then either closes the window
 * or loads the file into the browser. A cancel request opens a question with a nested event loop,
 * and asking_ and composedWhileAsking_ postpone a composition that finishes during that question
 * until the answer is known. All printing goes through PrintDocument, which paginates a clone of
 * the on-screen document.
 */
#include "app/print/print_wnd.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextBrowser>
#include <QThread>

#include "app/dialogs/message_box.h"
#include "app/language/apply_language.h"
#include "app/language/language_table.h"
#include "engine/selection/categories.h"
#include "export/page_template.h"
#include "export/print_page.h"
#include "platform/paths.h"
#include "ui_PrintWnd.h"

namespace retrivo::app {
namespace {

// Qt's rich text knows no script and only part of CSS: rows recovered from
// deleted space are marked here the way the page's own style marks them.
constexpr const char* kPageStyle =
    "div { margin-bottom: 10px; }\n"
    "p { margin-top: 0px; margin-bottom: 2px; white-space: pre-wrap; }\n"
    "p span { color: #6b7280; font-weight: 600; }\n"
    ".deleted { color: #b42318; background-color: #fdecea; }\n";

constexpr qreal kPrintMarginMm = 15.0;

QString PathText(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

// The page, laid out for `printer`, one printer page after the other. The
// number of pages printed.
int PrintDocument(const QTextDocument& page, QPrinter& printer) {
  // A 15 mm margin on every side; the printable rectangle that remains sets the page size below.
  printer.setPageMargins(QMarginsF(kPrintMarginMm, kPrintMarginMm, kPrintMarginMm, kPrintMarginMm),
                         QPageLayout::Millimeter);
  QPainter painter;
  if (!painter.begin(&printer)) return 0;
  // A clone is laid out for the printer so that the page size and paint device of the on-screen
  // document stay unchanged.
  std::unique_ptr<QTextDocument> document(page.clone());
  // Laying the clone out against the printer measures fonts at the printer's resolution instead of
  // the screen's.
  document->documentLayout()->setPaintDevice(&printer);
  const QRectF body = printer.pageLayout().paintRectPixels(printer.resolution());
  document->setPageSize(body.size());
  const int pages = document->pageCount();
  for (int at = 0; at < pages; ++at) {
    if (at > 0 && !printer.newPage()) return 0;
    painter.save();
    // Each page shows one slice of the document, one body height tall, moved up to the origin. For
    // example, with a body 1000 pixels high, page index 1 draws document y from 1000 to 2000.
    const QRectF shown(0, at * body.height(), body.width(), body.height());
    painter.translate(0, -shown.top());
    document->drawContents(&painter, shown);
    painter.restore();
  }
  // A failed begin, a failed newPage or a failed end all return 0, which SavePdf's callers treat
  // as nothing written.
  return painter.end() ? pages : 0;
}

}  // namespace

std::filesystem::path PrintPageFile() {
  return PrintPagePath(platform::AppDataFolder() / "retrivo");
}

CPrintWnd::CPrintWnd(QWidget* owner, PrintInputs inputs)
    : CPopUpWnd(owner, "PrintWnd"),
      ui_(std::make_unique<Ui::PrintWnd>()),
      inputs_(std::move(inputs)) {
  // Empty paths are filled here, before anything reads them, so the worker and ShowPage always get
  // a concrete file.
  if (inputs_.templateFile.empty()) {
    inputs_.templateFile = platform::ProgramFolder() / std::string(kTemplateFolder) / "Print.html";
  }
  if (inputs_.pageFile.empty()) inputs_.pageFile = PrintPageFile();
  ui_->setupUi(this);
  SetCaption(ui_->CaptionBar, ui_->closebtn);
  ui_->PrintTabPage->setCurrentIndex(0);
  ui_->BtnGifPrintLoading->SetGif(":/skin/animations/loading.gif");
  // The default style sheet is set before any setHtml, so the page's classes are styled when it
  // loads.
  ui_->WebPagePrint->document()->setDefaultStyleSheet(kPageStyle);
  ApplyLanguage();

  // The connection is queued because composed is emitted on the worker thread.
  connect(this, &CPrintWnd::composed, this, &CPrintWnd::OnComposed, Qt::QueuedConnection);
  connect(ui_->BtnPrint, &QPushButton::clicked, this, &CPrintWnd::PrintWithDialog);
  connect(ui_->BtnPrintPreview, &QPushButton::clicked, this, &CPrintWnd::PreviewPrint);
  connect(ui_->BtnSavePdf, &QPushButton::clicked, this, &CPrintWnd::SavePdfAsked);
}

CPrintWnd::~CPrintWnd() {
  if (worker_ != nullptr) {
    // The flag is passed to ComposePrintBody so it can end early, and the wait keeps the thread
    // from outliving the inputs and members it uses.
    stop_.store(true);
    worker_->wait();
    delete worker_;
  }
}

void CPrintWnd::ApplyLanguage() {
  ApplyLanguageSection(this, LanguageTable::Instance().Section(WindowName()), LanguageForm::kPopup);
  setWindowTitle(ui_->Title->text());
}

QTextBrowser* CPrintWnd::Page() const {
  return ui_->WebPagePrint;
}

bool CPrintWnd::PageShown() const {
  return ui_->PrintTabPage->currentIndex() == 1;
}

int CPrintWnd::Run() {
  StartComposing();
  return Open(kPrintWndWidth, kPrintWndHeight);
}

void CPrintWnd::StartComposing() {
  // A second call while a worker exists, or inputs with no rows or statistics, starts nothing and
  // leaves the window on the waiting page.
  if (worker_ != nullptr || inputs_.rows == nullptr || inputs_.statistics == nullptr) return;
  ui_->BtnGifPrintLoading->PlayGif();
  worker_ = QThread::create([this] {
    if (beforeComposing_) beforeComposing_();
    std::string body;
    // composeStatus_ is written on the worker; OnComposed reads it only after worker_->wait(),
    // which orders the write before the read.
    composeStatus_ = ComposePrintBody(*inputs_.rows, *inputs_.statistics, inputs_.category,
                                      inputs_.deletedOnly, &stop_, body);
    // Written whatever the composition answered; a write that fails leaves
    // the page empty on the screen.
    (void)WritePrintPage(inputs_.templateFile, inputs_.pageFile, body);
    emit composed();
  });
  worker_->start();
}

void CPrintWnd::OnComposed() {
  // The question's nested event loop can deliver the queued signal; acting on it now would close
  // or fill the window under the open question.
  if (asking_) {
    composedWhileAsking_ = true;  // shown (or dropped) after the answer
    return;
  }
  if (worker_ != nullptr) {
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
  }
  ui_->BtnGifPrintLoading->StopGif();
  // A stop the user confirmed closes the window even if the composition still finished.
  if (composeStatus_ == kStatusStopped || stop_.load()) {
    done(kResultCancel);
    return;
  }
  ShowPage();
}

void CPrintWnd::ShowPage() {
  QFile file(PathText(inputs_.pageFile));
  // A page file that cannot be opened shows an empty page instead of failing.
  const QByteArray html = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  ui_->WebPagePrint->setHtml(QString::fromUtf8(html));
  ui_->PrintTabPage->setCurrentIndex(1);
  ui_->BtnPrint->setFocus();
}

void CPrintWnd::reject() {
  // With no worker, the window closes with 1 once the page is shown and with 2 otherwise, for
  // example when composing never started.
  if (worker_ == nullptr) {
    done(PageShown() ? kResultOk : kResultCancel);
    return;
  }
  // asking_ stops a second Escape, pressed while the question is open, from stacking another
  // question.
  if (!asking_) AskStop();
}

void CPrintWnd::AskStop() {
  asking_ = true;
  const int answer = CMessageBox::Show(kMessageBoxQuestion, this, QString(),
                                       LanguageTable::Instance().Message("MSG0903"), 550, 200);
  asking_ = false;
  if (answer == kResultOk) stop_.store(true);
  // The deferred signal is replayed after the answer, so a confirmed stop closes the window and a
  // refusal shows the page.
  if (composedWhileAsking_) {
    composedWhileAsking_ = false;
    OnComposed();
  }
}

void CPrintWnd::PrintOn(QPrinter& printer) {
  (void)PrintDocument(*ui_->WebPagePrint->document(), printer);
}

void CPrintWnd::PrintWithDialog() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() == QDialog::Accepted) PrintOn(printer);
}

void CPrintWnd::PreviewPrint() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintPreviewDialog preview(&printer, this);
  // The preview dialog asks for a repaint whenever its settings change, and each request prints
  // the page again onto the given printer.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* shown) { PrintOn(*shown); });
  preview.exec();
}

int CPrintWnd::SavePdf(const QString& file) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(file);
  printer.setDocName(windowTitle());
  return PrintDocument(*ui_->WebPagePrint->document(), printer);
}

void CPrintWnd::SavePdfAsked() {
  // The category's name is decoded with its explicit length; when it is empty, the file name
  // suggested in the home folder is "Print.pdf".
  const QString name =
      QString::fromUtf8(CategoryName(inputs_.category).data(),
                        static_cast<qsizetype>(CategoryName(inputs_.category).size()));
  const QString file = QFileDialog::getSaveFileName(
      this, ui_->BtnSavePdf->text(),
      QDir::home().filePath((name.isEmpty() ? QStringLiteral("Print") : name) + ".pdf"),
      QStringLiteral("PDF (*.pdf)"), nullptr, QFileDialog::DontUseNativeDialog);
  // An empty name means the user closed the file dialog without choosing a file.
  if (file.isEmpty()) return;
  // Zero pages means the printer could not begin, or could not finish, writing the file.
  if (SavePdf(file) == 0) {
    CMessageBox::Show(kMessageBoxError, this, QString(),
                      LanguageTable::Instance().Message("MSG1106") + ' ' + file, 550, 200);
  }
}

}  // namespace retrivo::app

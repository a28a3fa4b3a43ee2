// CPrintWnd: the print window ("PrintWnd", 800 x 600, modal over the scan
// page). It shows the ticked rows of one category as one page and prints
// it.
//
//   page 0 of "PrintTabPage"   the waiting animation while a worker composes
//                              the page (export/print_page.h) and writes it
//                              to the page file
//   page 1                     "WebPagePrint", a QTextBrowser with the page,
//                              and "BtnPrint" (the system's print dialog),
//                              "BtnPrintPreview", "BtnSavePdf" (a PDF file
//                              the user names)
//
// The page file is "<app data>/retrivo/Print/page", in a private folder: the
// program folder may be read-only and the page holds personal data.
//
// "closebtn" or Escape while composing asks "MSG0903"; while the question is
// open a finished page waits to be shown. OK stops the composition and
// closes with 2; Cancel goes on. Once the page is shown they close with 1.
// The worker never touches a widget: it ends with a queued signal.
#pragma once

#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/dialogs/popup_wnd.h"
#include "engine/selection/derived_rows.h"
#include "engine/selection/statistics.h"
#include "model/status.h"

namespace Ui {
class PrintWnd;
}

class QPrinter;
class QThread;
class QTextBrowser;

namespace retrivo::app {

inline constexpr int kPrintWndWidth = 800;
inline constexpr int kPrintWndHeight = 600;

// What is printed: the rows and selection of the scan page, the category
// selected in its tree and that category's deleted-only state.
struct PrintInputs {
  const ScanRows* rows = nullptr;
  const CStatisticsObj* statistics = nullptr;
  int32_t category = 0;
  bool deletedOnly = false;
  std::filesystem::path templateFile;  // empty: template/Print.html in the program folder
  std::filesystem::path pageFile;      // empty: PrintPageFile()
};

// "<app data>/retrivo/Print/page".
[[nodiscard]] std::filesystem::path PrintPageFile();

class CPrintWnd : public CPopUpWnd {
  Q_OBJECT

 public:
  CPrintWnd(QWidget* owner, PrintInputs inputs);
  ~CPrintWnd() override;

  // Starts the composition and runs the window modally (800 x 600): 1 closed
  // after the page was shown, 2 stopped while composing.
  int Run();
  // Starts the composition without running the window (tests run it with
  // their own event loop).
  void StartComposing();

  // Called on the worker before it composes (tests hold a composition with
  // it). Set before the composition starts.
  void SetBeforeComposing(std::function<void()> hook) { beforeComposing_ = std::move(hook); }

  [[nodiscard]] bool Composing() const { return worker_ != nullptr; }
  [[nodiscard]] bool PageShown() const;
  [[nodiscard]] const std::filesystem::path& PageFile() const { return inputs_.pageFile; }
  [[nodiscard]] QTextBrowser* Page() const;

  // Prints the page into a PDF file at `file`: the number of pages, or 0
  // when the file could not be written.
  int SavePdf(const QString& file);

  void reject() override;  // closebtn, Escape

 signals:
  void composed();  // from the worker, queued

 private:
  void ApplyLanguage();
  void OnComposed();
  void ShowPage();
  void AskStop();
  void PrintWithDialog();
  void PreviewPrint();
  void SavePdfAsked();
  void PrintOn(QPrinter& printer);

  std::unique_ptr<Ui::PrintWnd> ui_;
  PrintInputs inputs_;
  QThread* worker_ = nullptr;
  std::atomic<bool> stop_{false};
  Status composeStatus_ = kStatusOk;  // written by the worker before it ends
  bool asking_ = false;
  bool composedWhileAsking_ = false;
  std::function<void()> beforeComposing_;
};

}  // namespace retrivo::app

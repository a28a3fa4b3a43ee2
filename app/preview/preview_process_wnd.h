// CPreviewProcessWnd: the extraction window ("PreviewProcessWnd") for a
// preview of a stored file above kPreviewDirectLimit bytes.
//
// A worker thread copies the file with the source's ExtractPreview; its
// progress reports reach the window as queued signals ("LblPercent"
// "MSG0901 N%", "Progress"). Cancel ("BtnCancel", "closebtn", Escape) holds
// the report lock — the worker then waits at its next report — and asks
// "MSG0903": OK stops the copy and waits for the worker (result 2), Cancel
// lets it go on. The copy's end closes the window with 1, or 2 when it was
// stopped.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "app/dialogs/popup_wnd.h"
#include "model/status.h"

namespace Ui {
class PreviewProcessWnd;
}

namespace retrivo {
class IPhoneRecoveryParse;
}

namespace retrivo::app {

class CPreviewProcessWnd : public CPopUpWnd {
  Q_OBJECT

 public:
  CPreviewProcessWnd(QWidget* owner, IPhoneRecoveryParse& source, std::filesystem::path storedPath,
                     const QString& displayName);
  ~CPreviewProcessWnd() override;

  // Runs the copy with the window open (500 x 200): 1 when it ended, 2 when
  // it was cancelled.
  int Run();

  [[nodiscard]] const std::filesystem::path& OutputPath() const { return outputPath_; }
  [[nodiscard]] Status ExtractionStatus() const { return status_; }

  void reject() override;  // the cancel question

 signals:
  void progressed(int percent);  // from the worker, queued
  void extracted();              // from the worker, queued

 private:
  static int32_t OnProgress(intptr_t self, int32_t percent);
  void ShowPercent(int percent);
  void OnExtracted();
  void JoinWorker();

  std::unique_ptr<Ui::PreviewProcessWnd> ui_;
  IPhoneRecoveryParse& source_;
  std::filesystem::path storedPath_;
  std::filesystem::path outputPath_;
  Status status_ = kStatusOk;
  std::thread worker_;
  std::mutex reports_;  // held by the window while it asks whether to cancel
  std::atomic<bool> cancel_{false};
  bool closed_ = false;
};

}  // namespace retrivo::app

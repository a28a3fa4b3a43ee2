// CMainWnd: the program's one top-level window ("FileRecoveryWnd", layout
// skin.ui, title "Retrivo").
//
//   TitleBar      "LblProductName", "BtnAssist", "minbtn", "maxbtn",
//                 "restorebtn", "closebtn"
//   MainTabPage   0: the start page — the options "OptIosDevice" and
//                    "OptBackupFile" (group "GrpAction") over "TabPage":
//                    0 the device page, 1 the backup page; "FooterBar"
//                 1: the scan page
//
// Frameless: the top 90 pixels drag the window (except over its buttons),
// the 4-pixel border resizes it, both through the window manager. Enter and
// Escape do nothing here. The window owns the engine's backup context and
// the page controllers, and it is where workers' messages arrive: the UM_
// signals below are queued, so they always run on the UI thread in the
// order they were sent (main_messages.h).
#pragma once

#include <QWidget>
#include <memory>

#include "app/controls/window_mover.h"
#include "app/controls/window_shadow.h"
#include "app/dialogs/assist_menu.h"
#include "app/main_window/main_messages.h"

namespace Ui {
class skin;
}

namespace retrivo {
class LocalBackupContext;
}

namespace retrivo::app {

class CIosDeviceVrtWnd;
class CItunesBackupVrtWnd;
class CScanVrtWnd;

inline constexpr int kMainWidth = 1000;
inline constexpr int kMainHeight = 650;
inline constexpr int kCaptionHeight = 90;
inline constexpr int kResizeBorder = 4;

class CMainWnd : public QWidget {
  Q_OBJECT

 public:
  // `appDataFolder` empty: the user's application-data folder.
  explicit CMainWnd(const QString& appDataFolder = QString());
  ~CMainWnd() override;

  [[nodiscard]] LocalBackupContext& Context() { return *context_; }
  [[nodiscard]] CIosDeviceVrtWnd* DevicePage() const;
  [[nodiscard]] CItunesBackupVrtWnd* BackupPage() const;
  [[nodiscard]] CScanVrtWnd* ScanPage() const;
  [[nodiscard]] const LinkSet& Links() const { return links_; }

  // Start page option: false the device page, true the backup page.
  void SelectStartOption(bool backup);
  [[nodiscard]] bool BackupOptionSelected() const;
  // "MainTabPage": 0 start page, 1 scan page.
  [[nodiscard]] int MainTab() const;
  void ShowStartPage();
  // The backup page's lock while a scan starts: the main tab page takes no
  // mouse input.
  void SetMainTabPageMouse(bool enabled);

  // Window initialisation and UM_LANGUAGE_CHANGED: every text again.
  void ApplyLanguage();
  // Opens the assist menu below "BtnAssist".
  void OpenAssistMenu();

 signals:
  void UM_PREVIEW_READY();
  void UM_LANGUAGE_CHANGED();
  void UM_START_SCAN(int scanMode);
  void UM_REFRESH_COUNTS();
  void UM_SELECT_FIRST_CATEGORY();
  void UM_SCAN_FINISHED();
  void UM_SCAN_EVENT(int kind);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ConnectMessages();
  void ConnectRecoverAndPrint();
  void OnStartOptionChanged();
  void OnLanguageChanged();
  void OnStartScan(int scanMode);
  void OnScanEvent(int kind);
  void UpdateFrame();
  void UpdateIcons();
  [[nodiscard]] Qt::Edges EdgesAt(const QPoint& position) const;
  [[nodiscard]] QRect FrameRect() const;

  std::unique_ptr<LocalBackupContext> context_;
  std::unique_ptr<Ui::skin> ui_;
  LinkSet links_;
  CWndShadow shadow_;
  WindowMover mover_;
};

}  // namespace retrivo::app

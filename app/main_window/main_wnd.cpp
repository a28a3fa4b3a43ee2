/*
 * Builds the program's frameless main window: it creates the engine's backup context, sets up the
 * skin's widgets and starts the three pages, and turns the UM_ signals into queued calls on the
 * pages. Order matters in the constructor: texts are applied before the pages' Init, the device
 * and backup pages receive the scan page, and the Recover and Print buttons are wired only after
 * the scan page is initialised. Scan events decide whether the scan page or the start page shows,
 * and a rejected backup password can reopen the prompt and start the scan again. The mouse
 * handlers use EdgesAt and the caption height to hand resizing to the window manager and dragging
 * to the mover, and an application-wide event filter swallows Enter and Escape.
 */
#include "app/main_window/main_wnd.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "app/controls/option_card.h"
#include "app/dialogs/message_box.h"
#include "app/language/apply_language.h"
#include "app/language/language_table.h"
#include "app/language/qt_translation.h"
#include "app/pages/ios_device_page.h"
#include "app/pages/itunes_backup_page.h"
#include "app/print/print_wnd.h"
#include "app/recover/recover_process_wnd.h"
#include "app/scan/scan_page.h"
#include "app/skin/skin_style.h"
#include "engine/source/local_backup_context.h"
#include "ui_skin.h"

#ifndef RETRIVO_VERSION
// With no version from the build, the version button ends in "0", for example "Version 0".
#define RETRIVO_VERSION "0"
#endif

namespace retrivo::app {
namespace {

// Indices into "MainTabPage"; ShowStartPage and OnScanEvent switch between them.
constexpr int kStartPage = 0;
constexpr int kScanPage = 1;
// Corner radius, in pixels, of the shadow painted around WindowFrame.
constexpr int kFrameRadius = 6;
// Side, in pixels, of the square icons on the two start option cards.
constexpr int kOptionIconSize = 44;

// An empty folder leaves the choice to the context's default constructor; otherwise the path is
// passed on as a std::string.
std::unique_ptr<LocalBackupContext> MakeContext(const QString& appDataFolder) {
  if (appDataFolder.isEmpty()) return std::make_unique<LocalBackupContext>();
  return std::make_unique<LocalBackupContext>(appDataFolder.toStdString());
}

// Return is the main keyboard's key and Enter the keypad's, so both are matched along with Escape.
bool IsEnterOrEscape(const QKeyEvent* key) {
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
         key->key() == Qt::Key_Escape;
}

}  // namespace

CMainWnd::CMainWnd(const QString& appDataFolder)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      context_(MakeContext(appDataFolder)),
      ui_(std::make_unique<Ui::skin>()) {
  ui_->setupUi(this);
  setObjectName("FileRecoveryWnd");
  setWindowTitle("Retrivo");
  setWindowIcon(QIcon(":/skin/images/app/retrivo.svg"));
  setMinimumSize(kMainWidth, kMainHeight);
  resize(kMainWidth, kMainHeight);
  // Mouse tracking on the window and on WindowFrame delivers move events with no button held,
  // which mouseMoveEvent needs to set the resize cursor.
  setMouseTracking(true);
  ui_->WindowFrame->setMouseTracking(true);

  // Read once at construction; the assist menu receives these links, and the device page opens its
  // software link from them through Links().
  links_ = ReadLinkSet(LanguageTable::Instance().ProgramConfigPath());
  // The shadow must be configured before UpdateFrame, which reserves the larger of the resize
  // border and the shadow's margin around the frame.
  shadow_.SetSize(kResizeBorder);
  shadow_.SetPosition(0, 0);
  shadow_.SetDarkness(120);
  shadow_.SetColor(QColor(0x2D, 0x2D, 0x2D));
  shadow_.Attach(this);
  UpdateFrame();

  // Only one of maxbtn and restorebtn is ever visible; the window starts in its normal state, and
  // changeEvent swaps the two on each state change.
  ui_->restorebtn->hide();
  connect(ui_->minbtn, &QToolButton::clicked, this, &QWidget::showMinimized);
  connect(ui_->maxbtn, &QToolButton::clicked, this, &QWidget::showMaximized);
  connect(ui_->restorebtn, &QToolButton::clicked, this, &QWidget::showNormal);
  connect(ui_->closebtn, &QToolButton::clicked, this, &QWidget::close);
  connect(ui_->BtnAssist, &QToolButton::clicked, this, &CMainWnd::OpenAssistMenu);

  ui_->OptIosDevice->SetTextLabels(ui_->TxtIosDevice1, ui_->TxtIosDevice2);
  ui_->OptIosDevice->SetAccent(kDeviceAccent);
  ui_->OptBackupFile->SetTextLabels(ui_->TxtBackupFile1, ui_->TxtBackupFile2);
  ui_->OptBackupFile->SetAccent(kBackupAccent);
  // Each card's click goes through SelectStartOption, which checks it and unchecks the other, so
  // the two behave as a radio pair.
  connect(ui_->OptIosDevice, &COptionCard::clicked, this, [this] { SelectStartOption(false); });
  connect(ui_->OptBackupFile, &COptionCard::clicked, this, [this] { SelectStartOption(true); });
  // The device option starts checked; OnStartOptionChanged below then shows TabPage 0 and tints
  // both icons to match.
  ui_->OptIosDevice->setChecked(true);

  // Installed on the whole application, so key events aimed at any child widget pass through
  // eventFilter first; the destructor removes it.
  qApp->installEventFilter(this);
  // The UM_ connections exist before the pages are initialised, so anything the pages emit from
  // then on is already routed.
  ConnectMessages();

  // Window initialisation: texts, then the pages.
  ApplyLanguage();
  // The device and backup pages are given the scan page so that they can start scans on it, and
  // the backup and scan pages share the context owned here.
  DevicePage()->Init(this, ScanPage());
  BackupPage()->Init(this, context_.get(), ScanPage());
  ScanPage()->Init(this, context_.get());
  ConnectRecoverAndPrint();
  OnStartOptionChanged();
  UpdateIcons();

  // Centres the window in the primary screen's available area; without a primary screen, the
  // position is left to the system.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

// The filter was installed on qApp, which outlives this window, so it has to be removed here.
CMainWnd::~CMainWnd() {
  qApp->removeEventFilter(this);
}

CIosDeviceVrtWnd* CMainWnd::DevicePage() const {
  return ui_->IosDeviceVtrWnd;
}

CItunesBackupVrtWnd* CMainWnd::BackupPage() const {
  return ui_->ItunesVtrWnd;
}

CScanVrtWnd* CMainWnd::ScanPage() const {
  return ui_->ScanVtrWnd;
}

void CMainWnd::ConnectMessages() {
  // Posted, as window messages are: the receiver runs on the UI thread after
  // everything sent before.
  constexpr auto kPosted = Qt::QueuedConnection;
  connect(this, &CMainWnd::UM_LANGUAGE_CHANGED, this, &CMainWnd::OnLanguageChanged, kPosted);
  connect(this, &CMainWnd::UM_START_SCAN, this, &CMainWnd::OnStartScan, kPosted);
  connect(this, &CMainWnd::UM_SCAN_EVENT, this, &CMainWnd::OnScanEvent, kPosted);
  // The scan page's handlers are reached through lambdas with this window as the context object,
  // so these connections end when the window is destroyed.
  connect(
      this, &CMainWnd::UM_REFRESH_COUNTS, this, [this] { ScanPage()->OnRefreshCounts(); }, kPosted);
  connect(
      this, &CMainWnd::UM_SELECT_FIRST_CATEGORY, this,
      [this] { ScanPage()->OnSelectFirstCategory(); }, kPosted);
  connect(
      this, &CMainWnd::UM_SCAN_FINISHED, this, [this] { ScanPage()->OnScanFinished(); }, kPosted);
  connect(
      this, &CMainWnd::UM_PREVIEW_READY, this, [this] { ScanPage()->OnPreviewReady(); }, kPosted);
}

// The scan page's Recover and Print buttons open the recover and print
// windows over the page's rows and selection.
void CMainWnd::ConnectRecoverAndPrint() {
  CScanVrtWnd* scan = ScanPage();
  connect(scan, &CScanVrtWnd::RecoverRequested, this, [this, scan] {
    // No rows means that no scan has produced anything yet, so Recover does nothing.
    if (scan->Rows() == nullptr) return;
    RecoverInputs inputs;
    // The inputs point into the scan page's own statistics and rows, so they stay tied to the
    // page's current scan.
    inputs.statistics = &scan->Statistics();
    inputs.rows = scan->Rows();
    inputs.source = scan->Source();
    inputs.deviceName = scan->SelectedBackup().displayName;
    (void)RecoverSelection(this, std::move(inputs), scan->SelectedBackup().folder);
  });
  connect(scan, &CScanVrtWnd::PrintRequested, this, [this, scan] {
    if (scan->Rows() == nullptr) return;
    // The category and its deleted-only filter are read at click time, so the printout follows
    // what the list currently shows.
    const int32_t category = scan->ShownCategory();
    // The print window lives on the stack and ends with this lambda.
    CPrintWnd print(this, PrintInputs{scan->Rows(), &scan->Statistics(), category,
                                      scan->DeletedOnly(category)});
    (void)print.Run();
  });
}

void CMainWnd::ApplyLanguage() {
  // The Qt translation comes from the "Locale" key of the "Language" section; the "MainWnd"
  // section is then applied to this window.
  const LanguageTable& language = LanguageTable::Instance();
  (void)InstallQtTranslation(LanguageTable::Text(language.Section("Language"), "Locale"));
  const LanguageSection& section = language.Section("MainWnd");
  ApplyLanguageSection(this, section);
  ui_->LblProductName->setText(language.Message("MSG1209"));
  const QString version = LanguageTable::Text(section, "BtnVersion");
  // A missing or empty "BtnVersion" text falls back to "Version", and the build's version follows
  // after a space.
  ui_->BtnVersion->setText((version.isEmpty() ? QString("Version") : version) + ' ' +
                           RETRIVO_VERSION);
}

// The window's own texts come first, then each page applies its own section.
void CMainWnd::OnLanguageChanged() {
  ApplyLanguage();
  DevicePage()->ApplyLanguage();
  BackupPage()->ApplyLanguage();
  ScanPage()->ApplyLanguage();
}

void CMainWnd::SelectStartOption(bool backup) {
  // Both cards are set explicitly, so exactly one is checked whichever was clicked.
  ui_->OptIosDevice->setChecked(!backup);
  ui_->OptBackupFile->setChecked(backup);
  OnStartOptionChanged();
}

bool CMainWnd::BackupOptionSelected() const {
  return ui_->OptBackupFile->isChecked();
}

void CMainWnd::OnStartOptionChanged() {
  // TabPage holds the backup page at index 1 and the device page at index 0.
  ui_->TabPage->setCurrentIndex(BackupOptionSelected() ? 1 : 0);
  UpdateIcons();
}

// A checked card's icon is drawn white and an unchecked one in its accent colour, so this runs
// after every option change and on palette changes.
void CMainWnd::UpdateIcons() {
  const QSize option(kOptionIconSize, kOptionIconSize);
  const auto optionIcon = [&](COptionCard* card, const char* path) {
    return TintedPixmap(path, option, card->isChecked() ? QColor(Qt::white) : card->Accent(), this);
  };
  ui_->IcoIosDevice->setPixmap(optionIcon(ui_->OptIosDevice, ":/skin/images/start/device.svg"));
  ui_->IcoBackupFile->setPixmap(optionIcon(ui_->OptBackupFile, ":/skin/images/start/backup.svg"));
  ui_->LblProductIcon->setPixmap(SkinPixmap(":/skin/images/app/retrivo.svg", {20, 20}, this));
  ui_->BtnAssist->setIcon(QIcon(":/skin/images/titlebar/assist.svg"));
  ui_->minbtn->setIcon(QIcon(":/skin/images/titlebar/minimize.svg"));
  ui_->maxbtn->setIcon(QIcon(":/skin/images/titlebar/maximize.svg"));
  ui_->restorebtn->setIcon(QIcon(":/skin/images/titlebar/restore.svg"));
  ui_->closebtn->setIcon(QIcon(":/skin/images/titlebar/close.svg"));
}

int CMainWnd::MainTab() const {
  return ui_->MainTabPage->currentIndex();
}

// The scan page is reset before the tab switches back to the start page.
void CMainWnd::ShowStartPage() {
  ScanPage()->Reset();
  ui_->MainTabPage->setCurrentIndex(kStartPage);
}

// With WA_TransparentForMouseEvents set, clicks pass through the tab page to this window instead
// of reaching the pages.
void CMainWnd::SetMainTabPageMouse(bool enabled) {
  ui_->MainTabPage->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

void CMainWnd::OnStartScan(int scanMode) {
  ScanPage()->StartScan(scanMode);
}

void CMainWnd::OnScanEvent(int kind) {
  const LanguageTable& language = LanguageTable::Instance();
  switch (kind) {
    case kScanEventFirstProgress:
      // In backup mode the backup page kept its controls locked while the scan started; the first
      // progress event unlocks them.
      if (ScanPage()->Mode() == kScanModeBackup) BackupPage()->LockControls(false);
      ui_->MainTabPage->setCurrentIndex(kScanPage);
      break;
    case kScanEventWrongPassword: {
      // Back on the backup page, so that a cancelled prompt leaves the person
      // where they chose the backup, not on an idle scan page.
      ShowStartPage();
      (void)CMessageBox::Show(kMessageBoxInformation, this, language.Message("MSG0403"),
                              language.Message("MSG0302"), 550, 180);
      // The controls stay locked while the prompt is open. If it is accepted, the queued
      // UM_START_SCAN restarts a backup scan, whose first progress event unlocks them; if it is
      // cancelled, they are unlocked here.
      BackupPage()->LockControls(true);
      if (BackupPage()->AskBackupPassword(ScanPage()->SelectedBackup())) {
        emit UM_START_SCAN(kScanModeBackup);
      } else {
        BackupPage()->LockControls(false);
      }
      break;
    }
    case kScanEventFailed: {
      ShowStartPage();
      BackupPage()->LockControls(false);
      QString text = language.Message("MSG0201");
      // The message text holds line breaks as a literal backslash and n, which are turned into
      // real newlines before it is shown.
      text.replace("\\n", "\n");
      (void)CMessageBox::Show(kMessageBoxError, this, language.Message("MSG0401"), text, 600, 200);
      break;
    }
    // Other kinds, for example 2, which has no ScanEventKind, are ignored.
    default:
      break;
  }
}

// The menu lives on the stack for the length of Popup.
void CMainWnd::OpenAssistMenu() {
  CAssistMenu menu(this, links_);
  // A language choice becomes the queued UM_LANGUAGE_CHANGED, so every text is applied again from
  // the event loop.
  connect(&menu, &CAssistMenu::languageChanged, this, [this] { emit UM_LANGUAGE_CHANGED(); });
  // The exit choice is queued, so close() runs from the event loop after the menu's call has
  // returned.
  connect(&menu, &CAssistMenu::exitChosen, this, &QWidget::close, Qt::QueuedConnection);
  menu.Popup(ui_->BtnAssist->mapToGlobal(QPoint(0, ui_->BtnAssist->height())));
}

void CMainWnd::closeEvent(QCloseEvent* event) {
  // The scan page decides whether the window may close; kCancel keeps it open and any other answer
  // accepts the close.
  if (ScanPage()->CloseRequest() == CloseAnswer::kCancel) {
    event->ignore();
    return;
  }
  event->accept();
}

void CMainWnd::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    // When maximised, maxbtn is hidden, restorebtn is shown and UpdateFrame drops the margins.
    const bool maximised = isMaximized();
    ui_->maxbtn->setVisible(!maximised);
    ui_->restorebtn->setVisible(maximised);
    UpdateFrame();
  } else if (event->type() == QEvent::PaletteChange) {
    // A palette change tints the option icons again in the new colours.
    UpdateIcons();
  }
  QWidget::changeEvent(event);
}

void CMainWnd::UpdateFrame() {
  // Maximised: no margin. Otherwise, for example, a shadow margin of 10 gives max(4, 10) = 10
  // pixels on every side; update() repaints the new border.
  const int margin = isMaximized() ? 0 : std::max(kResizeBorder, shadow_.Margin());
  ui_->ShadowLayout->setContentsMargins(margin, margin, margin, margin);
  update();
}

QRect CMainWnd::FrameRect() const {
  return ui_->WindowFrame->geometry();
}

void CMainWnd::paintEvent(QPaintEvent*) {
  // Maximised, the frame fills the window and there is no border to paint.
  if (isMaximized()) return;
  QPainter painter(this);
  if (shadow_.Enabled()) {
    shadow_.Paint(painter, FrameRect(), kFrameRadius);
  } else {
    // Nothing blends a shadow here: the border is a frame of its own.
    painter.fillRect(rect(), kTitleBarColour);
  }
}

Qt::Edges CMainWnd::EdgesAt(const QPoint& position) const {
  Qt::Edges edges;
  if (isMaximized()) return edges;
  // Each edge is tested separately, so a corner yields two edges. In a 1000-pixel-wide window, x
  // below 4 is the left edge and x from 996 up is the right edge.
  if (position.x() < kResizeBorder) edges |= Qt::LeftEdge;
  if (position.x() >= width() - kResizeBorder) edges |= Qt::RightEdge;
  if (position.y() < kResizeBorder) edges |= Qt::TopEdge;
  if (position.y() >= height() - kResizeBorder) edges |= Qt::BottomEdge;
  return edges;
}

void CMainWnd::mousePressEvent(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    // Resizing takes precedence: a left press within 4 pixels of an edge starts the system resize
    // before the caption is checked.
    if (const Qt::Edges edges = EdgesAt(position); edges != Qt::Edges()) {
      if (windowHandle() != nullptr) (void)windowHandle()->startSystemResize(edges);
      return;
    }
    // The caption is measured from WindowFrame's top, so the shadow margin does not count toward
    // the 90 pixels; when the mover declines the press, it falls through to QWidget.
    if (position.y() - FrameRect().top() < kCaptionHeight && mover_.Press(this, event)) return;
  }
  QWidget::mousePressEvent(event);
}

void CMainWnd::mouseMoveEvent(QMouseEvent* event) {
  // While the mover is dragging, it consumes move events and the cursor is left alone.
  if (mover_.Move(this, event)) return;
  const Qt::Edges edges = EdgesAt(event->position().toPoint());
  // The diagonal pairs are checked first, so a corner gets a diagonal cursor rather than a
  // horizontal one; for example, Left|Bottom gives SizeBDiagCursor.
  if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) {
    setCursor(Qt::SizeFDiagCursor);
  } else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) {
    setCursor(Qt::SizeBDiagCursor);
  } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
    setCursor(Qt::SizeHorCursor);
  } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
    setCursor(Qt::SizeVerCursor);
  } else {
    unsetCursor();
  }
  QWidget::mouseMoveEvent(event);
}

void CMainWnd::mouseReleaseEvent(QMouseEvent* event) {
  // Release always ends any drag, even when the press did not start one.
  mover_.Release();
  QWidget::mouseReleaseEvent(event);
}

void CMainWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  // Double-clicking inside the caption toggles between maximised and normal, using the same
  // 90-pixel test as dragging.
  if (event->button() == Qt::LeftButton &&
      event->position().y() - FrameRect().top() < kCaptionHeight) {
    isMaximized() ? showNormal() : showMaximized();
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

bool CMainWnd::eventFilter(QObject* watched, QEvent* event) {
  // Enter and Escape do nothing anywhere in the main window (dialogs and
  // menus are windows of their own and keep their keys).
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    // Only widgets whose top-level window is this one are affected; dialogs and menus are windows
    // of their own and keep their keys.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && widget->window() == this &&
        IsEnterOrEscape(static_cast<QKeyEvent*>(event))) {
      // Only KeyPress is swallowed; a ShortcutOverride for these keys returns false here and does
      // not reach the base filter.
      return event->type() == QEvent::KeyPress;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace retrivo::app

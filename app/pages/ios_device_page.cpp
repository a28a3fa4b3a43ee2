/*
 * Drives the device page: a timer posts Probe calls to a DeviceProbe that lives on its own thread,
 * and each result picks one of three tabs (software missing, no device, device connected). The
 * probing_ flag keeps at most one probe or password check in flight, and ticks are skipped while a
 * scan runs. Starting a device scan either emits UM_START_SCAN at once or, when the device
 * encrypts its backups, asks for the password, has the probe thread check it, and starts the scan
 * from OnPasswordChecked.
 */
#include "app/pages/ios_device_page.h"

#include <QDesktopServices>

#include "app/dialogs/decryption_wnd.h"
#include "app/dialogs/message_box.h"
#include "app/language/apply_language.h"
#include "app/language/language_table.h"
#include "app/main_window/main_wnd.h"
#include "app/scan/scan_page.h"
#include "app/skin/skin_style.h"
#include "platform/device_service.h"
#include "ui_PageIosDevice.h"

namespace retrivo::app {

CIosDeviceVrtWnd::CIosDeviceVrtWnd(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::PageIosDevice>()) {
  ui_->setupUi(this);
  // Registration lets DeviceProbeResult travel through the queued signal from the probe's thread.
  qRegisterMetaType<DeviceProbeResult>();
  // Created without a parent, since moveToThread needs that; deleteLater removes it when the
  // thread finishes.
  probe_ = new DeviceProbe;
  probe_->moveToThread(&probeThread_);
  connect(&probeThread_, &QThread::finished, probe_, &QObject::deleteLater);
  connect(probe_, &DeviceProbe::probed, this, &CIosDeviceVrtWnd::OnProbed);
  connect(probe_, &DeviceProbe::passwordChecked, this, &CIosDeviceVrtWnd::OnPasswordChecked);
  // The probe lives on another thread, so this connection is queued and CheckPassword runs there.
  connect(this, &CIosDeviceVrtWnd::passwordCheckStarted, probe_, &DeviceProbe::CheckPassword);
  probeThread_.setObjectName("DeviceProbe");
  probeThread_.start();

  deviceTimer_.setObjectName("DeviceTimer");
  deviceTimer_.setInterval(kDeviceTimerMs);
  connect(&deviceTimer_, &QTimer::timeout, this, &CIosDeviceVrtWnd::Tick);
  connect(ui_->BtnItunesRetry, &QPushButton::clicked, this, &CIosDeviceVrtWnd::Retry);
  connect(ui_->BtnDeviceScan, &QPushButton::clicked, this, &CIosDeviceVrtWnd::StartDeviceScan);
  UpdatePictures();
}

// The timer stops first, Cancel ends any idle wait so that Probe returns, and only then is the
// thread quit and joined; its finished signal deletes the probe.
CIosDeviceVrtWnd::~CIosDeviceVrtWnd() {
  deviceTimer_.stop();
  probe_->Cancel();
  probeThread_.quit();
  probeThread_.wait();
}

void CIosDeviceVrtWnd::Init(CMainWnd* mainWindow, CScanVrtWnd* scanPage) {
  main_ = mainWindow;
  scanPage_ = scanPage;
  ApplyLanguage();
  connect(ui_->BtnAppleUrl, &QPushButton::clicked, this, [this] {
    const QUrl url = main_ != nullptr ? main_->Links().deviceSoftware : QUrl();
    if (url.isValid() && !url.isEmpty()) (void)QDesktopServices::openUrl(url);
  });
  // Picks the first tab without probing: 0 when the device service is missing, otherwise 1; the
  // first probe result then corrects it.
  ShowTab(platform::DeviceServiceAvailable() ? 1 : 0);
  deviceTimer_.start();
}

void CIosDeviceVrtWnd::ApplyLanguage() {
  ApplyLanguageSection(this, LanguageTable::Instance().Section("PageIosDevice"));
}

void CIosDeviceVrtWnd::UpdatePictures() {
  const QSize big(128, 128);
  ui_->PicSoftwareMissing->setPixmap(
      SkinPixmap(":/skin/images/device/software_missing.svg", big, this));
  ui_->PicConnectDevice->setPixmap(
      SkinPixmap(":/skin/images/device/connect_device.svg", QSize(220, 150), this));
  ui_->PicDeviceConnected->setPixmap(
      SkinPixmap(":/skin/images/device/device_connected.svg", big, this));
}

int CIosDeviceVrtWnd::CurrentTab() const {
  return ui_->TabIosDevice->currentIndex();
}

QString CIosDeviceVrtWnd::DeviceInfo() const {
  return ui_->IphoneInfo->text();
}

void CIosDeviceVrtWnd::ShowTab(int tab) {
  ui_->TabIosDevice->setCurrentIndex(tab);
}

void CIosDeviceVrtWnd::Tick() {
  // While a scan runs its thread owns the device connection.
  if (probing_ || (scanPage_ != nullptr && scanPage_->Scanning())) return;
  // Cleared again in OnProbed, so a slow probe never has a second one queued behind it.
  probing_ = true;
  QMetaObject::invokeMethod(probe_, &DeviceProbe::Probe, Qt::QueuedConnection);
}

void CIosDeviceVrtWnd::OnProbed(const DeviceProbeResult& result) {
  probing_ = false;
  switch (result.tab) {
    // kUnchanged keeps the current tab and description.
    case DeviceTab::kUnchanged:
      break;
    case DeviceTab::kSoftwareMissing:
      ShowTab(0);
      break;
    // Forgetting the encryption flag means a later scan does not ask for a password until a
    // connected device reports it again.
    case DeviceTab::kNoDevice:
      encrypts_ = false;
      ShowTab(1);
      break;
    case DeviceTab::kConnected:
      deviceSeen_ = true;
      encrypts_ = result.encrypts;
      ui_->IphoneInfo->setText(result.description);
      ShowTab(2);
      break;
  }
  emit probeFinished();
}

void CIosDeviceVrtWnd::Retry() {
  ShowTab(platform::DeviceServiceAvailable() ? 1 : 0);
}

void CIosDeviceVrtWnd::StartDeviceScan() {
  if (main_ == nullptr || scanPage_ == nullptr) return;
  scanPage_->SetSelectedDevice(DeviceInfo());
  // With no encryption, the password is cleared and the scan starts through the queued message.
  if (!encrypts_) {
    scanPage_->SetBackupPassword({});
    emit main_->UM_START_SCAN(kScanModeDevice);
    return;
  }
  const std::optional<QString> password = AskPassword(main_, PasswordWording::kDevice);
  if (!password) return;
  // The check talks to the device: it runs on the probe's thread, and the
  // timer waits meanwhile.
  pendingPassword_ = password->toStdString();
  // The stopped timer, the disabled button and probing_ keep any Probe and any second check from
  // running until OnPasswordChecked.
  deviceTimer_.stop();
  ui_->BtnDeviceScan->setEnabled(false);
  probing_ = true;
  emit passwordCheckStarted(*password);
}

void CIosDeviceVrtWnd::OnPasswordChecked(int switchedOff, int switchedOn) {
  probing_ = false;
  ui_->BtnDeviceScan->setEnabled(true);
  deviceTimer_.start();
  // The password is moved out and cleared, so it is not held here after the check, whichever way
  // it ends.
  std::string password = std::move(pendingPassword_);
  pendingPassword_.clear();
  const LanguageTable& language = LanguageTable::Instance();
  // A non-zero switch-off status means the password was rejected: the message shows, no scan
  // starts, and the person can press Scan again.
  if (switchedOff != 0) {
    (void)CMessageBox::Show(kMessageBoxInformation, main_, language.Message("MSG0403"),
                            language.Message("MSG0302"), 550, 200);
    return;
  }
  if (switchedOn != 0) {
    // The password is right, but the device now makes plain backups: say so
    // and do not scan, so that the person can switch encryption on first.
    (void)CMessageBox::Show(kMessageBoxError, main_, QString(), language.Message("MSG1302"), 600,
                            220);
    return;
  }
  // Both switches succeeded, so the checked password goes to the scan page before the device scan
  // is requested.
  scanPage_->SetBackupPassword(std::move(password));
  emit main_->UM_START_SCAN(kScanModeDevice);
}

}  // namespace retrivo::app

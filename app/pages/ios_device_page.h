// CIosDeviceVrtWnd: the device page ("IosDeviceVtrWnd", layout
// PageIosDevice.ui) with its three tabs of "TabIosDevice":
//
//   0  the device service (usbmuxd) does not answer: how to get it; Retry
//   1  no device: please connect one
//   2  a device is connected: "Name (Class Version)" and Start Scan
//
// The DeviceTimer looks every second (DeviceProbe, on its own thread); the
// window only shows what the probe reports. Start Scan asks an encrypting
// device's backup password and checks it first ("MSG0302" when wrong); then
// the scan page gets the password and UM_START_SCAN(device).
#pragma once

#include <QString>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/pages/device_probe.h"

namespace Ui {
class PageIosDevice;
}

namespace retrivo::app {

class CMainWnd;
class CScanVrtWnd;

inline constexpr int kDeviceTimerMs = 1000;

class CIosDeviceVrtWnd : public QWidget {
  Q_OBJECT

 public:
  explicit CIosDeviceVrtWnd(QWidget* parent = nullptr);
  ~CIosDeviceVrtWnd() override;

  // Wires the page and starts the DeviceTimer (the main window's init).
  void Init(CMainWnd* mainWindow, CScanVrtWnd* scanPage);
  void ApplyLanguage();

  [[nodiscard]] int CurrentTab() const;
  [[nodiscard]] bool DeviceEncrypts() const { return encrypts_; }
  [[nodiscard]] bool DeviceSeen() const { return deviceSeen_; }
  [[nodiscard]] QString DeviceInfo() const;
  [[nodiscard]] bool Probing() const { return probing_; }

  // One DeviceTimer tick (skipped while a probe runs).
  void Tick();
  // "BtnItunesRetry": tab 1 when the device service answers now, else tab 0.
  void Retry();
  // "BtnDeviceScan".
  void StartDeviceScan();

 signals:
  void probeFinished();                                // a probe's result is on the page
  void passwordCheckStarted(const QString& password);  // to the probe thread

 private:
  void ShowTab(int tab);
  void OnProbed(const DeviceProbeResult& result);
  void OnPasswordChecked(int switchedOff, int switchedOn);
  void UpdatePictures();

  std::unique_ptr<Ui::PageIosDevice> ui_;
  CMainWnd* main_ = nullptr;
  CScanVrtWnd* scanPage_ = nullptr;
  QTimer deviceTimer_;
  QThread probeThread_;
  DeviceProbe* probe_ = nullptr;  // lives on probeThread_, deleted when it ends
  bool probing_ = false;
  bool encrypts_ = false;        // the device encrypts its backups
  bool deviceSeen_ = false;      // a device was connected at some time
  std::string pendingPassword_;  // while the password is being checked
};

}  // namespace retrivo::app

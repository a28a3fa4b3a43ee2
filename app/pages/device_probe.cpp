/*
 * Runs on the probe's own thread and reports only through signals. Probe sorts the device's state
 * into a DeviceTab and emits probed; CheckPassword tests the backup password by switching
 * encryption off and straight back on, then emits both statuses. The shared device::Connection()
 * is torn down only once it is idle, and Cancel, called from the UI thread, ends the wait for
 * idleness.
 */
#include "app/pages/device_probe.h"

#include <chrono>
#include <string>
#include <thread>

#include "device/device_connection.h"
#include "model/status.h"
#include "platform/device_service.h"

namespace retrivo::app {

// For example, "A", "B" and "1" give "A (B 1)", and an empty version gives "A (B)".
QString DeviceDescription(const QString& name, const QString& deviceClass, const QString& version) {
  QString text = name + " (" + deviceClass;
  if (!version.isEmpty()) text += ' ' + version;
  return text + ')';
}

void DeviceProbe::Probe() {
  DeviceProbeResult result;
  device::DeviceConnection& connection = device::Connection();
  if (!platform::DeviceServiceAvailable()) {
    // The service is gone, and with it any connection through it.
    if (connection.Connected() && connection.Idle()) connection.Disconnect();
    result.tab = DeviceTab::kSoftwareMissing;
    emit probed(result);
    return;
  }
  if (connection.Connected() && device::DevicePresent()) {
    result.tab = DeviceTab::kUnchanged;
    emit probed(result);
    return;
  }
  // Raising the stop counter makes a running device backup end, so the loop below can find the
  // connection idle; it checks once a second and also stops after Cancel.
  device::StopCounter().fetch_add(1);
  while (!connection.Idle() && !cancelled_.load()) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  connection.Disconnect();
  bool encrypts = false;
  // A cancel and a failed connect both end as kNoDevice, and the connection is closed again either
  // way.
  if (cancelled_.load() || connection.Connect(encrypts) != 0) {
    connection.Disconnect();
    result.tab = DeviceTab::kNoDevice;
    emit probed(result);
    return;
  }
  // The statuses of these reads are ignored; the description is built from whatever the strings
  // hold.
  std::string name, deviceClass, version;
  (void)connection.DeviceName(name);
  (void)connection.DeviceClass(deviceClass);
  (void)connection.ProductVersion(version);
  result.tab = DeviceTab::kConnected;
  result.encrypts = encrypts;
  result.description =
      DeviceDescription(QString::fromStdString(name), QString::fromStdString(deviceClass),
                        QString::fromStdString(version));
  emit probed(result);
}

void DeviceProbe::CheckPassword(const QString& password) {
  device::DeviceConnection& connection = device::Connection();
  if (!connection.BackupEncrypted()) {
    emit passwordChecked(0, 0);  // nothing to check, and nothing to switch on
    return;
  }
  std::string bytes = password.toStdString();
  const Status off = connection.SwitchEncryptionOff(bytes);
  // Encryption is switched back on only when switching it off succeeded; otherwise the second
  // status is reported as 0.
  const Status on = off == 0 ? connection.SwitchEncryptionOn(bytes) : Status{0};
  // The password's bytes are overwritten before the string is released.
  bytes.assign(bytes.size(), '\0');
  emit passwordChecked(off, on);
}

}  // namespace retrivo::app

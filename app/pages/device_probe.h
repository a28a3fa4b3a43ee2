// DeviceProbe: the device page's work with the device, on a thread of its
// own, so that the window never waits for a device.
//
// Probe() (every DeviceTimer tick, never two at once):
//   1. usbmuxd does not answer                      -> kSoftwareMissing
//   2. a connection is open and the device is there  -> kUnchanged
//   3. otherwise raise the stop counter (a running device backup ends), wait
//      until the connection is idle, disconnect and connect again:
//      no device (or one that refuses us)            -> kNoDevice
//      connected                                     -> kConnected with its
//      description "Name (Class Version)" and whether it encrypts backups
//
// CheckPassword(password) tries the device's backup password with the
// engine's encryption switch: switching encryption off proves the password,
// and it is switched straight back on, so the device never stays without
// encryption (the scan's own backup switches it off and on again around the
// run).
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <atomic>

namespace retrivo::app {

enum class DeviceTab : int {
  kSoftwareMissing = 0,
  kNoDevice = 1,
  kConnected = 2,
  kUnchanged = -1,  // nothing to do: the connection holds
};

struct DeviceProbeResult {
  DeviceTab tab = DeviceTab::kNoDevice;
  bool encrypts = false;  // the device encrypts its backups
  QString description;    // "Name (Class Version)"
};

// "Name (Class Version)", or "Name (Class)" when the version is empty.
[[nodiscard]] QString DeviceDescription(const QString& name, const QString& deviceClass,
                                        const QString& version);

class DeviceProbe : public QObject {
  Q_OBJECT

 public:
  // Ends a wait for the idle connection (the program is closing).
  void Cancel() { cancelled_.store(true); }

 public slots:
  void Probe();
  void CheckPassword(const QString& password);

 signals:
  void probed(retrivo::app::DeviceProbeResult result);
  // `switchedOff`: the status of the check (0: the password is right);
  // `switchedOn`: the status of putting encryption back (0: done).
  void passwordChecked(int switchedOff, int switchedOn);

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace retrivo::app

Q_DECLARE_METATYPE(retrivo::app::DeviceProbeResult)

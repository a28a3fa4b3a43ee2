// One copy of the program per user.
//
// The first copy holds a QLockFile in the app-data folder
// ("<app data>/retrivo/instance.lock"; a lock left by a killed copy is taken
// over) and listens on a local socket beside it named after the old mutex,
// "Retrivo_2014_For_Windows". A second copy connects and asks the first to
// show its window; the first answers "shown", or "starting" while it has no
// window yet. The second copy then ends (with "Retrivo is running." unless
// the window was shown).
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QWidget;

namespace retrivo::app {

inline constexpr const char* kInstanceName = "Retrivo_2014_For_Windows";

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // `folder`: where the lock and the socket live (created private).
  explicit SingleInstance(QString folder);
  ~SingleInstance() override;

  // True when this copy is the first (it then holds the lock and listens).
  [[nodiscard]] bool BecomeFirst();

  // The second copy: asks the first copy to show its window. True when it
  // did; false when it has no window yet or does not answer in time.
  [[nodiscard]] bool AskFirstToShow(int timeoutMs = 3000);

  // The window to show when a second copy asks (none while starting).
  void SetWindow(QWidget* window) { window_ = window; }

  [[nodiscard]] QString ServerPath() const;

 signals:
  void showRequested();

 private:
  void OnConnection();

  QString folder_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
  QPointer<QWidget> window_;
};

// "<app data>/retrivo": the folder of the instance lock.
[[nodiscard]] QString InstanceFolder();

}  // namespace retrivo::app

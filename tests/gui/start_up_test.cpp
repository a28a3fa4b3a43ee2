// Start-up: one copy per user. The first copy holds the lock and answers on
// its socket; a second copy has the first show its window and ends with 0; a
// lock left by a killed copy is taken over.
#include <signal.h>

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "app/startup/single_instance.h"
#include "gui_test_support.h"

using namespace retrivo::app;

namespace {

// build/bin/retrivo with this test's folders, offscreen, no device service.
void StartProgram(QProcess& program, const QString& backupRoot) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("RETRIVO_BACKUP_ROOT", backupRoot);
  environment.insert("USBMUXD_SOCKET_ADDRESS", "127.0.0.1:1");
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(retrivo::test::ProgramFolder() + "/retrivo", {});
}

// Starts the program and waits until its window answers.
bool StartFirstCopy(QProcess& program, const QString& backupRoot);

// Whether a copy listening in `folder` shows its window when asked. Only
// asks: taking the lock here could make the starting program a second copy.
bool FirstCopyShows(const QString& folder) {
  SingleInstance probe(folder);
  return probe.AskFirstToShow(2000);
}

bool StartFirstCopy(QProcess& program, const QString& backupRoot) {
  StartProgram(program, backupRoot);
  if (!program.waitForStarted()) return false;
  QDeadlineTimer deadline(30000);
  while (!deadline.hasExpired()) {
    if (FirstCopyShows(InstanceFolder())) return true;
    QTest::qWait(100);
  }
  return false;
}

}  // namespace

class StartUpTest : public QObject {
  Q_OBJECT

 private slots:
  void onlyOneCopyHoldsTheLock();
  void firstCopyWithoutWindowSaysStarting();
  void secondProgramShowsTheFirstAndEnds();
  void lockOfAKilledCopyIsTakenOver();
};

void StartUpTest::onlyOneCopyHoldsTheLock() {
  QTemporaryDir dir;
  SingleInstance first(dir.path());
  QVERIFY(first.BecomeFirst());
  SingleInstance second(dir.path());
  QVERIFY(!second.BecomeFirst());
  QVERIFY(QFile::exists(first.ServerPath()));
  QVERIFY(first.ServerPath().endsWith("/Retrivo_2014_For_Windows"));
  // Private: only this user may connect.
  QVERIFY(!(QFile::permissions(first.ServerPath()) & QFileDevice::WriteOther));
}

void StartUpTest::firstCopyWithoutWindowSaysStarting() {
  QTemporaryDir dir;
  // The first copy answers from a thread of its own, as another process would.
  QThread thread;
  QObject context;
  context.moveToThread(&thread);
  thread.start();
  SingleInstance* first = nullptr;
  bool firstHeld = false;
  QMetaObject::invokeMethod(
      &context,
      [&] {
        first = new SingleInstance(dir.path());
        firstHeld = first->BecomeFirst();
      },
      Qt::BlockingQueuedConnection);
  QVERIFY(firstHeld);
  SingleInstance second(dir.path());
  QVERIFY(!second.BecomeFirst());
  QVERIFY(!second.AskFirstToShow(3000));  // "starting": no window yet
  QMetaObject::invokeMethod(
      &context, [&] { delete first; }, Qt::BlockingQueuedConnection);
  thread.quit();
  thread.wait();
}

void StartUpTest::secondProgramShowsTheFirstAndEnds() {
  QTemporaryDir root;
  QProcess first;
  QVERIFY(StartFirstCopy(first, root.path()));
  QProcess second;
  StartProgram(second, root.path());
  QVERIFY(second.waitForFinished(20000));
  QCOMPARE(second.exitStatus(), QProcess::NormalExit);
  QCOMPARE(second.exitCode(), 0);
  QCOMPARE(first.state(), QProcess::Running);
  first.kill();
  first.waitForFinished();
}

void StartUpTest::lockOfAKilledCopyIsTakenOver() {
  QTemporaryDir root;
  QProcess first;
  QVERIFY(StartFirstCopy(first, root.path()));
  ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
  QVERIFY(first.waitForFinished());
  SingleInstance next(InstanceFolder());
  QVERIFY(next.BecomeFirst());
}

RETRIVO_GUI_TEST_MAIN(StartUpTest)
#include "start_up_test.moc"

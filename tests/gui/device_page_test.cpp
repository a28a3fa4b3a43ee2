// The device page against the device service: none (tab 0), a service
// without a device (tab 1), the device simulator (tab 2 with "Name (Class
// Version)"), and Start Scan for a device that encrypts its backups.
#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include "app/language/language_table.h"
#include "app/main_window/main_wnd.h"
#include "app/pages/device_probe.h"
#include "app/pages/ios_device_page.h"
#include "app/scan/scan_page.h"
#include "device/device_connection.h"
#include "gui_test_support.h"
#include "simulator_process.h"

using namespace retrivo::app;
using retrivo::test::DialogScript;

namespace {

// A device service that answers but lists no device (usbmuxd's framing:
// a 16-byte little-endian header, then an XML property list).
class EmptyDeviceService : public QObject {
 public:
  // Listens on a free loopback port; each socket answers its own data and is deleted once it
  // disconnects.
  EmptyDeviceService() {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { Answer(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString Address() const { return QString("127.0.0.1:%1").arg(server_.serverPort()); }

 private:
  // A message's first four bytes give its whole length, header included; an incomplete message
  // waits for the next readyRead.
  static void Answer(QTcpSocket* socket) {
    while (socket->bytesAvailable() >= 16) {
      const QByteArray head = socket->peek(16);
      const quint32 length = qFromLittleEndian<quint32>(head.constData());
      if (socket->bytesAvailable() < length) return;
      const QByteArray message = socket->read(length);
      // The tag at byte 12 is echoed in the reply so the client can match it to its request.
      const quint32 tag = qFromLittleEndian<quint32>(message.constData() + 12);
      // A device list request gets an empty DeviceList; any other request gets a Result of 0.
      const QByteArray body =
          message.contains("ListDevices")
              ? "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>DeviceList</key>"
                "<array/></dict></plist>"
              : "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>MessageType</key>"
                "<string>Result</string><key>Number</key><integer>0</integer></dict></plist>";
      QByteArray reply(16, '\0');
      // The reply header holds the total length, including the 16 header bytes, and the echoed
      // tag.
      qToLittleEndian<quint32>(16 + body.size(), reply.data());
      qToLittleEndian<quint32>(1, reply.data() + 4);
      qToLittleEndian<quint32>(8, reply.data() + 8);
      qToLittleEndian<quint32>(tag, reply.data() + 12);
      socket->write(reply + body);
    }
  }
  QTcpServer server_;
};

// Shorter device timings, so that probes and pauses finish quickly in tests.
retrivo::device::DeviceTimings ShortTimings() {
  retrivo::device::DeviceTimings timings;
  timings.silence = retrivo::device::SilenceRule{300, 50, 10};
  timings.syncLockPauseMs = 50;
  timings.linkOpenTimeoutMs = 10000;
  return timings;
}

}  // namespace

class DevicePageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void descriptionOfADevice_data();
  void descriptionOfADevice();
  void noServiceShowsHowToGetIt();
  void serviceWithoutDeviceAsksToConnect();
  void simulatorShowsTheDevice();
  void encryptingDeviceChecksThePassword_data();
  void encryptingDeviceChecksThePassword();

 private:
  // Lets the page look once more and returns the tab it shows.
  int ProbeOnce();
  bool StartSimulator(const std::string& fault = "none", const std::string& password = "");

  QTemporaryDir dir_;
  std::unique_ptr<CMainWnd> window_;
  retrivo::test::SimulatorProcess simulator_;
};

void DevicePageTest::initTestCase() {
  LanguageTable::Instance().Configure(retrivo::test::ProgramFolder(), UserConfigPath());
  QVERIFY(LanguageTable::Instance().ChangeLanguage("English"));
  // Backups are looked for in a folder that does not exist, so the page reacts only to the device
  // service.
  qputenv("RETRIVO_BACKUP_ROOT", dir_.filePath("no-backups").toUtf8());
  retrivo::device::Connection().SetTimings(ShortTimings());
}

void DevicePageTest::init() {
  // Before each test, the service address is set to port 1 on loopback, which no test serves, so
  // the first probe finds no service unless a test sets another address.
  qputenv("USBMUXD_SOCKET_ADDRESS", "127.0.0.1:1");
}

void DevicePageTest::cleanup() {
  window_.reset();  // ends the probe thread before the connection goes
  retrivo::device::Connection().Disconnect();
  simulator_.Stop();
}

// The window is made on the first probe and kept for the rest of the test; cleanup destroys it.
// Returns -1 when no probe finishes within 30 seconds.
int DevicePageTest::ProbeOnce() {
  if (!window_) {
    window_ = std::make_unique<CMainWnd>();
    window_->show();
  }
  CIosDeviceVrtWnd* page = window_->DevicePage();
  QSignalSpy done(page, &CIosDeviceVrtWnd::probeFinished);
  // A new probe is started only when none is running, since one may already be under way from the
  // page's own timer.
  if (!page->Probing()) page->Tick();
  if (!done.wait(30000)) return -1;
  // A timer tick may have been under way: take the next result too.
  if (page->Probing() && !done.wait(30000)) return -1;
  return page->CurrentTab();
}

bool DevicePageTest::StartSimulator(const std::string& fault, const std::string& password) {
  retrivo::test::SimulatorOptions options;
  options.fault = fault;
  options.password = password;
  options.phone = std::filesystem::path(dir_.filePath("phone").toStdString());
  // The phone folder is made once and reused by later starts within the same run.
  if (!std::filesystem::exists(options.phone)) retrivo::test::MakePhoneFolder(options.phone);
  const std::string why =
      simulator_.Start(std::filesystem::path(dir_.filePath("sim").toStdString()), options);
  if (!why.empty()) qWarning("simulator: %s", why.c_str());
  // Start returns an empty reason on success; any other text is logged and counts as failure.
  return why.empty();
}

void DevicePageTest::descriptionOfADevice_data() {
  QTest::addColumn<QString>("version");
  QTest::addColumn<QString>("text");
  QTest::newRow("with version") << "17.3.1"
                                << "Ann’s iPhone (iPhone 17.3.1)";
  QTest::newRow("without version") << ""
                                   << "Ann’s iPhone (iPhone)";
}

void DevicePageTest::descriptionOfADevice() {
  QFETCH(QString, version);
  QFETCH(QString, text);
  // The description is the name followed by the class and, when present, the version in brackets.
  QCOMPARE(DeviceDescription(QString::fromUtf8("Ann’s iPhone"), "iPhone", version), text);
}

void DevicePageTest::noServiceShowsHowToGetIt() {
  // With no service, the page shows tab 0 and stays there after a retry; its text names usbmuxd
  // and the button for getting the service has a label.
  QCOMPARE(ProbeOnce(), 0);
  auto* page = window_->DevicePage();
  QTest::mouseClick(page->findChild<QAbstractButton*>("BtnItunesRetry"), Qt::LeftButton);
  QCOMPARE(page->CurrentTab(), 0);
  QVERIFY(page->findChild<QLabel*>("LblDesc1")->text().contains("usbmuxd"));
  QVERIFY(!page->findChild<QAbstractButton*>("BtnAppleUrl")->text().isEmpty());
}

void DevicePageTest::serviceWithoutDeviceAsksToConnect() {
  EmptyDeviceService service;
  // The address must be set before the first probe, because ProbeOnce makes the window then; a
  // service that answers but lists no device gives tab 1.
  qputenv("USBMUXD_SOCKET_ADDRESS", service.Address().toUtf8());
  QCOMPARE(ProbeOnce(), 1);
  QVERIFY(!window_->DevicePage()->DeviceSeen());
  // Retry finds the service too.
  QTest::mouseClick(window_->DevicePage()->findChild<QAbstractButton*>("BtnItunesRetry"),
                    Qt::LeftButton);
  QCOMPARE(window_->DevicePage()->CurrentTab(), 1);
}

void DevicePageTest::simulatorShowsTheDevice() {
  if (!StartSimulator()) QSKIP("the device simulator cannot run here");
  QCOMPARE(ProbeOnce(), 2);
  CIosDeviceVrtWnd* page = window_->DevicePage();
  QCOMPARE(page->DeviceInfo(), QString("Test iPhone (iPhone 12.4)"));
  QVERIFY(page->DeviceSeen());
  QVERIFY(!page->DeviceEncrypts());
  // A second probe over a connection that still holds keeps tab 2.
  QCOMPARE(ProbeOnce(), 2);  // the connection holds: nothing changes
  // Unplugged service: back to tab 0.
  simulator_.Stop();
  QCOMPARE(ProbeOnce(), 0);
}

void DevicePageTest::encryptingDeviceChecksThePassword_data() {
  QTest::addColumn<QString>("fault");
  QTest::addColumn<QString>("typed");
  // Each row gives the simulator fault, the password typed at the prompt, the message box id
  // expected afterwards (empty for none) and whether the scan should start.
  QTest::addColumn<QString>("box");  // the message box after the prompt, or none
  QTest::addColumn<bool>("started");
  QTest::newRow("right password") << "encrypting"
                                  << "devpass"
                                  << "" << true;
  QTest::newRow("wrong password") << "encrypting"
                                  << "nope"
                                  << "MSG0302" << false;
  QTest::newRow("empty password") << "encrypting"
                                  << ""
                                  << "MSG0302" << false;
  QTest::newRow("cannot switch back on") << "reencryptfail"
                                         << "devpass"
                                         << "MSG1302" << false;
}

void DevicePageTest::encryptingDeviceChecksThePassword() {
  QFETCH(QString, fault);
  QFETCH(QString, typed);
  QFETCH(QString, box);
  QFETCH(bool, started);
  // The simulator's backup password is always devpass, so only the rows that type it can pass the
  // check.
  if (!StartSimulator(fault.toStdString(), "devpass")) {
    QSKIP("the device simulator cannot run here");
  }
  QCOMPARE(ProbeOnce(), 2);
  CIosDeviceVrtWnd* page = window_->DevicePage();
  QVERIFY(page->DeviceEncrypts());
  // The window's own handlers of UM_START_SCAN are disconnected, so that starting a scan only
  // reaches the spy.
  QObject::disconnect(window_.get(), &CMainWnd::UM_START_SCAN, window_.get(), nullptr);
  QSignalSpy start(window_.get(), &CMainWnd::UM_START_SCAN);
  DialogScript script;
  // The script types into the password prompt and presses OK, then presses OK on the message box
  // when one is expected.
  script.Then(DialogScript::Type("EditPassword", typed, "BtnOK"));
  if (!box.isEmpty()) script.Then(DialogScript::Click("okbtn"));
  QTest::mouseClick(page->findChild<QAbstractButton*>("BtnDeviceScan"), Qt::LeftButton);
  // Waits until every scripted dialog was handled and the page stops probing.
  QTRY_COMPARE_WITH_TIMEOUT(script.Pending(), 0, 30000);
  QTRY_VERIFY_WITH_TIMEOUT(!page->Probing(), 30000);
  // The first dialog must be the MSG0601 prompt, and the second, when expected, the row's message.
  QCOMPARE(script.Dialogs()[0].text, LanguageTable::Instance().Message("MSG0601"));
  if (!box.isEmpty()) QCOMPARE(script.Dialogs()[1].text, LanguageTable::Instance().Message(box));
  QCOMPARE(start.count(), started ? 1 : 0);
  if (started) {
    QCOMPARE(start.at(0).at(0).toInt(), int(kScanModeDevice));
    // A started scan must be in device mode and carry the typed password to the scan page.
    QCOMPARE(window_->ScanPage()->BackupPassword(), std::string("devpass"));
  }
  // The check never leaves the device making plain backups when it can help it.
  const auto state = simulator_.State();
  // With the plain encrypting fault, the simulator must still be set to make encrypted backups
  // after the check, whatever was typed.
  if (fault == "encrypting") QVERIFY(state["willEncrypt"].get<bool>());
}

RETRIVO_GUI_TEST_MAIN(DevicePageTest)
#include "device_page_test.moc"

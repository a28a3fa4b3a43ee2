// The device link, the device source and the command line against the device
// simulator: Debian's own tools first (the simulator behaves like a device),
// then every fault the simulator can play.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/device_connection.h"
#include "engine/device_source/device_recovery.h"
#include "engine/source/local_backup_context.h"
#include "engine/source/local_backup_recovery.h"
#include "engine/source/scan_driver.h"
#include "simulator_process.h"

namespace retrivo {
namespace {

namespace fs = std::filesystem;
using test::SimulatorOptions;
using test::SimulatorProcess;

// Simulator options: the fault, the system version, the device's password.
SimulatorOptions Sim(std::string fault = "none", std::string ios = "12.4",
                     std::string password = "", fs::path sentinel = {}) {
  SimulatorOptions options;
  options.fault = std::move(fault);
  options.ios = std::move(ios);
  options.password = std::move(password);
  options.sentinel = std::move(sentinel);
  return options;
}

// Short silence and lock timings; the program keeps 10 s / 3 s / 2 s.
device::DeviceTimings TestTimings() {
  device::DeviceTimings timings;
  timings.silence = device::SilenceRule{300, 50, 10};
  timings.syncLockPauseMs = 50;
  timings.linkOpenTimeoutMs = 10000;
  return timings;
}

class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "retrivo-sim-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    phone_ = dir_ / "phone";
    test::MakePhoneFolder(phone_);
    device::Connection().Disconnect();
    device::Connection().SetTimings(TestTimings());
    device::Connection().SetProgress(nullptr, 0, 100);
  }
  void TearDown() override {
    device::Connection().Disconnect();
    sim_.Stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Starts the simulator or skips the test.
  bool StartSimulator(SimulatorOptions options) {
    if (options.phone.empty()) options.phone = phone_;
    const std::string why = sim_.Start(dir_ / "sim", options);
    if (!why.empty()) {
      skipReason_ = why;
      return false;
    }
    return true;
  }

  Status Connect() {
    bool encrypted = false;
    return device::Connection().Connect(encrypted);
  }

  fs::path dir_;
  fs::path phone_;
  SimulatorProcess sim_;
  std::string skipReason_;
};

#define START_OR_SKIP(options)                                                         \
  do {                                                                                 \
    if (!StartSimulator(options)) GTEST_SKIP() << "device simulator: " << skipReason_; \
  } while (0)

int RunProgram(const std::string& command) {
  return std::system(command.c_str());
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The counts of a device scan equal those of a scan of the backup folder the
// phone's files came from, category by category (`except` aside).
void ExpectCountsOfBackupFolder(const ScanResultSet& fromDevice, const fs::path& phone,
                                const fs::path& appData,
                                std::optional<ScanCategory> except = std::nullopt) {
  LocalBackupContext context(appData);
  BackupItem item;
  item.folder = phone.string();
  item.iosTwelveOrLater = 1;
  context.SelectBackup(item);
  CLocalBuckupRecovery local;
  (void)local.Attach(&context);
  ScanDriver driver;
  ASSERT_EQ(driver.Run(local, ""), kStatusOk);
  const auto expected = CountCategories(driver.Result());
  const auto actual = CountCategories(fromDevice);
  for (size_t i = 0; i < kScanCategoryCount; ++i) {
    const auto category = static_cast<ScanCategory>(i);
    if (category == except) continue;
    EXPECT_EQ(actual[i].items, expected[i].items) << ScanCategoryName(category);
    EXPECT_EQ(actual[i].deleted, expected[i].deleted) << ScanCategoryName(category);
  }
}

// ---- Debian's own client ------------------------------------------------------------

TEST_F(SimulatorTest, DebianToolsTalkToTheSimulator) {
  if (::access("/usr/bin/ideviceinfo", X_OK) != 0 ||
      ::access("/usr/bin/idevicebackup2", X_OK) != 0) {
    GTEST_SKIP() << "ideviceinfo/idevicebackup2 are not installed (libimobiledevice-utils)";
  }
  START_OR_SKIP(Sim());
  const fs::path info = dir_ / "info.txt";
  ASSERT_EQ(RunProgram("timeout 60 /usr/bin/ideviceinfo > " + info.string() + " 2>&1"), 0);
  EXPECT_NE(ReadText(info).find("DeviceName: Test iPhone"), std::string::npos);
  const fs::path out = dir_ / "debian-backup";
  fs::create_directories(out);
  ASSERT_EQ(RunProgram("timeout 120 /usr/bin/idevicebackup2 backup --full " + out.string() + " > " +
                       (dir_ / "backup.txt").string() + " 2>&1"),
            0)
      << ReadText(dir_ / "backup.txt");
  const fs::path folder = out / test::kSimulatedUdid;
  EXPECT_TRUE(fs::exists(folder / "Manifest.db"));
  EXPECT_TRUE(fs::exists(folder / "Status.plist"));
  EXPECT_TRUE(fs::exists(folder / "Info.plist"));
}

// ---- Connection and properties ---------------------------------------------------------

TEST_F(SimulatorTest, ConnectReadsPropertiesAndFlags) {
  START_OR_SKIP(Sim("none", "10.3.3"));
  device::DeviceConnection& c = device::Connection();
  bool encrypted = true;
  ASSERT_EQ(c.Connect(encrypted), 0);
  EXPECT_FALSE(encrypted);
  EXPECT_EQ(c.Identifier(), test::kSimulatedUdid);
  std::string name, version, deviceClass;
  EXPECT_EQ(c.DeviceName(name), kStatusMissing);  // answered from the cache filled at connect
  EXPECT_EQ(name, "Test iPhone");
  EXPECT_EQ(c.ProductVersion(version), kStatusMissing);
  EXPECT_EQ(version, "10.3.3");
  EXPECT_EQ(c.DeviceClass(deviceClass), kStatusMissing);
  EXPECT_EQ(deviceClass, "iPhone");
  EXPECT_TRUE(c.NewerThan9());
  EXPECT_FALSE(c.NewerThan11());
  EXPECT_TRUE(c.HoldsSyncLock());
  EXPECT_TRUE(device::DevicePresent());
  c.Disconnect();
  EXPECT_FALSE(c.Connected());
  sim_.Stop();
  EXPECT_FALSE(device::DevicePresent());
  EXPECT_EQ(Connect(), -1);
}

// ---- Device backup and device scan ------------------------------------------------------

TEST_F(SimulatorTest, DeviceScanMatchesAScanOfTheSameBackupFolder) {
  START_OR_SKIP(Sim("none", "12.4"));
  const fs::path appData = dir_ / "appdata";
  const fs::path tempRoot = dir_ / "tmp_backup";
  ScanResultSet fromDevice;
  fs::path backupFolder;
  std::vector<std::pair<int32_t, ScanStep>> reports;
  {
    CDeviceRecovery source(appData, tempRoot);
    ScanDriver driver;
    ASSERT_EQ(driver.Run(source, "",
                         [&](int32_t percent, ScanStep step) { reports.emplace_back(percent, step); }),
              kStatusOk);
    fromDevice = driver.TakeResult();
    backupFolder = source.DeviceBackupFolder();
    EXPECT_TRUE(source.HasManifestDb());
    EXPECT_TRUE(fs::exists(backupFolder / "Manifest.db"));
    EXPECT_TRUE(fs::exists(backupFolder / "Info.plist"));
    EXPECT_EQ(fs::status(tempRoot).permissions() & fs::perms::others_all, fs::perms::none);
  }
  // The device backup is gone with its source.
  EXPECT_FALSE(fs::exists(backupFolder));

  ExpectCountsOfBackupFolder(fromDevice, phone_, appData);
  // The backup holds most of the bar (up to 80); the steps after it share
  // the rest up to 99, the bar never falling.
  ASSERT_FALSE(reports.empty());
  int32_t shown = 0;
  int32_t lastOfPrepare = 0;
  for (const auto& [percent, step] : reports) {
    EXPECT_GE(percent, shown);
    shown = percent;
    if (step == ScanStep::kPrepare) lastOfPrepare = percent;
  }
  EXPECT_GE(lastOfPrepare, 80);
  EXPECT_EQ(reports.back().first, 99);
  EXPECT_EQ(fromDevice.cameraRoll.size(), 2u);
  // Only the photo library's log says that IMG_0001.JPG was deleted.
  EXPECT_EQ(CountCategories(fromDevice)[static_cast<size_t>(ScanCategory::kCameraRoll)].deleted, 1);
  EXPECT_EQ(fromDevice.messageAttachments.size(), 1u);
}

// A current phone (the build's iOS 17 sample as the phone's files): the
// device scan copies and reads what a scan of the backup folder reads (the
// notes store, the photo library, each database's write-ahead log beside its
// working copy) and leaves none of its copies behind.
TEST_F(SimulatorTest, CurrentPhoneDeviceScanReadsWhatItsBackupFolderGives) {
  const fs::path phone =
      fs::path(RETRIVO_BINARY_DIR) / "sample-backups" / "00008120-001C3D4E5F60801E";
  if (!fs::exists(phone / "Info.plist")) {
    GTEST_SKIP() << "sample backups not made yet (build the sample_backups target)";
  }
  SimulatorOptions options = Sim("none", "17.5");
  options.phone = phone;
  START_OR_SKIP(options);
  const fs::path appData = dir_ / "appdata";
  const fs::path tempRoot = dir_ / "tmp_backup";
  ScanResultSet fromDevice;
  {
    CDeviceRecovery source(appData, tempRoot);
    ScanDriver driver;
    ASSERT_EQ(driver.Run(source, ""), kStatusOk);
    fromDevice = driver.TakeResult();
    EXPECT_EQ(ReadText(tempRoot / "sms-wal"),
              ReadText(phone / "cd" / "cd47480f213dba9bc38ee792775d17e3f5a73a59"));
    EXPECT_TRUE(fs::exists(tempRoot / "NoteStore"));
  }
  for (const char* name : {"sms", "sms-wal", "NoteStore", "AddressBook", "history"}) {
    EXPECT_FALSE(fs::exists(tempRoot / name)) << name;
  }

  // The device's app files take every app domain, WhatsApp's media too.
  ExpectCountsOfBackupFolder(fromDevice, phone, appData, ScanCategory::kAppFiles);
  // The notes store and the photo library were read, not only the files.
  EXPECT_TRUE(std::any_of(fromDevice.notes.begin(), fromDevice.notes.end(),
                          [](const NoteItem& n) { return n.folder == "Recently Deleted"; }));
  EXPECT_EQ(std::count_if(fromDevice.cameraRoll.begin(), fromDevice.cameraRoll.end(),
                          [](const MediaItem& m) { return m.deleted != 0; }),
            3);
}

TEST_F(SimulatorTest, IosNineDeviceWritesAFlatBackupWithManifestMbdb) {
  START_OR_SKIP(Sim("none", "9.3.5"));
  CDeviceRecovery source(dir_ / "appdata", dir_ / "tmp_backup");
  ScanDriver driver;
  ASSERT_EQ(driver.Run(source, ""), kStatusOk);
  EXPECT_FALSE(source.HasManifestDb());
  EXPECT_TRUE(fs::exists(source.DeviceBackupFolder() / "Manifest.mbdb"));
  EXPECT_FALSE(fs::exists(source.DeviceBackupFolder() / "Manifest.db"));
  EXPECT_EQ(driver.Result().cameraRoll.size(), 2u);
}

// ---- Encryption ----------------------------------------------------------------------------

TEST_F(SimulatorTest, EncryptionIsSwitchedBackOnAfterTheRun) {
  START_OR_SKIP(Sim("encrypting", "12.4", "secret"));
  bool encrypted = false;
  ASSERT_EQ(device::Connection().Connect(encrypted), 0);
  EXPECT_TRUE(encrypted);
  device::BackupRunReport report;
  ASSERT_EQ(device::Connection().RunBackup(dir_ / "root", "secret", &report), 0);
  EXPECT_TRUE(report.encryptionSwitchedOff);
  EXPECT_TRUE(report.encryptionRestored);
  EXPECT_TRUE(device::Connection().BackupEncrypted());
  const auto state = sim_.State();
  EXPECT_TRUE(state["willEncrypt"].get<bool>());
  ASSERT_EQ(state["changePassword"].size(), 2u);
  EXPECT_TRUE(state["changePassword"][0]["old"].get<bool>());
  EXPECT_FALSE(state["changePassword"][0]["new"].get<bool>());
  EXPECT_TRUE(state["changePassword"][1]["new"].get<bool>());
  EXPECT_TRUE(state["changePassword"][1]["newRight"].get<bool>());
}

TEST_F(SimulatorTest, WrongPasswordEndsTheRunBeforeAnyBackup) {
  START_OR_SKIP(Sim("encrypting", "12.4", "secret"));
  ASSERT_EQ(Connect(), 0);
  device::BackupRunReport report;
  EXPECT_EQ(device::Connection().RunBackup(dir_ / "root", "wrong", &report), -207);
  EXPECT_EQ(device::Connection().LastErrorText(), "The password is incorrect");
  EXPECT_FALSE(report.encryptionSwitchedOff);
  EXPECT_TRUE(device::Connection().BackupEncrypted());
  EXPECT_TRUE(sim_.State()["willEncrypt"].get<bool>());
  EXPECT_FALSE(fs::exists(dir_ / "root" / test::kSimulatedUdid));
  EXPECT_EQ(device::Connection().RunBackup(dir_ / "root", "", &report), kStatusMissing);
}

TEST_F(SimulatorTest, FailureToSwitchEncryptionBackOnIsReported) {
  START_OR_SKIP(Sim("reencryptfail", "12.4", "secret"));
  ASSERT_EQ(Connect(), 0);
  device::BackupRunReport report;
  EXPECT_EQ(device::Connection().RunBackup(dir_ / "root", "secret", &report), 0);
  EXPECT_TRUE(report.encryptionSwitchedOff);
  EXPECT_FALSE(report.encryptionRestored);
  EXPECT_EQ(report.restoreStatus, -212);
  EXPECT_EQ(report.restoreErrorText, "Could not set the backup password");
}

// ---- Faults ---------------------------------------------------------------------------------

TEST_F(SimulatorTest, SilentDeviceEndsWithMinusOneAndNoHang) {
  START_OR_SKIP(Sim("silent"));
  ASSERT_EQ(Connect(), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(device::Connection().RunBackup(dir_ / "root", ""), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(device::Connection().Idle());
  // The failed run's top-level files are cleaned up.
  EXPECT_FALSE(fs::exists(dir_ / "root" / test::kSimulatedUdid / "Info.plist"));
}

TEST_F(SimulatorTest, DeviceUnpluggedMidUploadEndsWithMinusOne) {
  START_OR_SKIP(Sim("disconnect"));
  ASSERT_EQ(Connect(), 0);
  EXPECT_EQ(device::Connection().RunBackup(dir_ / "root", ""), -1);
  EXPECT_GT(device::StopCounter().load(), 0);
  // No half-written file stays behind in the snapshot.
  for (const auto& file : test::ListFiles(dir_ / "root")) {
    const auto size = fs::file_size(dir_ / "root" / file);
    EXPECT_NE(size, 10u) << file;
  }
}

TEST_F(SimulatorTest, HostilePathsTouchNothingOutsideTheRoot) {
  const fs::path sentinel = dir_ / "sentinel.txt";
  std::ofstream(sentinel) << "keep";
  START_OR_SKIP(Sim("dotdot", "12.4", "", sentinel));
  ASSERT_EQ(Connect(), 0);
  const fs::path root = dir_ / "root";
  EXPECT_EQ(device::Connection().RunBackup(root, ""), 0);
  EXPECT_TRUE(fs::exists(sentinel));
  EXPECT_FALSE(fs::exists(dir_ / "evil.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "outside-dir"));
  EXPECT_FALSE(fs::exists(root / "outside-dir"));
  EXPECT_FALSE(fs::exists(dir_ / "moved-outside"));
  EXPECT_FALSE(fs::exists("/tmp/retrivo-absolute-evil.txt"));
  // Each refused item was answered with EPERM.
  int refused = 0;
  const auto state = sim_.State();
  for (const auto& code : state["statusCodes"]) refused += code.get<int64_t>() == -1 ? 1 : 0;
  EXPECT_EQ(refused, 4) << state.dump();
  EXPECT_TRUE(fs::exists(root / test::kSimulatedUdid / "Manifest.db"));
}

TEST_F(SimulatorTest, DeviceErrorInProcessMessageIsTheRunsResult) {
  START_OR_SKIP(Sim("processerror"));
  ASSERT_EQ(Connect(), 0);
  EXPECT_EQ(device::Connection().RunBackup(dir_ / "root", ""), -105);
  EXPECT_EQ(device::Connection().LastErrorText(),
            "Insufficient free disk space on drive to backup");
  EXPECT_FALSE(fs::exists(dir_ / "root" / test::kSimulatedUdid / "Info.plist"));
}

TEST_F(SimulatorTest, CancelNotificationStopsTheRun) {
  START_OR_SKIP(Sim("cancel"));
  ASSERT_EQ(Connect(), 0);
  // The device posts its cancel request a second after the proxy opens.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (device::StopCounter().load() <= 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GT(device::StopCounter().load(), 0);
  // A raised counter ends a running loop at once.
  EXPECT_EQ(device::Connection().SwitchEncryptionOff("unused"), 0);  // not encrypting: no loop
}

// ---- The command line ------------------------------------------------------------------------

TEST_F(SimulatorTest, CommandLineInfoAndBackup) {
  const fs::path cli = fs::path(RETRIVO_BINARY_DIR) / "bin/retrivo-cli";
  if (::access(cli.c_str(), X_OK) != 0) GTEST_SKIP() << "retrivo-cli is not built";
  START_OR_SKIP(Sim());
  const fs::path info = dir_ / "info.json";
  ASSERT_EQ(RunProgram(cli.string() + " device info --json > " + info.string()), 0);
  const auto json = nlohmann::json::parse(ReadText(info));
  EXPECT_EQ(json["name"], "Test iPhone");
  EXPECT_EQ(json["udid"], test::kSimulatedUdid);
  EXPECT_EQ(json["encryptsBackups"], false);
  ASSERT_EQ(RunProgram(cli.string() + " device backup " + (dir_ / "out").string() + " > /dev/null"),
            0);
  EXPECT_TRUE(fs::exists(dir_ / "out" / test::kSimulatedUdid / "Manifest.db"));
}

// ---- A device scan stopped or killed ---------------------------------------------------------

// retrivo-cli started in the background with its application data in
// `dataHome` and `input` on standard input; stdout and stderr into files
// beside it.
class BackgroundCli {
 public:
  BackgroundCli(const fs::path& dataHome, const std::vector<std::string>& arguments,
                const std::string& input)
      : err_(dataHome.parent_path() / "cli-stderr.txt") {
    const fs::path in = dataHome.parent_path() / "cli-stdin.txt";
    std::ofstream(in) << input;
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    ::freopen(in.c_str(), "r", stdin);
    ::freopen("/dev/null", "w", stdout);
    ::freopen(err_.c_str(), "w", stderr);
    const std::string cli = (fs::path(RETRIVO_BINARY_DIR) / "bin/retrivo-cli").string();
    std::vector<char*> argv = {const_cast<char*>(cli.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(cli.c_str(), argv.data());
    ::_exit(127);
  }
  ~BackgroundCli() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  std::string Err() const { return ReadText(err_); }
  // The exit code (128 + the signal when one ended it), or -1 after `seconds`.
  int Wait(int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  fs::path err_;
};

// Waits until the device has switched its encryption off and the backup
// into this run's folder has begun.
bool WaitForUnencryptedBackup(const SimulatorProcess& sim, const fs::path& dataHome) {
  for (int i = 0; i < 600; ++i) {
    const auto state = sim.State();
    std::error_code ec;
    bool folder = false;
    for (const auto& run : fs::directory_iterator(dataHome / "retrivo" / "runs", ec)) {
      folder = folder || fs::exists(run.path() / test::kSimulatedUdid);
    }
    if (state.contains("willEncrypt") && !state["willEncrypt"].get<bool>() && folder) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

size_t Entries(const fs::path& folder) {
  std::error_code ec;
  size_t n = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// SIGTERM during the device backup: the scan stops, the device encrypts its
// backups again, and neither the unencrypted backup nor a record is left.
TEST_F(SimulatorTest, AStoppedDeviceScanSwitchesEncryptionBackOnAndKeepsNoBackup) {
  START_OR_SKIP(Sim("stall", "12.4", "secret"));
  const fs::path dataHome = dir_ / "data";
  BackgroundCli scan(dataHome, {"device", "scan", "--password-stdin"}, "secret\n");
  ASSERT_TRUE(WaitForUnencryptedBackup(sim_, dataHome)) << scan.Err();
  ::kill(scan.pid(), SIGTERM);
  EXPECT_EQ(scan.Wait(60), 128 + SIGTERM) << scan.Err();
  EXPECT_NE(scan.Err().find("is on again"), std::string::npos) << scan.Err();
  EXPECT_TRUE(sim_.State()["willEncrypt"].get<bool>());
  EXPECT_EQ(Entries(dataHome / "retrivo" / "runs"), 0u);
  EXPECT_EQ(Entries(dataHome / "retrivo" / "encryption-left-off"), 0u);
}

// SIGKILL during the device backup: nothing can switch encryption back on,
// so the next start of any command says so (and how to mend it) and removes
// the unencrypted backup; once the device is seen encrypting again the
// warning ends.
TEST_F(SimulatorTest, AKilledDeviceScanIsReportedAtTheNextStart) {
  START_OR_SKIP(Sim("stall", "12.4", "secret"));
  const fs::path dataHome = dir_ / "data";
  {
    BackgroundCli scan(dataHome, {"device", "scan", "--password-stdin"}, "secret\n");
    ASSERT_TRUE(WaitForUnencryptedBackup(sim_, dataHome)) << scan.Err();
    ::kill(scan.pid(), SIGKILL);
    EXPECT_EQ(scan.Wait(10), 128 + SIGKILL);
  }
  EXPECT_FALSE(sim_.State()["willEncrypt"].get<bool>());
  EXPECT_EQ(Entries(dataHome / "retrivo" / "runs"), 1u);

  fs::create_directories(dir_ / "no-backups");
  const std::string warning =
      std::string("backup encryption of Test iPhone (") + test::kSimulatedUdid + ") was left off";
  const std::string how =
      std::string("idevicebackup2 -u ") + test::kSimulatedUdid + " encryption on";
  for (int run = 0; run < 2; ++run) {  // said at every start until it is mended
    BackgroundCli list(dataHome, {"list", "--root", (dir_ / "no-backups").string()}, "");
    EXPECT_EQ(list.Wait(20), 0) << list.Err();
    EXPECT_NE(list.Err().find(warning), std::string::npos) << list.Err();
    EXPECT_NE(list.Err().find(how), std::string::npos) << list.Err();
    EXPECT_EQ(Entries(dataHome / "retrivo" / "runs"), 0u);  // the plain backup is gone
  }

  // The user switched it on again; the next look at the device ends the warning.
  sim_.Stop();
  START_OR_SKIP(Sim("none", "12.4", "secret"));
  {
    BackgroundCli info(dataHome, {"device", "info"}, "");
    EXPECT_EQ(info.Wait(30), 0) << info.Err();
  }
  BackgroundCli list(dataHome, {"list", "--root", (dir_ / "no-backups").string()}, "");
  EXPECT_EQ(list.Wait(20), 0) << list.Err();
  EXPECT_EQ(list.Err().find("left off"), std::string::npos) << list.Err();
}

// A device name that is not UTF-8 (0xFF), holds terminal controls, or a NUL
// (which makes libplist's string read abort) never crashes `device info`:
// JSON replaces the bad bytes, text shows controls as escapes, a name with a
// NUL reads as absent.
TEST_F(SimulatorTest, CommandLineInfoOfAHostileDeviceName) {
  const fs::path cli = fs::path(RETRIVO_BINARY_DIR) / "bin/retrivo-cli";
  if (::access(cli.c_str(), X_OK) != 0) GTEST_SKIP() << "retrivo-cli is not built";
  struct Case {
    const char* nameBytes;
    const char* nameEscaped;
    const char* jsonName;
    const char* textName;
  };
  const Case cases[] = {
      {"41ff42", "", "A\uFFFDB", "A\\xFFB"},
      {"411b5d303b78071b5b324a42", "", "A\x1b]0;x\x07\x1b[2JB", "A\\x1B]0;x\\x07\\x1B[2JB"},
      {"", "A\\x00B\\xe9", "", ""},  // a UTF-16 string with a NUL in the binary list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.nameBytes) + c.nameEscaped);
    SimulatorOptions options = Sim();
    options.nameBytes = c.nameBytes;
    options.nameEscaped = c.nameEscaped;
    START_OR_SKIP(options);
    const fs::path info = dir_ / "info.json";
    ASSERT_EQ(RunProgram(cli.string() + " device info --json > " + info.string()), 0);
    EXPECT_EQ(nlohmann::json::parse(ReadText(info))["name"], c.jsonName);
    const fs::path text = dir_ / "info.txt";
    ASSERT_EQ(RunProgram(cli.string() + " device info > " + text.string()), 0);
    EXPECT_NE(ReadText(text).find(std::string("Name:             ") + c.textName + "\n"),
              std::string::npos)
        << ReadText(text);
    sim_.Stop();
  }
}

}  // namespace
}  // namespace retrivo

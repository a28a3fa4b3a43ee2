// retrivo-cli device info [--json]
// retrivo-cli device backup DIR [--password-stdin]
// retrivo-cli device scan [--json] [--password-stdin]
// retrivo-cli device export OUT_DIR [--password-stdin]
//
// Works with the first device the usbmuxd service lists
// (USBMUXD_SOCKET_ADDRESS when set, else /var/run/usbmuxd). A device that
// encrypts its backups needs its backup password: encryption is switched off
// for the run and back on afterwards with the same password, also when the
// run is stopped; a run killed meanwhile leaves a record that the next
// command reports (engine/device_source/backup_encryption.h). Ctrl-C,
// SIGTERM and SIGHUP raise the device link's stop counter (exit code 128 +
// the signal, see stop_signals.h).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/password.h"
#include "cli/recover_run.h"
#include "cli/scan_output.h"
#include "cli/stop_signals.h"
#include "cli/terminal_text.h"
#include "device/device_connection.h"
#include "engine/device_source/backup_encryption.h"
#include "engine/device_source/device_recovery.h"
#include "engine/selection/derived_rows.h"
#include "engine/selection/scan_selection.h"
#include "engine/selection/statistics.h"
#include "engine/source/recovery_source.h"
#include "engine/source/scan_driver.h"
#include "export/recover_job.h"
#include "model/records.h"
#include "platform/device_service.h"
#include "platform/paths.h"

namespace retrivo::cli {
namespace {

namespace fs = std::filesystem;

// Connects to the first device; a message and the exit code on failure.
int ConnectDevice(const char* command, bool& encrypted) {
  // The service is checked first, so a missing usbmuxd gets its own message naming the address
  // tried, with exit code 2, instead of a connection failure.
  if (!platform::DeviceServiceAvailable()) {
    return Fail(2, std::string(command) + ": the usbmuxd service does not answer at " +
                       platform::UsbmuxdAddress());
  }
  // Connect sets `encrypted`; -1 means no device is attached (exit code 2), and any other nonzero
  // status is a failed connection reported with its number (exit code 1).
  const Status connected = device::Connection().Connect(encrypted);
  if (connected == -1) return Fail(2, std::string(command) + ": no device attached");
  if (connected != 0) {
    return Fail(1, std::string(command) + ": cannot connect to the device (status " +
                       std::to_string(connected) + ")");
  }
  // A device seen encrypting again is no longer one an earlier run left off.
  if (encrypted)
    ForgetEncryptionLeftOff(platform::AppDataFolder(), device::Connection().Identifier());
  // Zero is success: callers write `if (int failed = ConnectDevice(...)) return failed;`, so any
  // nonzero code becomes the command's exit code unchanged.
  return 0;
}

// The device's backup password, when it encrypts its backups.
bool AskPassword(bool encrypted, bool fromStdin, std::string& password) {
  // A device that does not encrypt needs no password: true is returned and `password` is left
  // untouched.
  if (!encrypted) return true;
  auto typed = ReadPassword(fromStdin);
  // No password read, or an empty one, is refused; callers then disconnect and fail with exit code
  // 2.
  if (!typed || typed->empty()) return false;
  password = std::move(*typed);
  return true;
}

// Progress callback of the backup: the bar is capped at 99 percent, and returning kStatusStopped
// is how a stop signal reaches the running backup.
int32_t DrawBackupProgress(intptr_t, int32_t percent) {
  DrawProgressBar("backup", std::min(percent, 99), "Backing up");
  return StopRequested().load() ? kStatusStopped : 0;
}

// The same stop check without drawing, for runs whose standard error is not a terminal.
int32_t QuietProgress(intptr_t, int32_t) {
  return StopRequested().load() ? kStatusStopped : 0;
}

// A system error is described by ScanStatusText, any other status by its number, and the device's
// own text follows a colon: status 5 with text "busy" gives "status 5: busy".
std::string DeviceFailureText(Status status, const std::string& deviceText) {
  std::string text =
      IsSystemError(status) ? ScanStatusText(status) : "status " + std::to_string(status);
  if (!deviceText.empty()) text += ": " + deviceText;
  return text;
}

// ---- info -------------------------------------------------------------------

int RunInfo(bool json) {
  bool encrypted = false;
  if (int failed = ConnectDevice("device info", encrypted)) return failed;
  device::DeviceConnection& connection = device::Connection();
  // Failed queries are ignored and leave their field empty.
  std::string name, deviceClass, version;
  (void)connection.DeviceName(name);
  (void)connection.DeviceClass(deviceClass);
  (void)connection.ProductVersion(version);
  const std::string udid = connection.Identifier();
  // The identifier is copied before disconnecting, so every field printed below comes from the
  // open connection.
  connection.Disconnect();
  if (json) {
    // The replace error handler turns bytes that are not valid UTF-8 in the device's strings into
    // replacement characters instead of letting dump throw.
    std::cout << nlohmann::json{{"name", name},
                                {"class", deviceClass},
                                {"version", version},
                                {"udid", udid},
                                {"encryptsBackups", encrypted}}
                     .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
              << '\n';
  } else {
    // Device strings pass through TerminalText before they reach the terminal.
    std::printf("Name:             %s\n", TerminalText(name).c_str());
    std::printf("Class:            %s\n", TerminalText(deviceClass).c_str());
    std::printf("Version:          %s\n", TerminalText(version).c_str());
    std::printf("UDID:             %s\n", TerminalText(udid).c_str());
    std::printf("Encrypts backups: %s\n", encrypted ? "yes" : "no");
  }
  return 0;
}

// ---- backup -------------------------------------------------------------------

void TellEncryption(const device::BackupRunReport& report) {
  // Nothing is said when encryption never had to be switched off.
  if (!report.encryptionSwitchedOff) return;
  if (report.encryptionRestored) {
    std::cerr << "retrivo-cli: backup encryption was switched off for this backup and is on "
                 "again with the same password\n";
  } else {
    // The device is left making unencrypted backups; RunBackup turns this case into exit code 3.
    std::cerr << "retrivo-cli: WARNING: backup encryption was switched off for this backup and "
                 "could NOT be switched back on ("
              << DeviceFailureText(report.restoreStatus, report.restoreErrorText)
              << "); the device now makes unencrypted backups. Turn encryption on again, for "
                 "example with: idevicebackup2 encryption on\n";
  }
}

int RunBackup(const std::string& dir, bool passwordFromStdin) {
  std::error_code error;
  // The folder is resolved before the device is touched, so a bad path fails with exit code 2
  // without connecting.
  const fs::path root = fs::absolute(dir, error);
  if (error) return Fail(2, "device backup: not a usable folder: " + dir);
  bool encrypted = false;
  if (int failed = ConnectDevice("device backup", encrypted)) return failed;
  device::DeviceConnection& connection = device::Connection();
  std::string password;
  if (!AskPassword(encrypted, passwordFromStdin, password)) {
    connection.Disconnect();
    return Fail(2,
                "device backup: the device encrypts its backups; give its backup password "
                "(--password-stdin)");
  }
  // The bar is drawn only when standard error is a terminal; otherwise the quiet callback still
  // carries stop requests.
  const bool showProgress = ::isatty(STDERR_FILENO) != 0;
  connection.SetProgress(showProgress ? DrawBackupProgress : QuietProgress, 0, 100);
  connection.SetBackupOptions(8);
  device::BackupRunReport report;
  // Encryption is switched off, the backup run and encryption switched back on inside this call;
  // `report` records each part.
  const Status status =
      RunBackupRestoringEncryption(connection, root, password, platform::AppDataFolder(), report);
  // Ends the progress bar's line before any message follows.
  if (showProgress) std::fputc('\n', stderr);
  // The folder and the device's error text are read before disconnecting.
  const fs::path folder = connection.BackupFolder();
  const std::string deviceText = connection.LastErrorText();
  connection.Disconnect();
  // The encryption outcome is told before the stop and failure checks, so a stopped or failed run
  // still reports it.
  TellEncryption(report);
  // A stop request wins over the status: the run exits with the signal's code even if the backup
  // returned an error.
  if (StopRequested().load()) {
    std::cerr << "retrivo-cli: device backup: stopped\n";
    return StoppedExitCode();
  }
  if (status != 0) {
    return Fail(1,
                "device backup: the backup failed (" + DeviceFailureText(status, deviceText) + ")");
  }
  std::printf("Backup of %lld files in %s\n", static_cast<long long>(report.filesReceived),
              folder.c_str());
  // Exit code 3 marks a finished backup after which encryption stayed off; otherwise 0.
  return report.encryptionSwitchedOff && !report.encryptionRestored ? 3 : 0;
}

// ---- scan and export ------------------------------------------------------------

// A whole scan of the device: backup into the temporary root, then the
// collectors over it. The source is kept for an export that follows.
int ScanDevice(const char* command, bool passwordFromStdin,
               std::unique_ptr<IPhoneRecoveryParse>& source, ScanResultSet& result) {
  bool encrypted = false;
  if (int failed = ConnectDevice(command, encrypted)) return failed;
  std::string password;
  if (!AskPassword(encrypted, passwordFromStdin, password)) {
    device::Connection().Disconnect();
    return Fail(2, std::string(command) +
                       ": the device encrypts its backups; give its backup password "
                       "(--password-stdin)");
  }
  // The source outlives this function through `source`, so an export can still read the backup
  // after the scan.
  source = CreateRecoverySource(kSourceDevice, nullptr);
  if (!source) return Fail(1, std::string(command) + ": no device source");

  const bool showProgress = ::isatty(STDERR_FILENO) != 0;
  ScanDriver driver;
  // The password is moved into the driver; this function keeps no copy.
  if (driver.Start(*source, std::move(password)) != kStatusOk) {
    return Fail(1, std::string(command) + ": cannot start the scan");
  }
  int32_t shown = -1;
  // Polls the driver every 50 ms: forwards a stop request, and redraws the bar only when the
  // percentage, capped at 99, has changed.
  while (driver.Running()) {
    if (StopRequested().load()) driver.RequestStop();
    const int32_t percent = std::min(driver.Percent(), 99);
    if (showProgress && percent != shown) {
      DrawProgressBar("scan", percent, ScanStepName(driver.CurrentStep()));
      shown = percent;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const Status status = driver.Wait();
  if (showProgress) std::fputc('\n', stderr);
  // Encryption reporting and the backup's error text come from the device source; when the source
  // is of another type the cast gives null and both are skipped.
  auto* deviceSource = dynamic_cast<CDeviceRecovery*>(source.get());
  if (deviceSource != nullptr) TellEncryption(deviceSource->BackupReport());
  // Disconnect comes after the driver has finished, whatever the status.
  device::Connection().Disconnect();

  // Either a stopped status or a pending stop request counts as stopped.
  if (status == kStatusStopped || StopRequested().load()) {
    std::cerr << "retrivo-cli: " << command << ": stopped\n";
    return StoppedExitCode();
  }
  if (status != kStatusOk) {
    const std::string deviceText = deviceSource ? deviceSource->BackupErrorText() : std::string();
    return Fail(1, std::string(command) + ": the device backup failed (" +
                       DeviceFailureText(status, deviceText) + ")");
  }
  // The result is taken only when the scan succeeded; on any failure `result` keeps what the
  // caller passed.
  result = driver.TakeResult();
  return 0;
}

int RunScan(bool json, bool passwordFromStdin) {
  std::unique_ptr<IPhoneRecoveryParse> source;
  ScanResultSet result;
  // ScanDevice has already printed any failure; its exit code is returned as it is.
  if (int failed = ScanDevice("device scan", passwordFromStdin, source, result)) return failed;
  if (json) {
    if (!PrintScanResultJson(result)) {
      return Fail(1, "device scan: cannot write the JSON to stdout");
    }
  } else {
    PrintScanSummary(result);
  }
  return 0;
}

// Everything the device scan found, written below `outDir` by the recover job
// (the same output as `retrivo-cli export` of a backup folder).
int RunExport(const std::string& outDir, bool passwordFromStdin) {
  std::error_code error;
  const fs::path outputRoot = fs::absolute(outDir, error);
  if (error || outDir.empty()) return Fail(2, "device export: bad output folder: " + outDir);
  // The output folder is checked before the scan, so a bad target fails before the long device
  // backup.
  if (const int failed = CheckOutputRootFirst("device export", outputRoot)) return failed;
  std::unique_ptr<IPhoneRecoveryParse> source;
  ScanResultSet result;
  if (int failed = ScanDevice("device export", passwordFromStdin, source, result)) return failed;
  std::string deviceName;
  (void)device::Connection().DeviceName(deviceName);

  // The rows own the scan result and the selection is built from them; `inputs` borrows the rows,
  // the selection and the source, all locals that live until the job returns.
  const auto rows = std::make_unique<ScanRows>(std::move(result));
  CStatisticsObj statistics;
  BuildStatistics(statistics, *rows);
  RecoverInputs inputs;
  inputs.statistics = &statistics;
  inputs.rows = rows.get();
  inputs.source = source.get();
  inputs.deviceName = deviceName;
  inputs.outputRoot = outputRoot;
  return RunRecoverJobToEnd("device export", inputs);
}

}  // namespace

// Options are held by a shared pointer captured by the run callback, so the fields the parser
// writes into stay valid after this function returns; `dir` serves both backup and export.
Command AddDeviceCommand(CLI::App& root) {
  struct Options {
    std::string dir;
    bool json = false;
    bool passwordFromStdin = false;
  };
  auto options = std::make_shared<Options>();
  Command command;
  command.app = root.add_subcommand("device", "work with a connected device");
  // Exactly one of the subcommands must be given.
  command.app->require_subcommand(1);

  CLI::App* info =
      command.app->add_subcommand("info", "name, class, version and UDID of the device");
  info->add_flag("--json", options->json, "print as JSON");

  CLI::App* backup = command.app->add_subcommand("backup", "make a full backup of the device");
  backup->add_option("DIR", options->dir, "folder the backup goes into")->required();
  backup->add_flag("--password-stdin", options->passwordFromStdin,
                   "read the device's backup password from standard input");

  CLI::App* scan = command.app->add_subcommand("scan", "back the device up and scan the backup");
  scan->add_flag("--json", options->json, "print the whole result as JSON");
  scan->add_flag("--password-stdin", options->passwordFromStdin,
                 "read the device's backup password from standard input");

  CLI::App* exportCommand =
      command.app->add_subcommand("export", "back the device up, scan it and export everything");
  exportCommand->add_option("OUT_DIR", options->dir, "folder the export goes into")->required();
  exportCommand->add_flag("--password-stdin", options->passwordFromStdin,
                          "read the device's backup password from standard input");

  command.run = [options, info, backup, scan, exportCommand] {
    // Subcommands are tried in order; only the parsed one runs.
    if (info->parsed()) return RunInfo(options->json);
    if (backup->parsed()) return RunBackup(options->dir, options->passwordFromStdin);
    if (scan->parsed()) return RunScan(options->json, options->passwordFromStdin);
    if (exportCommand->parsed()) return RunExport(options->dir, options->passwordFromStdin);
    return Fail(2, "device: give info, backup, scan or export");
  };
  return command;
}

}  // namespace retrivo::cli

// retrivo-cli scan BACKUP_DIR [--json] [--password-stdin] [--utc] [--progress]
//
// Runs a whole scan of one backup folder and prints, per category, the items
// found and how many of them were recovered from deleted space; with --json
// the whole result. With --utc every date is shown in UTC: the run goes into
// the zone UTC, so each `date` equals its `dateUtc`. A progress bar goes to
// stderr when it is a terminal; with --progress, lines "progress PERCENT STEP"
// go there instead, one each time the percent or the step changes (for
// programs that follow a scan), the last "progress 100 Done" when it
// succeeded. Ctrl-C, SIGTERM or SIGHUP stop the scan through the progress
// callback (exit code 128 + the signal, see stop_signals.h).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "cli/commands.h"
#include "cli/password.h"
#include "cli/scan_output.h"
#include "cli/stop_signals.h"
#include "cli/terminal_text.h"
#include "cli/utc_option.h"
#include "engine/source/local_backup_context.h"
#include "engine/source/recovery_source.h"
#include "engine/source/scan_driver.h"
#include "model/records.h"

namespace retrivo::cli {
namespace {

// How the scan's progress is shown on stderr.
enum class ProgressForm { kNone, kBar, kLines };

void ShowProgress(ProgressForm form, int32_t percent, ScanStep step) {
  if (form == ProgressForm::kBar) DrawProgressBar("", percent, ScanStepName(step));
  if (form == ProgressForm::kLines) {
    std::fprintf(stderr, "progress %d %s\n", percent, std::string(ScanStepName(step)).c_str());
  }
}

int RunScan(const std::string& backupDir, bool json, bool passwordFromStdin, bool utc,
            bool progressLines) {
  UseUtcWhenAsked(utc);
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(backupDir, error).lexically_normal();
  if (folder.has_parent_path() && folder.filename().empty()) folder = folder.parent_path();
  if (error || !std::filesystem::is_directory(folder, error)) {
    return Fail(2, "scan: not a folder: " + backupDir);
  }
  const BackupItem item = BackupItemOf(folder);

  std::string password;
  if (item.encrypted) {
    auto typed = ReadPassword(passwordFromStdin);
    if (StopRequested().load()) return StoppedExitCode();  // stopped at the prompt
    if (!typed || typed->empty()) {
      return Fail(2, "scan: the backup is encrypted; give its password (--password-stdin)");
    }
    password = std::move(*typed);
  }

  LocalBackupContext context;
  if (context.WorkFolderStatus() != kStatusOk) {
    return Fail(1, "scan: cannot create the work folder " + context.workFolder.string());
  }
  context.SelectBackup(item);
  auto source = CreateRecoverySource(kSourceBackupFolder, &context);
  if (!source) return Fail(1, "scan: no recovery source");

  const ProgressForm progress = progressLines                  ? ProgressForm::kLines
                                : ::isatty(STDERR_FILENO) != 0 ? ProgressForm::kBar
                                                               : ProgressForm::kNone;
  ScanDriver driver;
  if (driver.Start(*source, std::move(password)) != kStatusOk) {
    return Fail(1, "scan: cannot start the scan");
  }
  int32_t shown = -1;
  ScanStep shownStep = ScanStep::kDone;
  while (driver.Running()) {
    if (StopRequested().load()) driver.RequestStop();
    // Nothing above 99 until the scan is over.
    const int32_t percent = std::min(driver.Percent(), 99);
    const ScanStep step = driver.CurrentStep();
    if (percent != shown || step != shownStep) {
      ShowProgress(progress, percent, step);
      shown = percent;
      shownStep = step;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const Status status = driver.Wait();
  if (status == kStatusOk) ShowProgress(progress, 100, ScanStep::kDone);
  if (progress == ProgressForm::kBar) std::fputc('\n', stderr);

  if (status == kStatusStopped) {
    std::cerr << "retrivo-cli: scan: stopped\n";
    return StoppedExitCode();
  }
  if (status == kStatusMissing && !std::filesystem::exists(folder / "Manifest.db", error) &&
      !std::filesystem::exists(folder / "Manifest.mbdb", error)) {
    return Fail(2, "scan: no manifest (Manifest.db or Manifest.mbdb) in " + folder.string() +
                       ": not a backup folder (status 87)");
  }
  if (status != kStatusOk) {
    for (const ScanProblem& problem : driver.Result().problems) {
      std::cerr << "retrivo-cli: scan: " << TerminalText(problem.file) << ": "
                << TerminalText(problem.reason) << '\n';
    }
    return Fail(status == kStatusMissing ? 2 : 1,
                "scan: " + ScanFailureText(status, context.prepareErrorText));
  }
  const ScanResultSet& result = driver.Result();
  if (json) {
    if (!PrintScanResultJson(result)) return Fail(1, "scan: cannot write the JSON to stdout");
  } else {
    PrintScanSummary(result);
  }
  return 0;
}

}  // namespace

Command AddScanCommand(CLI::App& root) {
  struct Options {
    std::string backupDir;
    bool json = false;
    bool passwordFromStdin = false;
    bool utc = false;
    bool progressLines = false;
  };
  auto options = std::make_shared<Options>();
  Command command;
  command.app = root.add_subcommand("scan", "scan a backup folder and list what can be recovered");
  command.app->add_option("BACKUP_DIR", options->backupDir, "the backup folder")->required();
  command.app->add_flag("--json", options->json, "print the whole result as JSON");
  command.app->add_flag("--password-stdin", options->passwordFromStdin,
                        "read the password of an encrypted backup from standard input");
  AddUtcFlag(*command.app, options->utc);
  command.app->add_flag("--progress", options->progressLines,
                        "print \"progress PERCENT STEP\" lines on stderr as the scan goes");
  command.run = [options] {
    return RunScan(options->backupDir, options->json, options->passwordFromStdin, options->utc,
                   options->progressLines);
  };
  return command;
}

}  // namespace retrivo::cli

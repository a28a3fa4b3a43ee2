// retrivo-cli export BACKUP_DIR OUT_DIR [--password-stdin] [--deleted-only]
//                    [--categories LIST] [--convert-heic] [--utc]
//
// Scans one backup folder, ticks everything found (only the deleted items
// with --deleted-only: rows recovered from deleted space and camera-roll files
// the photo library has deleted; only the named categories with --categories,
// e.g. "Messages,Contacts"), and runs the recover job into OUT_DIR; with
// --convert-heic every HEIC picture is written twice: the original and a
// JPEG beside it; with --utc every date is written in UTC (the whole run
// goes into the zone UTC, folder timestamps too). Prints the counts, the output root and every
// failure with its reason. Exit codes: 0 all written, 1 some files failed, 2 bad arguments,
// 128 + the signal when stopped by Ctrl-C, SIGTERM or SIGHUP (130 for Ctrl-C).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/password.h"
#include "cli/recover_run.h"
#include "cli/scan_output.h"
#include "cli/stop_signals.h"
#include "cli/utc_option.h"
#include "engine/selection/categories.h"
#include "engine/selection/derived_rows.h"
#include "engine/selection/scan_selection.h"
#include "engine/selection/statistics.h"
#include "engine/source/local_backup_context.h"
#include "engine/source/recovery_source.h"
#include "engine/source/scan_driver.h"
#include "export/output_root.h"
#include "export/recover_job.h"
#include "model/records.h"

namespace retrivo::cli {
namespace {

// Options for one export run. AddExportCommand binds its fields to the parser, and RunExport reads
// them later. An empty `categories` means no category is dropped.
struct ExportOptions {
  std::string backupDir;
  std::string outDir;
  bool passwordFromStdin = false;
  bool deletedOnly = false;
  std::string categories;
  bool convertHeic = false;
  bool utc = false;
};

// The categories named in `list`, or an error text.
bool ParseCategories(const std::string& list, std::set<int32_t>& chosen, std::string& error) {
  // Splits the list on commas and trims spaces and tabs from each piece. Blank pieces are skipped
  // and repeats land in the set once, so " Messages,,Contacts,Messages" yields two categories.
  std::stringstream stream(list);
  std::string name;
  while (std::getline(stream, name, ',')) {
    const size_t first = name.find_first_not_of(" \t");
    const size_t last = name.find_last_not_of(" \t");
    if (first == std::string::npos) continue;
    // `first` was found, so `last` was too. For example, " Notes\t" has first 1 and last 5, and
    // substr(1, 5) gives "Notes".
    name = name.substr(first, last - first + 1);
    const auto category = CategoryByName(name);
    if (!category) {
      // The first unknown name stops parsing. The error lists every category from kFirstCategory
      // to kLastCategory, with a space before the first and ", " before each after it.
      error = "unknown category \"" + name + "\"; known:";
      for (int32_t c = kFirstCategory; c <= kLastCategory; ++c) {
        error += (c == kFirstCategory ? " " : ", ") + std::string(CategoryName(c));
      }
      return false;
    }
    chosen.insert(*category);
  }
  // A list made only of commas and blanks, such as ", ,", chooses nothing and is refused, rather
  // than meaning every category.
  if (chosen.empty()) {
    error = "--categories names no category";
    return false;
  }
  return true;
}

// Runs after BuildStatistics and narrows the selection in place. Categories not named are
// deselected through their rows' container. With deletedOnly, every entry whose container and
// deleted fields are both zero is deselected too. The two filters combine.
void ApplySelection(CStatisticsObj& statistics, const ScanRows& rows,
                    const std::set<int32_t>& categories, bool deletedOnly) {
  if (!categories.empty()) {
    for (int32_t category = kFirstCategory; category <= kLastCategory; ++category) {
      if (categories.count(category) == 0) statistics.Deselect(rows.ContainerOf(category));
    }
  }
  if (deletedOnly) {
    // Keys are gathered first and deselected after ForEachEntry returns, so no entry is deselected
    // while the walk is still going.
    std::vector<const void*> live;
    statistics.ForEachEntry([&live](const void* key, const SelectionEntry& entry) {
      if (entry.container == 0 && entry.deleted == 0) live.push_back(key);
    });
    for (const void* key : live) statistics.Deselect(key);
  }
}

// Every argument check, each answering 2, happens before the password prompt and the scan, so a
// bad argument fails before any long work. The later steps run in order: scan, select, recover.
int RunExport(const ExportOptions& options) {
  // The zone is set before anything is scanned or formatted, so every date written later, folder
  // timestamps included, follows it.
  UseUtcWhenAsked(options.utc);
  std::error_code error;
  // The error_code overloads report failure in `error` instead of throwing. `error` is reused by
  // is_directory.
  const std::filesystem::path folder = std::filesystem::absolute(options.backupDir, error);
  if (error || !std::filesystem::is_directory(folder, error)) {
    return Fail(2, "export: not a folder: " + options.backupDir);
  }
  const std::filesystem::path outputRoot = std::filesystem::absolute(options.outDir, error);
  if (error || options.outDir.empty())
    return Fail(2, "export: bad output folder: " + options.outDir);
  // An output root inside the backup folder is refused, so the export never writes into the folder
  // being read.
  if (OutputRootInside(outputRoot, folder)) {
    return Fail(2,
                "export: the output folder lies inside the backup folder; the backup is only read");
  }
  // A nonzero answer means the reason is already printed and the exit code is 2. This is checked
  // before the scan so a bad output root fails fast.
  if (const int failed = CheckOutputRootFirst("export", outputRoot)) return failed;
  std::set<int32_t> categories;
  if (!options.categories.empty()) {
    std::string problem;
    if (!ParseCategories(options.categories, categories, problem))
      return Fail(2, "export: " + problem);
  }

  // When Info.plist cannot be read, BackupItemOf still fills `encrypted` and `folder`.
  const BackupItem item = BackupItemOf(folder);
  std::string password;
  if (item.encrypted) {
    auto typed = ReadPassword(options.passwordFromStdin);
    // The stop check comes before the empty check, so Ctrl-C at the prompt exits with 128 + the
    // signal instead of 2.
    if (StopRequested().load()) return StoppedExitCode();  // stopped at the prompt
    // Nothing (stdin is not a terminal and there is no --password-stdin) and an empty line are
    // both refused.
    if (!typed || typed->empty()) {
      return Fail(2, "export: the backup is encrypted; give its password (--password-stdin)");
    }
    password = std::move(*typed);
  }

  LocalBackupContext context;
  if (context.WorkFolderStatus() != kStatusOk) {
    return Fail(1, "export: cannot create the work folder " + context.workFolder.string());
  }
  context.SelectBackup(item);
  // `source` keeps a pointer to `context`. Being declared later, `source` is destroyed first.
  auto source = CreateRecoverySource(kSourceBackupFolder, &context);
  if (!source) return Fail(1, "export: no recovery source");

  // The bar is drawn only on a terminal, so redirected stderr does not fill with carriage-return
  // redraws.
  const bool showProgress = ::isatty(STDERR_FILENO) != 0;

  // ---- scan ----
  ScanDriver driver;
  if (driver.Start(*source, std::move(password)) != kStatusOk) {
    return Fail(1, "export: cannot start the scan");
  }
  // Polls every 50 ms, passing on a stop request and redrawing. The percent is capped at 99 so the
  // bar does not show 100 before Wait gives the outcome.
  while (driver.Running()) {
    if (StopRequested().load()) driver.RequestStop();
    if (showProgress) {
      DrawProgressBar("scan", std::min(driver.Percent(), 99), ScanStepName(driver.CurrentStep()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const Status scanStatus = driver.Wait();
  // Ends the bar's line so the next message starts on a line of its own.
  if (showProgress) std::fputc('\n', stderr);
  if (scanStatus == kStatusStopped) {
    std::cerr << "retrivo-cli: export: stopped during the scan; nothing written\n";
    return StoppedExitCode();
  }
  if (scanStatus != kStatusOk) {
    // kStatusMissing is answered with 2 like the other bad-argument cases, every other failure
    // with 1. The text prefers context.prepareErrorText when it is not empty.
    return Fail(scanStatus == kStatusMissing ? 2 : 1,
                "export: " + ScanFailureText(scanStatus, context.prepareErrorText));
  }

  // ---- select ----
  const auto rows = std::make_unique<ScanRows>(driver.TakeResult());
  CStatisticsObj statistics;
  BuildStatistics(statistics, *rows);
  ApplySelection(statistics, *rows, categories, options.deletedOnly);

  // ---- recover ----
  RecoverInputs inputs;
  // `inputs` holds raw pointers to locals of this function. They stay valid because
  // RunRecoverJobToEnd returns only when the job is over.
  inputs.statistics = &statistics;
  inputs.rows = rows.get();
  inputs.source = source.get();
  inputs.deviceName = item.displayName;
  inputs.outputRoot = outputRoot;
  inputs.convertHeic = options.convertHeic;
  return RunRecoverJobToEnd("export", inputs);
}

}  // namespace

// The shared_ptr is copied into the run lambda, so the options the parser fills through the bound
// references outlive this function.
Command AddExportCommand(CLI::App& root) {
  auto options = std::make_shared<ExportOptions>();
  Command command;
  command.app = root.add_subcommand("export", "scan a backup folder and export everything found");
  // Two required positionals, taken in order: BACKUP_DIR, then OUT_DIR.
  command.app->add_option("BACKUP_DIR", options->backupDir, "the backup folder")->required();
  command.app->add_option("OUT_DIR", options->outDir, "the folder to write into")->required();
  command.app->add_flag("--password-stdin", options->passwordFromStdin,
                        "read the password of an encrypted backup from standard input");
  command.app->add_flag(
      "--deleted-only", options->deletedOnly,
      "export only deleted items: rows recovered from deleted space, and camera "
      "roll photos and videos in \"Recently Deleted\" or purged from the library");
  command.app->add_option("--categories", options->categories,
                          "comma-separated categories as in the category tree, e.g. "
                          "\"Messages,Contacts\"");
  command.app->add_flag("--convert-heic", options->convertHeic,
                        "beside every HEIC photo exported, also write it as a JPEG");
  AddUtcFlag(*command.app, options->utc);
  command.run = [options] { return RunExport(*options); };
  return command;
}

}  // namespace retrivo::cli

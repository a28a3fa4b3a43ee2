/*
 * Drives the recover job for the export commands. CheckOutputRootFirst is the early output-root
 * check. RunRecoverJobToEnd loads the templates, starts the job, and polls it every 50 ms, passing
 * on stop requests and drawing progress. It then waits and prints the counters and failures on
 * stdout. Output-root problems exit with 2, other start failures with 1.
 */
#include "cli/recover_run.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/scan_output.h"
#include "cli/stop_signals.h"
#include "cli/terminal_text.h"
#include "export/output_root.h"
#include "export/status_text.h"

namespace retrivo::cli {

std::string OutputRootFailure(std::string_view command, const std::filesystem::path& outputRoot,
                              Status status) {
  return std::string(command) + ": cannot write into " + TerminalText(outputRoot.string()) + ": " +
         StatusText(status) + "; nothing was exported";
}

int CheckOutputRootFirst(std::string_view command, const std::filesystem::path& outputRoot) {
  const Status status = CheckOutputRoot(outputRoot);
  // A zero answer lets the caller's `if (const int failed = ...)` go on. Otherwise Fail prints the
  // line and returns 2.
  return status == kStatusOk ? 0 : Fail(2, OutputRootFailure(command, outputRoot, status));
}

int RunRecoverJobToEnd(std::string_view command, const RecoverInputs& inputs) {
  const std::string name(command);
  RecoverJob job(inputs);
  if (job.LoadTemplates() != kStatusOk) {
    return Fail(1, name + ": a page template is missing or unreadable (" +
                       std::string(kTemplateMissingMessage) +
                       "): " + job.MissingTemplate().string() + "; nothing was exported");
  }
  // The progress callback stores the percent atomically so the polling loop below can read it
  // while the job reports.
  std::atomic<int32_t> percent{0};
  if (const Status started = job.Start(
          [&percent](const RecoverProgress& progress) { percent.store(progress.percent); });
      started != kStatusOk) {
    // A system error at start is reported as an output-root failure with exit code 2.
    if (IsSystemError(started)) return Fail(2, OutputRootFailure(name, inputs.outputRoot, started));
    return Fail(1, name + ": cannot start the recover job");
  }
  const bool showProgress = ::isatty(STDERR_FILENO) != 0;
  while (!job.Finished()) {
    if (StopRequested().load()) job.RequestStop();
    if (showProgress) {
      const RecoverCounters counters = job.Counters();
      DrawProgressBar("export", percent.load(),
                      std::to_string(counters.processed) + " of " + std::to_string(counters.total));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const Status jobStatus = job.Wait();
  if (showProgress) std::fputc('\n', stderr);

  const RecoverCounters counters = job.Counters();
  std::printf("processed: %u of %u\n", counters.processed, counters.total);
  // For example, 120 processed with 3 failed prints 117.
  std::printf("succeeded: %u\n", counters.processed - counters.failed);
  std::printf("failed:    %u\n", counters.failed);
  std::printf("output:    %s\n", inputs.outputRoot.string().c_str());
  const std::vector<RecoverDetailRow> failures = job.Failures();
  for (const RecoverDetailRow& failure : failures) {
    std::printf("FAILED %s: %s\n", TerminalText(failure.file.string()).c_str(),
                TerminalText(failure.statusText).c_str());
  }
  // Counts and failures are printed first; a stop then outranks failures for the exit code.
  if (jobStatus == kStatusStopped) {
    std::cerr << "retrivo-cli: " << name
              << ": stopped; the pages of the rows already taken were written\n";
    return StoppedExitCode();
  }
  return failures.empty() ? 0 : 1;
}

}  // namespace retrivo::cli

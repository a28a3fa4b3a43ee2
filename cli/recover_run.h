// Running the recover job from the command line, for `export` and
// `device export` alike.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "export/recover_job.h"

namespace retrivo::cli {

// "<command>: cannot write into <root>: <reason>; nothing was exported".
std::string OutputRootFailure(std::string_view command, const std::filesystem::path& outputRoot,
                              Status status);

// Before a scan: 0 when the output root can take an export, else the exit
// code 2 after one line on stderr (a file in the way, no permission).
int CheckOutputRootFirst(std::string_view command, const std::filesystem::path& outputRoot);

// Loads the templates, runs the recover job of `inputs` to its end (a progress
// bar on stderr when it is a terminal; stopped by a stop signal, see
// stop_signals.h), then prints the counts, the output root and every failure
// with its reason. Answers the exit code: 0 all written, 1 failures,
// 128 + the signal when stopped.
int RunRecoverJobToEnd(std::string_view command, const RecoverInputs& inputs);

}  // namespace retrivo::cli

// Running the recover job from the command line, for `export` and
// `device export` alike.
#pragma once

#include <atomic>
#include <string_view>

#include "export/recover_job.h"

namespace retrivo::cli {

// Loads the templates, runs the recover job of `inputs` to its end (a progress
// bar on stderr when it is a terminal; stopped when `interrupted` is raised),
// then prints the counts, the output root and every failure with its reason.
// Answers the exit code: 0 all written, 1 failures, 130 stopped.
int RunRecoverJobToEnd(std::string_view command, const RecoverInputs& inputs,
                       const std::atomic<bool>& interrupted);

}  // namespace retrivo::cli

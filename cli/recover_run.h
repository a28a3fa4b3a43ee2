// Running the recover job from the command line, for `export` and
// `device export` alike.
#pragma once

#include <string_view>

#include "export/recover_job.h"

namespace retrivo::cli {

// Loads the templates, runs the recover job of `inputs` to its end (a progress
// bar on stderr when it is a terminal; stopped by a stop signal, see
// stop_signals.h), then prints the counts, the output root and every failure
// with its reason. Answers the exit code: 0 all written, 1 failures,
// 128 + the signal when stopped.
int RunRecoverJobToEnd(std::string_view command, const RecoverInputs& inputs);

}  // namespace retrivo::cli

// Installing the decryption tool into the work folder before each run.
//
// The program folder ships the tool as "tool"; its first bytes may have been
// altered so that it is not taken for a program where it lies. The copy in
// the work folder gets the platform's executable magic back (on Linux the
// ELF magic 7F 'E' 'L' 'F'), is private and executable (0700), and replaces
// any earlier copy in one step (written beside it, then renamed), so a copy
// still running from an earlier run is never written into.
#pragma once

#include <filesystem>

#include "model/status.h"

namespace retrivo {

// Name of the installed copy in the work folder.
inline constexpr const char* kInstalledToolName = "tool";

// Copies `toolFile` to `workFolder`/"tool" as above; `installed` receives
// its path. Returns 0, or 87 when the tool is missing or cannot be copied.
[[nodiscard]] Status InstallTool(const std::filesystem::path& toolFile,
                                 const std::filesystem::path& workFolder,
                                 std::filesystem::path& installed);

}  // namespace retrivo

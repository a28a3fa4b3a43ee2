// The folder a recover run writes into, checked before anything is scanned
// or written: a run into a path that is a file fails once, up front, instead
// of once for every file below it.
#pragma once

#include <filesystem>

#include "model/status.h"

namespace retrivo {

// 0 when `outputRoot` is a folder, or when its nearest existing ancestor is
// a folder in which it can be made; else the system error that every file
// below it would meet: SystemError(ENOTDIR) for a file on the way,
// SystemError(EACCES) for a folder that cannot be written. Makes nothing.
[[nodiscard]] Status CheckOutputRoot(const std::filesystem::path& outputRoot);

// True when `outputRoot` is `folder` or lies below it (links resolved): an
// export must never write into the backup it reads.
[[nodiscard]] bool OutputRootInside(const std::filesystem::path& outputRoot,
                                    const std::filesystem::path& folder);

// CheckOutputRoot, then the folder made (private, with its parents).
[[nodiscard]] Status PrepareOutputRoot(const std::filesystem::path& outputRoot);

// A folder below `outputRoot`, made private with its parents. Each folder
// below the root is entered without following a link that was already
// there: SystemError(ELOOP) instead of writing where the link leads.
[[nodiscard]] Status MakeOutputFolder(const std::filesystem::path& outputRoot,
                                      const std::filesystem::path& folder);

}  // namespace retrivo

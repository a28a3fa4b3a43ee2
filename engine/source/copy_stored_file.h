// Copying a stored file out of a backup (the recover job's copies).
#pragma once

#include <cstdint>
#include <filesystem>

#include "engine/source/file_progress.h"
#include "model/status.h"

namespace retrivo {

// Size of one block of a copy.
inline constexpr size_t kCopyBlockBytes = 64 * 1024;

// Copies `source` to `destination` in 64 KiB blocks. The destination's folder
// is created first (with its parents); the destination is created or
// replaced. After every block written `progress` gets (userValue, bytes
// copied x 100 / size, 0, destination); a non-zero answer ends the copy and
// becomes the status. 87 when the source cannot be opened or the destination
// cannot be created; a failed read or write (or close) ends the copy with
// SystemError(errno), or 30 when the file ends early. A copy that does not
// end whole (failed or stopped) removes what it wrote, and `progress` is
// called once more with 100 and its status; a completed copy makes no such
// call, and an empty source yields an empty destination without any call.
// `progress` may be null.
[[nodiscard]] Status CopyStoredFile(const std::filesystem::path& source,
                                    const std::filesystem::path& destination,
                                    FileProgressCallback progress, intptr_t userValue);

}  // namespace retrivo

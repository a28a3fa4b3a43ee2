// Paths named by the device, checked before they touch the disk.
//
// DeviceLink messages name files relative to the backup root ("<udid>/ab/
// ab12..."). A device is outside our trust: a path is joined to the root only
// when it is relative, has no ".." component, is not the root itself, and its
// folder still lies inside the root once symbolic links are followed.
// Everything else is refused, and nothing outside the root is touched.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace retrivo::device {

// root / devicePath in `out` and 0, or an errno: EPERM for a path that would
// leave the root (absolute, "..", a link out), EINVAL for an empty path or the
// root itself, ENOENT when there is no root.
[[nodiscard]] int ResolveDevicePath(const std::optional<std::filesystem::path>& root,
                                    std::string_view devicePath, std::filesystem::path& out);

// The reply code for an errno: ENOENT -> -6, EEXIST -> -7, others negated.
[[nodiscard]] int64_t DeviceErrorCode(int errnoValue);

}  // namespace retrivo::device

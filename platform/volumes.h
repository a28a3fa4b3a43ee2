// Mounted file systems and their free space.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace retrivo::platform {

struct Volume {
  std::filesystem::path mountPoint;
  std::string fsType;
  uint64_t freeBytes = 0;   // available to this user
  uint64_t totalBytes = 0;
};

// Free bytes of the volume holding `path` (the path or its nearest existing
// parent), or nothing when it cannot be asked.
std::optional<uint64_t> FreeBytes(const std::filesystem::path& path);

// Writable, real (disk-backed) mounted volumes, in mount-table order.
std::vector<Volume> MountedVolumes();

}  // namespace retrivo::platform

// The temporary root: the folder that device backups and decrypted backups
// are written under.
//
//   free space of the application-data volume > 15 GiB
//       <app data>/VireoiOSRecovery/Vireo_tmp_backup
//   otherwise the writable volume with the most free space (a later volume
//   wins only with strictly more)
//       <mount point>/Vireo_tmp_backup
//   and when no volume can take it, the application-data form after all.
//
// The root is created private (0700). A candidate folder that already exists
// is used only when it is a real folder (not a symbolic link) owned by this
// user and closed to everyone else; otherwise the next candidate is tried.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/volumes.h"

namespace retrivo::platform {

// Free space above which the root stays on the application-data volume.
inline constexpr uint64_t kTempRootMinFreeBytes = uint64_t{15} << 30;

// The root's candidates in order of preference (pure: no file system access).
std::vector<std::filesystem::path> TempRootCandidates(const std::filesystem::path& appDataFolder,
                                                      std::optional<uint64_t> appDataFreeBytes,
                                                      std::span<const Volume> volumes);

// Creates the first usable candidate for `appDataFolder` on this machine and
// returns it; empty when none can be made.
std::filesystem::path MakeTempRoot(const std::filesystem::path& appDataFolder);

// The temporary root of this run: MakeTempRoot(AppDataFolder()), computed on
// first use and kept for the rest of the run (thread-safe).
const std::filesystem::path& TempRoot();

}  // namespace retrivo::platform

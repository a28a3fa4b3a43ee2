// What runs that were killed (SIGKILL, a crash, a power cut) left behind,
// settled when a program starts, before it does anything else; the command
// line and the window alike call it.
//
//   - their run folders (decrypted backups, unencrypted device backups,
//     working and preview copies) are removed (platform/run_folder.h);
//   - each device whose backup encryption such a run left off is named, with
//     how to switch it on again (backup_encryption.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace retrivo {

// Settles the leftovers under `appDataFolder`; returns the warnings to show
// the user, one per device left without backup encryption.
std::vector<std::string> SettleKilledRuns(const std::filesystem::path& appDataFolder);

}  // namespace retrivo

// The temporary root: this run's private folder, which device backups,
// decrypted backups, working copies and preview copies are written under.
//
//   <app data>/retrivo/runs/run-XXXXXX/     (platform/run_folder.h)
//
// It is made on first use and kept for the rest of the run, always inside our
// own application-data folder: never on another volume, whatever the free
// space (a user's decrypted messages do not belong on "/", a USB stick or the
// evidence volume). A run that needs more room than that volume has says so
// and stops (engine/encrypted). Two programs running at once get two
// folders; neither ever removes the other's.
#pragma once

#include <filesystem>

namespace retrivo::platform {

// This run's folder: MakeRunFolder(AppDataFolder()) on first use, the same
// path afterwards (thread-safe); empty when it cannot be made.
const std::filesystem::path& TempRoot();

// Removes this run's folder with everything in it, if it was made. Called
// once the run's work is over (at the end of the program); TempRoot() is
// empty afterwards.
void RemoveTempRoot();

}  // namespace retrivo::platform

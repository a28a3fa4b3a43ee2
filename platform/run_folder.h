// Our own application-data folder, this run's private folder in it, and the
// clean-up of the folders that killed runs left behind.
//
//   <app data>/retrivo/            our folder ($XDG_DATA_HOME/retrivo), 0700:
//     tool                         the installed decryption tool
//     runs/                        0700
//       run-XXXXXX/                one per running program (mkdtemp, 0700)
//         owner                    "<pid> <start time>" of the program that made it
//         decrypted-XXXXXX/        a decrypted backup
//         <device id>/             a device backup (unencrypted while it lasts)
//         AddressBook, sms, ...    working copies, preview copies
//
// Everything read out of a user's backup lives in a run folder: on the same
// volume as our own folder, never anywhere else, and never shared with another
// run. A program removes its own run folder when it ends. Killed programs
// (SIGKILL, a crash, a power cut) cannot, so every program first removes the
// run folders whose owner is gone; a live run's folder is never touched. The
// start time (field 22 of /proc/<pid>/stat) tells the owner from a later
// process that was given the same id.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace retrivo::platform {

// This process as "<pid> <start time>": a text that names it and no later
// process given the same id.
std::string ThisProcessIdentity();

// True while the process named by `identity` (ThisProcessIdentity() of some
// process) runs. A process we may not look at (another user's) counts as
// running; a text that names no process, as gone.
bool ProcessIdentityAlive(std::string_view identity);

// "<appDataFolder>/retrivo": our own folder in the application-data folder.
std::filesystem::path OwnDataFolder(const std::filesystem::path& appDataFolder);

// Makes a new private run folder for this process under `appDataFolder`
// (our folder and "runs" are created private when missing) and records this
// process as its owner. Empty when it cannot be made.
std::filesystem::path MakeRunFolder(const std::filesystem::path& appDataFolder);

// True when the process recorded as the owner of `runFolder` is still
// running. A folder without a readable owner record counts as alive while it
// is young (its owner may be writing the record), as gone once it is old.
bool RunFolderOwnerAlive(const std::filesystem::path& runFolder);

// Removes every run folder under `appDataFolder` whose owner is gone (and the
// decrypted-files folder older versions kept in "<app data>/VireoiOSRecovery").
// Only real folders of this user are removed; links are removed, never
// followed. Returns the number of run folders removed.
size_t RemoveStaleRunFolders(const std::filesystem::path& appDataFolder);

// Removes `runFolder` and everything in it (links removed, never followed).
void RemoveRunFolder(const std::filesystem::path& runFolder);

}  // namespace retrivo::platform

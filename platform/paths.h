// Where the program and its data live on this machine.
#pragma once

#include <filesystem>
#include <system_error>

namespace retrivo::platform {

// $XDG_DATA_HOME, else ~/.local/share (the user's application-data folder).
std::filesystem::path AppDataFolder();

// Folder of the running program (from /proc/self/exe): the program folder,
// where templates, the decryption tool and the players lie.
std::filesystem::path ProgramFolder();

// Creates `dir` and its missing parents, each created one private (0700).
// An existing folder is left as it is. Returns the error, or {} on success.
[[nodiscard]] std::error_code CreatePrivateFolder(const std::filesystem::path& dir);

// Creates `dir`, which lies below `root`, with its missing parents, each new
// one private (0700), and enters every folder below `root` without following
// a symbolic link: a link that is already there (to a folder elsewhere)
// fails with ELOOP instead of being written through, a file on the way with
// ENOTDIR. `root` is the user's choice: made with CreatePrivateFolder when
// missing, and reached through whatever links lead to it. A `dir` that is not
// `root` or below it fails with EINVAL.
[[nodiscard]] std::error_code CreatePrivateFolderBelow(const std::filesystem::path& root,
                                                       const std::filesystem::path& dir);

}  // namespace retrivo::platform

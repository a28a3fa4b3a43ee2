// Decrypting a password-protected backup through the decryption tool.
//
// The tool is our own program, shipped in the program folder as "tool". Each
// run goes like this:
//
//   1. count the backup's files (one level into its subfolders) and their
//      bytes: the files are the denominator of the progress, the bytes what
//      the decrypted copy will need; when the volume of the temporary root
//      has less free space than that (and a reserve), the run ends here with
//      SystemError(ENOSPC), saying how much is needed: nothing is decrypted
//   2. install "tool" into the work folder (overwritten each run, the ELF
//      magic restored, private and executable)
//   3. make a new output folder  <temporary root>/decrypted-XXXXXX  (mkdtemp,
//      0700): this run's own, never shared with another run
//   4. start  tool <backup folder> <output folder>  in its own process group;
//      the password and a line feed go to its standard input (never on a
//      command line, an empty password too); its standard output and error
//      come back on one pipe
//   5. read the pipe in chunks of up to 4096 bytes:
//        "Wrong password"   ends the run with -110
//        "Count: N"         N files decrypted so far; the first one sets the
//                           progress base to 1 (reported); each chunk then
//                           reports base + span x N / number of backup files
//        "Error: <text>"    kept as the result's errorText; the tool's exit
//                           status then says which failure it was
//      while the tool is silent the callback is asked every 100 ms too;
//      a non-zero answer of the callback ends the run with that answer
//   6. report base + span; on any early end the tool is stopped and reaped,
//      so that nothing is written after the run has ended
//
// The tool writes every decrypted file flat into the output folder under its
// `fileId`, and for a backup with "Manifest.db" the decrypted manifest
// database as "Manifest.db-decypted" beside them. The user's backup folder is
// only read.
//
// Everything decrypted lives only in the output folder, inside this run's
// private folder (platform/temp_root.h); RemoveDecryptedFiles deletes it (the
// context calls it at destruction, so a stopped or failed scan leaves nothing
// behind once the context is gone; what a killed run left is removed by the
// next program that starts).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/source/progress_book.h"
#include "model/status.h"

namespace retrivo {

// Name of the decrypted manifest database the tool writes into the output
// folder (the spelling is the one the engine has always looked for).
inline constexpr const char* kDecryptedManifestName = "Manifest.db-decypted";

// Output folders are made under the temporary root as this prefix + 6
// random characters.
inline constexpr const char* kDecryptOutputFolderPrefix = "decrypted-";

// Free space kept on the volume beyond what the decrypted copy needs.
inline constexpr uint64_t kDecryptSpaceReserve = uint64_t{64} << 20;

struct DecryptRequest {
  std::filesystem::path backupFolder;  // the encrypted backup, only read
  std::string password;                // UTF-8 as typed, may be empty
  std::filesystem::path workFolder;    // "<app data>/retrivo": the tool is installed here
  // Root the output folder is made under; empty = platform::TempRoot().
  std::filesystem::path tempRoot;
  // The tool to install; empty = platform::ProgramFolder() / "tool".
  std::filesystem::path toolFile;
};

struct DecryptResult {
  // 0; -110 wrong password; 87 the tool cannot be installed or started; the
  // callback's answer; kStatusKeyBagDamaged, kStatusManifestUndecryptable,
  // kStatusPasswordTooLong, SystemError(ENOSPC) or kStatusDecryptFailed when
  // the tool ended in failure (see errorText).
  Status status = kStatusOk;
  // The tool's own account of its failure ("cannot decrypt the manifest:
  // ..."), for the user; empty when it gave none.
  std::string errorText;
  // Folder holding the decrypted files (flat, by `fileId`); set whenever the
  // output folder was made, also on failure, so that it can be cleaned up.
  std::filesystem::path outputFolder;
  // The paths in the output folder after a successful run; empty otherwise.
  // Only these belong in the context's `backupFiles`: the clean-up deletes
  // every path listed there, so the backup's own files must never be.
  std::vector<std::filesystem::path> files;
  // outputFolder / "Manifest.db-decypted" when the tool wrote it, else empty
  // (an older backup keeps its unencrypted "Manifest.mbdb" in the backup).
  std::filesystem::path decryptedManifest;
};

// Runs the decryption tool over `request.backupFolder` (steps above).
// `progress.progressSpan` should be 10 and `progress.progressBase` 0 on
// entry; the base becomes 1 at the tool's first "Count:" line.
[[nodiscard]] DecryptResult RunDecryptTool(const DecryptRequest& request, ProgressBook& progress);

// Makes a new private output folder under `tempRoot` (empty =
// platform::TempRoot()); empty when it cannot be made.
std::filesystem::path MakeDecryptOutputFolder(const std::filesystem::path& tempRoot = {});

// Deletes everything inside `outputFolder` and the folder itself. Symbolic
// links are removed, never followed. Missing folder: nothing to do.
void RemoveDecryptedFiles(const std::filesystem::path& outputFolder);

}  // namespace retrivo

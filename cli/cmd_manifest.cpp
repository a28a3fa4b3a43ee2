// retrivo-cli manifest BACKUP_DIR [--json]
//
// Prints the manifest of one backup in manifest order: "Manifest.db" (or the
// decrypted "Manifest.db-decypted" beside it) for the newer generation,
// "Manifest.mbdb" for the older.
//
//   --json  [{"domainPath", "fileId", "storedPath"}, ...]
//   (none)  one line per entry: fileId <tab> domainPath
//
// storedPath is where the stored file lies in BACKUP_DIR as it is on disk:
// in its two-hex-digit subfolder for the newer generation, flat for the
// older; empty for a fileId that is no plain file name.
//
// Exit codes: 0 printed; 2 BACKUP_DIR has no Info.plist, or no manifest;
// 1 the manifest cannot be read (for example the encrypted "Manifest.db" of
// an encrypted backup that was not decrypted).
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/terminal_text.h"
#include "engine/catalogue/backup_catalogue.h"
#include "engine/manifest/manifest.h"

namespace retrivo::cli {
namespace {

struct ManifestOptions {
  std::string backupFolder;
  bool json = false;
};

int RunManifest(const ManifestOptions& options) {
  const std::filesystem::path folder = options.backupFolder;
  BackupItem item;
  if (ReadBackupFolder(folder, item) != kStatusOk) {
    return Fail(2, "manifest: " + folder.string() + " has no Info.plist: not a backup folder");
  }
  const bool hasManifestDb = HasManifestDb(folder);
  std::vector<ManifestEntry> manifest;
  const Status status = ReadManifest(folder, hasManifestDb, manifest);
  if (status == kStatusMissing && manifest.empty()) {
    std::error_code error;
    const bool present =
        hasManifestDb || std::filesystem::exists(folder / kManifestMbdbName, error);
    if (!present) {
      return Fail(2, "manifest: " + folder.string() + " has neither Manifest.db nor Manifest.mbdb");
    }
  }
  if (status != kStatusOk) {
    std::string why = "status " + std::to_string(status);
    if (status == kStatusQueryFailed) {
      why = item.encrypted ? "the backup is encrypted and Manifest.db is not decrypted"
                           : "its Files table cannot be read";
    } else if (status == kStatusMissing) {
      why = "it is not a Manifest.mbdb file";
    } else if (status == kStatusManifestUnreadable) {
      why = "it cannot be opened";
    }
    return Fail(1, "manifest: cannot read the manifest of " + folder.string() + ": " + why);
  }

  if (options.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const ManifestEntry& entry : manifest) {
      list.push_back(
          {{"domainPath", entry.domainPath},
           {"fileId", entry.fileId},
           {"storedPath", StoredPath(folder, entry.fileId, hasManifestDb, false).string()}});
    }
    std::cout << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return 0;
  }
  for (const ManifestEntry& entry : manifest) {
    std::cout << TerminalText(entry.fileId) << '\t' << TerminalText(entry.domainPath) << '\n';
  }
  return 0;
}

}  // namespace

Command AddManifestCommand(CLI::App& root) {
  auto options = std::make_shared<ManifestOptions>();
  Command command;
  command.app =
      root.add_subcommand("manifest", "list the manifest of one backup, in manifest order");
  command.app->add_option("BACKUP_DIR", options->backupFolder, "the backup folder")->required();
  command.app->add_flag("--json", options->json,
                        "print a JSON array of {domainPath, fileId, storedPath}");
  command.run = [options] { return RunManifest(*options); };
  return command;
}

}  // namespace retrivo::cli

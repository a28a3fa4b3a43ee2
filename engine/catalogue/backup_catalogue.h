// The backup catalogue: the backups the desktop sync software left on this
// computer, a short summary of each from its "Info.plist", and the
// encryption test.
//
// Backup root: "<application-data folder>/Apple Computer/MobileSync/Backup/",
// unless the environment variable RETRIVO_BACKUP_ROOT names another folder.
// Each entry of the root whose name does not begin with "." is a candidate
// backup folder; a candidate is a backup when its "Info.plist" opens.
//
// The list is sorted by `lastBackupDate` text, newest first (case-insensitive,
// descending, stable: equal dates keep their listing order).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "model/status.h"

namespace retrivo {

// Environment variable that overrides the default backup root.
inline constexpr const char* kBackupRootVariable = "RETRIVO_BACKUP_ROOT";

// Name of the summary file of a backup folder.
inline constexpr std::string_view kInfoPlistName = "Info.plist";

// RETRIVO_BACKUP_ROOT when set and not empty, else
// platform::AppDataFolder() / "Apple Computer/MobileSync/Backup".
[[nodiscard]] std::filesystem::path DefaultBackupRoot();

// Appends to `backupFolders` the full path of every entry of `root` whose
// name does not begin with "." (files and folders alike), in the order the
// file system lists them. 0; a missing root lists nothing and is 0 too;
// otherwise the system error of listing it.
[[nodiscard]] Status ListBackupRoot(const std::filesystem::path& root,
                                    std::vector<std::filesystem::path>& backupFolders);

// Reads every folder of `backupFolders` whose "Info.plist" opens into
// `items` (cleared first), then sorts them newest first. Folders without a
// readable "Info.plist" are left out silently. Always 0.
[[nodiscard]] Status ReadBackupList(std::span<const std::filesystem::path> backupFolders,
                                    std::vector<BackupItem>& items);

// Reads one folder into `item` (which starts empty): the Info.plist summary,
// `encrypted` and `folder` (the path as given, without trailing separator).
// 0, or 87 when "<folder>/Info.plist" cannot be opened (item left empty).
[[nodiscard]] Status ReadBackupFolder(const std::filesystem::path& folder, BackupItem& item);

// The encryption test. The backup says it itself: the "IsEncrypted" flag of
// its Manifest.plist decides whenever it is there. Only a backup whose
// Manifest.plist has no such flag (or none at all) is tested the older way:
// 1 when its address-book file (stored name
// 31bb7ba8914766d4ba40d6dfb6113c8b614be442, in the "31" subfolder when the
// folder holds "Manifest.db", flat otherwise, or the same name + ".mddata")
// exists but does not begin with "SQLite" (any case); 0 when it begins so or
// when neither file can be opened. (A plain backup with one damaged byte at
// the start of its address book is therefore still plain.)
[[nodiscard]] uint8_t IsEncrypted(const std::filesystem::path& folder);

// Sorts newest first: `lastBackupDate` compared without regard to case,
// descending, stable.
void SortBackupList(std::vector<BackupItem>& items);

// "YYYY-MM-DD HH:MM:SS" in UTC to the same form in local standard time (the
// standard bias of the current time zone; daylight saving is not applied).
// Empty when the text does not hold the six numbers or they are out of range.
[[nodiscard]] std::string ConvertBackupDate(std::string_view utcText);

// The instant (seconds since 1970 UTC) of the same "YYYY-MM-DD HH:MM:SS" UTC
// text, or nullopt under the same conditions.
[[nodiscard]] std::optional<int64_t> ParseBackupDate(std::string_view utcText);

}  // namespace retrivo

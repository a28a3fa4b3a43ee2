// Files the user can recover as they are: Camera Roll and Photo Stream
// pictures and videos, message attachments, app files and WhatsApp
// attachments.
//
// Every such file is found through the manifest and kept only when its content
// has a type (media_type.h). The categories and their manifest filters
// (case-sensitive substrings of `domainPath`):
//
//   category              filter                                    item / display name
//   --------------------  ----------------------------------------  -------------------------
//   Camera Roll           "CameraRollDomain-Media/DCIM/"            MediaItem, last component
//   Photo Stream          "MediaDomain-Media/PhotoStreamsData/"     MediaItem, last component
//                         (only when Camera Roll does not match)
//   Messages Attachments  "/Attachments/"                           AttachmentItem, replaced
//   App files             "AppDomain-"                              AppFileItem, replaced
//   WhatsApp Attachments  "AppDomain-", "net.whatsapp.WhatsApp"     MediaItem, replaced
//
// "Replaced": the last component loses everything from its last "." and gets
// "." plus the detected extension in upper case (clip.mov holding MP4 content
// is listed as clip.MP4). Message attachments are kept only with a non-zero
// size, WhatsApp attachments only when the low 32 bits of the size are not 0.
// Every list comes out sorted by name (case-insensitive, ascending, stable).
//
// A collector walks the manifest in order, reports base + spans x span x
// (i+1) / n after every entry (progress_book.h), ends at once with the
// callback's non-zero answer (the items found so far stay), and at the end
// adds its share to the base and reports that.
//
// The device source runs the same collectors over its own fresh backup with
// the differences its variants below describe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/source/progress_book.h"
#include "model/records.h"
#include "model/status.h"

namespace retrivo {

// Where the stored file of a manifest entry lies (the layout rule of the
// backup being read).
using StoredPathFn = std::function<std::filesystem::path(const ManifestEntry&)>;

// The manifest of one backup and where its files lie.
struct StoredFiles {
  std::span<const ManifestEntry> manifest;
  StoredPathFn storedPath;
  // The file a database reader opens for an entry: a working copy beside
  // its write-ahead log when the backup stores one. Empty: `storedPath`.
  StoredPathFn databaseFile = {};
};

// ---- Names -----------------------------------------------------------------

// Last component of `domainPath` after its last "/" (the whole text without one).
std::string LastPathComponent(std::string_view domainPath);

// `name` without everything from its last "." plus "." and `extension` in upper
// case: ("clip.mov", "mp4") -> "clip.MP4"; ("notes", "png") -> "notes.PNG".
std::string ReplaceExtension(std::string_view name, std::string_view extension);

// App name of an app file: from four characters after the first "com." (or,
// without one, the first "net.") up to a "-" after that occurrence's first
// character, at most 259 characters; "other" when there is no such pair.
// "AppDomain-com.example.Reader-Documents/a.jpg" -> "example.Reader".
std::string AppNameOf(std::string_view domainPath);

// The device source's rule: up to the first "-" after the occurrence, or to
// the end of `domainPath` without one; "other" without "com."/"net.".
std::string DeviceAppNameOf(std::string_view domainPath);

// Stable, case-insensitive (ASCII) ascending sort by `name`; lists of fewer
// than two items are left alone.
void SortByName(std::vector<MediaItem>& items);
void SortByName(std::vector<AttachmentItem>& items);
void SortByName(std::vector<AppFileItem>& items);

// ---- Collectors of the backup-folder source --------------------------------

// How many entries of a manifest each pass below probes (looks at their
// stored file): what a progress plan weighs them by.
struct ProbedEntries {
  uint64_t camera = 0;       // CollectCameraMedia
  uint64_t attachments = 0;  // CollectMessageAttachments
  uint64_t appFiles = 0;     // CollectAppFiles
};
[[nodiscard]] ProbedEntries CountProbedEntries(std::span<const ManifestEntry> manifest);

// Camera Roll entries into `cameraRoll`, Photo Stream entries into
// `photoStream`; progress 2 x span over the pass, share 2 x span (or the
// planned share, progress_book.h). Camera Roll
// items are described by the backup's photo library when it has one
// (camera_library.h): deleted when in "Recently Deleted" or purged, with their
// original name, date and position.
[[nodiscard]] Status CollectCameraMedia(const StoredFiles& files, ProgressBook& progress,
                                        std::vector<MediaItem>& cameraRoll,
                                        std::vector<MediaItem>& photoStream);

// Message attachments; share span.
[[nodiscard]] Status CollectMessageAttachments(const StoredFiles& files, ProgressBook& progress,
                                               std::vector<AttachmentItem>& attachments);

// App files into `appFiles`; entries of "net.whatsapp.WhatsApp" become
// `whatsAppAttachments` instead (emptied first). Progress 2 x span over the
// pass, share span.
[[nodiscard]] Status CollectAppFiles(const StoredFiles& files, ProgressBook& progress,
                                     std::vector<AppFileItem>& appFiles,
                                     std::vector<MediaItem>& whatsAppAttachments);

// ---- Collectors of the device source ----------------------------------------
//
// Each reads the manifest of the device backup in `deviceBackupFolder` itself
// ("Manifest.db" when `hasManifestDb`, stored files in two-hex-digit
// subfolders; "Manifest.mbdb" and the flat layout otherwise) and returns the
// manifest reader's status when that fails.

// As CollectCameraMedia; the photo library is read from `libraryCopy` (a
// working copy of it and its write-ahead log) when that file exists.
[[nodiscard]] Status CollectDeviceCameraMedia(const std::filesystem::path& deviceBackupFolder,
                                              bool hasManifestDb, ProgressBook& progress,
                                              std::vector<MediaItem>& cameraRoll,
                                              std::vector<MediaItem>& photoStream,
                                              const std::filesystem::path& libraryCopy = {});

// As CollectMessageAttachments.
[[nodiscard]] Status CollectDeviceMessageAttachments(
    const std::filesystem::path& deviceBackupFolder, bool hasManifestDb, ProgressBook& progress,
    std::vector<AttachmentItem>& attachments);

// App files: filter "AppDomain"; an entry whose `domainPath` ends in an
// extension of at most 30 characters is judged by that extension alone (kept
// when one of the three lists holds it, named with it in upper case); only
// entries without one go through DetectType. App name by DeviceAppNameOf;
// only non-empty files; WhatsApp files are not separated. Share 2 x span.
[[nodiscard]] Status CollectDeviceAppFiles(const std::filesystem::path& deviceBackupFolder,
                                           bool hasManifestDb, ProgressBook& progress,
                                           std::vector<AppFileItem>& appFiles);

// WhatsApp attachments: every entry whose `domainPath` contains
// "whatsapp.WhatsApp", type-detected, extension replaced, non-empty only,
// sorted by name; share span.
[[nodiscard]] Status CollectDeviceWhatsAppAttachments(
    const std::filesystem::path& deviceBackupFolder, bool hasManifestDb, ProgressBook& progress,
    std::vector<MediaItem>& whatsAppAttachments);

// ---- Preview ----------------------------------------------------------------

// Copies the stored file to a temporary file in `workFolder` chosen by its
// type's kind: "tmp.jpg" for a picture, "tmp.wav" for a sound, "tmp.avi" for a
// video (replacing an earlier one, created private). `tempPath` is set as soon
// as the copy starts. The copy runs in 64 KiB blocks; after each block the
// callback gets bytes copied x 100 / file size, and a non-zero answer ends the
// copy and becomes the status. A HEIC or AVIF picture is not copied but
// decoded: "tmp.jpg" then holds its JPEG (heic_conversion.h), or, when it
// cannot be decoded, the file as it is. Whatever happened after the files
// were opened, the callback finally gets 100. Returns 87 for a file without a
// type or when either file cannot be opened; SystemError(errno) when a read or
// write fails.
[[nodiscard]] Status ExtractPreview(const std::filesystem::path& storedPath,
                                    const std::filesystem::path& workFolder,
                                    ProgressCallback callback, intptr_t userValue,
                                    std::filesystem::path& tempPath);

}  // namespace retrivo

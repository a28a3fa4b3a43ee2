/*
 * Gathers the media of a phone backup into name-sorted lists: camera roll and photo stream
 * pictures, message attachments, app files and per-app attachments, and makes a preview copy of
 * one stored file. Every collector runs the same pipeline: WalkManifest filters manifest entries
 * by domain path, the visit callback probes the stored file for existence, content type and size
 * and builds an item, the list is sorted case-insensitively, and FinishPass adds the pass's share
 * to the shared ProgressBook. The backup-folder collectors take a ready StoredFiles; the device
 * collectors first read the device manifest and build their own stored-path function.
 */
#include "engine/media/media_categories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "engine/manifest/manifest.h"
#include "engine/media/camera_library.h"
#include "engine/media/device_manifest.h"
#include "engine/media/heic_conversion.h"
#include "engine/media/media_type.h"
#include "engine/source/progress_plan.h"
#include "platform/backup_file.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace retrivo {
namespace {

// Substrings matched anywhere in a domain path, so one entry can match several; the device
// filters, lacking the dash or the domain prefix, accept a wider set of paths than their
// backup-folder counterparts.
constexpr std::string_view kCameraRollFilter = "CameraRollDomain-Media/DCIM/";
constexpr std::string_view kPhotoStreamFilter = "MediaDomain-Media/PhotoStreamsData/";
constexpr std::string_view kAttachmentFilter = "/Attachments/";
constexpr std::string_view kAppFilter = "AppDomain-";
constexpr std::string_view kDeviceAppFilter = "AppDomain";
constexpr std::string_view kWhatsAppFilter = "net.whatsapp.WhatsApp";
constexpr std::string_view kDeviceWhatsAppFilter = "whatsapp.WhatsApp";
// Cap on the characters AppNameOf keeps; DeviceAppNameOf has no such cap.
constexpr size_t kMaxAppNameLength = 259;
constexpr size_t kMaxDeviceExtensionLength = 30;
constexpr size_t kPreviewBlockBytes = 64 * 1024;

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Only ASCII letters change case; other bytes, UTF-8 sequences included, pass through and compare
// by their char values.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Case-insensitive ASCII ordering: "apple" sorts before "Banana", and "IMG_1.JPG" and "img_1.jpg"
// compare equal.
bool NameLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

template <typename Item>
void SortItemsByName(std::vector<Item>& items) {
  if (items.size() < 2) return;
  // stable_sort keeps equal names in the order the walk added them, so names differing only in
  // case keep a fixed order.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return NameLess(a.name, b.name); });
}

// A stored file that exists and has a content type.
struct TypedFile {
  std::filesystem::path path;
  std::string extension;  // detected, lower case
  uint64_t size = 0;      // as read; 0 when the size cannot be read
};

// Steps 2, 3 and 5 of a collector: the stored file must exist and have a type.
std::optional<TypedFile> ProbeStoredFile(std::filesystem::path path) {
  std::error_code error;
  // The error_code overloads never throw; a missing file, a folder or an unreadable path all yield
  // nullopt.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  TypedFile file;
  // The extension comes from DetectType rather than from the name, so it can differ from the one
  // in the domain path.
  if (DetectType(path, file.extension) != kStatusOk || file.extension.empty()) return std::nullopt;
  const uintmax_t size = std::filesystem::file_size(path, error);
  // A size that cannot be read becomes 0; the attachment collectors then drop the file, while
  // camera items keep it.
  file.size = error ? 0 : static_cast<uint64_t>(size);
  file.path = std::move(path);
  return file;
}

// The entries each pass of the backup-folder source probes.
bool IsCameraEntry(std::string_view domainPath) {
  return Contains(domainPath, kCameraRollFilter) || Contains(domainPath, kPhotoStreamFilter);
}
bool IsAttachmentEntry(std::string_view domainPath) {
  return Contains(domainPath, kAttachmentFilter);
}
bool IsAppFileEntry(std::string_view domainPath) {
  return Contains(domainPath, kAppFilter);
}

// One pass of a collector over `manifest`: `visit` is called for every entry
// that passes `filter`; progress after every entry, by the estimated cost of
// the work done (progress_plan.h): an entry visited costs far more than one
// passed over, and the entries visited may all lie at one end of the
// manifest. Returns 0 or the callback's non-zero answer.
template <typename Filter, typename Visit>
Status WalkManifest(std::span<const ManifestEntry> manifest, const ProgressBook& progress,
                    int32_t spans, Filter filter, Visit visit) {
  const size_t count = manifest.size();
  uint64_t visits = 0;
  // A first pass counts the entries the filter accepts so the total cost is known before any work;
  // the filter must give the same answer on both passes.
  for (const ManifestEntry& entry : manifest) visits += filter(entry.domainPath) ? 1 : 0;
  const uint64_t total = count * kWalkedEntryCost + visits * kProbedEntryCost;
  uint64_t done = 0;
  // done grows by the walk cost for every entry and by the probe cost for each visit, so it only
  // rises and reaches exactly total on the last entry.
  for (size_t i = 0; i < count; ++i) {
    const ManifestEntry& entry = manifest[i];
    done += kWalkedEntryCost;
    if (filter(entry.domainPath)) {
      visit(entry);
      done += kProbedEntryCost;
    }
    // Reported after every entry, visited or not; the first non-OK answer stops the walk and
    // leaves the items gathered so far in the lists.
    if (const Status answer = progress.Report(progress.LoopPercent(done, total, spans));
        answer != kStatusOk) {
      return answer;
    }
  }
  return kStatusOk;
}

// Ends a pass: on success adds the step's share (the planned one, else
// `fixedShare`) and reports the new base; a stopped pass keeps its answer.
Status FinishPass(Status walked, ProgressBook& progress, int32_t fixedShare) {
  if (walked != kStatusOk) return walked;
  return progress.Advance(progress.StepShare(fixedShare));
}

Status CollectCamera(const StoredFiles& files, ProgressBook& progress,
                     std::vector<MediaItem>& cameraRoll, std::vector<MediaItem>& photoStream) {
  const std::span<const ManifestEntry> manifest = files.manifest;
  const StoredPathFn& storedPath = files.storedPath;
  // Built once per pass from `files` and consulted for every camera roll item.
  const CameraLibrary library = CameraLibrary::OfBackup(files);
  const Status walked = WalkManifest(
      manifest, progress, 2,
      IsCameraEntry,
      [&](const ManifestEntry& entry) {
        auto file = ProbeStoredFile(storedPath(entry));
        if (!file) return;
        // The name is taken from the domain path as it stands, without the detected extension, and
        // zero-size files are kept, unlike in the attachment collectors.
        MediaItem item{file->size, LastPathComponent(entry.domainPath), file->path.string()};
        if (Contains(entry.domainPath, kCameraRollFilter)) {
          // Only camera roll items get a description from the library; photo stream items are
          // pushed as probed.
          library.Describe(CameraRollRelativePath(entry.domainPath), item);
          cameraRoll.push_back(std::move(item));
        } else {
          photoStream.push_back(std::move(item));
        }
      });
  // Sorted even when the walk was stopped, so a partial list is in order too.
  SortByName(cameraRoll);
  SortByName(photoStream);
  // Passes 2 spans to WalkManifest and twice progressSpan as its fixed share, so the camera pass
  // weighs double a single-span pass.
  return FinishPass(walked, progress, 2 * progress.progressSpan);
}

Status CollectAttachments(std::span<const ManifestEntry> manifest, const StoredPathFn& storedPath,
                          ProgressBook& progress, std::vector<AttachmentItem>& attachments) {
  const Status walked = WalkManifest(
      manifest, progress, 1,
      IsAttachmentEntry,
      [&](const ManifestEntry& entry) {
        auto file = ProbeStoredFile(storedPath(entry));
        // Empty files and files whose size could not be read are left out.
        if (!file || file->size == 0) return;
        // The name gets the detected extension in upper case: an entry ending "IMG_4.heic"
        // detected as jpg is listed as "IMG_4.JPG".
        attachments.push_back(AttachmentItem{
            0, file->size, ReplaceExtension(LastPathComponent(entry.domainPath), file->extension),
            file->path.string()});
      });
  SortByName(attachments);
  return FinishPass(walked, progress, progress.progressSpan);
}

}  // namespace

// ---- Names -------------------------------------------------------------------

std::string LastPathComponent(std::string_view domainPath) {
  // "a/b/c.jpg" gives "c.jpg"; a path without a slash comes back whole, and one ending in a slash
  // gives an empty name.
  const size_t slash = domainPath.rfind('/');
  return std::string(slash == std::string_view::npos ? domainPath : domainPath.substr(slash + 1));
}

std::string ReplaceExtension(std::string_view name, std::string_view extension) {
  // rfind gives npos without a dot and min clamps it to the size, keeping the whole name: "photo"
  // with "jpg" becomes "photo.JPG", "a.b.heic" becomes "a.b.JPG".
  std::string result(name.substr(0, std::min(name.rfind('.'), name.size())));
  result += '.';
  for (char c : extension) result += UpperAscii(c);
  return result;
}

namespace {

// Start of "com." or, without one, of "net."; npos without either.
size_t AppMarker(std::string_view domainPath) {
  // "com." wins wherever it lies; "net." is searched only when the path has no "com." at all.
  const size_t com = domainPath.find("com.");
  return com != std::string_view::npos ? com : domainPath.find("net.");
}

}  // namespace

std::string AppNameOf(std::string_view domainPath) {
  const size_t marker = AppMarker(domainPath);
  if (marker == std::string_view::npos) return "other";
  // Without a dash after the marker the path has no app part and is filed under "other".
  const size_t dash = domainPath.find('-', marker + 1);
  if (dash == std::string_view::npos) return "other";
  const size_t start = marker + 4;  // the dash never lies inside "com."
  // "AppDomain-com.example.app-Documents/x.jpg" gives "example.app"; longer names are cut to
  // kMaxAppNameLength characters.
  return std::string(domainPath.substr(start, std::min(dash - start, kMaxAppNameLength)));
}

std::string DeviceAppNameOf(std::string_view domainPath) {
  const size_t marker = AppMarker(domainPath);
  if (marker == std::string_view::npos) return "other";
  const size_t start = marker + 4;
  // Unlike AppNameOf, a missing dash keeps everything after the marker, so "AppDomain-com.x.y"
  // gives "x.y", and no length cap applies.
  const size_t dash = domainPath.find('-', start);
  return std::string(domainPath.substr(
      start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
}

void SortByName(std::vector<MediaItem>& items) {
  SortItemsByName(items);
}
void SortByName(std::vector<AttachmentItem>& items) {
  SortItemsByName(items);
}
void SortByName(std::vector<AppFileItem>& items) {
  SortItemsByName(items);
}

// ---- Collectors of the backup-folder source -----------------------------------

ProbedEntries CountProbedEntries(std::span<const ManifestEntry> manifest) {
  ProbedEntries probed;
  for (const ManifestEntry& entry : manifest) {
    // One entry can be counted in more than one field, for example an app path that also contains
    // "/Attachments/".
    probed.camera += IsCameraEntry(entry.domainPath) ? 1 : 0;
    probed.attachments += IsAttachmentEntry(entry.domainPath) ? 1 : 0;
    probed.appFiles += IsAppFileEntry(entry.domainPath) ? 1 : 0;
  }
  return probed;
}

Status CollectCameraMedia(const StoredFiles& files, ProgressBook& progress,
                          std::vector<MediaItem>& cameraRoll, std::vector<MediaItem>& photoStream) {
  return CollectCamera(files, progress, cameraRoll, photoStream);
}

Status CollectMessageAttachments(const StoredFiles& files, ProgressBook& progress,
                                 std::vector<AttachmentItem>& attachments) {
  return CollectAttachments(files.manifest, files.storedPath, progress, attachments);
}

Status CollectAppFiles(const StoredFiles& files, ProgressBook& progress,
                       std::vector<AppFileItem>& appFiles,
                       std::vector<MediaItem>& whatsAppAttachments) {
  // Only the per-app attachment list is cleared; appFiles is appended to, so the caller decides
  // whether it starts empty.
  whatsAppAttachments.clear();
  // The loop climbs through the share the pass ends with: a loop that ran
  // ahead of it would leave every later step below what is already shown.
  const Status walked = WalkManifest(
      files.manifest, progress, 1,
      IsAppFileEntry,
      [&](const ManifestEntry& entry) {
        auto file = ProbeStoredFile(files.storedPath(entry));
        if (!file) return;
        std::string name = ReplaceExtension(LastPathComponent(entry.domainPath), file->extension);
        // Entries under kWhatsAppFilter become MediaItems in their own list; every other app entry
        // becomes an AppFileItem tagged with its app name.
        if (Contains(entry.domainPath, kWhatsAppFilter)) {
          if (static_cast<uint32_t>(file->size) == 0) return;
          whatsAppAttachments.push_back(
              MediaItem{file->size, std::move(name), file->path.string()});
        } else {
          appFiles.push_back(AppFileItem{file->size, AppNameOf(entry.domainPath), std::move(name),
                                         file->path.string()});
        }
      });
  SortByName(appFiles);
  SortByName(whatsAppAttachments);
  return FinishPass(walked, progress, progress.progressSpan);
}

// ---- Collectors of the device source ------------------------------------------

namespace {

StoredPathFn DeviceStoredPath(const std::filesystem::path& folder, bool hasManifestDb) {
  // folder is captured by value so the returned function stays valid after the caller's path is
  // gone.
  return [folder, hasManifestDb](const ManifestEntry& entry) {
    return StoredPath(folder, entry.fileId, hasManifestDb, false);
  };
}

// Extension of a device app file judged by its name: the text after the last
// "." of `domainPath` when it is at most 30 characters long.
std::optional<std::string> NamedExtension(std::string_view domainPath) {
  // "AppDomain-com.x/Media/clip.MOV" gives "mov"; text longer than 30 characters gives nullopt and
  // the caller falls back to DetectType.
  const size_t dot = domainPath.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view extension = domainPath.substr(dot + 1);
  if (extension.size() > kMaxDeviceExtensionLength) return std::nullopt;
  std::string lower;
  for (char c : extension) lower += LowerAscii(c);
  return lower;
}

}  // namespace

Status CollectDeviceCameraMedia(const std::filesystem::path& deviceBackupFolder, bool hasManifestDb,
                                ProgressBook& progress, std::vector<MediaItem>& cameraRoll,
                                std::vector<MediaItem>& photoStream,
                                const std::filesystem::path& libraryCopy) {
  std::vector<ManifestEntry> manifest;
  // A manifest that cannot be read ends the pass with its status before any progress is reported.
  if (const Status read = ReadDeviceManifest(deviceBackupFolder, hasManifestDb, manifest);
      read != kStatusOk) {
    return read;
  }
  StoredPathFn storedPath = DeviceStoredPath(deviceBackupFolder, hasManifestDb);
  // Captures libraryCopy and storedPath by reference, which holds because CollectCamera finishes
  // before this function returns; the library copy is used when given and present, otherwise the
  // entry's own stored file.
  StoredPathFn databaseFile = [&](const ManifestEntry& entry) {
    std::error_code error;
    return !libraryCopy.empty() && std::filesystem::is_regular_file(libraryCopy, error)
               ? libraryCopy
               : storedPath(entry);
  };
  return CollectCamera(StoredFiles{manifest, storedPath, databaseFile}, progress, cameraRoll,
                       photoStream);
}

Status CollectDeviceMessageAttachments(const std::filesystem::path& deviceBackupFolder,
                                       bool hasManifestDb, ProgressBook& progress,
                                       std::vector<AttachmentItem>& attachments) {
  std::vector<ManifestEntry> manifest;
  if (const Status read = ReadDeviceManifest(deviceBackupFolder, hasManifestDb, manifest);
      read != kStatusOk) {
    return read;
  }
  return CollectAttachments(manifest, DeviceStoredPath(deviceBackupFolder, hasManifestDb), progress,
                            attachments);
}

Status CollectDeviceAppFiles(const std::filesystem::path& deviceBackupFolder, bool hasManifestDb,
                             ProgressBook& progress, std::vector<AppFileItem>& appFiles) {
  std::vector<ManifestEntry> manifest;
  if (const Status read = ReadDeviceManifest(deviceBackupFolder, hasManifestDb, manifest);
      read != kStatusOk) {
    return read;
  }
  const StoredPathFn storedPath = DeviceStoredPath(deviceBackupFolder, hasManifestDb);
  // Uses the wider device filter, "AppDomain" without the dash, and weighs two spans like the
  // camera pass.
  const Status walked = WalkManifest(
      manifest, progress, 2,
      [](std::string_view domainPath) { return Contains(domainPath, kDeviceAppFilter); },
      [&](const ManifestEntry& entry) {
        const std::filesystem::path path = storedPath(entry);
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) return;
        std::string extension;
        // A name-based extension is taken as given: when its kind is none the entry is dropped
        // without looking at the content, and DetectType runs only when the name yields no
        // extension.
        if (auto named = NamedExtension(entry.domainPath)) {
          if (KindOfExtension(*named) == MediaKind::kNone) return;
          extension = std::move(*named);
        } else if (DetectType(path, extension) != kStatusOk || extension.empty()) {
          return;
        }
        const uintmax_t size = std::filesystem::file_size(path, error);
        // Unreadable and zero sizes are both dropped here.
        if (error || size == 0) return;
        appFiles.push_back(AppFileItem{
            static_cast<uint64_t>(size), DeviceAppNameOf(entry.domainPath),
            ReplaceExtension(LastPathComponent(entry.domainPath), extension), path.string()});
      });
  SortByName(appFiles);
  return FinishPass(walked, progress, 2 * progress.progressSpan);
}

Status CollectDeviceWhatsAppAttachments(const std::filesystem::path& deviceBackupFolder,
                                        bool hasManifestDb, ProgressBook& progress,
                                        std::vector<MediaItem>& whatsAppAttachments) {
  std::vector<ManifestEntry> manifest;
  if (const Status read = ReadDeviceManifest(deviceBackupFolder, hasManifestDb, manifest);
      read != kStatusOk) {
    return read;
  }
  const StoredPathFn storedPath = DeviceStoredPath(deviceBackupFolder, hasManifestDb);
  const Status walked = WalkManifest(
      manifest, progress, 1,
      [](std::string_view domainPath) { return Contains(domainPath, kDeviceWhatsAppFilter); },
      [&](const ManifestEntry& entry) {
        auto file = ProbeStoredFile(storedPath(entry));
        if (!file || file->size == 0) return;
        whatsAppAttachments.push_back(MediaItem{
            file->size, ReplaceExtension(LastPathComponent(entry.domainPath), file->extension),
            file->path.string()});
      });
  SortByName(whatsAppAttachments);
  return FinishPass(walked, progress, progress.progressSpan);
}

// ---- Preview -------------------------------------------------------------------

namespace {

// Copies `source` into `temp` in 64 KiB blocks, reporting bytes copied x 100 /
// `size` after each block; a non-zero answer ends the copy and is returned.
Status CopyPreviewBlocks(int source, int temp, uint64_t size, ProgressCallback callback,
                         intptr_t userValue) {
  std::vector<char> block(kPreviewBlockBytes);
  uint64_t copied = 0;
  while (true) {
    const ssize_t got = ::read(source, block.data(), block.size());
    // Interrupted reads and writes are retried; any other error returns its errno as a Status.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SystemError(errno);
    if (got == 0) return kStatusOk;
    // write may take fewer bytes than asked, so the loop continues until the whole block is out.
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(temp, block.data() + written, static_cast<size_t>(got - written));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return SystemError(errno);
      written += put;
    }
    copied += static_cast<uint64_t>(got);
    if (callback) {
      // A 200 KiB file reports 65536 x 100 / 204800 = 32 after its first block; size 0 reports
      // 100, and a file that grew past `size` is held at 100.
      const int32_t percent =
          size == 0 ? 100 : static_cast<int32_t>(std::min<uint64_t>(copied * 100 / size, 100));
      if (const Status answer = callback(userValue, percent); answer != kStatusOk) return answer;
    }
  }
}

// The JPEG of a HEIC/AVIF picture written to `temp`; nullopt when the
// picture cannot be decoded (the caller copies it as it is).
std::optional<Status> WriteDecodedPreview(const std::filesystem::path& storedPath, int temp) {
  std::vector<uint8_t> jpeg;
  // A failed conversion returns nullopt before anything is written, so the fallback copy starts on
  // an empty file; a failed write after that returns its error instead.
  if (ConvertHeicFileToJpegBytes(storedPath, jpeg) != kStatusOk) return std::nullopt;
  for (size_t written = 0; written < jpeg.size();) {
    const ssize_t put = ::write(temp, jpeg.data() + written, jpeg.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return SystemError(errno);
    written += static_cast<size_t>(put);
  }
  return kStatusOk;
}

}  // namespace

Status ExtractPreview(const std::filesystem::path& storedPath,
                      const std::filesystem::path& workFolder, ProgressCallback callback,
                      intptr_t userValue, std::filesystem::path& tempPath) {
  std::string extension;
  // The kind comes from the detected type, not the file name; a file of no known kind gets no
  // preview.
  if (DetectType(storedPath, extension) != kStatusOk || extension.empty()) return kStatusMissing;
  std::string_view tempName;
  // One fixed name per kind, so each new preview replaces the last one of its kind.
  switch (KindOfExtension(extension)) {
    case MediaKind::kPicture:
      tempName = "tmp.jpg";
      break;
    case MediaKind::kSound:
      tempName = "tmp.wav";
      break;
    case MediaKind::kVideo:
      tempName = "tmp.avi";
      break;
    case MediaKind::kNone:
      return kStatusMissing;
  }
  if (platform::CreatePrivateFolder(workFolder)) return kStatusMissing;

  const platform::BackupFile source = platform::OpenBackupFile(storedPath);
  if (!source.opened()) return kStatusMissing;
  const std::filesystem::path target = workFolder / std::string(tempName);
  // Replace rather than write through: an earlier preview may still be open
  // in a player, and a link planted at the name must not be followed.
  ::unlink(target.c_str());
  // O_EXCL fails if anything reappeared at the name after the unlink; mode 0600 keeps the file to
  // its owner.
  platform::UniqueFd temp(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!temp.valid()) return kStatusMissing;
  // Set once the file exists, so the caller learns the path even when filling it fails below.
  tempPath = target;

  // A HEIC photo becomes a real JPEG: "tmp.jpg" must open in any viewer.
  std::optional<Status> status;
  // For HEIF types the decoded JPEG is written; status stays empty only when decoding failed, and
  // then the stored bytes are copied as they are.
  if (IsHeifType(extension)) status = WriteDecodedPreview(storedPath, temp.get());
  if (!status) {
    status = CopyPreviewBlocks(source.fd.get(), temp.get(), source.size, callback, userValue);
  }
  // A final 100 is sent on every path that reaches here, including the decoded case, which reports
  // no progress of its own.
  if (callback) callback(userValue, 100);
  return *status;
}

}  // namespace retrivo

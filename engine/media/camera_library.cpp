/*
 * Indexes the asset rows of a photo library by lower-cased relative path so that camera-roll files
 * of a backup can be matched to them. OfBackup finds and reads the library through the manifest.
 * Describe tries the live index, then the carved index, then, for a .mov, the photo index by base
 * name. All three maps point into assets_, which is filled once in the constructor and never
 * changed, so the pointers survive moves.
 */
#include "engine/media/camera_library.h"

#include <system_error>

namespace retrivo {
namespace {

constexpr std::string_view kCameraRollDomain = "CameraRollDomain-";

// ASCII-only lowering: bytes outside A-Z, UTF-8 sequences included, pass through unchanged, so
// non-ASCII letters must match exactly.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// "media/dcim/100apple/img_0001" of "Media/DCIM/100APPLE/IMG_0001.HEIC":
// the lower-cased path without its extension.
std::string BaseKey(std::string_view relativePath) {
  const size_t slash = relativePath.rfind('/');
  // A dot counts as an extension only after the last slash, so "a.b/c" keeps its whole path.
  const size_t dot = relativePath.rfind('.');
  const bool hasExtension =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  return Lower(hasExtension ? relativePath.substr(0, dot) : relativePath);
}

bool IsMovie(std::string_view relativePath) {
  const std::string lower = Lower(relativePath);
  // Strictly longer than four, so a bare ".mov" is not a movie.
  return lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".mov") == 0;
}

void Take(const dbrecovery::PhotoAsset& asset, bool deleted, MediaItem& item) {
  item.deleted = deleted ? 1 : 0;
  item.date = asset.date;
  item.unixTime = asset.unixTime;
  item.latitude = asset.latitude;
  item.longitude = asset.longitude;
}

}  // namespace

CameraLibrary::CameraLibrary(std::vector<dbrecovery::PhotoAsset> assets)
    : assets_(std::move(assets)) {
  // Carved rows first, so that a live photo wins the base-name index.
  for (const bool live : {false, true}) {
    for (const dbrecovery::PhotoAsset& asset : assets_) {
      if ((asset.deleted == 0) != live) continue;
      const std::string path = asset.RelativePath();
      (live ? live_ : carved_).emplace(Lower(path), &asset);
      if (asset.kind == 0) photosByBase_[BaseKey(path)] = &asset;
    }
  }
}

CameraLibrary CameraLibrary::OfBackup(const StoredFiles& files) {
  for (const ManifestEntry& entry : files.manifest) {
    if (entry.domainPath != kPhotoLibraryDomainPath) continue;
    const std::filesystem::path stored = files.storedPath(entry);
    std::error_code error;
    // Only the first entry with the library's domain path is tried; a missing or unreadable file
    // gives the empty library instead of trying a later entry.
    if (!std::filesystem::is_regular_file(stored, error)) break;
    // The library keeps its newest rows (a photo just moved to Recently
    // Deleted) in its write-ahead log.
    const std::filesystem::path database = files.databaseFile ? files.databaseFile(entry) : stored;
    std::vector<dbrecovery::PhotoAsset> assets;
    if (dbrecovery::ReadPhotoAssets(database, assets) != kStatusOk) break;
    return CameraLibrary(std::move(assets));
  }
  return CameraLibrary();
}

const dbrecovery::PhotoAsset* CameraLibrary::LivePhotoOf(std::string_view relativePath) const {
  if (!IsMovie(relativePath)) return nullptr;
  const auto it = photosByBase_.find(BaseKey(relativePath));
  return it == photosByBase_.end() ? nullptr : it->second;
}

void CameraLibrary::Describe(std::string_view relativePath, MediaItem& item) const {
  const std::string key = Lower(relativePath);
  if (const auto it = live_.find(key); it != live_.end()) {
    Take(*it->second, it->second->trashed != 0, item);
    item.originalName = it->second->originalFileName;
  } else if (const auto carved = carved_.find(key); carved != carved_.end()) {
    Take(*carved->second, true, item);
    item.originalName = carved->second->originalFileName;
  } else if (const dbrecovery::PhotoAsset* photo = LivePhotoOf(relativePath)) {
    Take(*photo, photo->deleted != 0 || photo->trashed != 0, item);
  }
}

// The relative path of a camera-roll entry: its domain path after the domain.
std::string_view CameraRollRelativePath(std::string_view domainPath) {
  // The domain is searched anywhere in the string, not only at its start, and without it the whole
  // path comes back; the view lives only as long as domainPath.
  const size_t at = domainPath.find(kCameraRollDomain);
  return at == std::string_view::npos ? domainPath
                                      : domainPath.substr(at + kCameraRollDomain.size());
}

}  // namespace retrivo

// The camera roll as the phone's photo library sees it: which files are in
// "Recently Deleted" or were purged, and what the library knows of each
// (original name, when and where it was taken).
//
// The library is Photos.sqlite (dbrecovery/apps/photos_db.h). A camera-roll
// file of the backup is described by:
//
//   the live asset row naming it      deleted = its trash state (1: in
//                                     "Recently Deleted")
//   else a carved asset row naming it deleted = 1: purged from the library,
//                                     but the backup still holds the file
//   else, for a movie, the photo      a Live Photo's motion part (IMG_0001.MOV
//   asset of the same folder and      beside IMG_0001.HEIC) shares its photo's
//   base name                         state, date and position
//   else                              nothing: left as it is (deleted 0)
//
// The backup decides which files exist: a trashed or purged asset whose file
// the manifest does not list gives no item.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbrecovery/apps/photos_db.h"
#include "engine/media/media_categories.h"
#include "model/records.h"

namespace retrivo {

// Where the photo library lies in a backup.
inline constexpr std::string_view kPhotoLibraryDomainPath =
    "CameraRollDomain-Media/PhotoData/Photos.sqlite";
inline constexpr std::string_view kPhotoLibraryFileId = "12b144c0bd44f2b3dffd9186d3f9c05b917cee25";
// Name of the device source's working copy of the library.
inline constexpr std::string_view kPhotoLibraryCopyName = "Photos";
// The tables a photo library has (one of them).
inline constexpr std::string_view kPhotoLibraryAssetTables[] = {"ZASSET", "ZGENERICASSET"};

class CameraLibrary {
 public:
  // A library that describes nothing (no Photos.sqlite).
  CameraLibrary() = default;
  explicit CameraLibrary(std::vector<dbrecovery::PhotoAsset> assets);
  // The indexes point into the assets: moved, never copied.
  CameraLibrary(CameraLibrary&&) = default;
  CameraLibrary& operator=(CameraLibrary&&) = default;
  CameraLibrary(const CameraLibrary&) = delete;
  CameraLibrary& operator=(const CameraLibrary&) = delete;

  // The library of the backup whose manifest is `files`: its Photos.sqlite
  // entry read, or an empty library when there is none or it cannot be read.
  [[nodiscard]] static CameraLibrary OfBackup(const StoredFiles& files);

  // Sets `deleted`, `originalName`, `date`, `unixTime`, `latitude` and
  // `longitude` of the camera-roll item whose file is `relativePath` (the
  // path inside CameraRollDomain, "Media/DCIM/100APPLE/IMG_0001.HEIC").
  void Describe(std::string_view relativePath, MediaItem& item) const;

  [[nodiscard]] bool Empty() const { return live_.empty() && carved_.empty(); }

 private:
  const dbrecovery::PhotoAsset* LivePhotoOf(std::string_view relativePath) const;

  std::vector<dbrecovery::PhotoAsset> assets_;
  // Relative paths, lower-cased -> asset.
  std::map<std::string, const dbrecovery::PhotoAsset*> live_;
  std::map<std::string, const dbrecovery::PhotoAsset*> carved_;
  // Folder + "/" + base name (no extension), lower-cased -> photo asset.
  std::map<std::string, const dbrecovery::PhotoAsset*> photosByBase_;
};

// The relative path inside CameraRollDomain of a camera-roll manifest entry:
// "CameraRollDomain-Media/DCIM/100APPLE/IMG_0001.HEIC" ->
// "Media/DCIM/100APPLE/IMG_0001.HEIC".
[[nodiscard]] std::string_view CameraRollRelativePath(std::string_view domainPath);

}  // namespace retrivo

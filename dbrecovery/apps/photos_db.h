// The photo library database (Photos.sqlite): what the phone's photo library
// says about the files of the camera roll.
//
// Stored as CameraRollDomain "Media/PhotoData/Photos.sqlite". One row per
// photo or video, in a Core Data table that was renamed with iOS 14:
//
//   ZASSET (iOS 14 and later), ZGENERICASSET (iOS 13 and earlier)
//     Z_PK                   row id
//     ZDIRECTORY, ZFILENAME  where the file lies: "Media/" + ZDIRECTORY + "/" +
//                            ZFILENAME in CameraRollDomain, e.g. "DCIM/100APPLE"
//                            and "IMG_0001.HEIC"
//     ZKIND                  0 photo, 1 video
//     ZDATECREATED           capture time, seconds since 2001 (a real number)
//     ZLATITUDE, ZLONGITUDE  degrees; -180 in both means "no position"
//     ZTRASHEDSTATE          1: in the "Recently Deleted" album (the file stays
//                            until it is purged, about 30 days later)
//     ZTRASHEDDATE           when it was put there, seconds since 2001
//     ZADDITIONALATTRIBUTES  Z_PK of its ZADDITIONALASSETATTRIBUTES row
//
//   ZADDITIONALASSETATTRIBUTES
//     Z_PK                   row id
//     ZASSET                 Z_PK of its asset
//     ZORIGINALFILENAME      the name the file had when it was taken or imported
//
// Columns are found by their names: every system version adds some and
// Core Data moves them around. A column the table lacks (older systems have no
// ZTRASHEDSTATE and keep the position as a blob) is simply not read. After a
// purge the asset row is gone from the b-tree; a row carved from deleted
// space still names its file, so it is returned too, flagged deleted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/status.h"

namespace retrivo::dbrecovery {

// Longitude and latitude a row stores for "no position".
inline constexpr double kNoPhotoPosition = -180.0;

// One asset row.
struct PhotoAsset {
  int32_t deleted = 0;                     // 1: carved from deleted space (purged from the library)
  int32_t trashed = 0;                     // 1: ZTRASHEDSTATE 1, in "Recently Deleted"
  int32_t kind = -1;                       // ZKIND: 0 photo, 1 video; -1 when not stored
  int64_t rowId = 0;                       // Z_PK; 0 for carved rows
  int64_t attributesKey = 0;               // ZADDITIONALATTRIBUTES; 0 when not stored
  std::string directory;                   // ZDIRECTORY, "DCIM/100APPLE"
  std::string fileName;                    // ZFILENAME, "IMG_0001.HEIC"
  std::string originalFileName;            // from ZADDITIONALASSETATTRIBUTES, or ""
  std::string date;                        // ZDATECREATED as local display text, or ""
  std::optional<int64_t> unixTime;         // instant of `date`
  std::optional<int64_t> trashedUnixTime;  // ZTRASHEDDATE, when stored
  std::optional<double> latitude;          // both set, or neither
  std::optional<double> longitude;

  // "Media/" + directory + "/" + fileName: the file's relative path in
  // CameraRollDomain.
  [[nodiscard]] std::string RelativePath() const;
};

// Replaces `assets` by the asset rows of `photosDb`: live rows in b-tree order,
// then carved rows (each carved row once, never one equal to a live row's
// file). Rows without a directory and file name are left out. Returns the
// open error of the file, kStatusMissing when it holds neither asset table, or
// kStatusOk.
[[nodiscard]] Status ReadPhotoAssets(const std::filesystem::path& photosDb,
                                     std::vector<PhotoAsset>& assets);

}  // namespace retrivo::dbrecovery

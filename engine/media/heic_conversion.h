// HEIC photos as JPEG: for the preview and for the export's "--convert-heic".
//
// iPhones store photos as HEIC (HEVC images in the HEIF container) since
// iOS 11; many viewers and the window's picture control know only the common
// formats. These functions decode the primary image of a HEIF file with
// libheif (HEIC, and AVIF, which shares the container) and write it as a
// baseline JPEG with libjpeg:
//
//   - rotation and mirroring stored in the file are applied to the pixels, so
//     the JPEG's Exif orientation is set to 1 (upright);
//   - the Exif block (capture date, camera, GPS position) is carried over when
//     it fits one JPEG segment, and so is an ICC colour profile (iPhone photos
//     are Display P3);
//   - 10-bit (HDR) images are reduced to 8 bits; an alpha channel is dropped.
//
// Use from the window (preview), on a worker thread:
//
//   std::vector<uint8_t> jpeg;
//   HeicConversion how;
//   how.maxSide = 2048;                          // scaled down for the screen
//   if (ConvertHeicFileToJpegBytes(storedPath, jpeg, how) == kStatusOk)
//     image.loadFromData(jpeg.data(), int(jpeg.size()), "JPEG");
//
// or let ExtractPreview (media_categories.h) write the preview file "tmp.jpg"
// as a real JPEG, which it does for every HEIC/AVIF file. The export writes the
// original file and, when asked to, ConvertHeicFile's JPEG beside it.
//
// Thread-safe; every call has its own decoder. Status values: kStatusOk;
// kStatusMissing (87) for content that is not a HEIF image libheif can decode
// (the reason in `error` when given); a SystemError for files that cannot be
// read or written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "model/status.h"

namespace retrivo {

// The largest width or height decoded: 16384 holds a 48-megapixel photo
// (8064 x 6048) with room to spare and bounds the memory a hostile file can
// ask for.
inline constexpr int kMaxHeifSide = 16384;

struct HeicConversion {
  int quality = 92;  // JPEG quality, 1..100
  int maxSide = 0;   // > 0: scaled down (keeping the aspect) so that neither side exceeds it
};

// Decodes `heif` (the whole file in memory); on success `jpeg` holds the
// bytes of the JPEG file (on failure it is left empty).
[[nodiscard]] Status ConvertHeicToJpeg(std::span<const uint8_t> heif, std::vector<uint8_t>& jpeg,
                                       const HeicConversion& how = {},
                                       std::string* error = nullptr);

// The same from a file.
[[nodiscard]] Status ConvertHeicFileToJpegBytes(const std::filesystem::path& heif,
                                                std::vector<uint8_t>& jpeg,
                                                const HeicConversion& how = {},
                                                std::string* error = nullptr);

// Writes the JPEG of the HEIF file `heif` to the new file `jpeg` (mode 0644
// less the umask, like the export's copies). An existing file is never
// replaced or followed: SystemError(EEXIST). Nothing is left behind on
// failure.
[[nodiscard]] Status ConvertHeicFile(const std::filesystem::path& heif,
                                     const std::filesystem::path& jpeg,
                                     const HeicConversion& how = {}, std::string* error = nullptr);

}  // namespace retrivo

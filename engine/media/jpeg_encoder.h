// Writing RGB pictures as baseline JPEG files with libjpeg, for
// heic_conversion.h.
//
// The file is laid out as:
//
//   FF D8                  start of image
//   FF E0 "JFIF" ...       written by libjpeg
//   FF E1 "Exif\0\0" TIFF  when an Exif block is given (orientation made 1)
//   FF E2 "ICC_PROFILE"    when a profile is given (split over segments)
//   ...                    the compressed picture
//   FF D9                  end of image
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/media/heif_decoder.h"
#include "model/status.h"

namespace retrivo {

// Largest TIFF structure one APP1 segment can carry: a segment holds at most
// 65533 bytes after its length, "Exif\0\0" takes 6 of them.
inline constexpr size_t kMaxExifTiffBytes = 65533 - 6;

// The TIFF structure of an Exif block as HEIF files keep it (4-byte
// big-endian offset, then the TIFF structure at 4 + offset), with the
// orientation of its first directory (tag 0x0112) set to 1: the decoded pixels
// are already upright. Empty when the block is not a TIFF structure or is too
// large for one segment.
[[nodiscard]] std::vector<uint8_t> UprightExifTiff(std::span<const uint8_t> heifExifBlock);

// Encodes `picture` at `quality` (clamped to 1..100) with its Exif and ICC
// profile. kStatusOk, or kStatusMissing with libjpeg's message in `error`.
[[nodiscard]] Status EncodeJpeg(const HeifPicture& picture, int quality, std::vector<uint8_t>& jpeg,
                                std::string* error);

}  // namespace retrivo

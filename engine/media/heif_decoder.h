// Decoding the primary image of a HEIF file (HEIC, AVIF) into 8-bit RGB with
// libheif, for heic_conversion.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/status.h"

struct heif_image;

namespace retrivo {

// A decoded picture: `height` rows of `width` RGB pixels (3 bytes each), row
// y starting at Row(y); plus the metadata that travels with the pixels. A
// picture with an alpha channel (message stickers) is laid over white.
class HeifPicture {
 public:
  [[nodiscard]] int Width() const { return width_; }
  [[nodiscard]] int Height() const { return height_; }
  [[nodiscard]] const uint8_t* Row(int y) const {
    return pixels_ + static_cast<size_t>(y) * stride_;
  }

  // The Exif block as the file keeps it: a 4-byte big-endian offset, then
  // (at 4 + offset) the TIFF structure. Empty when there is none.
  std::vector<uint8_t> exif;
  // An ICC colour profile, empty when the file has none (or only the
  // "nclx" colour description).
  std::vector<uint8_t> iccProfile;

 private:
  friend Status DecodeHeif(std::span<const uint8_t>, int, HeifPicture&, std::string*);
  struct ImageRelease {
    void operator()(heif_image* image) const;
  };
  std::unique_ptr<heif_image, ImageRelease> image_;
  std::vector<uint8_t> overWhite_;  // the pixels of a picture with alpha, laid over white
  const uint8_t* pixels_ = nullptr;
  size_t stride_ = 0;
  int width_ = 0;
  int height_ = 0;
};

// Decodes the primary image of `heif` with its rotation and mirroring applied,
// scaled down to at most `maxSide` pixels a side when maxSide > 0. kStatusOk;
// kStatusMissing with the reason in `error` (when given) for content libheif
// cannot read or decode, or an image larger than kMaxHeifSide a side.
[[nodiscard]] Status DecodeHeif(std::span<const uint8_t> heif, int maxSide, HeifPicture& picture,
                                std::string* error);

}  // namespace retrivo

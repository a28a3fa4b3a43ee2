// HEIC pictures for the tests, made by Debian's heif-enc (libheif-examples)
// from a raw picture written here, and a JPEG reader to look at what the
// conversions wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace retrivo::test {

// A `width` x `height` HEIC (both even): left half red, right half blue.
// Empty when heif-enc is missing or fails; tests then skip with
// kHeifEncMissing.
std::vector<uint8_t> MakeHeic(int width, int height);

// The same with an alpha channel, as message stickers have: left half
// opaque red, right half fully transparent.
std::vector<uint8_t> MakeHeicWithAlpha(int width, int height);
inline constexpr const char* kHeifEncMissing =
    "heif-enc (Debian package libheif-examples) is not installed: run scripts/setup.sh";

// A decoded JPEG: rows of `width` RGB pixels; width 0 when `jpeg` is not one.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  // The pixel at (x, y).
  [[nodiscard]] const uint8_t* At(int x, int y) const {
    return rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
  }
};
RgbPicture ReadJpeg(const std::vector<uint8_t>& jpeg);

}  // namespace retrivo::test

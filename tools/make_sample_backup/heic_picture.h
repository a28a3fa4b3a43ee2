// HEIC pictures for the sample backups, encoded with libheif (HEVC through
// x265), the way an iPhone camera stores its photos since iOS 11.
#pragma once

#include <cstdint>
#include <vector>

namespace retrivo::sample {

// A `width` x `height` HEIC (both even) of two colour bands: the left half
// `left`, the right half `right` (RGB). Throws std::runtime_error when libheif
// has no HEVC encoder or fails.
struct Rgb {
  uint8_t r, g, b;
};
std::vector<uint8_t> MakeHeic(int width, int height, Rgb left, Rgb right);

}  // namespace retrivo::sample

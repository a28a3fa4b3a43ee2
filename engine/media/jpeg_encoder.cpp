#include "engine/media/jpeg_encoder.h"

// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include <algorithm>

namespace retrivo {
namespace {

// ---- Exif orientation ----------------------------------------------------------
//
// TIFF structure (offsets from its start, integers in its byte order):
//
//   0  "II" (little-endian) or "MM" (big-endian)
//   2  42
//   4  offset of the first directory (IFD0)
//   IFD: count (2), then count entries of 12 bytes:
//        tag (2)  type (2)  count (4)  value or offset (4)
//   Orientation: tag 0x0112, type 3 (SHORT), count 1, value in the first 2
//   bytes of the value field.

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

struct TiffBytes {
  std::span<uint8_t> bytes;
  bool littleEndian = false;

  [[nodiscard]] bool Fits(size_t ofs, size_t len) const {
    return ofs <= bytes.size() && len <= bytes.size() - ofs;
  }
  [[nodiscard]] uint32_t Get(size_t ofs, size_t len) const {
    uint32_t value = 0;
    for (size_t i = 0; i < len; ++i) {
      const uint32_t byte = bytes[ofs + i];
      value |= littleEndian ? byte << (8 * i) : byte << (8 * (len - 1 - i));
    }
    return value;
  }
  void Put16(size_t ofs, uint16_t value) {
    bytes[ofs + (littleEndian ? 0 : 1)] = static_cast<uint8_t>(value & 0xFF);
    bytes[ofs + (littleEndian ? 1 : 0)] = static_cast<uint8_t>(value >> 8);
  }
};

// ---- libjpeg with errors returned, not exit() ----------------------------------

struct ErrorManager {
  jpeg_error_mgr base;  // first: libjpeg sees only this part
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void ReturnToCaller(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

// What the encoding hands back; kept outside the frame that calls setjmp, so
// that its values survive a jump.
struct EncodeOutput {
  unsigned char* buffer = nullptr;  // malloc'd by libjpeg
  unsigned long size = 0;
  ErrorManager errors{};
};

// Only plain C values live in this frame: a jump out of libjpeg skips no
// destructor. Returns false with errors.message set on failure.
bool CompressRows(const HeifPicture& picture, int quality, const uint8_t* exifSegment,
                  unsigned exifLength, const uint8_t* icc, unsigned iccLength,
                  EncodeOutput& output) {
  jpeg_compress_struct info;
  info.err = jpeg_std_error(&output.errors.base);
  output.errors.base.error_exit = ReturnToCaller;
  if (setjmp(output.errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &output.buffer, &output.size);
  info.image_width = static_cast<JDIMENSION>(picture.Width());
  info.image_height = static_cast<JDIMENSION>(picture.Height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  if (exifLength > 0) jpeg_write_marker(&info, JPEG_APP0 + 1, exifSegment, exifLength);
  if (iccLength > 0) jpeg_write_icc_profile(&info, icc, iccLength);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.Row(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// The largest ICC profile written: a profile of more bytes than this is left
// out (Display P3 profiles are about 500 bytes).
constexpr size_t kMaxIccBytes = 4 * 1024 * 1024;

}  // namespace

std::vector<uint8_t> UprightExifTiff(std::span<const uint8_t> heifExifBlock) {
  if (heifExifBlock.size() < 4) return {};
  const uint32_t offset = (uint32_t{heifExifBlock[0]} << 24) | (uint32_t{heifExifBlock[1]} << 16) |
                          (uint32_t{heifExifBlock[2]} << 8) | heifExifBlock[3];
  if (offset > heifExifBlock.size() - 4) return {};
  std::vector<uint8_t> copy(heifExifBlock.begin() + 4 + offset, heifExifBlock.end());
  if (copy.size() < 8 || copy.size() > kMaxExifTiffBytes) return {};

  TiffBytes tiff{copy};
  if (copy[0] == 'I' && copy[1] == 'I') {
    tiff.littleEndian = true;
  } else if (!(copy[0] == 'M' && copy[1] == 'M')) {
    return {};
  }
  if (tiff.Get(2, 2) != 42) return {};
  const size_t directory = tiff.Get(4, 4);
  if (!tiff.Fits(directory, 2)) return copy;  // no directory to mend: keep as it is
  const size_t count = tiff.Get(directory, 2);
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = directory + 2 + 12 * i;
    if (!tiff.Fits(entry, 12)) break;
    if (tiff.Get(entry, 2) == kOrientationTag && tiff.Get(entry + 2, 2) == kShortType &&
        tiff.Get(entry + 4, 4) == 1) {
      tiff.Put16(entry + 8, 1);
    }
  }
  return copy;
}

Status EncodeJpeg(const HeifPicture& picture, int quality, std::vector<uint8_t>& jpeg,
                  std::string* error) {
  jpeg.clear();
  if (picture.Width() <= 0 || picture.Height() <= 0) {
    if (error != nullptr) *error = "empty picture";
    return kStatusMissing;
  }
  std::vector<uint8_t> exifSegment;
  if (const std::vector<uint8_t> tiff = UprightExifTiff(picture.exif); !tiff.empty()) {
    static constexpr uint8_t kExifName[] = {'E', 'x', 'i', 'f', 0, 0};
    exifSegment.assign(std::begin(kExifName), std::end(kExifName));
    exifSegment.insert(exifSegment.end(), tiff.begin(), tiff.end());
  }
  const std::vector<uint8_t>& icc = picture.iccProfile;
  const unsigned iccLength = icc.size() <= kMaxIccBytes ? static_cast<unsigned>(icc.size()) : 0;

  EncodeOutput output;
  const bool done =
      CompressRows(picture, std::clamp(quality, 1, 100), exifSegment.data(),
                   static_cast<unsigned>(exifSegment.size()), icc.data(), iccLength, output);
  if (done && output.buffer != nullptr) jpeg.assign(output.buffer, output.buffer + output.size);
  std::free(output.buffer);
  if (!done) {
    if (error != nullptr) *error = std::string("JPEG encoding failed: ") + output.errors.message;
    return kStatusMissing;
  }
  return kStatusOk;
}

}  // namespace retrivo

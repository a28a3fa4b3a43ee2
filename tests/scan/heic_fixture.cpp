/*
 * Builds HEIC test pictures and reads JPEG output back. For a HEIC it writes a small raw picture
 * into a temporary directory: a Y4M frame, or an RGBA PNG when alpha is wanted. It then runs the
 * external heif-enc encoder on that file and returns the encoded bytes, or an empty vector when
 * the encoder does not succeed. ReadJpeg decodes JPEG bytes into an RgbPicture with libjpeg.
 * libjpeg's fatal errors go through a longjmp back into Decompress, so a bad stream yields an
 * empty picture instead of ending the process.
 */
#include "heic_fixture.h"

#include <sys/wait.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>
#include <zlib.h>

#include "scan_fixtures.h"

namespace retrivo::test {

// A YUV4MPEG2 (4:2:0) picture: the plain input heif-enc takes besides PNG and
// JPEG. Red is Y 81 U 90 V 240, blue Y 41 U 240 V 110.
static std::vector<uint8_t> Y4m(int width, int height) {
  // The header fixes one frame rate, progressive frames, square pixels and JPEG-sited 4:2:0
  // chroma. A single FRAME marker follows, so the file holds exactly one picture.
  const std::string header = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                             " F25:1 Ip A1:1 C420jpeg\nFRAME\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  // Appends one w x h plane row by row. The left half of each row takes `left` and the rest takes
  // `right`. With odd w the right part is one column wider: for w 5, columns 0-1 are left and 2-4
  // are right.
  auto plane = [&](int w, int h, uint8_t left, uint8_t right) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) bytes.push_back(x < w / 2 ? left : right);
    }
  };
  plane(width, height, 81, 41);
  // Chroma planes are half size each way, which is why the header asks for even sizes. With width
  // 6 and height 4, each chroma plane is 3 x 2. U is written before V, the Y4M plane order.
  plane(width / 2, height / 2, 90, 240);
  plane(width / 2, height / 2, 240, 110);
  return bytes;
}

// A PNG of 8-bit RGBA pixels, compressed with zlib.
static std::vector<uint8_t> RgbaPng(int width, int height) {
  // Each PNG scanline is one filter-type byte followed by 4 bytes per pixel, so raw ends up
  // height*(1+4*width) bytes. A 4 x 2 picture gives 2*17 = 34 bytes.
  std::vector<uint8_t> raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < width; ++x) {
      const bool left = x < width / 2;
      // Left pixels are opaque red (255,0,0,255); right pixels are all zero, which is fully
      // transparent.
      raw.insert(raw.end(), {static_cast<uint8_t>(left ? 255 : 0), 0, 0,
                             static_cast<uint8_t>(left ? 255 : 0)});
    }
  }
  // compressBound gives the worst-case deflate size. compress rewrites packedSize to the real
  // length, and the resize trims the buffer to it.
  uLongf packedSize = compressBound(raw.size());
  std::vector<uint8_t> packed(packedSize);
  compress(packed.data(), &packedSize, raw.data(), raw.size());
  packed.resize(packedSize);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto be32 = [](std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  };
  // A chunk is the big-endian length of its data alone, then the 4-byte type and the data, then a
  // CRC-32 over type plus data. body gathers type and data so one crc32 call covers both and the
  // length stays out of the CRC.
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    be32(png, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    be32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  // IHDR data is 13 bytes: width and height as big-endian 32-bit values, then five one-byte
  // fields.
  std::vector<uint8_t> header;
  be32(header, static_cast<uint32_t>(width));
  be32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  chunk("IHDR", header);
  chunk("IDAT", packed);
  // IEND carries no data, so it is just a zero length, the type and the CRC of the type alone.
  chunk("IEND", {});
  return png;
}

// Runs heif-enc on `input` (named with its format's extension).
static std::vector<uint8_t> EncodeHeic(const std::string& inputName,
                                       const std::vector<uint8_t>& picture) {
  // heif-enc picks its input reader from the file extension, so inputName must end in the format's
  // extension. Both files live in a directory that TempDir owns for this call.
  TempDir dir;
  const auto input = dir.path() / inputName;
  const auto output = dir.path() / "picture.heic";
  WriteFile(input, picture);
  // Output is discarded so a missing tool prints nothing; only the exit status is looked at.
  const std::string command =
      "heif-enc -q 90 -o '" + output.string() + "' '" + input.string() + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // All of these return an empty vector, which callers take as the tool being unavailable: a
  // signal, a non-zero encoder exit, or the shell's own non-zero status when it cannot find
  // heif-enc.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return ReadFile(output);
}

std::vector<uint8_t> MakeHeic(int width, int height) {
  // The Y4M path carries no alpha plane, so this HEIC holds colour only.
  return EncodeHeic("picture.y4m", Y4m(width, height));
}

std::vector<uint8_t> MakeHeicWithAlpha(int width, int height) {
  return EncodeHeic("picture.png", RgbaPng(width, height));
}

namespace {

struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg's default error_exit ends the process; this replacement jumps back to the setjmp in
// Decompress instead. The cast works because base is the first member of JpegErrors, so info->err
// points at the whole struct.
extern "C" void JumpBack(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

// Plain C values only in this frame (a jump skips no destructor).
bool Decompress(const std::vector<uint8_t>& jpeg, RgbPicture& picture, JpegErrors& errors) {
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JumpBack;
  // setjmp returns 0 on the first pass and 1 after JumpBack. On the second return the decompressor
  // is destroyed and false is reported, with picture possibly already resized.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  // The output colour space must be set between reading the header and starting decompression.
  // JCS_RGB makes libjpeg emit 3 bytes per pixel, which the buffer size below relies on.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  picture.width = static_cast<int>(info.output_width);
  picture.height = static_cast<int>(info.output_height);
  picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  // Reads one scanline per call straight into place. output_scanline advances with each call, so
  // row N starts at N*width*3.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row =
        picture.rgb.data() + static_cast<size_t>(info.output_scanline) * picture.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

RgbPicture ReadJpeg(const std::vector<uint8_t>& jpeg) {
  RgbPicture picture;
  JpegErrors errors{};
  // Empty input is refused before libjpeg sees it. On failure a fresh default picture (width 0) is
  // returned instead of the partly filled one.
  if (jpeg.empty() || !Decompress(jpeg, picture, errors)) return RgbPicture{};
  return picture;
}

}  // namespace retrivo::test

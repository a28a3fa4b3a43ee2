#include "engine/media/media_type.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace retrivo {
namespace {

// ---- Byte helpers over the probed head (always kTypeProbeBytes long) -------

using Head = std::span<const uint8_t>;

bool BytesAt(Head head, size_t offset, std::string_view bytes) {
  return offset <= head.size() && bytes.size() <= head.size() - offset &&
         std::memcmp(head.data() + offset, bytes.data(), bytes.size()) == 0;
}

uint16_t Le16(Head head, size_t offset) {
  return static_cast<uint16_t>(head[offset] | (head[offset + 1] << 8));
}

uint32_t Le32(Head head, size_t offset) {
  return static_cast<uint32_t>(head[offset]) | (static_cast<uint32_t>(head[offset + 1]) << 8) |
         (static_cast<uint32_t>(head[offset + 2]) << 16) |
         (static_cast<uint32_t>(head[offset + 3]) << 24);
}

uint32_t Be32(Head head, size_t offset) {
  return (static_cast<uint32_t>(head[offset]) << 24) |
         (static_cast<uint32_t>(head[offset + 1]) << 16) |
         (static_cast<uint32_t>(head[offset + 2]) << 8) | static_cast<uint32_t>(head[offset + 3]);
}

// True when `bytes` starts at some offset whose whole sequence lies within
// the first 32 bytes.
bool OccursInFirst32(Head head, std::string_view bytes) {
  for (size_t offset = 0; offset + bytes.size() <= 32; ++offset) {
    if (BytesAt(head, offset, bytes)) return true;
  }
  return false;
}

using namespace std::string_view_literals;

// ---- Detectors, one per content type ----------------------------------------

// Program stream: pack header 00 00 01 BA with a system header 00 00 01 BB;
// elementary stream: sequence header 00 00 01 B3 with a GOP header 00 00 01 B8.
bool IsMpeg(Head head) {
  if (BytesAt(head, 0, "\x00\x00\x01\xBA"sv)) return OccursInFirst32(head, "\x00\x00\x01\xBB"sv);
  if (BytesAt(head, 0, "\x00\x00\x01\xB3"sv)) return OccursInFirst32(head, "\x00\x00\x01\xB8"sv);
  return false;
}

bool IsMp4(Head head) {
  return BytesAt(head, 4, "ftyp") && (BytesAt(head, 8, "iso") || BytesAt(head, 8, "mp42"));
}

bool IsRealMedia(Head head) {
  return BytesAt(head, 0, ".RMF");
}

// ASF header object GUID 75B22630-668E-11CF-A6D9-00AA0062CE6C as stored.
bool IsAsf(Head head) {
  return BytesAt(head, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv);
}

bool IsAvi(Head head) {
  return BytesAt(head, 0, "RIFF") && BytesAt(head, 8, "AVI ") && BytesAt(head, 12, "LIST");
}

bool Is3gp(Head head) {
  return BytesAt(head, 4, "ftyp") && BytesAt(head, 8, "3gp");
}

// ID3v2 tag: "ID3", version bytes not FF, no undefined flag bits, a
// synchsafe size (every byte below 0x80).
bool IsMp3(Head head) {
  return BytesAt(head, 0, "ID3") && head[3] != 0xFF && head[4] != 0xFF && (head[5] & 0x1F) == 0 &&
         head[6] < 0x80 && head[7] < 0x80 && head[8] < 0x80 && head[9] < 0x80;
}

bool IsMidi(Head head) {
  return BytesAt(head, 0, "MThd") && Be32(head, 4) == 6 && BytesAt(head, 14, "MTrk");
}

bool IsWave(Head head) {
  return BytesAt(head, 0, "RIFF") && BytesAt(head, 8, "WAVE") && BytesAt(head, 12, "fmt ");
}

bool IsQuickTime(Head head) {
  return BytesAt(head, 0, "moov") || (BytesAt(head, 4, "ftyp") && BytesAt(head, 8, "qt  "));
}

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

bool IsGif(Head head) {
  return BytesAt(head, 0, "GIF") && IsDigit(head[3]) && IsDigit(head[4]) && head[5] >= 'a' &&
         head[5] <= 'z';
}

// BITMAPFILEHEADER with zero reserved words and a 40-byte BITMAPINFOHEADER.
bool IsBmp(Head head) {
  return (BytesAt(head, 0, "BM") || BytesAt(head, 0, "BA")) && Le16(head, 6) == 0 &&
         Le16(head, 8) == 0 && Le32(head, 14) == 40;
}

// SOI followed by a JFIF APP0 or an Exif APP1 segment; any other first
// segment is not taken as a JPEG.
bool IsJpeg(Head head) {
  return (BytesAt(head, 0, "\xFF\xD8\xFF\xE0"sv) && BytesAt(head, 6, "JFIF")) ||
         (BytesAt(head, 0, "\xFF\xD8\xFF\xE1"sv) && BytesAt(head, 6, "Exif"));
}

bool IsPng(Head head) {
  return BytesAt(head, 0, "\x89PNG\r\n\x1A\n"sv);
}

// ICONDIR (6 bytes) followed by `count` ICONDIRENTRY records of 16 bytes:
//
//   entry byte  0  width      1  height   2  colours   3  reserved (0)
//               4  planes (2)            6  bit count (2)
//               8  image size (4)       12  image offset (4)
//
// The images follow the directory back to back, so each entry's offset must
// equal the running offset.
bool IsIco(Head head) {
  if (!BytesAt(head, 0, "\x00\x00\x01\x00"sv)) return false;
  const uint32_t count = Le16(head, 4);
  if (count == 0 || count * 16 + 6 > kTypeProbeBytes) return false;
  uint64_t runningOffset = count * 16 + 6;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = 6 + 16 * size_t{i};
    if (head[entry + 3] != 0) return false;
    if (Le32(head, entry + 12) != runningOffset) return false;
    runningOffset += Le32(head, entry + 8);
  }
  return true;
}

struct TypeRow {
  std::string_view extension;
  bool (*detector)(Head);
};

// The table in row order; rows sharing a detector never win over their first.
constexpr std::array<TypeRow, 20> kTypeTable = {{
    {"mpeg", IsMpeg}, {"mpg", IsMpeg},  {"vob", IsMpeg},      {"mp4", IsMp4}, {"rmvb", IsRealMedia},
    {"wmv", IsAsf},   {"wma", IsAsf},   {"avi", IsAvi},       {"3gp", Is3gp}, {"mp3", IsMp3},
    {"mid", IsMidi},  {"wav", IsWave},  {"mov", IsQuickTime}, {"gif", IsGif}, {"bmp", IsBmp},
    {"jpg", IsJpeg},  {"jpeg", IsJpeg}, {"jpe", IsJpeg},      {"png", IsPng}, {"ico", IsIco},
}};

}  // namespace

std::string_view DetectTypeOfHeader(std::span<const uint8_t> head) {
  if (head.size() < kTypeProbeBytes) return {};
  head = head.first(kTypeProbeBytes);
  for (const TypeRow& row : kTypeTable) {
    if (row.detector(head)) return row.extension;
  }
  return {};
}

Status DetectType(const std::filesystem::path& file, std::string& extension) {
  extension.clear();
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    const int error = errno;
    return error != 0 ? error : kStatusMissing;
  }
  std::array<uint8_t, kTypeProbeBytes> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  if (static_cast<size_t>(in.gcount()) < head.size()) return kStatusShortRead;
  extension = DetectTypeOfHeader(head);
  return kStatusOk;
}

MediaKind KindOfExtension(std::string_view extension) {
  if (extension.empty()) return MediaKind::kNone;
  if (kPictureExtensions.find(extension) != std::string_view::npos) return MediaKind::kPicture;
  if (kSoundExtensions.find(extension) != std::string_view::npos) return MediaKind::kSound;
  if (kVideoExtensions.find(extension) != std::string_view::npos) return MediaKind::kVideo;
  return MediaKind::kNone;
}

}  // namespace retrivo

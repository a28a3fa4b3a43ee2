#include "engine/media/media_type.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/backup_file.h"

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

// ---- Detectors of the formats of current phones -------------------------------

bool AnyOf(std::string_view value, std::span<const std::string_view> choices) {
  return std::find(choices.begin(), choices.end(), value) != choices.end();
}
bool AnyOf(std::string_view value, std::initializer_list<std::string_view> choices) {
  return AnyOf(value, std::span<const std::string_view>(choices.begin(), choices.size()));
}

// The four-character code at `offset` (the head always holds it: callers stay
// below kTypeProbeBytes - 4).
std::string_view FourCc(Head head, size_t offset) {
  return {reinterpret_cast<const char*>(head.data() + offset), 4};
}

// An ISO base media "ftyp" box at the start of the file: its major brand and
// the compatible brands that lie inside both the box and the head.
struct FileTypeBox {
  std::string_view major;
  std::vector<std::string_view> compatible;

  [[nodiscard]] bool Lists(std::span<const std::string_view> brands) const {
    return std::any_of(compatible.begin(), compatible.end(),
                       [&](std::string_view brand) { return AnyOf(brand, brands); });
  }
  [[nodiscard]] bool Lists(std::initializer_list<std::string_view> brands) const {
    return Lists(std::span<const std::string_view>(brands.begin(), brands.size()));
  }
};

std::optional<FileTypeBox> ReadFileTypeBox(Head head) {
  if (!BytesAt(head, 4, "ftyp")) return std::nullopt;
  FileTypeBox box;
  box.major = FourCc(head, 8);
  // A size below 16 has no brand list; 1 (a 64-bit size) is not used for
  // this box, so its list is left unread as well.
  const size_t end = std::min<size_t>(Be32(head, 0), head.size());
  for (size_t offset = 16; offset + 4 <= end; offset += 4) {
    box.compatible.push_back(FourCc(head, offset));
  }
  return box;
}

constexpr std::array<std::string_view, 6> kHevcImageBrands = {"heic", "heix", "heim",
                                                              "heis", "hevc", "hevx"};
constexpr std::array<std::string_view, 2> kAv1ImageBrands = {"avif", "avis"};
constexpr std::array<std::string_view, 3> kGenericImageBrands = {"mif1", "msf1", "mif2"};

// What the brands of an image container say its pictures are coded with.
enum class ImageCoding { kNone, kHevc, kAv1, kOther };

// The major brand decides when it names a coding; otherwise the compatible
// brands do, and a generic image brand alone means some other coding (AVC,
// JPEG, VVC ... in the same container). The compact form ("mif3") keeps the
// coding brand where other boxes keep the minor version.
ImageCoding ImageCodingOf(const FileTypeBox& box, Head head) {
  std::string_view named = box.major;
  if (named == "mif3") named = FourCc(head, 12);
  if (AnyOf(named, kHevcImageBrands)) return ImageCoding::kHevc;
  if (AnyOf(named, kAv1ImageBrands)) return ImageCoding::kAv1;
  if (box.Lists(kHevcImageBrands)) return ImageCoding::kHevc;
  if (box.Lists(kAv1ImageBrands)) return ImageCoding::kAv1;
  if (box.major == "mif3" || AnyOf(box.major, kGenericImageBrands) ||
      box.Lists(kGenericImageBrands)) {
    return ImageCoding::kOther;
  }
  return ImageCoding::kNone;
}

bool HasImageCoding(Head head, ImageCoding coding) {
  const auto box = ReadFileTypeBox(head);
  return box && ImageCodingOf(*box, head) == coding;
}

bool IsHeic(Head head) {
  return HasImageCoding(head, ImageCoding::kHevc);
}
bool IsOtherHeif(Head head) {
  return HasImageCoding(head, ImageCoding::kOther);
}
bool IsAvif(Head head) {
  return HasImageCoding(head, ImageCoding::kAv1);
}

bool IsWebp(Head head) {
  return BytesAt(head, 0, "RIFF") && BytesAt(head, 8, "WEBP") &&
         (BytesAt(head, 12, "VP8 ") || BytesAt(head, 12, "VP8L") || BytesAt(head, 12, "VP8X"));
}

bool HasMajorBrand(Head head, std::initializer_list<std::string_view> brands) {
  return BytesAt(head, 4, "ftyp") && AnyOf(FourCc(head, 8), brands);
}

bool IsM4a(Head head) {
  return HasMajorBrand(head, {"M4A "});
}

// An ADTS frame header at `offset`: 12-bit sync, layer 00 (MP3 frames have a
// non-zero layer), a defined sampling index, and its frame length (which
// counts the 7- or 9-byte header itself).
std::optional<size_t> AdtsFrameLength(Head head, size_t offset) {
  if (offset + 7 > head.size()) return std::nullopt;
  if (head[offset] != 0xFF || (head[offset + 1] & 0xF6) != 0xF0) return std::nullopt;
  if (((head[offset + 2] >> 2) & 0x0F) >= 13) return std::nullopt;
  const size_t length = (size_t{head[offset + 3] & 0x03u} << 11) | (size_t{head[offset + 4]} << 3) |
                        (head[offset + 5] >> 5);
  if (length < 7) return std::nullopt;
  return length;
}

// An ADIF header, or two chained ADTS frames: a lone sync word is too weak a
// sign.
bool IsAac(Head head) {
  if (BytesAt(head, 0, "ADIF")) return true;
  const auto first = AdtsFrameLength(head, 0);
  return first && AdtsFrameLength(head, *first).has_value();
}

// "caff", file version 1, flags 0, then the mandatory audio description chunk.
bool IsCaf(Head head) {
  return BytesAt(head, 0, "caff") && BytesAt(head, 4, "\x00\x01\x00\x00"sv) &&
         BytesAt(head, 8, "desc");
}

// Narrow-band "#!AMR\n", wide-band "#!AMR-WB\n" and their multichannel forms.
bool IsAmr(Head head) {
  return BytesAt(head, 0, "#!AMR\n") || BytesAt(head, 0, "#!AMR-WB\n") ||
         BytesAt(head, 0, "#!AMR_MC1.0\n") || BytesAt(head, 0, "#!AMR-WB_MC1.0\n");
}

// The first page of an Ogg stream: "OggS", version 0, the beginning-of-stream
// flag, then `n` segment sizes at 27 and the first packet at 27 + n.
//
//   0 "OggS"  4 version  5 flags (0x02 first page)  6 granule (8)
//   14 serial (4)  18 sequence (4)  22 checksum (4)  26 n  27 sizes (n)
bool IsOggFirstPage(Head head) {
  return BytesAt(head, 0, "OggS") && head[4] == 0 && (head[5] & 0x02) != 0;
}

bool IsOpus(Head head) {
  return IsOggFirstPage(head) && BytesAt(head, 27 + size_t{head[26]}, "OpusHead");
}

bool IsOgg(Head head) {
  return IsOggFirstPage(head);
}

// 3GPP2: "3g2" as the major brand or among the compatible ones (phones of
// some carriers put their own major brand first).
bool Is3g2(Head head) {
  const auto box = ReadFileTypeBox(head);
  if (!box) return false;
  if (box->major.substr(0, 3) == "3g2") return true;
  return std::any_of(box->compatible.begin(), box->compatible.end(),
                     [](std::string_view brand) { return brand.substr(0, 3) == "3g2"; });
}

bool IsM4v(Head head) {
  return HasMajorBrand(head, {"M4V ", "M4VH", "M4VP"});
}

bool IsMoreMp4(Head head) {
  return HasMajorBrand(head, {"mp41", "avc1", "dash", "mmp4"});
}

// Atoms a QuickTime movie may start with or have right after a leading one.
bool IsMovieAtom(std::string_view type) {
  return AnyOf(type, {"moov", "mdat", "wide", "free", "skip", "pnot", "ftyp"});
}

// A movie whose "ftyp" box lists QuickTime as compatible, or one without that
// box: a leading "moov" or "mdat" atom (type at 4, after its size), or a
// leading "wide", "free", "skip" or "pnot" atom followed by another movie
// atom (when the head reaches it).
bool IsMoreQuickTime(Head head) {
  if (const auto box = ReadFileTypeBox(head)) return box->Lists({"qt  "});
  const std::string_view first = FourCc(head, 4);
  if (first == "moov" || first == "mdat") return true;
  if (!AnyOf(first, {"wide", "free", "skip", "pnot"})) return false;
  const uint32_t size = Be32(head, 0);
  if (size < 8) return false;
  if (size_t{size} + 8 > head.size()) return true;
  return IsMovieAtom(FourCc(head, size_t{size} + 4));
}

// A JPEG whose first segment is another than JFIF or Exif (row 16 takes
// those): a DQT or DHT table, a frame header, an ICC profile, XMP, Photoshop
// or Adobe data, a comment. Pictures saved from apps and web pages start so.
bool IsOtherJpeg(Head head) {
  if (!BytesAt(head, 0, "\xFF\xD8\xFF"sv)) return false;
  const uint8_t marker = head[3];
  const bool frameOrTable = marker >= 0xC0 && marker <= 0xCF && marker != 0xC8;  // SOFn, DHT, DAC
  const bool application = marker >= 0xE0 && marker <= 0xEF;                     // APP0..APP15
  return frameOrTable || application || marker == 0xDB || marker == 0xDD || marker == 0xFE;
}

struct TypeRow {
  std::string_view extension;
  bool (*detector)(Head);
};

// The table in row order; rows sharing a detector never win over their first.
constexpr std::array<TypeRow, 35> kTypeTable = {{
    {"mpeg", IsMpeg},
    {"mpg", IsMpeg},
    {"vob", IsMpeg},
    {"mp4", IsMp4},
    {"rmvb", IsRealMedia},
    {"wmv", IsAsf},
    {"wma", IsAsf},
    {"avi", IsAvi},
    {"3gp", Is3gp},
    {"mp3", IsMp3},
    {"mid", IsMidi},
    {"wav", IsWave},
    {"mov", IsQuickTime},
    {"gif", IsGif},
    {"bmp", IsBmp},
    {"jpg", IsJpeg},
    {"jpeg", IsJpeg},
    {"jpe", IsJpeg},
    {"png", IsPng},
    {"ico", IsIco},
    // Current phones and apps.
    {"heic", IsHeic},
    {"heif", IsOtherHeif},
    {"avif", IsAvif},
    {"webp", IsWebp},
    {"m4a", IsM4a},
    {"aac", IsAac},
    {"caf", IsCaf},
    {"amr", IsAmr},
    {"opus", IsOpus},
    {"ogg", IsOgg},
    {"3g2", Is3g2},
    {"m4v", IsM4v},
    {"mp4", IsMoreMp4},
    {"mov", IsMoreQuickTime},
    {"jpg", IsOtherJpeg},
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
  const platform::BackupFile opened = platform::OpenBackupFile(file);
  if (!opened.opened()) return SystemError(opened.ErrorNumber());
  std::array<uint8_t, kTypeProbeBytes> head{};
  const ssize_t got = platform::ReadUpTo(opened.fd.get(), head.data(), head.size());
  if (got < static_cast<ssize_t>(head.size())) return kStatusShortRead;
  extension = DetectTypeOfHeader(head);
  return kStatusOk;
}

bool ListHoldsExtension(std::string_view list, std::string_view extension) {
  if (extension.empty() || extension.find_first_of("*|") != std::string_view::npos) return false;
  for (size_t at = list.find(extension); at != std::string_view::npos;
       at = list.find(extension, at + 1)) {
    const size_t end = at + extension.size();
    const bool entryStart = at >= 2 && list.substr(at - 2, 2) == "*.";
    const bool entryEnd = end == list.size() || list[end] == '|';
    if (entryStart && entryEnd) return true;
  }
  return false;
}

bool IsHeifType(std::string_view extension) {
  return extension == "heic" || extension == "heif" || extension == "avif";
}

MediaKind KindOfExtension(std::string_view extension) {
  if (extension.empty()) return MediaKind::kNone;
  if (ListHoldsExtension(kPictureExtensions, extension)) return MediaKind::kPicture;
  if (ListHoldsExtension(kSoundExtensions, extension)) return MediaKind::kSound;
  if (ListHoldsExtension(kVideoExtensions, extension)) return MediaKind::kVideo;
  return MediaKind::kNone;
}

}  // namespace retrivo

/*
 * Tests media type detection from file headers. DetectTypeOfHeader runs over two tables of heads,
 * the older formats and those of current phones. Further tests cover the 512-byte floor,
 * DetectType reading a file's first 512 bytes, KindOfExtension and ListHoldsExtension over the
 * picture, sound and video lists, and AppFileCategory. Helpers build container heads field by
 * field (ICO directories, ftyp boxes, ADTS frames, Ogg first pages), so a case can change one
 * field and check that detection accepts or refuses it. Each head goes through Padded before
 * detection; the explicit length argument of Padded is used only to probe the 512-byte floor.
 */
#include "engine/media/media_type.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/selection/categories.h"
#include "engine/selection/derived_rows.h"
#include "scan_fixtures.h"

namespace retrivo {
namespace {

using namespace std::string_view_literals;
using test::Padded;

// A little-endian 32-bit value as 4 bytes of text.
std::string Le32(uint32_t v) {
  // Least significant byte first: 1128 (0x468) becomes 0x68, 0x04, 0, 0.
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
          static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}

// An ICO head: directory of `sizes.size()` entries, images back to back
// unless `offsets` says otherwise.
std::string IcoHead(const std::vector<uint32_t>& sizes, std::vector<uint32_t> offsets = {},
                    uint8_t reserved = 0) {
  // Four fixed bytes, then the image count as a little-endian 16-bit value.
  std::string head("\x00\x00\x01\x00"sv);
  head += static_cast<char>(sizes.size() & 0xFF);
  head += static_cast<char>((sizes.size() >> 8) & 0xFF);
  // Image data starts after the 6-byte header and the 16-byte entries, and each size pushes the
  // next offset on. Sizes 1128 and 2216 get offsets 38 and 1166, so the gap case's explicit 1200
  // leaves 34 unused bytes.
  uint32_t running = static_cast<uint32_t>(sizes.size() * 16 + 6);
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::string entry(16, '\0');
    // Each entry describes a 16 x 16 image. Byte 3 is the reserved field that the "reserved byte
    // set" case makes non-zero. Bytes 8-11 hold the size and bytes 12-15 the offset.
    entry[0] = 16;
    entry[1] = 16;
    entry[3] = static_cast<char>(reserved);
    entry.replace(8, 4, Le32(sizes[i]));
    // Explicit offsets override the back-to-back ones only for the first offsets.size() entries.
    entry.replace(12, 4, Le32(i < offsets.size() ? offsets[i] : running));
    running += sizes[i];
    head += entry;
  }
  return head;
}

// head is the start of a file; extension is what detection must return for it.
struct TypeCase {
  const char* label;
  std::string head;
  const char* extension;  // "" = no type
};

std::vector<TypeCase> TypeCases() {
  // Many types get a positive row plus near misses that alter one field and must detect nothing.
  // For ICO, 31 entries make a 502-byte directory (31*16+6), inside the 512 bytes read. 32 entries
  // make 518 bytes and are refused.
  return {
      {"mpeg program stream",
       std::string("\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xF8\x00\x00\x01\xBB"sv),
       "mpeg"},
      {"mpeg elementary stream",
       std::string("\x00\x00\x01\xB3\x16\x00\xF0\x15\xFF\xFF\xE0\x18\x00\x00\x01\xB8"sv), "mpeg"},
      {"mpeg pack without system header", std::string("\x00\x00\x01\xBA\x44\x00\x04\x00"sv), ""},
      {"mpeg system header past byte 32",
       std::string("\x00\x00\x01\xBA"sv) + std::string(30, 'x') + std::string("\x00\x00\x01\xBB"sv),
       ""},
      {"mp4 isom",
       std::string("\x00\x00\x00\x18"
                   "ftypisom"sv),
       "mp4"},
      {"mp4 mp42",
       std::string("\x00\x00\x00\x18"
                   "ftypmp42"sv),
       "mp4"},
      {"m4a brand",
       std::string("\x00\x00\x00\x18"
                   "ftypM4A "sv),
       "m4a"},
      {"realmedia", std::string(".RMF\x00\x00\x00\x12"sv), "rmvb"},
      {"asf", std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv),
       "wmv"},
      {"avi",
       std::string("RIFF\x10\x00\x00\x00"
                   "AVI LIST"sv),
       "avi"},
      {"3gp",
       std::string("\x00\x00\x00\x14"
                   "ftyp3gp4"sv),
       "3gp"},
      {"mp3 id3", std::string("ID3\x03\x00\x00\x00\x00\x1F\x76"sv), "mp3"},
      {"mp3 id3 with undefined flag", std::string("ID3\x03\x00\x01\x00\x00\x1F\x76"sv), ""},
      {"mp3 id3 size not synchsafe", std::string("ID3\x03\x00\x00\x00\x80\x1F\x76"sv), ""},
      {"midi", std::string("MThd\x00\x00\x00\x06\x00\x01\x00\x02\x01\xE0MTrk"sv), "mid"},
      {"midi wrong header length",
       std::string("MThd\x00\x00\x00\x07\x00\x01\x00\x02\x01\xE0MTrk"sv), ""},
      {"wave", std::string("RIFF\x24\x00\x00\x00WAVEfmt "sv), "wav"},
      {"quicktime moov", std::string("moov\x00\x00\x00\x6Cmvhd"sv), "mov"},
      {"quicktime ftyp qt",
       std::string("\x00\x00\x00\x14"
                   "ftypqt  "sv),
       "mov"},
      {"gif89a", std::string("GIF89a\x01\x00\x01\x00"sv), "gif"},
      {"gif upper-case letter", std::string("GIF89A\x01\x00\x01\x00"sv), ""},
      {"bmp", std::string("BM\x46\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00"sv),
       "bmp"},
      {"bmp core header",
       std::string("BM\x46\x00\x00\x00\x00\x00\x00\x00\x1A\x00\x00\x00\x0C\x00\x00\x00"sv), ""},
      {"jpeg jfif", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"sv), "jpg"},
      {"jpeg exif",
       std::string("\xFF\xD8\xFF\xE1\x1C\x45"
                   "Exif\x00\x00"sv),
       "jpg"},
      // Other first segments are taken by row 35 (below).
      {"jpeg without jfif or exif", std::string("\xFF\xD8\xFF\xDB\x00\x43\x00\x08"sv), "jpg"},
      {"jpeg app0 not jfif", std::string("\xFF\xD8\xFF\xE0\x00\x10JFXX\x00"sv), "jpg"},
      {"jpeg start without a marker", std::string("\xFF\xD8\xFF\x00\x00\x10"sv), ""},
      {"png", std::string("\x89PNG\r\n\x1A\n"sv), "png"},
      {"ico one image", IcoHead({1128}), "ico"},
      {"ico three images back to back", IcoHead({1128, 2216, 4264}), "ico"},
      {"ico gap between images", IcoHead({1128, 2216}, {38, 1200}), ""},
      {"ico reserved byte set", IcoHead({1128}, {}, 1), ""},
      {"ico zero images", std::string("\x00\x00\x01\x00\x00\x00"sv), ""},
      {"ico directory past 512 bytes", IcoHead(std::vector<uint32_t>(32, 100)), ""},
      {"ico largest directory inside 512 bytes", IcoHead(std::vector<uint32_t>(31, 100)), "ico"},
      {"plain text", "hello, world", ""},
  };
}

// An "ftyp" box: size, "ftyp", major brand, minor version 0, compatible brands.
std::string FileType(std::string_view major, std::vector<std::string_view> compatible = {}) {
  std::string box("\x00\x00\x00"sv);
  // The size counts the 16 fixed bytes plus 4 per compatible brand: no brands give 16 and six give
  // 40. Only one byte is written, which holds up to 59 brands (252).
  box += static_cast<char>(16 + 4 * compatible.size());
  box += "ftyp";
  box += major;
  box += std::string(4, '\0');
  for (std::string_view brand : compatible) box += brand;
  return box;
}

// One ADTS frame of `length` bytes (MPEG-4 AAC LC, 44.1 kHz, stereo, no CRC).
std::string AdtsFrame(size_t length) {
  // The frame length is a 13-bit field split over three bytes: its top 2 bits in the fourth byte,
  // the next 8 in the fifth, and the low 3 at the top of the sixth. For 200 that gives 0x80, 0x19
  // and 0x1F.
  std::string frame("\xFF\xF1\x50"sv);
  frame += static_cast<char>(0x80 | ((length >> 11) & 0x03));
  frame += static_cast<char>((length >> 3) & 0xFF);
  frame += static_cast<char>(((length & 0x07) << 5) | 0x1F);
  frame += '\xFC';
  // Padding to exactly `length` bytes makes a second frame begin at the offset the first frame's
  // length field gives.
  frame.resize(length, '\x21');
  return frame;
}

// The first page of an Ogg stream with one segment holding `packet`.
std::string OggFirstPage(std::string_view packet) {
  // "OggS", stream structure version 0, and header type 2, which marks the first page of a logical
  // stream. The "page not first" case uses type 0 instead.
  std::string page("OggS\x00\x02"sv);
  page += std::string(20, '\0');                  // granule, serial, sequence, checksum
  page += '\x01';                                 // one segment
  page += static_cast<char>(packet.size() + 11);  // its size
  page += packet;
  return page;
}

// Formats of current phones (rows 21 on), and the rows before them winning
// where a file would fit both.
std::vector<TypeCase> CurrentPhoneCases() {
  // Most rows pair a brand list with its expected type, including the 16-byte compact boxes that
  // have no compatible brands. The last three rows check precedence: a major brand of an older row
  // wins over a newer brand in the compatible list. For example, mp42 listing heic stays mp4.
  return {
      // The brand lists of real iPhone photos (36 and 40-byte boxes).
      {"iphone heic", FileType("heic", {"mif1", "MiHE", "MiPr", "miaf", "MiHB", "heic"}), "heic"},
      {"iphone hdr heix", FileType("heix", {"mif1", "MiHE", "miaf", "heix"}), "heic"},
      {"heif-enc heic", FileType("heic", {"mif1", "heic", "miaf"}), "heic"},
      {"generic still mif1", FileType("mif1", {"mif1", "heic"}), "heic"},
      {"generic mif1 alone", FileType("mif1"), "heif"},
      {"avc in the image container", FileType("avci", {"mif1", "avci", "miaf"}), "heif"},
      {"compact form heic",
       std::string("\x00\x00\x00\x10"
                   "ftypmif3heic"sv),
       "heic"},
      {"compact form avif",
       std::string("\x00\x00\x00\x10"
                   "ftypmif3avif"sv),
       "avif"},
      {"image sequence msf1", FileType("msf1", {"msf1", "hevc"}), "heic"},
      {"image sequence hevc", FileType("hevc", {"msf1", "hevc"}), "heic"},
      {"heic among compatible brands", FileType("MiHE", {"heic"}), "heic"},
      {"avif", FileType("avif", {"mif1", "avif", "miaf"}), "avif"},
      {"avif under mif1", FileType("mif1", {"mif1", "avif"}), "avif"},
      {"webp lossy", std::string("RIFF\x1A\x02\x00\x00WEBPVP8 "sv), "webp"},
      {"webp lossless", std::string("RIFF\x1A\x02\x00\x00WEBPVP8L"sv), "webp"},
      {"webp extended", std::string("RIFF\x1A\x02\x00\x00WEBPVP8X"sv), "webp"},
      {"riff webp without image chunk", std::string("RIFF\x1A\x02\x00\x00WEBPICCP"sv), ""},
      {"m4a voice memo", FileType("M4A ", {"M4A ", "mp42", "isom"}), "m4a"},
      {"aac two adts frames", AdtsFrame(200) + AdtsFrame(200), "aac"},
      {"aac lone sync word", AdtsFrame(200), ""},
      {"aac adif", std::string("ADIF\x00\x3E\x80\x00"sv), "aac"},
      {"mp3 frame is not adts", std::string("\xFF\xFB\x90\x64"sv) + std::string(300, 'x'), ""},
      {"caf",
       std::string("caff\x00\x01\x00\x00"
                   "desc\x00\x00\x00\x00\x00\x00\x00\x20"sv),
       "caf"},
      {"caf version 2",
       std::string("caff\x00\x02\x00\x00"
                   "desc"sv),
       ""},
      {"amr narrow band", "#!AMR\n\x3C", "amr"},
      {"amr wide band", "#!AMR-WB\n\x04", "amr"},
      {"amr without line feed", "#!AMRX", ""},
      {"ogg opus voice note", OggFirstPage("OpusHead\x01\x01\x38\x01"), "opus"},
      {"ogg vorbis", OggFirstPage("\x01vorbis\x00\x00\x00\x00"), "ogg"},
      {"ogg page not first", std::string("OggS\x00\x00"sv) + std::string(30, '\0'), ""},
      {"3g2", FileType("3g2a", {"3g2a"}), "3g2"},
      {"3g2 under a carrier brand", FileType("kddi", {"kddi", "3g2a"}), "3g2"},
      {"m4v", FileType("M4V ", {"M4V ", "M4A ", "mp42", "isom"}), "m4v"},
      {"mp4 mp41", FileType("mp41", {"mp41", "isom"}), "mp4"},
      {"mp4 avc1", FileType("avc1", {"isom"}), "mp4"},
      {"quicktime listed as compatible", FileType("MSNV", {"MSNV", "qt  "}), "mov"},
      {"quicktime wide then mdat", std::string("\x00\x00\x00\x08wide\x01\x23\x45\x67mdat"sv),
       "mov"},
      {"quicktime mdat first", std::string("\x00\x10\x00\x00mdat"sv), "mov"},
      {"quicktime moov first", std::string("\x00\x00\x0F\x17moov\x00\x00\x00\x6Cmvhd"sv), "mov"},
      {"free atom before garbage", std::string("\x00\x00\x00\x08free\x00\x00\x00\x08junk"sv), ""},
      {"jpeg with icc profile first", std::string("\xFF\xD8\xFF\xE2\x0C\x58ICC_PROFILE"sv), "jpg"},
      {"jpeg with xmp first", std::string("\xFF\xD8\xFF\xE1\x00\xAEhttp://ns.adobe.com/"sv), "jpg"},
      {"jpeg with photoshop data first", std::string("\xFF\xD8\xFF\xEDPhotoshop"sv), "jpg"},
      // Rows of the older table keep their place.
      {"iphone mov", FileType("qt  ", {"qt  "}), "mov"},
      {"mp42 listing heic stays mp4", FileType("mp42", {"heic"}), "mp4"},
      {"3gp listing qt stays 3gp", FileType("3gp5", {"qt  "}), "3gp"},
  };
}

TEST(DetectTypeOfHeader, RecognisesEachTypeByItsFirstDetector) {
  for (const TypeCase& c : TypeCases()) {
    const std::vector<uint8_t> head = Padded(c.head);
    // The label is streamed into a failure so the failing row is named.
    EXPECT_EQ(DetectTypeOfHeader(head), c.extension) << c.label;
  }
}

TEST(DetectTypeOfHeader, RecognisesFormatsOfCurrentPhones) {
  for (const TypeCase& c : CurrentPhoneCases()) {
    const std::vector<uint8_t> head = Padded(c.head);
    EXPECT_EQ(DetectTypeOfHeader(head), c.extension) << c.label;
  }
}

// A valid PNG signature in 511 bytes still detects nothing, as does an empty buffer: the 512-byte
// floor comes before any signature check.
TEST(DetectTypeOfHeader, FewerThan512BytesHaveNoType) {
  const std::vector<uint8_t> png = Padded("\x89PNG\r\n\x1A\n"sv, 511);
  EXPECT_EQ(DetectTypeOfHeader(png), "");
  EXPECT_EQ(DetectTypeOfHeader({}), "");
}

// Each call overwrites extension, clearing it on failure. A file under 512 bytes gives
// kStatusShortRead, a missing file passes the open error through as SystemError(ENOENT), and
// exactly 512 bytes is enough.
TEST(DetectType, ReadsTheFirst512BytesOfAFile) {
  test::TempDir dir;
  test::WriteFile(dir.path() / "photo", test::PngFile(600));
  test::WriteFile(dir.path() / "short", test::PngFile(511));
  test::WriteFile(dir.path() / "exact", test::JpegFile(512));

  std::string extension = "stale";
  EXPECT_EQ(DetectType(dir.path() / "photo", extension), kStatusOk);
  EXPECT_EQ(extension, "png");
  EXPECT_EQ(DetectType(dir.path() / "exact", extension), kStatusOk);
  EXPECT_EQ(extension, "jpg");
  EXPECT_EQ(DetectType(dir.path() / "short", extension), kStatusShortRead);
  EXPECT_EQ(extension, "");
  EXPECT_EQ(DetectType(dir.path() / "missing", extension), SystemError(ENOENT));
  EXPECT_EQ(extension, "");
}

// KindOfExtension returns the kind of the first list holding the extension as a whole entry, and
// kNone for empty or unknown text.
TEST(KindOfExtension, SearchesPictureSoundVideoListsByWholeEntry) {
  struct Case {
    const char* extension;
    MediaKind kind;
  } cases[] = {
      {"jpg", MediaKind::kPicture},
      {"png", MediaKind::kPicture},
      {"ico", MediaKind::kPicture},
      {"mp3", MediaKind::kSound},
      {"mid", MediaKind::kSound},
      {"wav", MediaKind::kSound},
      {"mp4", MediaKind::kVideo},
      {"mov", MediaKind::kVideo},
      {"mpeg", MediaKind::kVideo},
      {"3gp", MediaKind::kVideo},
      {"avi", MediaKind::kVideo},
      {"rmvb", MediaKind::kVideo},
      // "rm" is in the sound list before the video list; fragments of entries
      // are in no list ("avi" is not the "avif" of the picture list).
      {"rm", MediaKind::kSound},
      {"jp", MediaKind::kNone},
      {"txt", MediaKind::kNone},
      {"", MediaKind::kNone},
      // Current phones: every type the table detects has a kind.
      {"heic", MediaKind::kPicture},
      {"avif", MediaKind::kPicture},
      {"webp", MediaKind::kPicture},
      {"m4a", MediaKind::kSound},
      {"aac", MediaKind::kSound},
      {"caf", MediaKind::kSound},
      {"amr", MediaKind::kSound},
      {"opus", MediaKind::kSound},
      {"ogg", MediaKind::kSound},
      {"3g2", MediaKind::kVideo},
      {"m4v", MediaKind::kVideo},
  };
  for (const Case& c : cases) EXPECT_EQ(KindOfExtension(c.extension), c.kind) << c.extension;
}

// Only whole entries match. Prefixes, suffixes, the empty string, and text carrying "*." or "|"
// all fail.
TEST(ListHoldsExtension, MatchesWholeEntriesOnly) {
  EXPECT_TRUE(ListHoldsExtension(kPictureExtensions, "jpeg"));
  EXPECT_TRUE(ListHoldsExtension(kPictureExtensions, "bmp"));   // first entry
  EXPECT_TRUE(ListHoldsExtension(kPictureExtensions, "webp"));  // last entry
  EXPECT_TRUE(ListHoldsExtension(kSoundExtensions, "opus"));
  EXPECT_FALSE(ListHoldsExtension(kPictureExtensions, "jp"));
  EXPECT_FALSE(ListHoldsExtension(kPictureExtensions, "peg"));
  EXPECT_FALSE(ListHoldsExtension(kPictureExtensions, ""));
  EXPECT_FALSE(ListHoldsExtension(kPictureExtensions, "*.jpg"));
  EXPECT_FALSE(ListHoldsExtension(kVideoExtensions, "rm|*.mpeg"));
}

// AppFileCategory goes by the name's extension regardless of case, so HEIC counts. Sound formats
// fall under the videos category along with video.
TEST(AppFileCategory, CurrentPhonesFormatsSortIntoPhotosAndVideos) {
  const struct {
    const char* name;
    int32_t category;
  } cases[] = {
      {"IMG_0001.HEIC", kCategoryAppPhotos}, {"sticker.heif", kCategoryAppPhotos},
      {"banner.avif", kCategoryAppPhotos},   {"cover.webp", kCategoryAppPhotos},
      {"voice.opus", kCategoryAppVideos},    {"memo.m4a", kCategoryAppVideos},
      {"note.caf", kCategoryAppVideos},      {"call.amr", kCategoryAppVideos},
      {"track.aac", kCategoryAppVideos},     {"clip.3g2", kCategoryAppVideos},
      {"clip.avi", kCategoryAppVideos},  // not a piece of "avif"
  };
  for (const auto& c : cases) EXPECT_EQ(AppFileCategory(c.name), c.category) << c.name;
}

}  // namespace
}  // namespace retrivo

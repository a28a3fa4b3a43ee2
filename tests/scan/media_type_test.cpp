#include "engine/media/media_type.h"

#include <gtest/gtest.h>

#include <string>

#include "scan_fixtures.h"

namespace retrivo {
namespace {

using namespace std::string_view_literals;
using test::Padded;

// A little-endian 32-bit value as 4 bytes of text.
std::string Le32(uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
          static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}

// An ICO head: directory of `sizes.size()` entries, images back to back
// unless `offsets` says otherwise.
std::string IcoHead(const std::vector<uint32_t>& sizes, std::vector<uint32_t> offsets = {},
                    uint8_t reserved = 0) {
  std::string head("\x00\x00\x01\x00"sv);
  head += static_cast<char>(sizes.size() & 0xFF);
  head += static_cast<char>((sizes.size() >> 8) & 0xFF);
  uint32_t running = static_cast<uint32_t>(sizes.size() * 16 + 6);
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::string entry(16, '\0');
    entry[0] = 16;
    entry[1] = 16;
    entry[3] = static_cast<char>(reserved);
    entry.replace(8, 4, Le32(sizes[i]));
    entry.replace(12, 4, Le32(i < offsets.size() ? offsets[i] : running));
    running += sizes[i];
    head += entry;
  }
  return head;
}

struct TypeCase {
  const char* label;
  std::string head;
  const char* extension;  // "" = no type
};

std::vector<TypeCase> TypeCases() {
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
       ""},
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
      {"jpeg without jfif or exif", std::string("\xFF\xD8\xFF\xDB\x00\x43\x00\x08"sv), ""},
      {"jpeg app0 not jfif", std::string("\xFF\xD8\xFF\xE0\x00\x10JFXX\x00"sv), ""},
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

TEST(DetectTypeOfHeader, RecognisesEachTypeByItsFirstDetector) {
  for (const TypeCase& c : TypeCases()) {
    const std::vector<uint8_t> head = Padded(c.head);
    EXPECT_EQ(DetectTypeOfHeader(head), c.extension) << c.label;
  }
}

TEST(DetectTypeOfHeader, FewerThan512BytesHaveNoType) {
  const std::vector<uint8_t> png = Padded("\x89PNG\r\n\x1A\n"sv, 511);
  EXPECT_EQ(DetectTypeOfHeader(png), "");
  EXPECT_EQ(DetectTypeOfHeader({}), "");
}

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
  EXPECT_EQ(DetectType(dir.path() / "missing", extension), ENOENT);
  EXPECT_EQ(extension, "");
}

TEST(KindOfExtension, SearchesPictureSoundVideoListsBySubstring) {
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
      // Substring rule: "rm" occurs in the sound list first, "jp" in "jpg".
      {"rm", MediaKind::kSound},
      {"jp", MediaKind::kPicture},
      {"txt", MediaKind::kNone},
      {"", MediaKind::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(KindOfExtension(c.extension), c.kind) << c.extension;
}

}  // namespace
}  // namespace retrivo

// HEIC photos decoded by libheif and written as JPEG: the conversion itself,
// its Exif mending, the preview file and the recover job's JPEG beside a
// copied HEIC.
#include "engine/media/heic_conversion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/media/jpeg_encoder.h"
#include "engine/media/media_categories.h"
#include "engine/media/media_type.h"
#include "engine/selection/categories.h"
#include "engine/selection/derived_rows.h"
#include "engine/selection/scan_selection.h"
#include "export/recover_job.h"
#include "heic_fixture.h"
#include "scan_fixtures.h"

namespace retrivo {
namespace {

using test::RgbPicture;

// The wide margins accept the colour drift that lossy JPEG coding brings.
bool IsRed(const uint8_t* rgb) {
  return rgb[0] > 180 && rgb[1] < 90 && rgb[2] < 90;
}
bool IsBlue(const uint8_t* rgb) {
  return rgb[0] < 90 && rgb[1] < 90 && rgb[2] > 180;
}

class HeicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    heic_ = test::MakeHeic(64, 48);
    // MakeHeic returns nothing when it cannot produce a picture, and the test is then skipped
    // rather than failed.
    if (heic_.empty()) GTEST_SKIP() << test::kHeifEncMissing;
  }
  std::vector<uint8_t> heic_;
  test::TempDir dir_;
};

TEST_F(HeicTest, PictureMadeByHeifEncIsDetectedAsHeic) {
  EXPECT_EQ(DetectTypeOfHeader(heic_), "heic");
  EXPECT_TRUE(IsHeifType("heic"));
  EXPECT_FALSE(IsHeifType("jpg"));
}

TEST_F(HeicTest, ConvertsToAJpegOfTheSamePicture) {
  std::vector<uint8_t> jpeg;
  std::string error;
  ASSERT_EQ(ConvertHeicToJpeg(heic_, jpeg, {}, &error), kStatusOk) << error;
  EXPECT_EQ(DetectTypeOfHeader(test::Padded({reinterpret_cast<const char*>(jpeg.data()), 16})),
            "jpg");
  const RgbPicture picture = test::ReadJpeg(jpeg);
  ASSERT_EQ(picture.width, 64);
  ASSERT_EQ(picture.height, 48);
  // The sample points show the left side of the picture is red and the right side blue.
  EXPECT_TRUE(IsRed(picture.At(8, 24)));
  EXPECT_TRUE(IsBlue(picture.At(56, 24)));

  HeicConversion small;
  // maxSide caps the longer side and keeps the aspect: 64×48 becomes 32 by 48·32/64 = 24, so the
  // sample points halve as well, to (4,12) and (28,12).
  small.maxSide = 32;
  ASSERT_EQ(ConvertHeicToJpeg(heic_, jpeg, small), kStatusOk);
  const RgbPicture scaled = test::ReadJpeg(jpeg);
  EXPECT_EQ(scaled.width, 32);
  EXPECT_EQ(scaled.height, 24);
  EXPECT_TRUE(IsRed(scaled.At(4, 12)));
  EXPECT_TRUE(IsBlue(scaled.At(28, 12)));
}

TEST_F(HeicTest, TransparentPartsOfAStickerBecomeWhite) {
  const std::vector<uint8_t> sticker = test::MakeHeicWithAlpha(64, 48);
  ASSERT_FALSE(sticker.empty());
  std::vector<uint8_t> jpeg;
  ASSERT_EQ(ConvertHeicToJpeg(sticker, jpeg), kStatusOk);
  const RgbPicture picture = test::ReadJpeg(jpeg);
  ASSERT_EQ(picture.width, 64);
  EXPECT_TRUE(IsRed(picture.At(8, 24)));
  const uint8_t* right = picture.At(56, 24);
  // Near-white on the right shows the transparent part was filled with white rather than black.
  EXPECT_GT(right[0], 230);
  EXPECT_GT(right[1], 230);
  EXPECT_GT(right[2], 230);
}

TEST_F(HeicTest, DamagedOrForeignContentIsRefusedWithAReason) {
  const struct {
    const char* label;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"png", test::PngFile(600)},
      {"cut after the meta box", std::vector<uint8_t>(heic_.begin(), heic_.begin() + 300)},
      {"ftyp alone", std::vector<uint8_t>(heic_.begin(), heic_.begin() + 28)},
  };
  for (const auto& c : cases) {
    // The output starts out non-empty, so the check below proves a refused conversion also clears
    // it.
    std::vector<uint8_t> jpeg = {1, 2, 3};
    std::string error;
    EXPECT_EQ(ConvertHeicToJpeg(c.bytes, jpeg, {}, &error), kStatusMissing) << c.label;
    EXPECT_TRUE(jpeg.empty()) << c.label;
    EXPECT_FALSE(error.empty()) << c.label;
  }
}

TEST_F(HeicTest, FileConversionNeverReplacesAFile) {
  const auto heic = dir_.path() / "IMG_0001.HEIC";
  const auto jpeg = dir_.path() / "IMG_0001.jpg";
  test::WriteFile(heic, heic_);
  ASSERT_EQ(ConvertHeicFile(heic, jpeg), kStatusOk);
  EXPECT_EQ(test::ReadJpeg(test::ReadFile(jpeg)).width, 64);

  const std::vector<uint8_t> kept = {'k', 'e', 'p', 't'};
  test::WriteFile(jpeg, kept);
  // A file already at the target makes the call fail with EEXIST and leaves its bytes untouched.
  EXPECT_EQ(ConvertHeicFile(heic, jpeg), SystemError(EEXIST));
  EXPECT_EQ(test::ReadFile(jpeg), kept);

  const auto absent = dir_.path() / "absent.jpg";
  EXPECT_EQ(ConvertHeicFile(dir_.path() / "missing.HEIC", absent), SystemError(ENOENT));
  // At this point the source is the four-byte "kept" file, not a HEIC, so the result is
  // kStatusMissing and no output appears.
  EXPECT_EQ(ConvertHeicFile(dir_.path() / "IMG_0001.jpg", absent), kStatusMissing);
  EXPECT_FALSE(std::filesystem::exists(absent));
}

TEST_F(HeicTest, PreviewOfAHeicIsARealJpeg) {
  test::WriteFile(dir_.path() / "stored", heic_);
  std::vector<int32_t> percents;
  std::filesystem::path temp;
  ASSERT_EQ(ExtractPreview(
                dir_.path() / "stored", dir_.path() / "work",
                [](intptr_t user, int32_t percent) {
                  // The user value carries a pointer to `percents`, so every progress report is
                  // recorded; returning 0 lets the extraction go on.
                  reinterpret_cast<std::vector<int32_t>*>(user)->push_back(percent);
                  return 0;
                },
                reinterpret_cast<intptr_t>(&percents), temp),
            kStatusOk);
  EXPECT_EQ(temp, dir_.path() / "work" / "tmp.jpg");
  EXPECT_EQ(percents.back(), 100);
  const RgbPicture picture = test::ReadJpeg(test::ReadFile(temp));
  EXPECT_EQ(picture.width, 64);
  EXPECT_EQ(picture.height, 48);
}

// ---- Exif orientation -----------------------------------------------------------

// A HEIF Exif block: 4-byte offset 6, "Exif\0\0", then a TIFF structure whose
// first directory holds an orientation entry with `orientation` and one
// other entry.
std::vector<uint8_t> ExifBlock(bool littleEndian, uint16_t orientation) {
  auto u16 = [&](std::vector<uint8_t>& out, uint16_t v) {
    if (littleEndian) {
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    } else {
      out.push_back(static_cast<uint8_t>(v >> 8));
      out.push_back(static_cast<uint8_t>(v));
    }
  };
  auto u32 = [&](std::vector<uint8_t>& out, uint32_t v) {
    if (littleEndian) {
      u16(out, static_cast<uint16_t>(v));
      u16(out, static_cast<uint16_t>(v >> 16));
    } else {
      u16(out, static_cast<uint16_t>(v >> 16));
      u16(out, static_cast<uint16_t>(v));
    }
  };
  // The first four bytes give the offset 6 in big-endian, which skips "Exif\0\0"; the TIFF data
  // starts at byte 10, where the byte-order mark goes.
  std::vector<uint8_t> block = {0, 0, 0, 6, 'E', 'x', 'i', 'f', 0, 0};
  block.push_back(littleEndian ? 'I' : 'M');
  block.push_back(littleEndian ? 'I' : 'M');
  u16(block, 42);
  // The first directory begins 8 bytes into the TIFF data, right after the header.
  u32(block, 8);
  u16(block, 2);       // two entries
  // Each entry takes 12 bytes: tag, type, count, then a 4-byte value field, which here holds
  // "App\0" inline.
  u16(block, 0x010F);  // Make, ASCII, 4 bytes inline
  u16(block, 2);
  u32(block, 4);
  block.insert(block.end(), {'A', 'p', 'p', 0});
  // The SHORT value takes 2 bytes and 2 padding bytes fill the value field; this all makes a
  // 38-byte TIFF.
  u16(block, 0x0112);  // Orientation, SHORT, 1
  u16(block, 3);
  u32(block, 1);
  u16(block, orientation);
  u16(block, 0);
  u32(block, 0);  // no next directory
  return block;
}

TEST(UprightExifTiff, SetsTheOrientationToOneInEitherByteOrder) {
  for (const bool littleEndian : {true, false}) {
    const std::vector<uint8_t> block = ExifBlock(littleEndian, 6);
    const std::vector<uint8_t> tiff = UprightExifTiff(block);
    std::vector<uint8_t> expected = ExifBlock(littleEndian, 1);
    // Dropping the 10-byte prefix leaves the TIFF structure UprightExifTiff is expected to return,
    // with only the orientation changed to 1.
    expected.erase(expected.begin(), expected.begin() + 10);
    EXPECT_EQ(tiff, expected) << (littleEndian ? "II" : "MM");
  }
}

TEST(UprightExifTiff, RefusesBlocksThatAreNoTiffStructure) {
  std::vector<uint8_t> badOffset = ExifBlock(true, 6);
  // This makes the offset 240, which points far past the 48-byte block.
  badOffset[3] = 0xF0;
  std::vector<uint8_t> badMagic = ExifBlock(true, 6);
  // Byte 12 is the low byte of the little-endian 42, so the magic reads 43.
  badMagic[12] = 43;
  std::vector<uint8_t> tooLarge = ExifBlock(true, 6);
  tooLarge.resize(70000, 0);
  EXPECT_TRUE(UprightExifTiff({}).empty());
  EXPECT_TRUE(UprightExifTiff(badOffset).empty());
  EXPECT_TRUE(UprightExifTiff(badMagic).empty());
  EXPECT_TRUE(UprightExifTiff(tooLarge).empty());
  // A directory offset past the end leaves nothing to mend: kept as it is.
  std::vector<uint8_t> noDirectory = ExifBlock(true, 6);
  // This changes the directory offset from 8 to 255, beyond the 38 TIFF bytes, and the TIFF is
  // then returned whole, 10 bytes shorter than the block.
  noDirectory[14] = 0xFF;
  EXPECT_EQ(UprightExifTiff(noDirectory).size(), noDirectory.size() - 10);
}

// ---- The recover job's JPEG beside a HEIC --------------------------------------

TEST_F(HeicTest, RecoverJobWritesAJpegBesideEachHeicWhenAsked) {
  const auto store = dir_.path() / "store";
  test::WriteFile(store / "a", heic_);
  test::WriteFile(store / "b", test::JpegFile(2048));
  // Each page template is just the "{|content|}" placeholder, so the job can fill every report
  // page it writes.
  test::WriteFile(dir_.path() / "template" / "Sms.html", test::Padded("{|content|}", 0));
  for (const char* page : {"CallHistory.html", "Notes.html", "contacts.html", "WhatsApp.html"}) {
    test::WriteFile(dir_.path() / "template" / page, test::Padded("{|content|}", 0));
  }
  for (const bool convert : {false, true}) {
    SCOPED_TRACE(convert ? "--convert-heic" : "plain");
    ScanResultSet result;
    // Both HEIC rows point at the same stored file "a", one in Camera Roll and one in Message
    // Attachments.
    result.cameraRoll.push_back({heic_.size(), "IMG_0001.HEIC", (store / "a").string()});
    result.cameraRoll.push_back({2048, "IMG_0002.JPG", (store / "b").string()});
    result.messageAttachments.push_back({0, heic_.size(), "IMG_0003.HEIC", (store / "a").string()});
    ScanRows rows(std::move(result));
    CStatisticsObj statistics;
    BuildStatistics(statistics, rows);

    const auto out = dir_.path() / (convert ? "converted" : "plain");
    RecoverInputs inputs;
    inputs.statistics = &statistics;
    inputs.rows = &rows;
    inputs.outputRoot = out;
    inputs.templateFolder = dir_.path() / "template";
    inputs.convertHeic = convert;
    RecoverJob job(inputs);
    ASSERT_EQ(job.Run(), kStatusOk);
    // The counters are the same with or without conversion, so the extra JPEGs do not change them.
    EXPECT_EQ(job.Counters(), (RecoverCounters{3, 0, 3}));
    EXPECT_TRUE(job.Failures().empty());
    // Each of the two HEIC rows adds one detail row when converting: 3 + 2 = 5.
    EXPECT_EQ(job.DetailRows().size(), convert ? 5u : 3u);

    EXPECT_EQ(test::ReadFile(out / "Camera Roll" / "IMG_0001.HEIC"), heic_);
    EXPECT_TRUE(std::filesystem::exists(out / "Camera Roll" / "IMG_0002.JPG"));
    EXPECT_EQ(test::ReadFile(out / "Message Attachments" / "IMG_0003.HEIC"), heic_);
    // The JPEG is named after the HEIC with a lowercase ".jpg" and sits in the same folder.
    EXPECT_EQ(std::filesystem::exists(out / "Camera Roll" / "IMG_0001.jpg"), convert);
    EXPECT_EQ(std::filesystem::exists(out / "Message Attachments" / "IMG_0003.jpg"), convert);
    // A row that is already a JPEG gets no converted copy beside it.
    EXPECT_FALSE(std::filesystem::exists(out / "Camera Roll" / "IMG_0002.jpg"));
    if (convert) {
      const RgbPicture picture =
          test::ReadJpeg(test::ReadFile(out / "Camera Roll" / "IMG_0001.jpg"));
      EXPECT_EQ(picture.width, 64);
      EXPECT_TRUE(IsRed(picture.At(8, 24)));
    }
  }
}

}  // namespace
}  // namespace retrivo

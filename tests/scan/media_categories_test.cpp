/*
 * Tests the media-naming helpers, the ProgressBook percent arithmetic, the collectors that sort a
 * manifest of stored files into media lists, and ExtractPreview. The naming helpers cover last
 * path component, upper-cased replacement extension, app names from domain paths, and a
 * case-insensitive stable sort. The collector tests build a flat directory of stored files named
 * by 40-digit hex ids and hand it over as StoredFiles, whose resolver joins directory and id.
 * Every progress report is captured through Record, so tests check the exact percent sequence,
 * where a stop takes effect, and how far progressBase moves.
 */
#include "engine/media/media_categories.h"
#include "engine/source/progress_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "scan_fixtures.h"

namespace retrivo {
namespace {

TEST(MediaNames, LastComponentAndReplacedExtension) {
  EXPECT_EQ(LastPathComponent("CameraRollDomain-Media/DCIM/100APPLE/IMG_0001.JPG"), "IMG_0001.JPG");
  EXPECT_EQ(LastPathComponent("HomeDomain"), "HomeDomain");
  EXPECT_EQ(LastPathComponent("a/b/"), "");

  // Only the text after the last dot is replaced, and the new extension is always upper-cased. A
  // name without a dot gets one appended, so even the empty name becomes ".GIF".
  EXPECT_EQ(ReplaceExtension("clip.mov", "mp4"), "clip.MP4");
  EXPECT_EQ(ReplaceExtension("IMG_0001.JPG", "png"), "IMG_0001.PNG");
  EXPECT_EQ(ReplaceExtension("archive.tar.gz", "jpg"), "archive.tar.JPG");
  EXPECT_EQ(ReplaceExtension("noextension", "png"), "noextension.PNG");
  EXPECT_EQ(ReplaceExtension("", "gif"), ".GIF");
}

// The two rules differ when no "-" follows the marker: the app rule falls back to "other" while
// the device rule takes the rest of the string. A domain with neither "com." nor "net." gives
// "other" under both rules.
TEST(MediaNames, AppNameRules) {
  struct Case {
    const char* domainPath;
    const char* appName;
    const char* deviceAppName;
  } cases[] = {
      {"AppDomain-com.example.Reader-Documents/a.jpg", "example.Reader", "example.Reader"},
      {"AppDomain-net.whatsapp.WhatsApp-Library/x.jpg", "whatsapp.WhatsApp", "whatsapp.WhatsApp"},
      // "com." wins over an earlier "net.".
      {"AppDomain-net.a-com.b.App-Documents/c.png", "b.App", "b.App"},
      {"AppDomain-org.example.Tool-Documents/d.png", "other", "other"},
      // No "-" after the marker: the device rule runs to the end.
      {"AppDomain-com.example.Reader", "other", "example.Reader"},
      {"AppDomain-com.-x", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppNameOf(c.domainPath), c.appName) << c.domainPath;
    EXPECT_EQ(DeviceAppNameOf(c.domainPath), c.deviceAppName) << c.domainPath;
  }
  const std::string longName = "AppDomain-com." + std::string(300, 'a') + "-Documents/x.png";
  // 300 letters follow "com.", yet the app name has 259 characters, so AppNameOf caps the name
  // instead of taking it all.
  EXPECT_EQ(AppNameOf(longName).size(), 259u);
}

// Comparison ignores case, and equal names keep their input order. "A.jpg" (2) stays before
// "a.jpg" (4), and "b.jpg" (1) stays before "B.JPG" (3).
TEST(MediaNames, SortIsCaseInsensitiveAndStable) {
  std::vector<MediaItem> items = {{1, "b.jpg", "1"},
                                  {2, "A.jpg", "2"},
                                  {3, "B.JPG", "3"},
                                  {4, "a.jpg", "4"},
                                  {5, "c.jpg", "5"}};
  SortByName(items);
  std::vector<std::string> order;
  for (const MediaItem& item : items) order.push_back(item.storedPath);
  EXPECT_EQ(order, (std::vector<std::string>{"2", "4", "1", "3", "5"}));
}

TEST(ProgressBook, LoopArithmeticAndShares) {
  ProgressBook book;
  book.progressBase = 1;
  book.progressSpan = 11;
  // LoopPercent is base + share*done/total with integer division: 1 + 11*1/4 = 3. A multiplier of
  // 2 doubles the share, so 1 + 22*3/4 = 17. A total of 0 gives the base.
  EXPECT_EQ(book.LoopPercent(1, 4), 1 + 11 * 1 / 4);
  EXPECT_EQ(book.LoopPercent(4, 4), 12);
  EXPECT_EQ(book.LoopPercent(3, 4, 2), 1 + 2 * 11 * 3 / 4);
  EXPECT_EQ(book.LoopPercent(0, 0), 1);
  // Large manifests do not overflow.
  EXPECT_EQ(book.LoopPercent(3'000'000'000u, 3'000'000'000u, 2), 23);
  // Advance adds the given share to progressBase: 1 + 22 = 23. The line above needs a 64-bit
  // product, since 22 * 3e9 passes 32 bits.
  EXPECT_EQ(book.Advance(2 * book.progressSpan), kStatusOk);
  EXPECT_EQ(book.progressBase, 23);
  // A planned share replaces the fixed one in loops and closing shares.
  book.plannedShare = 40;
  // The planned share of 40 is used without the multiplier 2: 23 + 40*1/4 = 33.
  EXPECT_EQ(book.LoopPercent(1, 4, 2), 23 + 10);
  EXPECT_EQ(book.StepShare(book.progressSpan / 2), 40);
  book.plannedShare = 0;
  EXPECT_EQ(book.LoopPercent(3, 4), 23);
}

// ---- Collectors over a synthetic manifest -----------------------------------

struct Reports {
  // percents holds every report in order; stopAt indexes into it, and -1 never matches.
  std::vector<int32_t> percents;
  int32_t stopAt = -1;  // answer 2 to the report with this index
};

// Progress callback in the engine's C-style form. `user` carries the Reports pointer, and only the
// report whose index equals stopAt gets kStatusStopped.
int32_t Record(intptr_t user, int32_t percent) {
  auto* reports = reinterpret_cast<Reports*>(user);
  reports->percents.push_back(percent);
  return static_cast<int32_t>(reports->percents.size()) - 1 == reports->stopAt ? kStatusStopped
                                                                               : kStatusOk;
}

class CollectorTest : public ::testing::Test {
 protected:
  // Adds a manifest entry whose stored file (flat, named by a made-up file
  // id) holds `bytes`; empty `bytes` leave the file missing.
  void Add(const std::string& domainPath, const std::vector<uint8_t>& bytes) {
    // 41 bytes hold 40 hex digits plus the terminator. %040zx zero-pads the 1-based entry count,
    // so the third entry's id is 39 zeros followed by 3.
    char id[41];
    std::snprintf(id, sizeof id, "%040zx", manifest_.size() + 1);
    manifest_.push_back(ManifestEntry{domainPath, id});
    if (!bytes.empty()) test::WriteFile(dir_.path() / id, bytes);
  }

  // The resolver captures `this`, so the StoredFiles must not outlive the fixture. Each entry maps
  // to dir_/fileId.
  StoredFiles Files() const {
    return StoredFiles{manifest_,
                       [this](const ManifestEntry& e) { return dir_.path() / e.fileId; }};
  }

  // Base 1 and span 11 match the arithmetic test, so expected percents can be worked out by hand.
  // Reports land in reports_.
  ProgressBook Book() {
    ProgressBook book;
    book.callback = Record;
    book.userValue = reinterpret_cast<intptr_t>(&reports_);
    book.progressBase = 1;
    book.progressSpan = 11;
    return book;
  }

  test::TempDir dir_;
  std::vector<ManifestEntry> manifest_;
  Reports reports_;
};

// Only three camera-roll entries survive. IMG_0004 is under 512 bytes, IMG_0005 has no stored
// file, IMG_0006 has no detected type, and sms.db lies outside both camera domains. The PNG stored
// as IMG_0001.JPG keeps its stored name here, unlike attachments.
TEST_F(CollectorTest, CameraMediaKeepsStoredNamesAndSortsBothLists) {
  Add("CameraRollDomain-Media/DCIM/100APPLE/IMG_0002.JPG", test::JpegFile());
  Add("CameraRollDomain-Media/DCIM/100APPLE/IMG_0001.JPG", test::PngFile());  // PNG inside
  Add("CameraRollDomain-Media/DCIM/100APPLE/img_0003.MOV", test::MovFile(4096));
  Add("CameraRollDomain-Media/DCIM/100APPLE/IMG_0004.JPG", test::JpegFile(511));  // too short
  Add("CameraRollDomain-Media/DCIM/100APPLE/IMG_0005.JPG", {});                   // not stored
  Add("CameraRollDomain-Media/DCIM/100APPLE/IMG_0006.THM", test::Padded("not a picture"));
  Add("MediaDomain-Media/PhotoStreamsData/1/100APPLE/b.JPG", test::JpegFile());
  Add("MediaDomain-Media/PhotoStreamsData/1/100APPLE/A.JPG", test::JpegFile());
  Add("HomeDomain-Library/SMS/sms.db", test::JpegFile());

  ProgressBook book = Book();
  std::vector<MediaItem> cameraRoll, photoStream;
  ASSERT_EQ(CollectCameraMedia(Files(), book, cameraRoll, photoStream), kStatusOk);

  ASSERT_EQ(cameraRoll.size(), 3u);
  EXPECT_EQ(cameraRoll[0].name, "IMG_0001.JPG");
  EXPECT_EQ(cameraRoll[1].name, "IMG_0002.JPG");
  EXPECT_EQ(cameraRoll[2].name, "img_0003.MOV");
  EXPECT_EQ(cameraRoll[2].size, 4096u);
  EXPECT_EQ(cameraRoll[0].storedPath, (dir_.path() / manifest_[1].fileId).string());
  ASSERT_EQ(photoStream.size(), 2u);
  EXPECT_EQ(photoStream[0].name, "A.JPG");
  EXPECT_EQ(photoStream[1].name, "b.JPG");

  // 2 x span over the nine entries by the work done (a file looked at costs
  // far more than an entry passed over), then the base grows by 2 x span.
  const uint64_t visited = kWalkedEntryCost + kProbedEntryCost;
  // Eight entries are both walked and probed; sms.db is only walked. Report i is 1 +
  // 22*i*visited/total in integer division, and two reports of 23 close the pass.
  const uint64_t total = 8 * visited + kWalkedEntryCost;
  std::vector<int32_t> expected;
  for (uint64_t i = 1; i <= 8; ++i) expected.push_back(1 + static_cast<int32_t>(22 * i * visited / total));
  expected.push_back(23);
  expected.push_back(23);
  EXPECT_EQ(reports_.percents, expected);
  EXPECT_EQ(book.progressBase, 23);
}

// Attachment names take the detected extension in upper case, so MP4 bytes named clip.mov become
// clip.MP4. The 100-byte JPEG is too short, and the camera-roll entry lies outside the attachment
// domain. The list comes back sorted by name, and the pass adds one span: 1 + 11 = 12.
TEST_F(CollectorTest, AttachmentsGetTheDetectedExtension) {
  Add("MediaDomain-Library/SMS/Attachments/0a/10/GUID/IMG_0001.JPG", test::PngFile());
  Add("MediaDomain-Library/SMS/Attachments/0b/11/GUID/clip.mov", test::Mp4File());
  Add("MediaDomain-Library/SMS/Attachments/0c/12/GUID/tiny.jpg", test::JpegFile(100));
  Add("CameraRollDomain-Media/DCIM/100APPLE/IMG_0001.JPG", test::PngFile());

  ProgressBook book = Book();
  std::vector<AttachmentItem> attachments;
  ASSERT_EQ(CollectMessageAttachments(Files(), book, attachments), kStatusOk);
  ASSERT_EQ(attachments.size(), 2u);
  EXPECT_EQ(attachments[0].name, "clip.MP4");
  EXPECT_EQ(attachments[1].name, "IMG_0001.PNG");
  EXPECT_EQ(attachments[1].deleted, 0);
  EXPECT_EQ(book.progressBase, 12);
  EXPECT_EQ(reports_.percents.back(), 12);
}

// appName comes from the AppNameOf rule, so the "org." domain lands under "other". The
// group-container entry is not collected. Media in the "net." app's domain goes to the second
// list, replacing its stale content. That app's database is dropped for having no media type.
TEST_F(CollectorTest, AppFilesSplitOffWhatsApp) {
  Add("AppDomain-com.example.Reader-Documents/cover.jpg", test::JpegFile());
  Add("AppDomain-com.example.Camera-Documents/Video.mov", test::Mp4File());
  Add("AppDomain-org.example.Tool-Documents/icon.png", test::PngFile());
  Add("AppDomain-net.whatsapp.WhatsApp-Library/Media/1/photo.jpg", test::JpegFile());
  Add("AppDomain-net.whatsapp.WhatsApp-Documents/ChatStorage.sqlite",
      test::Padded("SQLite format 3"));
  Add("AppDomainGroup-group.com.example-Library/x.jpg", test::JpegFile());

  ProgressBook book = Book();
  std::vector<AppFileItem> appFiles;
  std::vector<MediaItem> whatsApp = {MediaItem{1, "stale", "stale"}};
  ASSERT_EQ(CollectAppFiles(Files(), book, appFiles, whatsApp), kStatusOk);

  ASSERT_EQ(appFiles.size(), 3u);
  EXPECT_EQ(appFiles[0].name, "cover.JPG");
  EXPECT_EQ(appFiles[0].appName, "example.Reader");
  EXPECT_EQ(appFiles[1].name, "icon.PNG");
  EXPECT_EQ(appFiles[1].appName, "other");
  EXPECT_EQ(appFiles[2].name, "Video.MP4");
  EXPECT_EQ(appFiles[2].appName, "example.Camera");
  ASSERT_EQ(whatsApp.size(), 1u);
  EXPECT_EQ(whatsApp[0].name, "photo.JPG");
  // App files climb through the one span they add: a pass that ran ahead of
  // its share left the next steps below the percent already shown.
  EXPECT_EQ(reports_.percents[5], 12);
  EXPECT_EQ(book.progressBase, 12);
}

// Entries are added in descending name order: IMG_0009, then 0008, then 0007. The report at index
// 2 answers stop, so three reports were made and those three items kept. The sort still runs,
// putting 0007 first, but no share is added to the base.
TEST_F(CollectorTest, StopEndsThePassAndKeepsWhatWasFound) {
  for (int i = 0; i < 6; ++i) {
    Add("CameraRollDomain-Media/DCIM/100APPLE/IMG_000" + std::to_string(9 - i) + ".JPG",
        test::JpegFile());
  }
  reports_.stopAt = 2;
  ProgressBook book = Book();
  std::vector<MediaItem> cameraRoll, photoStream;
  EXPECT_EQ(CollectCameraMedia(Files(), book, cameraRoll, photoStream), kStatusStopped);
  EXPECT_EQ(reports_.percents.size(), 3u);
  ASSERT_EQ(cameraRoll.size(), 3u);
  EXPECT_EQ(cameraRoll[0].name, "IMG_0007.JPG");  // still sorted
  EXPECT_EQ(book.progressBase, 1);                // no share added
}

// With no callback the pass runs to the end. The base ends at 22 = 2*11 from its default of 0.
TEST_F(CollectorTest, NoCallbackNoReports) {
  Add("CameraRollDomain-Media/DCIM/100APPLE/IMG_0001.JPG", test::JpegFile());
  ProgressBook book;
  book.progressSpan = 11;
  std::vector<MediaItem> cameraRoll, photoStream;
  EXPECT_EQ(CollectCameraMedia(Files(), book, cameraRoll, photoStream), kStatusOk);
  EXPECT_EQ(cameraRoll.size(), 1u);
  EXPECT_EQ(book.progressBase, 22);
}

// ---- Preview -------------------------------------------------------------------

TEST(ExtractPreview, CopiesIntoTheTemporaryFileOfItsKind) {
  // The temp name follows the detected kind of the stored bytes, not any extension. Picture bytes
  // go to tmp.jpg, sound to tmp.wav and video to tmp.avi. The same stored path and work directory
  // are reused for every case.
  test::TempDir dir;
  const auto work = dir.path() / "work";
  struct Case {
    std::vector<uint8_t> bytes;
    const char* tempName;
  } cases[] = {{test::JpegFile(200 * 1024), "tmp.jpg"},
               {test::WavFile(), "tmp.wav"},
               {test::Mp4File(), "tmp.avi"}};
  for (const Case& c : cases) {
    test::WriteFile(dir.path() / "stored", c.bytes);
    Reports reports;
    std::filesystem::path temp;
    ASSERT_EQ(ExtractPreview(dir.path() / "stored", work, Record,
                             reinterpret_cast<intptr_t>(&reports), temp),
              kStatusOk);
    EXPECT_EQ(temp, work / c.tempName);
    EXPECT_EQ(test::ReadFile(temp), c.bytes);
    ASSERT_FALSE(reports.percents.empty());
    EXPECT_EQ(reports.percents.back(), 100);
  }
  // 200 KiB: four blocks of 64 KiB (the last one short), then the final 100.
  const auto perms = std::filesystem::status(work / "tmp.jpg").permissions();
  // The copy must carry no group permission bits.
  EXPECT_EQ(perms & std::filesystem::perms::group_all, std::filesystem::perms::none);
}

// stopAt 0 stops at the first block report. 64 of 300 KiB is 21 in whole percent, and a final 100
// is still reported after the stop.
TEST(ExtractPreview, StopAndFailures) {
  test::TempDir dir;
  const auto work = dir.path() / "work";
  test::WriteFile(dir.path() / "big", test::JpegFile(300 * 1024));
  test::WriteFile(dir.path() / "text", test::Padded("plain text"));

  Reports reports;
  reports.stopAt = 0;
  std::filesystem::path temp;
  EXPECT_EQ(
      ExtractPreview(dir.path() / "big", work, Record, reinterpret_cast<intptr_t>(&reports), temp),
      kStatusStopped);
  EXPECT_EQ(reports.percents, (std::vector<int32_t>{21, 100}));

  std::filesystem::path none;
  // Both cases below return kStatusMissing and leave the out path empty: a stored file with no
  // media type, and a file that does not exist. A null callback is accepted.
  EXPECT_EQ(ExtractPreview(dir.path() / "text", work, nullptr, 0, none), kStatusMissing);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(ExtractPreview(dir.path() / "missing", work, nullptr, 0, none), kStatusMissing);
}

}  // namespace
}  // namespace retrivo

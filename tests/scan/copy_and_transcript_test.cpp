/*
 * Checks CopyStoredFile and WriteWhatsAppTranscriptFile through a progress callback that takes a
 * percent, a status and the destination path, and can answer kStatusStopped to cut the work short.
 * RecordFile is that callback: it appends each call to the FileReports that User passes as an
 * intptr_t, and returns kStatusStopped on the call whose index equals stopAt. The copy tests fix
 * the block-by-block reports, folder creation, truncation of an older file, a single closing
 * report of 100 on failure or stop, and refusal to write onto the source. The transcript test
 * fixes the text layout and the per-message reports.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/source/chat_transcript.h"
#include "engine/source/copy_stored_file.h"
#include "scan_fixtures.h"

namespace retrivo {
namespace {

// One callback call; the defaulted == lets whole call lists be compared with EXPECT_EQ.
struct FileReport {
  int32_t percent;
  Status status;
  std::string path;
  bool operator==(const FileReport&) const = default;
};

struct FileReports {
  std::vector<FileReport> calls;
  // -1 matches no call index, since the index starts at 0, so by default RecordFile never stops
  // the work.
  int32_t stopAt = -1;
};

// The index of this call is the list size minus one after the push; with stopAt 1, the second call
// returns kStatusStopped.
int32_t RecordFile(intptr_t user, int32_t percent, Status status,
                   const std::filesystem::path& path) {
  auto* reports = reinterpret_cast<FileReports*>(user);
  reports->calls.push_back({percent, status, path.string()});
  return static_cast<int32_t>(reports->calls.size()) - 1 == reports->stopAt ? kStatusStopped
                                                                            : kStatusOk;
}

// RecordFile casts this value back to the same pointer, so reports must outlive the call it is
// passed to.
intptr_t User(FileReports& reports) {
  return reinterpret_cast<intptr_t>(&reports);
}

// The expected percents fit 64 KiB blocks rounded down: 65536 of 153600 bytes is 42.7% and 131072
// is 85.3%, reported as 42 and 85. The last block gives 100. The folders out/Camera Roll do not
// exist beforehand and must be created.
TEST(CopyStoredFile, ReportsEveryBlockAndCreatesFolders) {
  test::TempDir dir;
  const auto source = dir.path() / "stored";
  const auto destination = dir.path() / "out" / "Camera Roll" / "IMG_0001.JPG";
  const auto bytes = test::JpegFile(150 * 1024);
  test::WriteFile(source, bytes);

  FileReports reports;
  ASSERT_EQ(CopyStoredFile(source, destination, RecordFile, User(reports)), kStatusOk);
  EXPECT_EQ(test::ReadFile(destination), bytes);
  const std::string d = destination.string();
  EXPECT_EQ(reports.calls, (std::vector<FileReport>{{42, 0, d}, {85, 0, d}, {100, 0, d}}));
}

// The copy writes 600 bytes over a 5000-byte file, so it must cut the older file short or its tail
// would remain. A null callback with user 0 is accepted.
TEST(CopyStoredFile, ReplacesALongerEarlierFile) {
  test::TempDir dir;
  test::WriteFile(dir.path() / "stored", test::PngFile(600));
  test::WriteFile(dir.path() / "out.png", test::JpegFile(5000));
  ASSERT_EQ(CopyStoredFile(dir.path() / "stored", dir.path() / "out.png", nullptr, 0), kStatusOk);
  EXPECT_EQ(test::ReadFile(dir.path() / "out.png"), test::PngFile(600));
}

// An empty source still yields the destination and its folder, with no report at all, not even a
// closing 100.
TEST(CopyStoredFile, EmptySourceGivesEmptyFileWithoutReports) {
  test::TempDir dir;
  test::WriteFile(dir.path() / "empty", {});
  FileReports reports;
  ASSERT_EQ(
      CopyStoredFile(dir.path() / "empty", dir.path() / "a" / "copy", RecordFile, User(reports)),
      kStatusOk);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "a" / "copy"));
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "a" / "copy"), 0u);
  EXPECT_TRUE(reports.calls.empty());
}

TEST(CopyStoredFile, FailuresEndWithOneReportOf100) {
  test::TempDir dir;
  const std::string d = (dir.path() / "copy").string();
  FileReports missing;
  // A missing source gives kStatusMissing and a single report of 100 carrying that status.
  EXPECT_EQ(CopyStoredFile(dir.path() / "missing", d, RecordFile, User(missing)), kStatusMissing);
  EXPECT_EQ(missing.calls, (std::vector<FileReport>{{100, kStatusMissing, d}}));

  test::WriteFile(dir.path() / "stored", test::JpegFile(200 * 1024));
  FileReports stopped;
  // The second report (64%) answers kStatusStopped. The copy then closes with a report of 100
  // carrying kStatusStopped and removes the partial file.
  stopped.stopAt = 1;
  EXPECT_EQ(CopyStoredFile(dir.path() / "stored", d, RecordFile, User(stopped)), kStatusStopped);
  EXPECT_EQ(stopped.calls,
            (std::vector<FileReport>{{32, 0, d}, {64, 0, d}, {100, kStatusStopped, d}}));
  EXPECT_FALSE(std::filesystem::exists(d));  // a cut-short copy would pass for a whole one

  // A destination that cannot be created (its folder is a file).
  FileReports blocked;
  // Here "stored" is a regular file, so no folder can be made for the destination; the result is
  // kStatusMissing with one report.
  EXPECT_EQ(
      CopyStoredFile(dir.path() / "stored", dir.path() / "stored" / "x", RecordFile, User(blocked)),
      kStatusMissing);
  EXPECT_EQ(blocked.calls.size(), 1u);
}

// A disk that is full: the failed write is reported once, as what it is; a
// device that was there already is left alone.
TEST(CopyStoredFile, AFailedWriteIsReportedOnce) {
  // Writes to /dev/full fail with ENOSPC; the test is skipped where the device does not exist.
  if (!std::filesystem::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  test::TempDir dir;
  test::WriteFile(dir.path() / "stored", test::JpegFile(200 * 1024));
  FileReports full;
  EXPECT_EQ(CopyStoredFile(dir.path() / "stored", "/dev/full", RecordFile, User(full)),
            SystemError(ENOSPC));
  // There is only one report, the closing 100 with SystemError(ENOSPC). The device is still a
  // character file afterwards, not replaced by a regular file.
  EXPECT_EQ(full.calls, (std::vector<FileReport>{{100, SystemError(ENOSPC), "/dev/full"}}));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// Copying onto the source path, or onto a symlink that points to it, is refused with
// kStatusMissing, and the source keeps its bytes.
TEST(CopyStoredFile, NeverOverwritesTheSourceItself) {
  test::TempDir dir;
  const auto bytes = test::JpegFile(1000);
  test::WriteFile(dir.path() / "stored", bytes);
  std::filesystem::create_symlink(dir.path() / "stored", dir.path() / "link");
  EXPECT_EQ(CopyStoredFile(dir.path() / "stored", dir.path() / "stored", nullptr, 0),
            kStatusMissing);
  EXPECT_EQ(CopyStoredFile(dir.path() / "stored", dir.path() / "link", nullptr, 0), kStatusMissing);
  EXPECT_EQ(test::ReadFile(dir.path() / "stored"), bytes);
}

TEST(WhatsAppTranscript, Utf8WithBomOneBlockPerMessage) {
  test::TempDir dir;
  std::vector<WhatsAppMessage> messages(3);
  messages[0].date = "2020-01-02 03:04:05";
  messages[0].fromMe = 1;
  messages[0].text = "Hi";
  messages[1].date = "2020-01-02 03:05:00";
  messages[1].senderName = "Unknown";
  messages[1].senderNumber = "+4915111";
  messages[1].text = "Grüße";
  messages[2].date = "2020-01-02 03:06:00";
  messages[2].senderName = "Ann";
  messages[2].senderNumber = "+4915111";
  messages[2].text = "ok";

  FileReports reports;
  const auto path = dir.path() / "chats" / "chat.txt";
  ASSERT_EQ(WriteWhatsAppTranscriptFile(RecordList<WhatsAppMessage>(messages), path, RecordFile, User(reports)), kStatusOk);
  const auto bytes = test::ReadFile(path);
  // Each message is one block: date, sender and a colon, then the text indented by four spaces,
  // then a blank line. fromMe shows "Me"; a sender named "Unknown" shows the number, and otherwise
  // the name is used.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "\xEF\xBB\xBF"
            "2020-01-02 03:04:05 Me:\n    Hi\n\n"
            "2020-01-02 03:05:00 +4915111:\n    Grüße\n\n"
            "2020-01-02 03:06:00 Ann:\n    ok\n\n");
  // There is one report per message: the first of three gives 33, and the third gives 100.
  ASSERT_EQ(reports.calls.size(), 3u);
  EXPECT_EQ(reports.calls[0].percent, 33);
  EXPECT_EQ(reports.calls[2].percent, 100);

  FileReports stopped;
  stopped.stopAt = 0;
  // With stopAt 0 the first report stops the write, which then closes with one report of 100, two
  // calls in all.
  EXPECT_EQ(WriteWhatsAppTranscriptFile(RecordList<WhatsAppMessage>(messages), path, RecordFile, User(stopped)), kStatusStopped);
  EXPECT_EQ(stopped.calls.size(), 2u);
  EXPECT_EQ(stopped.calls[1].percent, 100);

  // A full disk ends the transcript with the system's error; a device that
  // was there already is left alone.
  if (std::filesystem::is_character_file("/dev/full")) {
    FileReports full;
    EXPECT_EQ(WriteWhatsAppTranscriptFile(RecordList<WhatsAppMessage>(messages), "/dev/full", RecordFile, User(full)),
              SystemError(ENOSPC));
    ASSERT_FALSE(full.calls.empty());
    // The last report carries SystemError(ENOSPC) at 100.
    EXPECT_EQ(full.calls.back(), (FileReport{100, SystemError(ENOSPC), "/dev/full"}));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  }
}

}  // namespace
}  // namespace retrivo

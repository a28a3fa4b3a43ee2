// The recover job over a synthetic scan: the whole output tree, byte-exact
// pages, unique names, stops, failures and a missing template.
#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "engine/selection/categories.h"
#include "engine/selection/derived_rows.h"
#include "engine/selection/scan_selection.h"
#include "export/recover_job.h"
#include "export_fixture.h"

namespace retrivo {
namespace {

using testing::ReadBytes;
using testing::TempFolder;

// Read with the existing UTC comment: kExportTime is fed to every job through Inputs(), and the
// fixture's "UTC0" zone makes that instant the stamp below.
constexpr std::time_t kExportTime = 1394875812;  // 2014-03-15 09:30:12 UTC
// The job's Timestamp() must equal this under the fixture's zone. Many output folders and file
// names end with it, e.g. "Message/Anna-20140315093012" or "Notes_20140315093012.html".
constexpr const char* kStamp = "20140315093012";

// Expected files are read from the source tree, not the build tree, so ExpectSameAsFile can also
// rewrite them there.
std::filesystem::path ExpectedFolder() {
  return std::filesystem::path(RETRIVO_SOURCE_DIR) / "tests" / "export" / "expected";
}

// Compares `actual` with the expected file; with RETRIVO_UPDATE_EXPECTED set
// in the environment the expected file is written instead.
void ExpectSameAsFile(const std::filesystem::path& actual, const std::string& expectedName) {
  const std::filesystem::path expected = ExpectedFolder() / expectedName;
  // ASSERT_TRUE in a void helper only returns from the helper. The calling test goes on, so each
  // missing output file is reported on its own.
  ASSERT_TRUE(std::filesystem::exists(actual)) << actual;
  // With the variable set, the expected file is overwritten before the comparison, so the
  // EXPECT_EQ below compares a file with itself.
  if (std::getenv("RETRIVO_UPDATE_EXPECTED") != nullptr) {
    testing::WriteBytes(expected, ReadBytes(actual));
  }
  EXPECT_EQ(ReadBytes(actual), ReadBytes(expected)) << actual << " vs " << expected;
}

// Each test gets a fresh temporary folder with the templates under "template", a synthetic scan
// stored under "store", statistics built from its rows, and an output root "out" that the job
// creates.
class RecoverJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteTestTemplates(temp_.path() / "template");
    // rows_ is filled before BuildStatistics reads it. Tests later pass addresses inside *rows_ to
    // Deselect and SetDeletedOnly, so rows_ is held on the heap and never replaced.
    rows_ = std::make_unique<ScanRows>(testing::SampleResult(temp_.path() / "store"));
    BuildStatistics(statistics_, *rows_);
    root_ = temp_.path() / "out";
  }
  // Builds fresh inputs on each call from the current fields. A test may set root_ first (as
  // OutputRootThatIsAFileFailsUpFront does) or override fields of the result afterwards.
  RecoverInputs Inputs() const {
    RecoverInputs inputs;
    inputs.statistics = &statistics_;
    inputs.rows = rows_.get();
    inputs.deviceName = "Test iPhone";
    inputs.outputRoot = root_;
    inputs.templateFolder = temp_.path() / "template";
    inputs.exportTime = kExportTime;
    return inputs;
  }

  // Ticks only the rows of `category`.
  void OnlyCategory(int32_t category) {
    // Walks every category from kFirstCategory to kLastCategory inclusive and deselects each
    // container except `category`'s. The kept category keeps whatever selection it already had.
    for (int32_t c = kFirstCategory; c <= kLastCategory; ++c) {
      if (c != category) statistics_.Deselect(rows_->ContainerOf(c));
    }
  }

  // `prefix` may hold a slash, so Stamped("Message/Anna-") is the two-level path
  // Message/Anna-<stamp>. Callers use concat rather than operator/ to add an extension to the same
  // name.
  std::filesystem::path Stamped(const std::string& prefix) const { return prefix + kStamp; }

  // Declared first, so the zone is set before the other members are built and restored only after
  // they are gone. A test can still set another zone on top, as the Berlin test does.
  testing::ScopedTimeZone zone_{"UTC0"};
  TempFolder temp_;
  std::unique_ptr<ScanRows> rows_;
  CStatisticsObj statistics_;
  std::filesystem::path root_;
};

// With everything selected, one run writes the copies, pages, transcripts and sheets, and each
// result is checked against the expected files.
TEST_F(RecoverJobTest, WritesTheWholeTree) {
  RecoverJob job(Inputs());
  ASSERT_EQ(job.Run(), kStatusOk);
  EXPECT_EQ(job.Timestamp(), kStamp);
  EXPECT_EQ(job.Counters(), (RecoverCounters{15, 0, 15}));
  EXPECT_TRUE(job.Failures().empty());

  const ScanResultSet& r = rows_->result;
  // Each copy must equal its stored source byte for byte. The app file whose name climbs with ".."
  // lands as ".._escape/.._.._outside.jpg" inside root_, and the empty stored file gets an empty
  // copy.
  const struct {
    std::filesystem::path copy;
    std::string stored;
  } copies[] = {
      {root_ / "Camera Roll" / "IMG_0001.JPG", r.cameraRoll[0].storedPath},
      {root_ / "Camera Roll" / "empty.jpg", r.cameraRoll[1].storedPath},
      {root_ / "Photo Stream" / "IMG_0100.JPG", r.photoStream[0].storedPath},
      {root_ / "App Photos" / "example.Reader" / "cover.PNG", r.appFiles[0].storedPath},
      {root_ / "App Video" / "example.Reader" / "intro.mov", r.appFiles[1].storedPath},
      {root_ / "App Photos" / ".._escape" / ".._.._outside.jpg", r.appFiles[2].storedPath},
      {root_ / "Message Attachments" / "clip.mov", r.messageAttachments[0].storedPath},
      {root_ / "WhatsApp Attachments" / "voice.opus", r.whatsAppAttachments[0].storedPath},
  };
  for (const auto& c : copies) {
    ASSERT_TRUE(std::filesystem::is_regular_file(c.copy)) << c.copy;
    EXPECT_EQ(ReadBytes(c.copy), ReadBytes(c.stored)) << c.copy;
  }
  // Nothing may have been written beside the output root by that climbing name.
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "outside.jpg"));

  const auto anna = root_ / Stamped("Message/Anna-");
  ExpectSameAsFile(anna / "Anna(+15550001).html", "conversation.html");
  ExpectSameAsFile(anna / "Anna(+15550001).txt", "conversation.txt");
  // A conversation without a contact name goes under "Unknown-<stamp>" and is named after its
  // address.
  EXPECT_TRUE(std::filesystem::exists(root_ / Stamped("Message/Unknown-") /
                                      "Unknown(bob@example.com).html"));
  const auto carla = root_ / Stamped("WhatsApp Message/Carla(+4912345)-");
  ExpectSameAsFile(carla / "Carla(+4912345).html", "chat.html");
  ExpectSameAsFile(carla / "Carla(+4912345).txt", "chat.txt");
  ExpectSameAsFile(carla / "Carla(+4912345).csv", "chat.csv");
  ExpectSameAsFile(root_ / "Contacts" / kStamp / "Contacts.html", "contacts.html");
  ExpectSameAsFile(root_ / "CallHistory" / Stamped("CallHistory_").concat(".html"), "calls.html");
  ExpectSameAsFile(root_ / "Notes" / Stamped("Notes_").concat(".html"), "notes.html");
  // The spreadsheet files: one row per item, row ids, deleted marks, ISO dates.
  ExpectSameAsFile(root_ / "Message" / Stamped("Messages_").concat(".csv"), "messages_sheet.csv");
  ExpectSameAsFile(root_ / "Contacts" / kStamp / Stamped("Contacts_").concat(".csv"),
                   "contacts_sheet.csv");
  ExpectSameAsFile(root_ / "CallHistory" / Stamped("CallHistory_").concat(".csv"),
                   "calls_sheet.csv");
  ExpectSameAsFile(root_ / "Notes" / Stamped("Notes_").concat(".csv"), "notes_sheet.csv");
  ExpectSameAsFile(root_ / "WhatsApp Message" / Stamped("WhatsApp_").concat(".csv"),
                   "whatsapp_sheet.csv");

  // Records without files of their own report their category page.
  size_t contactRows = 0;
  // Every detail row must report success. Contacts have no files of their own, so exactly one row
  // names the shared Contacts.html page.
  for (const RecoverDetailRow& row : job.DetailRows()) {
    EXPECT_EQ(row.statusText, "Success");
    if (row.file == root_ / "Contacts" / kStamp / "Contacts.html") ++contactRows;
  }
  EXPECT_EQ(contactRows, 1u);
}

// Pages, transcripts and the chat CSV state the zone of every date: in
// Berlin each instant shows as Berlin time with its offset; a date whose
// instant is not known stays as the reader wrote it.
TEST_F(RecoverJobTest, EveryDateStatesItsZone) {
  // Overrides the fixture's UTC zone for this test only. The same instant then stamps as 10:30:12,
  // one hour on, so the stamp follows local time.
  testing::ScopedTimeZone berlin(testing::kBerlinZone);
  RecoverJob job(Inputs());
  ASSERT_EQ(job.Run(), kStatusOk);
  const std::string stamp = job.Timestamp();
  EXPECT_EQ(stamp, "20140315103012");
  const auto anna = root_ / ("Message/Anna-" + stamp);
  const auto carla = root_ / ("WhatsApp Message/Carla(+4912345)-" + stamp);
  const struct {
    std::filesystem::path file;
    std::string shows;
  } cases[] = {
      {anna / "Anna(+15550001).html", "Date: 2014-03-15 10:30:12 UTC+01:00 Anna:"},
      {anna / "Anna(+15550001).txt", "      Date: 2014-03-15 10:31:00 UTC+01:00\r\n"},
      {root_ / ("Message/Unknown-" + stamp) / "Unknown(bob@example.com).html",
       "Date: 2014-03-16 10:00:00 bob@example.com:"},
      {carla / "Carla(+4912345).html", "Date: 2014-03-10 19:02:00 UTC+01:00 Carla:"},
      {carla / "Carla(+4912345).txt", "Date: 2014-03-10 19:01:00 UTC+01:00\r\n"},
      {carla / "Carla(+4912345).csv", ",2014-03-10 19:00:00 UTC+01:00,Received,"},
      {root_ / "CallHistory" / ("CallHistory_" + stamp + ".html"),
       "<td>2014-03-14 09:00:00 UTC+01:00</td>"},
      {root_ / "Notes" / ("Notes_" + stamp + ".html"), "<td>2014-02-01 13:00:00 UTC+01:00</td>"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(ReadBytes(c.file).find(c.shows), std::string::npos) << c.file << ": " << c.shows;
  }
}

TEST_F(RecoverJobTest, SecondExportIntoTheSameRootGetsUniqueNames) {
  {
    // The first job is destroyed at the closing brace, before the second one runs on the same
    // root.
    RecoverJob first(Inputs());
    ASSERT_EQ(first.Run(), kStatusOk);
  }
  RecoverJob second(Inputs());
  ASSERT_EQ(second.Run(), kStatusOk);
  // The second run copies and counts as much as the first. Each clashing name takes a "(1)" before
  // its extension, and no file reaches "(2)".
  EXPECT_EQ(second.Counters(), (RecoverCounters{15, 0, 15}));
  EXPECT_EQ(ReadBytes(root_ / "Camera Roll" / "IMG_0001(1).JPG"),
            ReadBytes(rows_->result.cameraRoll[0].storedPath));
  const auto anna = root_ / Stamped("Message/Anna-");
  EXPECT_EQ(ReadBytes(anna / "Anna(+15550001)(1).html"), ReadBytes(anna / "Anna(+15550001).html"));
  EXPECT_TRUE(std::filesystem::exists(anna / "Anna(+15550001)(1).txt"));
  const auto carla = root_ / Stamped("WhatsApp Message/Carla(+4912345)-");
  EXPECT_TRUE(std::filesystem::exists(carla / "Carla(+4912345)(1).csv"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "Camera Roll" / "IMG_0001(2).JPG"));
}

TEST_F(RecoverJobTest, CopyProgressPassesThroughItsBlocks) {
  // Only cameraRoll[0] stays selected, so the progress seen belongs to one copy.
  OnlyCategory(kCategoryCameraRoll);
  statistics_.Deselect(&rows_->result.cameraRoll[1]);
  std::vector<int32_t> percents;
  RecoverJob job(Inputs());
  ASSERT_EQ(job.Run([&](const RecoverProgress& p) { percents.push_back(p.percent); }), kStatusOk);
  // The copy reports three intermediate steps of 32 points each, then 100 once it is finished.
  EXPECT_EQ(percents, (std::vector<int32_t>{32, 64, 96, 100}));
  EXPECT_EQ(job.Counters(), (RecoverCounters{1, 0, 1}));
}

// A stop during the calls takes no further row; the page of the row taken is
// written, and the row counted once it is.
TEST_F(RecoverJobTest, StopKeepsTheRowsAlreadyTaken) {
  OnlyCategory(kCategoryCalls);
  RecoverJob job(Inputs());
  std::vector<RecoverProgress> reports;
  ASSERT_EQ(job.Run([&](const RecoverProgress& p) {
    reports.push_back(p);
    // Stopping inside the very first report still lets the row already taken finish. Its page is
    // written, a second report arrives at 100, and Run answers kStatusStopped.
    job.RequestStop();
  }),
            kStatusStopped);
  // One call row was written, none failed, and both call rows count toward the total.
  EXPECT_EQ(job.Counters(), (RecoverCounters{1, 0, 2}));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].counters.processed, 0u);  // the row taken, not yet written
  EXPECT_EQ(reports[1].percent, 100);            // the page written: now it counts
  EXPECT_EQ(reports[1].counters.processed, 1u);
  const std::string page =
      ReadBytes(root_ / "CallHistory" / Stamped("CallHistory_").concat(".html"));
  size_t rows = 0;
  // Counts the table rows by their leading tab plus "<tr". The page must hold exactly one row and
  // still be closed with </table>.
  for (size_t at = page.find("\t<tr"); at != std::string::npos; at = page.find("\t<tr", at + 1))
    ++rows;
  EXPECT_EQ(rows, 1u);
  EXPECT_NE(page.find("</table>"), std::string::npos);
}

TEST_F(RecoverJobTest, StopInAConversationClosesItsPage) {
  OnlyCategory(kCategoryMessages);
  // Deselecting the second conversation row leaves only Anna's conversation among the messages.
  statistics_.Deselect(&rows_->conversationRows[1]);  // Anna's conversation alone
  RecoverJob job(Inputs());
  ASSERT_EQ(job.Run([&job](const RecoverProgress& p) {
    // The stop is requested at the first report above 0 percent, while Anna's conversation is
    // being written.
    if (p.percent > 0) job.RequestStop();
  }),
            kStatusStopped);
  EXPECT_EQ(job.Counters().processed, 0u);
  const std::string page = ReadBytes(root_ / Stamped("Message/Anna-") / "Anna(+15550001).html");
  // The message in hand when the stop came is written, the next one not.
  EXPECT_NE(page.find("Hi, are you there?"), std::string::npos);
  EXPECT_NE(page.find("second line"), std::string::npos);
  // The following message, whose "<script>" text would appear escaped, must be missing. The page
  // must still end with its closing </main> line.
  EXPECT_EQ(page.find("&lt;script&gt;"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 8), "</main>\n");
}

TEST_F(RecoverJobTest, StopInACopyRemovesThePartialFile) {
  OnlyCategory(kCategoryCameraRoll);
  statistics_.Deselect(&rows_->result.cameraRoll[1]);
  RecoverJob job(Inputs());
  ASSERT_EQ(job.Run([&job](const RecoverProgress& p) {
    // The stop comes at the first block of the only copy. The half-written copy is deleted, no
    // detail row is kept, and the row counts in the total only.
    if (p.percent == 32) job.RequestStop();
  }),
            kStatusStopped);
  EXPECT_EQ(job.Counters(), (RecoverCounters{0, 0, 1}));
  EXPECT_TRUE(job.DetailRows().empty());
  EXPECT_FALSE(std::filesystem::exists(root_ / "Camera Roll" / "IMG_0001.JPG"));
}

// A chat of many messages: its transcript, its CSV, its page and its rows in
// the WhatsApp sheet each report as they go (a long chat takes seconds each),
// and a stop in the transcript ends the job there.
TEST_F(RecoverJobTest, ALongChatReportsEveryFileItWrites) {
  // Makes one chat long by cloning its last message 20000 times, each with a distinct "message
  // <i>" text and marked not deleted. The first and last clones can then be searched for.
  ScanResultSet result = testing::SampleResult(temp_.path() / "long");
  WhatsAppMessage message = result.whatsApp[7].back();
  message.deleted = 0;
  for (int i = 0; i < 20000; ++i) {
    message.text = "message " + std::to_string(i);
    result.whatsApp[7].push_back(message);
  }
  // The long scan is moved into its own ScanRows, apart from the fixture's rows_.
  ScanRows rows(std::move(result));
  struct Run {
    std::map<std::string, std::vector<int32_t>> percents;  // by file name
    Status status = kStatusOk;
  };
  // Each run builds its own statistics and writes under its own root ("whole" or "stopped").
  // Neither run sees the other's files, so no "(1)" names arise.
  const auto run = [&](bool stopInTranscript) {
    CStatisticsObj statistics;
    BuildStatistics(statistics, rows);
    for (int32_t c = kFirstCategory; c <= kLastCategory; ++c) {
      if (c != kCategoryWhatsApp) statistics.Deselect(rows.ContainerOf(c));
    }
    RecoverInputs inputs = Inputs();
    inputs.statistics = &statistics;
    inputs.rows = &rows;
    inputs.outputRoot = root_ / (stopInTranscript ? "stopped" : "whole");
    Run out;
    RecoverJob job(inputs);
    out.status = job.Run([&](const RecoverProgress& p) {
      const std::string name = p.file.filename().string();
      out.percents[name].push_back(p.percent);
      // The stop is requested at the first report whose file is a transcript.
      if (stopInTranscript && name.ends_with(".txt")) job.RequestStop();
    });
    return out;
  };

  const Run whole = run(false);
  ASSERT_EQ(whole.status, kStatusOk);
  const std::vector<std::string> expected = {"Carla(+4912345).txt", "Carla(+4912345).csv",
                                             "Carla(+4912345).html",
                                             Stamped("WhatsApp_").string() + ".csv"};
  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(whole.percents.contains(name));
    const std::vector<int32_t>& percents = whole.percents.at(name);
    // Each of the four files must report at least three times strictly between 0 and 100. Its
    // percents must never go down.
    EXPECT_GE(std::count_if(percents.begin(), percents.end(),
                            [](int32_t p) { return p > 0 && p < 100; }),
              3);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  }

  const Run stopped = run(true);
  EXPECT_EQ(stopped.status, kStatusStopped);
  // The stop in the transcript ends the job before the chat's HTML page is started.
  EXPECT_FALSE(stopped.percents.contains("Carla(+4912345).html"));  // never begun
  size_t transcripts = 0;
  // Exactly one transcript exists: it holds the first clone's text but not the last clone's.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / "stopped")) {
    if (entry.path().extension() != ".txt") continue;
    ++transcripts;
    // Ended where the stop came: the first messages are there, the last not.
    const std::string text = ReadBytes(entry.path());
    EXPECT_NE(text.find("message 0"), std::string::npos);
    EXPECT_EQ(text.find("message 19999"), std::string::npos);
  }
  EXPECT_EQ(transcripts, 1u);
}

TEST_F(RecoverJobTest, MissingTemplateWritesNothing) {
  // Removing one template makes Start answer kStatusMissing and name that template. Wait then
  // answers kStatusOk, and the output root is never created.
  std::filesystem::remove(temp_.path() / "template" / "Sms.html");
  RecoverJob job(Inputs());
  EXPECT_EQ(job.Start(), kStatusMissing);
  EXPECT_EQ(job.MissingTemplate(), temp_.path() / "template" / "Sms.html");
  EXPECT_EQ(job.Wait(), kStatusOk);
  EXPECT_FALSE(std::filesystem::exists(root_));
  EXPECT_EQ(kTemplateMissingMessage, "MSG1104");
}

TEST_F(RecoverJobTest, FailuresComeFirstWithTheirReason) {
  OnlyCategory(kCategoryCameraRoll);
  // Deletes the stored data of the first camera-roll row, so its copy must fail.
  std::filesystem::remove(rows_->result.cameraRoll[0].storedPath);
  RecoverJob job(Inputs());
  ASSERT_EQ(job.Run(), kStatusOk);
  // Both camera-roll rows are counted, and one of them failed.
  EXPECT_EQ(job.Counters(), (RecoverCounters{2, 1, 2}));
  const auto rows = job.DetailRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].status, kStatusOk);
  EXPECT_EQ(rows[0].file.filename(), "IMG_0001.JPG");
  // A failed row carries its reason as text, while the empty copy that follows reports "Success".
  EXPECT_EQ(rows[0].statusText, "The file is missing, or its data is invalid");
  EXPECT_EQ(rows[1].statusText, "Success");
  EXPECT_EQ(rows[1].file.filename(), "empty.jpg");  // an empty copy is counted too
}

TEST_F(RecoverJobTest, RowsHiddenByTheDeletedOnlyFilterStayOut) {
  OnlyCategory(kCategoryCalls);
  // Showing deleted calls only must succeed. Then +15550009 appears on the page and +15550001 does
  // not, yet both rows count toward the total.
  ASSERT_TRUE(statistics_.SetDeletedOnly(rows_->ContainerOf(kCategoryCalls), true));
  RecoverJob job(Inputs());
  ASSERT_EQ(job.Run(), kStatusOk);
  EXPECT_EQ(job.Counters(), (RecoverCounters{1, 0, 2}));  // the total counts the hidden row
  const std::string page =
      ReadBytes(root_ / "CallHistory" / Stamped("CallHistory_").concat(".html"));
  EXPECT_NE(page.find("+15550009"), std::string::npos);
  EXPECT_EQ(page.find("+15550001"), std::string::npos);
}

// An output root that is a file, or lies below one, fails once, up front:
// no file is tried, nothing is counted, the file is left as it was.
TEST_F(RecoverJobTest, OutputRootThatIsAFileFailsUpFront) {
  const std::filesystem::path file = temp_.path() / "a file";
  testing::WriteBytes(file, "a file where the root should be");
  // Tries both a root that is the file itself and a root below that file.
  for (const std::filesystem::path& root : {file, file / "below"}) {
    SCOPED_TRACE(root.string());
    // root_ is set before Inputs(), which reads it.
    root_ = root;
    RecoverJob job(Inputs());
    // Start fails with ENOTDIR before any work, Wait has nothing to report, and the file keeps its
    // bytes.
    EXPECT_EQ(job.Start(), SystemError(ENOTDIR));
    EXPECT_EQ(job.Wait(), kStatusOk);
    EXPECT_EQ(job.Counters(), (RecoverCounters{}));
    EXPECT_TRUE(job.DetailRows().empty());
    EXPECT_EQ(ReadBytes(file), "a file where the root should be");
  }
}

}  // namespace
}  // namespace retrivo

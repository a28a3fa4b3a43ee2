/*
 * Exercises ScanDriver against FakeSource, a scripted source that needs no backup. A run calls
 * Prepare and then each collect step in a fixed order. The fake appends a few known items per step
 * and reports progress through its ProgressBook, whose callback the driver receives; it can ask
 * the driver to stop inside a chosen step and returns configured statuses. The tests check the
 * order of calls, the percent reached, that the live counts match the result at every report, how
 * a stop or a failing Prepare ends the run, that other step failures are kept without ending it,
 * that each run starts empty, that counts can be read from another thread, and the status texts.
 */
#include "engine/source/scan_driver.h"

#include "engine/source/progress_book.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace retrivo {
namespace {

// Value-initialises an item and marks it deleted; Item must have a `deleted` field.
template <typename Item>
Item DeletedItem() {
  Item item{};
  item.deleted = 1;
  return item;
}

// A source that adds one live and one deleted item per step and reports
// progress around it; it remembers the calls it got.
class FakeSource final : public IPhoneRecoveryParse {
 public:
  // Returned by Prepare once its own report has passed.
  Status prepareStatus = kStatusOk;
  Status stepStatus = kStatusOk;             // what a step returns when not stopped
  ScanStep stopRequestIn = ScanStep::kDone;  // step during which a stop is asked for
  // Needed to ask for a stop from inside a step; left null, no stop is asked.
  ScanDriver* driver = nullptr;
  // With 7 reports, items 0, 3 and 6 are deleted: with the first roll item that makes 8 items, 3
  // of them deleted.
  int rollReports = 0;  // further camera-roll items, every third deleted, each reported
  // Names of the steps called, in order, recorded before each step reports.
  std::vector<std::string> calls;
  // The password Prepare received.
  std::string password;

  Status Attach(LocalBackupContext*) override { return kStatusOk; }
  // Every report of book_ goes through this callback with this user value.
  Status SetProgressCallback(ProgressCallback callback, intptr_t userValue) override {
    book_.callback = callback;
    book_.userValue = userValue;
    return kStatusOk;
  }
  Status Reserved(int32_t) override { return kStatusOk; }
  bool ReadsBackupFolder(int32_t) override { return true; }
  // Sets the progress base to 1 and each collect step's span to 9; Prepare itself reports but does
  // not advance, so after the nine collect steps the percent is 1 + 9 × 9 = 82.
  Status Prepare(const std::string& typed) override {
    calls.push_back("Prepare");
    password = typed;
    book_.progressBase = 1;
    book_.progressSpan = 9;
    // A stop seen by the report wins over prepareStatus.
    if (const Status answer = Step(ScanStep::kPrepare); answer != kStatusOk) return answer;
    return prepareStatus;
  }
  Status CollectCameraMedia(std::vector<MediaItem>& roll, std::vector<MediaItem>& stream) override {
    roll.push_back({});
    stream.push_back({});
    // Each extra item is reported at the base without advancing, so the driver sees items appended
    // in the middle of a step.
    for (int i = 0; i < rollReports; ++i) {
      roll.push_back(i % 3 == 0 ? DeletedItem<MediaItem>() : MediaItem{});
      // A non-OK report ends the step at once, with the items appended so far.
      if (const Status answer = book_.Report(book_.progressBase); answer != kStatusOk)
        return answer;
    }
    return Finish("CameraMedia", ScanStep::kCameraMedia);
  }
  Status CollectMessages(ConversationMap& map) override {
    // Three messages over two conversations, one of them deleted.
    map[1].push_back(MessageItem{});
    map[2].push_back(DeletedItem<MessageItem>());
    map[2].push_back(MessageItem{});
    return Finish("Messages", ScanStep::kMessages);
  }
  Status CollectMessageAttachments(std::vector<AttachmentItem>& items) override {
    items.push_back({});
    return Finish("MessageAttachments", ScanStep::kMessageAttachments);
  }
  Status CollectContacts(std::vector<ContactItem>& items) override {
    items.push_back({});
    // Two contacts, one of them deleted.
    items.push_back(DeletedItem<ContactItem>());
    return Finish("Contacts", ScanStep::kContacts);
  }
  Status CollectCalls(std::vector<CallItem>& items) override {
    items.push_back(DeletedItem<CallItem>());
    return Finish("Calls", ScanStep::kCalls);
  }
  Status CollectNotes(std::vector<NoteItem>& items) override {
    items.push_back(DeletedItem<NoteItem>());
    return Finish("Notes", ScanStep::kNotes);
  }
  Status CollectAppFiles(std::vector<AppFileItem>& items) override {
    items.push_back({});
    return Finish("AppFiles", ScanStep::kAppFiles);
  }
  Status CollectWhatsAppChats(WhatsAppChatMap& map) override {
    // One deleted WhatsApp message in chat 7.
    map[7].push_back(DeletedItem<WhatsAppMessage>());
    return Finish("WhatsAppChats", ScanStep::kWhatsAppChats);
  }
  Status TakeWhatsAppAttachments(std::vector<MediaItem>& items) override {
    items.push_back({});
    return Finish("WhatsAppAttachments", ScanStep::kWhatsAppAttachments);
  }
  // The QQ, WeChat, preview, copy and export methods do nothing and record no call, so kAllCalls
  // leaves them out.
  Status CollectQqChats(AccountChatMap&) override { return kStatusOk; }
  Status CollectWeChatChats(AccountChatMap&) override { return kStatusOk; }
  Status ExtractPreview(const std::filesystem::path&, std::filesystem::path&, ProgressCallback,
                        intptr_t) override {
    return kStatusOk;
  }
  Status CopyStoredFile(const std::filesystem::path&, const std::filesystem::path&,
                        FileProgressCallback, intptr_t) override {
    return kStatusOk;
  }
  Status ExportMessagesCsv(const std::filesystem::path&, FileProgressCallback, intptr_t) override {
    return kStatusOk;
  }
  Status ExportContactsCsv(const std::filesystem::path&) override { return kStatusOk; }
  Status WriteWhatsAppTranscript(int32_t, const std::filesystem::path&, FileProgressCallback,
                                 intptr_t) override {
    return kStatusOk;
  }
  Status WriteQqTranscript(const std::string&, const std::string&, const std::filesystem::path&,
                           FileProgressCallback, intptr_t) override {
    return kStatusOk;
  }
  Status WriteWeChatTranscript(const std::string&, const std::string&, const std::filesystem::path&,
                               FileProgressCallback, intptr_t) override {
    return kStatusOk;
  }

 private:
  // Reports inside the step (where a stop may be asked for) and its end.
  Status Step(ScanStep step) {
    // The stop is asked before the report so that this very report already returns its answer,
    // leaving this step's name last in calls.
    if (step == stopRequestIn && driver) driver->RequestStop();
    return book_.Report(book_.progressBase);
  }
  Status Finish(const char* name, ScanStep step) {
    // Recorded first, so a step stopped inside still counts as called.
    calls.push_back(name);
    if (const Status answer = Step(step); answer != kStatusOk) return answer;
    // Advance ends the step; its answer, like that of the report before it, is passed on ahead of
    // stepStatus.
    if (const Status answer = book_.Advance(book_.progressSpan); answer != kStatusOk) return answer;
    return stepStatus;
  }

  ProgressBook book_;
};

// Prepare followed by the nine collect steps, in the order the driver is expected to call them.
const std::vector<std::string> kAllCalls = {
    "Prepare", "CameraMedia", "Messages", "MessageAttachments", "Contacts",
    "Calls",   "Notes",       "AppFiles", "WhatsAppChats",      "WhatsAppAttachments"};

TEST(ScanDriver, RunsEveryStepInOrderAndCounts) {
  FakeSource source;
  ScanDriver driver;
  std::vector<int32_t> percents;
  // The listener records every percent reported.
  ASSERT_EQ(
      driver.Run(source, "secret", [&](int32_t percent, ScanStep) { percents.push_back(percent); }),
      kStatusOk);
  EXPECT_EQ(source.calls, kAllCalls);
  EXPECT_EQ(source.password, "secret");
  EXPECT_EQ(driver.Outcome(), ScanOutcome::kFinished);
  EXPECT_EQ(driver.Result().status, kStatusOk);
  EXPECT_EQ(driver.CurrentStep(), ScanStep::kDone);
  // The percent shown never falls.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  // 82: the base of 1 plus nine spans of 9.
  EXPECT_EQ(driver.Percent(), 1 + 9 * 9);

  const auto messages = driver.Count(ScanCategory::kMessages);
  // Three messages over the two conversations, the deleted one counted among them.
  EXPECT_EQ(messages.items, 3);
  EXPECT_EQ(messages.deleted, 1);
  EXPECT_EQ(driver.Count(ScanCategory::kContacts).items, 2);
  EXPECT_EQ(driver.Count(ScanCategory::kWhatsApp).deleted, 1);
  EXPECT_EQ(driver.Count(ScanCategory::kWhatsAppAttachments).items, 1);
  const auto counts = CountCategories(driver.Result());
  // The one photo-stream item is checked through CountCategories of the result.
  EXPECT_EQ(counts[static_cast<size_t>(ScanCategory::kPhotoStream)].items, 1);
}

// Each report counts only what its step appended since the last one: what
// is shown then is still the count of the whole result.
TEST(ScanDriver, CountsShownAtEveryReportAreThoseOfTheResult) {
  FakeSource source;
  source.rollReports = 7;
  ScanDriver driver;
  int reports = 0;
  // At every report, the driver's live counts are compared with a fresh count over the whole
  // result.
  ASSERT_EQ(driver.Run(source, "",
                       [&](int32_t, ScanStep) {
                         ++reports;
                         const auto counts = CountCategories(driver.Result());
                         for (size_t i = 0; i < kScanCategoryCount; ++i) {
                           const CategoryCount shown = driver.Count(static_cast<ScanCategory>(i));
                           EXPECT_EQ(shown.items, counts[i].items) << "category " << i;
                           EXPECT_EQ(shown.deleted, counts[i].deleted) << "category " << i;
                         }
                       }),
            kStatusOk);
  // The seven mid-step camera reports alone are not enough; the reports of the steps add more.
  EXPECT_GT(reports, 7);
  const auto roll = driver.Count(ScanCategory::kCameraRoll);
  // 8 items with 3 deleted, as worked out at rollReports.
  EXPECT_EQ(roll.items, 8);
  EXPECT_EQ(roll.deleted, 3);
}

TEST(ScanDriver, StopDuringEveryStepEndsWithStatus2) {
  const ScanStep steps[] = {ScanStep::kPrepare,       ScanStep::kCameraMedia,
                            ScanStep::kMessages,      ScanStep::kMessageAttachments,
                            ScanStep::kContacts,      ScanStep::kCalls,
                            ScanStep::kNotes,         ScanStep::kAppFiles,
                            ScanStep::kWhatsAppChats, ScanStep::kWhatsAppAttachments};
  // steps[i] is entry i of kAllCalls, so the expected calls are its first i + 1 names.
  for (size_t i = 0; i < std::size(steps); ++i) {
    FakeSource source;
    ScanDriver driver;
    source.driver = &driver;
    source.stopRequestIn = steps[i];
    EXPECT_EQ(driver.Run(source, ""), kStatusStopped) << ScanStepName(steps[i]);
    EXPECT_EQ(driver.Outcome(), ScanOutcome::kCancelled);
    // The step in which the stop came was the last one called.
    const std::vector<std::string> expected(kAllCalls.begin(), kAllCalls.begin() + i + 1);
    EXPECT_EQ(source.calls, expected) << ScanStepName(steps[i]);
    EXPECT_EQ(driver.Result().status, kStatusStopped);
  }
}

TEST(ScanDriver, PrepareStatusesDecideTheOutcome) {
  // A failing Prepare ends the run after it; -1 comes back as kStatusStopped with a cancelled
  // outcome, and the other statuses come back as they are.
  struct Case {
    Status prepared;
    Status final;
    ScanOutcome outcome;
  } cases[] = {{kStatusMissing, kStatusMissing, ScanOutcome::kFailed},
               {kStatusWrongPassword, kStatusWrongPassword, ScanOutcome::kWrongPassword},
               {-1, kStatusStopped, ScanOutcome::kCancelled},
               {kStatusStopped, kStatusStopped, ScanOutcome::kCancelled},
               {kStatusQueryFailed, kStatusQueryFailed, ScanOutcome::kFailed}};
  for (const Case& c : cases) {
    FakeSource source;
    source.prepareStatus = c.prepared;
    ScanDriver driver;
    EXPECT_EQ(driver.Run(source, ""), c.final) << c.prepared;
    EXPECT_EQ(driver.Outcome(), c.outcome) << c.prepared;
    EXPECT_EQ(source.calls, std::vector<std::string>{"Prepare"});
    // No collect step ran, so nothing was counted.
    EXPECT_EQ(driver.Count(ScanCategory::kCameraRoll).items, 0);
  }
}

TEST(ScanDriver, OtherStepFailuresDoNotStopTheChain) {
  FakeSource source;
  // Every collect step returns kStatusMissing after its reports pass.
  source.stepStatus = kStatusMissing;
  ScanDriver driver;
  EXPECT_EQ(driver.Run(source, ""), kStatusOk);
  EXPECT_EQ(source.calls, kAllCalls);
  // The failure is kept per step while the run still ends with kStatusOk.
  EXPECT_EQ(driver.StepStatus(ScanStep::kNotes), kStatusMissing);
}

TEST(ScanDriver, ASecondScanStartsEmpty) {
  FakeSource first, second;
  ScanDriver driver;
  ASSERT_EQ(driver.Run(first, ""), kStatusOk);
  ASSERT_EQ(driver.Run(second, ""), kStatusOk);
  // One roll item and three messages, not twice as many: the second run starts from an empty
  // result and zero counts.
  EXPECT_EQ(driver.Result().cameraRoll.size(), 1u);
  EXPECT_EQ(driver.Count(ScanCategory::kMessages).items, 3);
}

TEST(ScanDriver, CountsCanBeReadWhileTheScanRuns) {
  // Many scans with a reader thread polling the counts (a data race here is
  // what the sanitizer build would catch).
  for (int round = 0; round < 20; ++round) {
    FakeSource source;
    ScanDriver driver;
    // Start runs the scan in the background; Running is polled until it ends, and Wait gives its
    // status.
    ASSERT_EQ(driver.Start(source, ""), kStatusOk);
    int64_t seen = 0;
    while (driver.Running()) seen = std::max(seen, driver.Count(ScanCategory::kMessages).items);
    EXPECT_EQ(driver.Wait(), kStatusOk);
    // The count read during the scan never goes past the final three messages.
    EXPECT_LE(seen, 3);
  }
}

TEST(ScanStatusText, NamesTheKnownStatuses) {
  EXPECT_NE(ScanStatusText(kStatusMissing).find("manifest"), std::string::npos);
  EXPECT_NE(ScanStatusText(kStatusWrongPassword).find("password"), std::string::npos);
  // A system error is told apart from our own code of the same number: EROFS
  // (30) is not "a file ended early", ENOENT (2) not "stopped by the user".
  for (const int error : {EACCES, EROFS, ENOENT, ENOSPC}) {
    // SystemError wraps an errno value; its text must be the system's message for that value.
    EXPECT_EQ(ScanStatusText(SystemError(error)), std::strerror(error)) << error;
  }
  EXPECT_EQ(ScanStatusText(kStatusShortRead), "a file ended early");
  EXPECT_EQ(ScanStatusText(kStatusStopped), "stopped by the user");
}

}  // namespace
}  // namespace retrivo

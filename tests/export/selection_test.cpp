// Text formatters, derived rows and the selection statistics.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/selection/categories.h"
#include "engine/selection/derived_rows.h"
#include "engine/selection/scan_selection.h"
#include "engine/selection/statistics.h"
#include "engine/selection/text_formatters.h"
#include "export_fixture.h"

namespace retrivo {
namespace {

// Units change at each power of 1024 with two decimals; 1048575 bytes is one byte short of 1 MB,
// so it shows as 1024.00 KB.
TEST(TextFormatters, SizeTexts) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 Bytes"},          {1023, "1023 Bytes"},           {1024, "1.00 KB"},
      {1536, "1.50 KB"},       {1048575, "1024.00 KB"},        {1048576, "1.00 MB"},
      {1073741824, "1.00 GB"}, {5ull * 1073741824, "5.00 GB"}, {1099511627776ull, "1.00 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

// Under 60 seconds shows seconds only, under an hour shows minutes and seconds, and from an hour
// on shows hours and minutes with seconds dropped: 3725 is 1 h 2 min 5 s, giving "1 Hour 2 Min"; a
// negative value shows as 0 Sec.
TEST(TextFormatters, DurationsAndCallStatus) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {{0, "0 Sec"},
               {59, "59 Sec"},
               {60, "1 Min 0 Sec"},
               {61, "1 Min 1 Sec"},
               {3599, "59 Min 59 Sec"},
               {3600, "1 Hour 0 Min"},
               {3725, "1 Hour 2 Min"},
               {-5, "0 Sec"}};
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;

  // With no duration, an incoming call reads Missed and an outgoing one Canceled; once it has a
  // duration, the status is the duration text.
  CallItem call;
  call.incoming = 1;
  EXPECT_EQ(CallStatusText(call), "Missed");
  call.incoming = 0;
  EXPECT_EQ(CallStatusText(call), "Canceled");
  call.durationSeconds = 3725;
  EXPECT_EQ(CallStatusText(call), "1 Hour 2 Min");
  EXPECT_EQ(CallDirectionText(call), "Outgoing");
}

// Every category survives name to number and back; the lookup ignores case, an unknown name gives
// a false value, and category 0 has an empty name.
TEST(Categories, NamesRoundTrip) {
  for (int32_t c = kFirstCategory; c <= kLastCategory; ++c) {
    EXPECT_EQ(CategoryByName(CategoryName(c)), c);
  }
  EXPECT_EQ(CategoryByName("messages"), kCategoryMessages);
  EXPECT_FALSE(CategoryByName("Voicemail"));
  EXPECT_EQ(CategoryName(0), "");
}

// Each conversation with messages gives one row: its last message, marked deleted when any message
// in it is deleted. Rows marked deleted come first, then the rest in key order.
TEST(DerivedRows, ConversationRowIsLastMessageMarkedDeletedWhenAnyIs) {
  ConversationMap conversations;
  MessageItem m;
  m.handleId = 1;
  m.text = "live one";
  conversations[1].push_back(m);
  m.handleId = 2;
  m.text = "first";
  m.deleted = 1;
  conversations[2].push_back(m);
  m.text = "last";
  m.deleted = 0;
  conversations[2].push_back(m);
  m.handleId = 3;
  m.text = "only live";
  conversations[3].push_back(m);
  conversations[4];  // a conversation without messages gives no row

  const std::vector<MessageItem> rows = ConversationRows(conversations);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].handleId, 2);  // deleted first
  EXPECT_EQ(rows[0].text, "last");
  EXPECT_EQ(rows[0].deleted, 1);
  EXPECT_EQ(rows[1].handleId, 1);  // then key order
  EXPECT_EQ(rows[2].handleId, 3);
}

// After sorting, deleted calls come before the others and each group runs from newest to oldest
// date, so 04-01 and 02-01 (deleted) precede 03-01 and 01-01.
TEST(DerivedRows, CallsByDateDescendingThenDeletedFirst) {
  std::vector<CallItem> calls(4);
  calls[0].date = "2014-01-01 00:00:00";
  calls[1].date = "2014-03-01 00:00:00";
  calls[2].date = "2014-02-01 00:00:00";
  calls[2].deleted = 1;
  calls[3].date = "2014-04-01 00:00:00";
  calls[3].deleted = 1;
  SortCalls(calls);
  EXPECT_EQ(calls[0].date, "2014-04-01 00:00:00");
  EXPECT_EQ(calls[1].date, "2014-02-01 00:00:00");
  EXPECT_EQ(calls[2].date, "2014-03-01 00:00:00");
  EXPECT_EQ(calls[3].date, "2014-01-01 00:00:00");
}

// The category depends on the whole extension, in any case; sound and video extensions both go to
// app videos, while no extension, an unknown one, a trailing dot or a fragment of a known
// extension (g, v) go to app photos.
TEST(DerivedRows, AppFilesSplitByWholeExtension) {
  const struct {
    const char* name;
    int32_t category;
  } cases[] = {
      {"photo.JPG", kCategoryAppPhotos}, {"clip.mov", kCategoryAppVideos},
      {"song.mp3", kCategoryAppVideos},  {"noextension", kCategoryAppPhotos},
      {"weird.xyz", kCategoryAppPhotos}, {"gopro.LRV", kCategoryAppVideos},  // last video entry
      {"sound.snd", kCategoryAppVideos},                                     // last sound entry
      {"image.tga", kCategoryAppPhotos}, {"piece.g", kCategoryAppPhotos},    // not part of "jpeg"
      {"piece.v", kCategoryAppPhotos},   {"trailing.", kCategoryAppPhotos},
  };
  for (const auto& c : cases) EXPECT_EQ(AppFileCategory(c.name), c.category) << c.name;

  // Files are grouped by their second field, keeping input order within a group: photos a holds
  // x.png then w.gif, and videos holds a (z.mov) and b (y.mp4).
  std::vector<AppFileItem> files = {
      {1, "a", "x.png", ""}, {1, "b", "y.mp4", ""}, {1, "a", "z.mov", ""}, {1, "a", "w.gif", ""}};
  const AppFileSplit split = SplitAppFiles(files);
  ASSERT_EQ(split.photos.size(), 1u);
  ASSERT_EQ(split.photos.at("a").size(), 2u);
  EXPECT_EQ(split.photos.at("a")[1].name, "w.gif");
  ASSERT_EQ(split.videos.size(), 2u);
  EXPECT_EQ(split.videos.at("a")[0].name, "z.mov");
}

// Three rows of weights 10, 2000 and 5000 (the first raised to 1024).
class StatisticsTest : public ::testing::Test {
 protected:
  // The row fields are key, deleted flag and weight; only row 1 is marked deleted, and the weight
  // 10 is raised to 1024.
  void SetUp() override {
    rows_ = {{&records_[0], 0, 10}, {&records_[1], 1, 2000}, {&records_[2], 0, 5000}};
    ASSERT_TRUE(statistics_.BuildCategory(kCategoryNotes, &container_, rows_));
  }

  // The records are never read; their addresses serve as distinct keys, as does the container's.
  int records_[3] = {};
  int container_ = 0;
  std::vector<RowInfo> rows_;
  CStatisticsObj statistics_;
};

// The counters read 3, 3, 0, 0: three rows, all three ticked, none hidden.
TEST_F(StatisticsTest, BuildTicksEverythingAndRaisesSmallWeights) {
  EXPECT_EQ(statistics_.Find(&records_[0])->weight, 1024u);
  EXPECT_EQ(statistics_.TotalWeight(), 1024u + 2000 + 5000);
  EXPECT_EQ(statistics_.SelectedWeight(), statistics_.TotalWeight());
  EXPECT_EQ(statistics_.RootCounters(), (CounterValues{3, 3, 0, 0}));
  EXPECT_EQ(statistics_.StateOf(&container_), ContainerState::kAll);
  EXPECT_FALSE(statistics_.StateOf(&records_[0]));  // rows have no container state
  // A key seen before is refused.
  const RowInfo again[] = {{&records_[0], 0, 1}};
  int other = 0;
  EXPECT_FALSE(statistics_.BuildCategory(kCategoryCalls, &other, again));
}

// Unticking row 2 removes its 5000 from the selected weight and leaves the category half ticked;
// ticking the category then adds back only that row, taking selected from 2 to 3.
TEST_F(StatisticsTest, TickingAHalfTickedCategoryAddsOnlyTheMissingRows) {
  ASSERT_TRUE(statistics_.Deselect(&records_[2]));
  EXPECT_EQ(statistics_.SelectedWeight(), 1024u + 2000);
  EXPECT_EQ(statistics_.StateOf(&container_), ContainerState::kSome);
  EXPECT_EQ(statistics_.RootCounters().selected, 2u);
  ASSERT_TRUE(statistics_.Deselect(&records_[2]));  // twice changes nothing
  EXPECT_EQ(statistics_.RootCounters().selected, 2u);

  ASSERT_TRUE(statistics_.Select(&container_));
  EXPECT_EQ(statistics_.SelectedWeight(), 1024u + 2000 + 5000);
  EXPECT_EQ(statistics_.RootCounters().selected, 3u);
  EXPECT_EQ(statistics_.StateOf(&container_), ContainerState::kAll);

  // Unticking the category unticks every row, leaving no weight and no selected rows.
  ASSERT_TRUE(statistics_.Deselect(&container_));
  EXPECT_EQ(statistics_.SelectedWeight(), 0u);
  EXPECT_EQ(statistics_.RootCounters().selected, 0u);
  EXPECT_EQ(statistics_.StateOf(&container_), ContainerState::kNone);
  EXPECT_TRUE(statistics_.SelectedRows().empty());
}

// Deleted-only hides the two rows whose deleted flag is 0; hidden rows keep their tick but add no
// selected weight, so only 2000 counts and both hidden rows are counted as hidden and ticked.
TEST_F(StatisticsTest, HiddenRowUntickedThroughItsCategoryChangesNoWeight) {
  ASSERT_TRUE(statistics_.SetDeletedOnly(&container_, true));  // hides rows 0 and 2
  EXPECT_EQ(statistics_.SelectedWeight(), 2000u);
  EXPECT_EQ(statistics_.RootCounters(), (CounterValues{3, 3, 2, 2}));
  ASSERT_EQ(statistics_.SelectedRows().size(), 1u);
  EXPECT_EQ(statistics_.SelectedRows()[0].key, &records_[1]);

  // Unticking the category reaches hidden rows too, and a hidden row can be ticked again without
  // adding weight.
  ASSERT_TRUE(statistics_.Deselect(&container_));
  EXPECT_EQ(statistics_.SelectedWeight(), 0u);
  EXPECT_EQ(statistics_.NodeCounters(&container_)->hiddenSelected, 0u);
  ASSERT_TRUE(statistics_.Select(&records_[0]));  // a hidden row ticked again
  EXPECT_EQ(statistics_.SelectedWeight(), 0u);
  EXPECT_EQ(statistics_.NodeCounters(&container_)->hiddenSelected, 1u);

  // Showing everything again brings back the weight of the one row still ticked (1024), giving 3,
  // 1, 0, 0.
  ASSERT_TRUE(statistics_.SetDeletedOnly(&container_, false));
  EXPECT_EQ(statistics_.SelectedWeight(), 1024u);
  EXPECT_EQ(statistics_.RootCounters(), (CounterValues{3, 1, 0, 0}));
  EXPECT_FALSE(statistics_.Hide(&container_));  // containers are not hidden
}

// An empty category has zero counters and reads as none ticked; app categories nest category, app
// and file, and the 100-byte file is raised to 1024.
TEST(Statistics, EmptyCategoryAndAppFolders) {
  CStatisticsObj statistics;
  int empty = 0;
  ASSERT_TRUE(statistics.BuildCategory(kCategoryCameraRoll, &empty, {}));
  EXPECT_EQ(statistics.NodeCounters(&empty), (CounterValues{0, 0, 0, 0}));
  EXPECT_EQ(statistics.StateOf(&empty), ContainerState::kNone);

  int files[3] = {};
  int appA = 0, appB = 0, map = 0;
  const std::vector<AppRows> apps = {{&appA, {{&files[0], 0, 4096}, {&files[1], 0, 100}}},
                                     {&appB, {{&files[2], 0, 8192}}}};
  ASSERT_TRUE(statistics.BuildAppCategory(kCategoryAppPhotos, &map, apps));
  EXPECT_EQ(statistics.RootCounters(), (CounterValues{3, 3, 0, 0}));
  EXPECT_EQ(statistics.SelectedWeight(), 4096u + 1024 + 8192);

  // Unticking app A leaves the category half ticked; ticking one of A's files makes A half ticked
  // and brings the category's selected count to 2.
  ASSERT_TRUE(statistics.Deselect(&appA));
  EXPECT_EQ(statistics.StateOf(&map), ContainerState::kSome);
  EXPECT_EQ(statistics.StateOf(&appA), ContainerState::kNone);
  EXPECT_EQ(statistics.RootCounters().selected, 1u);
  EXPECT_EQ(statistics.SelectedWeight(), 8192u);
  ASSERT_TRUE(statistics.Select(&files[1]));
  EXPECT_EQ(statistics.StateOf(&appA), ContainerState::kSome);
  EXPECT_EQ(statistics.NodeCounters(&map)->selected, 2u);
  ASSERT_TRUE(statistics.Select(&map));
  EXPECT_EQ(statistics.RootCounters().selected, 3u);
  EXPECT_EQ(statistics.SelectedWeight(), statistics.TotalWeight());
  // Deleted-only is refused on an app node below a category.
  EXPECT_FALSE(statistics.SetDeletedOnly(&appA, true));  // only categories below the root
  const auto rows = statistics.SelectedRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].category, kCategoryAppPhotos);

  // Reset forgets every node and all weight.
  statistics.Reset();
  EXPECT_FALSE(statistics.Find(&map));
  EXPECT_EQ(statistics.TotalWeight(), 0u);
}

// The sample result gives 15 rows, all ticked at the start, with the first camera photo weighing
// 200 KB.
TEST(Statistics, WholeScanAndConcurrentTicking) {
  testing::TempFolder temp;
  ScanRows rows(testing::SampleResult(temp.path()));
  CStatisticsObj statistics;
  BuildStatistics(statistics, rows);
  // 2 camera, 1 stream, 1+1 app photos (the escape one is a photo), 1 app
  // video, 2 conversations, 1 attachment, 1 contact, 2 calls, 1 note, 1 chat,
  // 1 WhatsApp attachment.
  EXPECT_EQ(statistics.RootCounters(), (CounterValues{15, 15, 0, 0}));
  EXPECT_EQ(statistics.SelectedWeight(), statistics.TotalWeight());
  EXPECT_EQ(statistics.Find(&rows.result.cameraRoll[0])->weight, 200u * 1024);
  EXPECT_EQ(statistics.Find(&rows.conversationRows[0])->category, kCategoryMessages);

  // One thread ticks and unticks while another builds a further category.
  std::vector<int> extra(500);
  std::vector<RowInfo> extraRows;
  for (int& record : extra) extraRows.push_back({&record, 0, 1});
  int extraContainer = 0;
  // The ticker thread always ends an iteration with Select, so once it is joined every Messages
  // row is ticked again; the 500 new rows of weight 1 arrive while it runs.
  std::thread ticker([&] {
    for (int i = 0; i < 200; ++i) {
      statistics.Deselect(rows.ContainerOf(kCategoryMessages));
      statistics.Select(rows.ContainerOf(kCategoryMessages));
    }
  });
  EXPECT_TRUE(statistics.BuildCategory(kCategoryNotes, &extraContainer, extraRows));
  ticker.join();
  // 15 sample rows plus 500 new ones, all ticked, so the selected weight matches the total.
  EXPECT_EQ(statistics.RootCounters(), (CounterValues{515, 515, 0, 0}));
  EXPECT_EQ(statistics.SelectedWeight(), statistics.TotalWeight());
}

}  // namespace
}  // namespace retrivo

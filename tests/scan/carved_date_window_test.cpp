// Rows carved from deleted space with impossible dates are dropped; live
// rows and rows without a date stay.
#include <gtest/gtest.h>

#include "engine/source/carved_date_window.h"
#include "model/records.h"

namespace retrivo {
namespace {

constexpr int64_t kBackupTime = 1700000000;  // 2023-11-14 22:13:20 UTC

// A call row with only the two fields the window looks at: the deleted flag and the time.
CallItem Call(int32_t deleted, std::optional<int64_t> unixTime) {
  CallItem call;
  call.deleted = deleted;
  call.unixTime = unixTime;
  return call;
}

// The window runs from kFirstPhoneDay to one day after the backup, with both ends included.
// kFirstPhoneDay and kBackupTime + 86400 stay, and one second outside either end goes. Live rows,
// and carved rows without a time, stay whatever their date.
TEST(CarvedDateWindow, DropsOnlyCarvedRowsOutsideTheWindow) {
  struct Case {
    int32_t deleted;
    std::optional<int64_t> unixTime;
    bool kept;
    const char* why;
  };
  const Case cases[] = {
      {0, -1022716800, true, "a live row of 1937 stays: live rows are never dropped"},
      {0, kBackupTime + 10 * 86400, true, "a live row after the backup stays"},
      {1, std::nullopt, true, "a carved row without a date stays"},
      {1, kFirstPhoneDay, true, "the first day of the phone"},
      {1, kFirstPhoneDay - 1, false, "the day before"},
      {1, -1022716800, false, "1937"},
      {1, kBackupTime + 86400, true, "a day of clock skew"},
      {1, kBackupTime + 86401, false, "after the backup"},
      {1, 3000000000, false, "2065"},
  };
  std::vector<CallItem> calls;
  for (const Case& c : cases) calls.push_back(Call(c.deleted, c.unixTime));
  DropImplausibleCarved(calls, CarvedDateWindowFor(kBackupTime));
  // The survivors are walked in step with the cases: a case counts as kept when the next survivor
  // has its flag and time. This holds only if DropImplausibleCarved keeps the survivors in their
  // order. The final check rules out survivors left over.
  size_t next = 0;
  for (const Case& c : cases) {
    const bool kept = next < calls.size() && calls[next].deleted == c.deleted &&
                      calls[next].unixTime == c.unixTime;
    EXPECT_EQ(kept, c.kept) << c.why;
    if (kept) ++next;
  }
  EXPECT_EQ(next, calls.size());
}

// With no backup date there is no upper bound, so the 2065 row stays and the row before
// kFirstPhoneDay goes.
TEST(CarvedDateWindow, WithoutABackupDateOnlyTheEarlyBoundHolds) {
  std::vector<CallItem> calls{Call(1, 3000000000), Call(1, kFirstPhoneDay - 1)};
  DropImplausibleCarved(calls, CarvedDateWindowFor(std::nullopt));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].unixTime, 3000000000);
}

// Time 100 falls before the window, so the carved row is dropped. Conversation 1 held nothing else
// and is removed, conversation 2 keeps its live row, and 3, empty from the start, stays.
TEST(CarvedDateWindow, AConversationOfImplausibleRowsGoesAndOthersStay) {
  MessageItem carved;
  carved.deleted = 1;
  carved.unixTime = 100;
  MessageItem live;
  live.unixTime = 100;
  ConversationMap conversations{{1, {carved}}, {2, {carved, live}}, {3, {}}};
  DropImplausibleCarved(conversations, CarvedDateWindowFor(kBackupTime));
  ASSERT_EQ(conversations.count(1), 0u);
  ASSERT_EQ(conversations.at(2).size(), 1u);
  EXPECT_EQ(conversations.at(2)[0].deleted, 0);
  EXPECT_EQ(conversations.count(3), 1u) << "a group that was empty before is not ours to drop";
}

}  // namespace
}  // namespace retrivo

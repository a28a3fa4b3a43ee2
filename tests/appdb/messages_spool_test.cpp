// Messages stored in the record spool as they are read: the conversations
// they make must be those the whole list in memory would make; and the
// progress reported while the message table is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "dbrecovery/apps/messages_db_deleted.h"
#include "dbrecovery/apps/messages_db_spool.h"
#include "dbrecovery/apps/table_progress.h"
#include "dbrecovery/apps/text_conversion.h"
#include "model/record_spool.h"

using namespace retrivo;
using namespace retrivo::dbrecovery;

namespace {

MessageRow Row(bool live, uint64_t rowId, int32_t conversation, std::string date, std::string text,
               std::string address = "+15550001") {
  MessageRow row;
  row.live = live;
  row.rowId = rowId;
  row.item.deleted = live ? 0 : 1;
  row.item.messageId = static_cast<int32_t>(rowId);
  row.item.handleId = conversation;
  row.item.date = std::move(date);
  row.item.text = std::move(text);
  row.item.address = std::move(address);
  return row;
}

// What the list in memory gives: the deleted-copy rule, a stable sort by
// date text ignoring case, then each message to its conversation.
std::map<uint32_t, std::vector<std::string>> InMemory(std::vector<MessageRow> rows) {
  DropFalseDeletedMessages(rows);
  std::stable_sort(rows.begin(), rows.end(), [](const MessageRow& a, const MessageRow& b) {
    return LessIgnoringCase(a.item.date, b.item.date);
  });
  std::map<uint32_t, std::vector<std::string>> out;
  for (const MessageRow& r : rows) {
    out[static_cast<uint32_t>(r.item.handleId)].push_back(r.item.date + "|" + r.item.text);
  }
  return out;
}

std::map<uint32_t, std::vector<std::string>> Spooled(const std::vector<MessageRow>& rows) {
  SpooledMessages spooled;
  for (const MessageRow& r : rows) spooled.Add(r);
  spooled.DropFalseDeleted();
  ConversationMap map;
  spooled.FileInto(map);
  std::map<uint32_t, std::vector<std::string>> out;
  for (const auto& [key, list] : map) {
    for (const MessageItem& m : list) out[key].push_back(m.date + "|" + m.text);
  }
  return out;
}

TEST(SpooledMessagesTest, OrderAndCopiesAsTheListInMemory) {
  const std::vector<MessageRow> rows = {
      Row(true, 5, 1, "2021-03-01 10:00:00", "later"),
      Row(true, 2, 1, "2021-03-01 09:00:00", "earlier"),
      Row(true, 3, 1, "", "no date: first"),
      Row(true, 4, 1, "2021-03-01 09:00:00", "same second, read after"),
      // Dates that are not in the readers' form are ordered as text.
      Row(true, 6, 1, "12021-01-01 00:00:00", "five-digit year"),
      Row(true, 7, 1, "-001-01-01 00:00:00", "negative year"),
      Row(true, 8, 1, "2021-03-01 09:00", "short"),
      Row(true, 9, 1, "2021-03-01 09:00:00x", "long"),
      Row(true, 10, 2, "2020-01-01 00:00:00", "other conversation"),
      // A copy of a live row, a repeat of a deleted one, and the most
      // complete of three copies.
      Row(false, 0, 1, "2021-03-01 10:00:00", "later"),
      Row(false, 0, 2, "2019-05-05 05:05:05", "gone"),
      Row(false, 0, 2, "", "gone"),
      Row(false, 11, 2, "2019-05-05 05:05:05", "gone", ""),
      Row(false, 12, 2, "2019-05-05 05:05:05", "gone"),
      Row(false, 0, 2, "2019-05-05 05:05:05", "gone", "+1\x05"),
  };
  const auto expected = InMemory(rows);
  EXPECT_EQ(Spooled(rows), expected);
  // Of the five deleted copies of "gone", one stays (row 12, the most complete).
  ASSERT_EQ(expected.at(2).size(), 2u);
  ASSERT_EQ(expected.at(1).size(), 8u);  // the copy of a live row is gone
}

TEST(SpooledMessagesTest, ListsShareTheSpoolOfTheScan) {
  const auto spool = RecordSpool::InMemory();
  const SpoolScope scope(spool);
  SpooledMessages spooled;
  spooled.Add(Row(true, 1, 7, "2021-01-01 00:00:00", "one"));
  spooled.Add(Row(false, 0, 7, "2020-01-01 00:00:00", "two"));
  ConversationMap map;
  spooled.FileInto(map);
  ASSERT_EQ(map.at(7).size(), 2u);
  EXPECT_EQ(map.at(7).Spool(), spool);
  EXPECT_EQ(map.at(7).DeletedCount(), 1u);
  EXPECT_EQ(map.at(7).front().text, "two");
}

TEST(SpooledMessagesTest, AppendsToAConversationAlreadyBegun) {
  ConversationMap map;
  map[3].push_back(Row(true, 1, 3, "2030-01-01 00:00:00", "before").item);
  SpooledMessages spooled;
  spooled.Add(Row(true, 2, 3, "2020-01-01 00:00:00", "read"));
  spooled.FileInto(map);
  ASSERT_EQ(map.at(3).size(), 2u);
  EXPECT_EQ(map.at(3)[0].text, "before");
  EXPECT_EQ(map.at(3)[1].text, "read");
}

}  // namespace

namespace {

struct Reports {
  std::vector<int32_t> percents;
  size_t stopAt = SIZE_MAX;  // answer 2 from this report on
};

int32_t Record(intptr_t user, int32_t percent) {
  auto* reports = reinterpret_cast<Reports*>(user);
  reports->percents.push_back(percent);
  return reports->percents.size() > reports->stopAt ? 2 : 0;
}

TEST(TableProgressTest, ClimbsWithThePagesAndStaysBelowTheEnd) {
  Reports reports;
  const ProgressContext progress{Record, reinterpret_cast<intptr_t>(&reports), 0, 100};
  TableProgress table(progress, 40, 70, 10, std::chrono::milliseconds(0));
  // Ten pages walked twice: more page changes than the file has pages.
  for (int walk = 0; walk < 2; ++walk) {
    for (uint32_t page = 0; page < 10; ++page) {
      for (int cell = 0; cell < 100; ++cell) ASSERT_TRUE(table.Reached(page));
    }
  }
  ASSERT_FALSE(reports.percents.empty());
  EXPECT_TRUE(std::is_sorted(reports.percents.begin(), reports.percents.end()));
  EXPECT_GE(reports.percents.front(), 40);
  EXPECT_GE(reports.percents.back(), 60);
  EXPECT_LE(reports.percents.back(), 69);  // 70 is the reader's, once the table is done
  EXPECT_EQ(table.Answer(), kStatusOk);
}

TEST(TableProgressTest, AStopAnswerRefusesEveryCellAfterIt) {
  Reports reports;
  reports.stopAt = 0;
  const ProgressContext progress{Record, reinterpret_cast<intptr_t>(&reports), 0, 100};
  TableProgress table(progress, 0, 50, 4, std::chrono::milliseconds(0));
  uint32_t accepted = 0;
  for (int cell = 0; cell < 1000; ++cell) accepted += table.Reached(cell % 4) ? 1 : 0;
  EXPECT_EQ(table.Answer(), 2);
  EXPECT_EQ(reports.percents.size(), 1u);  // asked once, then no more
  EXPECT_LT(accepted, 1000u);
}

TEST(TableProgressTest, NoCallbackNoClock) {
  const ProgressContext progress{};
  TableProgress table(progress, 0, 50, 4, std::chrono::milliseconds(0));
  for (int cell = 0; cell < 1000; ++cell) ASSERT_TRUE(table.Reached(0));
  EXPECT_EQ(table.Answer(), kStatusOk);
}

}  // namespace

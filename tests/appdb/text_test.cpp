/*
 * Checks the text helpers used to write recovered rows: CSV quoting and conversions, CsvLine
 * joining values by position, and Apple and Unix times rendered in the process's local time zone,
 * which the date test sets before each check.
 */
#include <gtest/gtest.h>

#include <vector>

#include "appdb_fixtures.h"
#include "dbrecovery/apps/apple_date.h"
#include "dbrecovery/apps/csv_line.h"
#include "dbrecovery/apps/text_conversion.h"

using namespace retrivo::dbrecovery;

namespace {

TEST(AppText, CsvValuesAndConversions) {
  EXPECT_EQ(QuotedCsvText("say \"hi\" it's"), "\"say \"\"hi\"\" it''s\"");
  EXPECT_EQ(HexText(std::vector<uint8_t>{0x00, 0xab, 0x10}), "00ab10");
  EXPECT_EQ(ToValidUtf8("a\xFF"
                        "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(ToValidUtf8("Grüße"), "Grüße");
  EXPECT_TRUE(HasControlCharacter("555\n1234"));
  EXPECT_FALSE(HasControlCharacter("+1 555 1234"));
  EXPECT_TRUE(LessIgnoringCase("abc", "ABD"));
  EXPECT_FALSE(LessIgnoringCase("ABC", "abc"));
  EXPECT_EQ(NumberText(12.5), "12.5");
}

TEST(AppText, CsvLineJoinsByPositionAndEndsOnce) {
  // The number given to the constructor leads the line. Values join by position, not by Set order,
  // and each carries its own comma. The line ends with one CRLF.
  CsvLine line(7);
  line.Set(2, "\"b\",");
  line.Set(1, "NULL,");
  line.Set(3, "0");
  EXPECT_EQ(line.Text(), "7,NULL,\"b\",0\r\n");
}

struct DateCase {
  int64_t seconds;
  const char* utc;
  const char* berlin;
};

// Seconds count from 2001-01-01 UTC, so -978307200 lands on the Unix epoch; the POSIX rule puts
// Berlin one hour ahead in winter and two in summer.
TEST(AppleDate, SecondsSince2001InLocalTime) {
  const DateCase cases[] = {
      {0, "2001-01-01 00:00:00", "2001-01-01 01:00:00"},
      {600000000, "2020-01-06 10:40:00", "2020-01-06 11:40:00"},
      {-978307200, "1970-01-01 00:00:00", "1970-01-01 01:00:00"},
      {610000000, "2020-05-01 04:26:40", "2020-05-01 06:26:40"},  // summer time
  };
  for (const DateCase& c : cases) {
    appdb_test::SetTimeZone("UTC");
    EXPECT_EQ(AppleSecondsText(c.seconds), c.utc);
    appdb_test::SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(AppleSecondsText(c.seconds), c.berlin);
  }
  appdb_test::SetTimeZone("UTC");
  // 600000000000000000 ns is 600000000 s, and 1578307200 is 600000000 + 978307200, so all three
  // calls give the same time.
  EXPECT_EQ(AppleNanosecondsText(600000000000000000), "2020-01-06 10:40:00");
  EXPECT_EQ(UnixSecondsText(1578307200), "2020-01-06 10:40:00");
  // Values that cannot be broken down give empty text.
  EXPECT_EQ(AppleSecondsText(INT64_MAX), "");
  EXPECT_EQ(AppleSecondsText(INT64_MIN / 2), "");
  EXPECT_EQ(UnixSecondsText(int64_t{1} << 60), "");
}

}  // namespace

/*
 * Checks the reading of SQLite record bytes into typed columns: a whole record led by its
 * header-size varint, a carved record whose row-id type may be missing, and a bare run of serial
 * types. It also checks the text tests and conversions applied to column values. Each column keeps
 * its position, and content or a varint that runs past the end rejects the read.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dbrecovery/apps/record_columns.h"
#include "dbrecovery/apps/text_conversion.h"

using namespace retrivo::dbrecovery;

namespace {

using Bytes = std::vector<uint8_t>;

// Serial type 0x11 is 17, text of (17 - 13) / 2 = 2 bytes; 0x07 is an 8-byte big-endian double, so
// 3F F8 00... is 1.5.
TEST(RecordColumns, ReadsARecordWithItsHeader) {
  // header size 5; NULL, 1-byte int -1, text "hi", 8-byte double 1.5
  const Bytes record = {0x05, 0x00, 0x01, 0x11, 0x07, 0xff, 'h', 'i',
                        0x3f, 0xf8, 0, 0, 0, 0, 0, 0};
  const auto r = ReadRecord(record);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->headerSize, 5u);
  ASSERT_EQ(r->columns.size(), 4u);
  EXPECT_TRUE(r->columns[0].IsNull());
  EXPECT_EQ(r->columns[1].Integer(), -1);  // sign-extended
  EXPECT_EQ(r->columns[2].Text(), "hi");
  EXPECT_DOUBLE_EQ(r->columns[3].Float(), 1.5);
  EXPECT_EQ(r->columns[3].position, 3);
}

TEST(RecordColumns, ContentPastTheEndRejectsTheRecord) {
  const Bytes truncated = {0x03, 0x00, 0x17, 'a', 'b'};  // text of 5 bytes, 2 there
  EXPECT_FALSE(ReadRecord(truncated));
  // The header claims 9 bytes, but only 3 exist.
  const Bytes headerTooLong = {0x09, 0x00, 0x01};
  EXPECT_FALSE(ReadRecord(headerTooLong));
  EXPECT_FALSE(ReadRecord(Bytes{}));
  // 0x81 has its high bit set, so the varint goes on past the end.
  const Bytes unendedVarint = {0x03, 0x00, 0x81};
  EXPECT_FALSE(ReadRecord(unendedVarint));
}

TEST(RecordColumns, CarvedRecordWithoutTheRowIdTypeIsNumberedFromOne) {
  // first byte not 0: the alias type is missing; 3 columns expected
  const Bytes carved = {0x01, 0x13, 0x2a, 'x', 'y', 'z', 0xee};
  // The first byte is read as column 1's type: 0x01 is a one-byte integer (0x2a, 42) and 0x13 is
  // 19, three bytes of text.
  const auto columns = ReadCarvedColumns(carved, 3);
  ASSERT_TRUE(columns);
  ASSERT_EQ(columns->size(), 2u);
  EXPECT_EQ((*columns)[0].position, 1);
  EXPECT_EQ((*columns)[0].Integer(), 42);
  EXPECT_EQ((*columns)[1].Text(), "xyz");
  // A leading 0 is the row-id type, so all three columns come back.
  const Bytes withAlias = {0x00, 0x01, 0x13, 0x2a, 'x', 'y', 'z'};
  const auto full = ReadCarvedColumns(withAlias, 3);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), 3u);
  // Zero expected columns rejects even a well-formed record.
  EXPECT_FALSE(ReadCarvedColumns(withAlias, 0));
  // Type 0x17 wants five bytes of text, and none follow.
  EXPECT_FALSE(ReadCarvedColumns(Bytes{0x00, 0x17}, 2));
}

TEST(RecordColumns, IntegersOfEveryWidth) {
  // Types 2 to 6 are big-endian integers of 2, 3, 4, 6 and 8 bytes; types 8 and 9 are the
  // constants 0 and 1 and take no content bytes.
  const Bytes bytes = {0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08, 0x09,
                       0x80, 0x00,                    // -32768
                       0x01, 0x00, 0x00,              // 65536
                       0xff, 0xff, 0xff, 0xfe,        // -2
                       0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // 2^32
                       0x08, 0x53, 0xa0, 0xd2, 0x31, 0x3c, 0x00, 0x00};
  const auto columns = ReadColumnsByLength(bytes, 8, 0);
  ASSERT_TRUE(columns);
  EXPECT_EQ((*columns)[1].Integer(), -32768);
  EXPECT_EQ((*columns)[2].Integer(), 65536);
  EXPECT_EQ((*columns)[3].Integer(), -2);
  EXPECT_EQ((*columns)[4].Integer(), int64_t{1} << 32);
  EXPECT_EQ((*columns)[5].Integer(), 600000000000000000);
  EXPECT_EQ((*columns)[6].Integer(), 0);
  EXPECT_EQ((*columns)[7].Integer(), 1);
}

TEST(RecordColumns, TextChecks) {
  EXPECT_TRUE(IsCleanText("Grüße 👋"));
  EXPECT_TRUE(IsCleanText(""));
  EXPECT_FALSE(IsCleanText(std::string_view("a\0b", 3)));
  // Because U+FFFD counts as damage, text that ToValidUtf8 has repaired fails this check.
  EXPECT_FALSE(IsCleanText("\xEF\xBF\xBD"));  // U+FFFD itself
  EXPECT_FALSE(IsCleanText("\xC3"));          // cut sequence
  EXPECT_FALSE(IsCleanText("\xC0\x80"));      // overlong
  EXPECT_TRUE(HasControlCharacter("555\n1234"));
  EXPECT_FALSE(HasControlCharacter("+1 555 1234"));
  EXPECT_EQ(QuotedCsvText("say \"hi\" it's"), "\"say \"\"hi\"\" it''s\"");
  EXPECT_EQ(HexText(Bytes{0x00, 0xab, 0x10}), "00ab10");
  EXPECT_EQ(ToValidUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_TRUE(LessIgnoringCase("abc", "ABD"));
  EXPECT_FALSE(LessIgnoringCase("ABC", "abc"));
}

}  // namespace

#include "dbrecovery/formats/typedstream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "typedstream_fixtures.h"

using namespace retrivo::dbrecovery;
using appdb_test::ArchivedText;
using appdb_test::ArchiveForm;
using namespace std::literals;

namespace {

std::vector<uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// The archive header of a little-endian stream, system version 1000.
std::vector<uint8_t> Header() {
  return Bytes(
      "\x04\x0B"
      "streamtyped\x81\xE8\x03"sv);
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct TextCase {
  const char* name;
  std::string text;
  ArchiveForm form;
};

class TypedstreamTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TypedstreamTextTest, ReadsTheStringOfTheArchive) {
  const TextCase& c = GetParam();
  const std::vector<uint8_t> archive = ArchivedText(c.text, c.form);
  const TypedstreamText read = ReadTypedstreamText(archive);
  EXPECT_EQ(read.status, TypedstreamStatus::kOk);
  EXPECT_EQ(read.text, c.text);
  EXPECT_FALSE(read.cut);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TypedstreamTextTest,
    ::testing::Values(TextCase{"Mutable", "Noter test", {}},
                      TextCase{"Immutable", "Test 3", {.mutableClasses = false}},
                      TextCase{"BigEndian", "Big end", {.bigEndian = true}},
                      TextCase{"BigEndianLong", std::string(300, 'b'), {.bigEndian = true}},
                      TextCase{"Empty", "", {}},
                      // 0x81 and 0x82 byte counts; 128 is the first count above a single byte.
                      TextCase{"Count128", std::string(128, 'x'), {}},
                      TextCase{"Count200", std::string(200, 'y'), {}},
                      TextCase{"Count70000", std::string(70000, 'z'), {}},
                      // U+FFFC where attachments stand; four-byte UTF-8.
                      TextCase{"Attachments", "\xEF\xBF\xBCtest 1\xEF\xBF\xBCtest 2", {}},
                      TextCase{
                          "Astral", "\xF0\x9D\x96\x8D\xF0\x9D\x96\x8A", {.mutableClasses = false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TypedstreamTest, EveryPrefixOfAnArchiveIsSafe) {
  const std::string text = "Every prefix of this archive";
  const std::vector<uint8_t> archive = ArchivedText(text);
  const std::string stored(archive.begin(), archive.end());
  const size_t textStart = stored.find(text);
  ASSERT_NE(textStart, std::string::npos);
  for (size_t size = 0; size < archive.size(); ++size) {
    const std::vector<uint8_t> prefix(archive.begin(), archive.begin() + size);
    const TypedstreamText read = ReadTypedstreamText(prefix);
    if (size < 13) {  // no whole signature
      EXPECT_EQ(read.status, TypedstreamStatus::kNotTypedstream) << size;
    } else if (size == 16) {  // the header and nothing else
      EXPECT_EQ(read.status, TypedstreamStatus::kNoString);
    } else if (size < textStart) {
      EXPECT_EQ(read.status, TypedstreamStatus::kCorrupt) << size;
      EXPECT_LE(read.errorOffset, size);
    } else if (size < textStart + text.size()) {
      // The byte count runs past the end: what is there, marked cut.
      EXPECT_EQ(read.status, TypedstreamStatus::kOk) << size;
      EXPECT_TRUE(read.cut);
      EXPECT_EQ(read.text, text.substr(0, size - textStart));
    } else {
      EXPECT_EQ(read.status, TypedstreamStatus::kOk) << size;
      EXPECT_EQ(read.text, text);
      EXPECT_FALSE(read.cut);
    }
  }
}

TEST(TypedstreamTest, ValuesOfEveryKindBeforeTheString) {
  // An object of an unknown class holding a C string, an integer of the
  // type it names, a byte array, a struct of doubles (a float tag and an
  // integer), a class, and then the string object.
  const std::vector<uint8_t> archive =
      Header() + Bytes(
                     "\x84\x01@"  // group "@"           S0
                     "\x84\x84\x84\x03"
                     "Box\x00\x85"             // object O0 of Box  O1, S1
                     "\x84\x01*\x84\x84\x01q"  // group "*", C string "q"  S2, S3, O2
                     "\x95\x05"                // group "q" (S3): 5
                     "\x84\x04[3c]abc"         // group "[3c]": 3 bytes  S4
                     "\x84\x06{p=dd}\x83\x00\x00\x00\x00\x00\x00\xF0\x3F\x07"  // S5
                     "\x84\x01#\x93"  // group "#": class O1  S6
                     "\x92\x84\x84\x84\x08"
                     "NSString\x01\x85"  // the string O3, class O4
                     "\x84\x01+\x05"
                     "hello\x86\x86"sv);
  const TypedstreamText read = ReadTypedstreamText(archive);
  EXPECT_EQ(read.status, TypedstreamStatus::kOk) << read.errorOffset;
  EXPECT_EQ(read.text, "hello");
}

TEST(TypedstreamTest, CutStringStopsAtItsEnd) {
  // A byte count of 157 over a string of 17 bytes (one real archive is
  // damaged so): the text up to the string's END and the next NEW.
  std::vector<uint8_t> archive = ArchivedText("This is parsing  ");
  const std::string stored(archive.begin(), archive.end());
  const size_t count = stored.find("This") - 1;
  ASSERT_EQ(archive[count], 17);
  archive[count] = 0x81;
  archive.insert(archive.begin() + static_cast<std::ptrdiff_t>(count) + 1, {0x9D, 0x00});
  const TypedstreamText read = ReadTypedstreamText(archive);
  EXPECT_EQ(read.status, TypedstreamStatus::kOk);
  EXPECT_TRUE(read.cut);
  EXPECT_EQ(read.text, "This is parsing  ");
}

struct HostileCase {
  const char* name;
  std::vector<uint8_t> bytes;
  TypedstreamStatus status;
};

class TypedstreamHostileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(TypedstreamHostileTest, EndsCleanly) {
  const TypedstreamText read = ReadTypedstreamText(GetParam().bytes);
  EXPECT_EQ(read.status, GetParam().status);
  EXPECT_TRUE(read.text.empty());
}

std::vector<uint8_t> Nested(size_t depth) {
  // Objects of an unknown class, each holding the next.
  std::vector<uint8_t> bytes = Header() + Bytes("\x84\x01@"sv);
  bytes = bytes + Bytes(
                      "\x84\x84\x84\x03"
                      "Box\x00\x85"sv);
  for (size_t i = 1; i < depth; ++i) bytes = bytes + Bytes("\x92\x84\x93"sv);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, TypedstreamHostileTest,
    ::testing::Values(
        HostileCase{"Empty", {}, TypedstreamStatus::kNotTypedstream},
        HostileCase{"PropertyList", Bytes("bplist00\xD1\x01\x02QaQb"),
                    TypedstreamStatus::kNotTypedstream},
        HostileCase{"OldStreamer", Bytes("\x03\x0Bstreamtyped\x81\xE8\x03"sv),
                    TypedstreamStatus::kNotTypedstream},
        HostileCase{"HeaderOnly", Header(), TypedstreamStatus::kNoString},
        // Shared string 1 before any exists; object 5 of none.
        HostileCase{"UnknownSharedString", Header() + Bytes("\x93"), TypedstreamStatus::kCorrupt},
        HostileCase{"UnknownObject", Header() + Bytes("\x84\x01@\x97"),
                    TypedstreamStatus::kCorrupt},
        // A superclass that is an object, not a class.
        HostileCase{"ClassIsObject",
                    Header() + Bytes("\x84\x01@\x84\x84\x84\x01"
                                     "A\x00\x92"sv),
                    TypedstreamStatus::kCorrupt},
        HostileCase{"UnknownTypeCode", Header() + Bytes("\x84\x01Z\x00"sv),
                    TypedstreamStatus::kCorrupt},
        HostileCase{"FloatTagAsInteger", Header() + Bytes("\x84\x01i\x83"),
                    TypedstreamStatus::kCorrupt},
        HostileCase{"HugeArray", Header() + Bytes("\x84\x0D[4000000000c]"sv),
                    TypedstreamStatus::kCorrupt},
        // Elements of no bytes could multiply without end.
        HostileCase{"ArrayOfEmptyStructs", Header() + Bytes("\x84\x0D[9[9[9{a=}]]]"sv),
                    TypedstreamStatus::kCorrupt},
        HostileCase{"OpenStruct", Header() + Bytes("\x84\x04{a=i"), TypedstreamStatus::kCorrupt},
        HostileCase{"CountPastEnd", Header() + Bytes("\x84\x82\xFF\xFF\xFF\x7F"),
                    TypedstreamStatus::kCorrupt},
        HostileCase{"DeepNesting", Nested(100), TypedstreamStatus::kCorrupt},
        HostileCase{"NoString", Nested(3) + Bytes("\x86\x86\x86"), TypedstreamStatus::kNoString}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

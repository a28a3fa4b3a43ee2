// Typed reads of property-list nodes from a device, and the refusal of binary
// lists whose strings hold a NUL (libplist aborts on reading one).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/binary_plist_check.h"
#include "device/plist_node.h"

namespace retrivo::device {
namespace {

// A string object of up to 14 characters: ASCII strings keep one byte a
// character; UTF-16 strings (`utf16`) two, big-endian, which is how a device
// sends text beyond ASCII.
std::vector<uint8_t> StringObject(const std::string& text, bool utf16) {
  std::vector<uint8_t> out{static_cast<uint8_t>((utf16 ? 0x60 : 0x50) | text.size())};
  for (const char c : text) {
    if (utf16) out.push_back(0);
    out.push_back(static_cast<uint8_t>(c));
  }
  return out;
}

// A binary property list of `objects` (object 0 on top), built by hand:
// libplist's own writer cannot make a string that holds a NUL.
std::vector<uint8_t> BinaryPlist(const std::vector<std::vector<uint8_t>>& objects) {
  std::vector<uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint8_t> offsets;
  for (const auto& object : objects) {
    offsets.push_back(static_cast<uint8_t>(out.size()));
    out.insert(out.end(), object.begin(), object.end());
  }
  const uint8_t table = static_cast<uint8_t>(out.size());
  out.insert(out.end(), offsets.begin(), offsets.end());
  // Trailer: unused, offset size 1, reference size 1, count, top 0, table.
  const uint8_t trailer[32] = {
      0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(objects.size()),
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, table};
  out.insert(out.end(), std::begin(trailer), std::end(trailer));
  return out;
}

// {key: value}: object 0 the dictionary, 1 the key, 2 the value.
std::vector<uint8_t> DictPlist(const std::string& key, bool keyUtf16, const std::string& value) {
  return BinaryPlist({{0xD1, 1, 2}, StringObject(key, keyUtf16), StringObject(value, false)});
}

const std::string kNulInside("A\0B", 3);

TEST(PlistNode, StringValueReadsWithTheLengthAndRefusesANul) {
  struct Case {
    std::string text;
    bool utf16;
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {"iPhone", false, "iPhone"},
      {"iPhone", true, "iPhone"},
      {kNulInside, true, std::nullopt},  // libplist's copying read aborts on it
      {std::string("AB\0", 3), true, std::nullopt},
      {kNulInside, false, "A"},  // libplist ends ASCII strings at a NUL itself
      {"A\xff"
       "B",
       false,
       "A\xff"
       "B"},  // not UTF-8: the caller decides
      {"", false, ""},
  };
  for (const Case& c : cases) {
    // Parsed by libplist directly, as lockdown values are.
    const std::vector<uint8_t> bytes = BinaryPlist({StringObject(c.text, c.utf16)});
    plist_t raw = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &raw);
    const Plist node(raw);
    ASSERT_NE(node, nullptr) << c.text;
    EXPECT_EQ(StringValue(node.get()), c.read);
  }
}

TEST(PlistNode, BinaryListsWithANulStringOrKeyAreRefused) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool refused;
    const char* what;
  };
  const Case cases[] = {
      {DictPlist("from", false, "to"), false, "a plain dictionary"},
      {DictPlist("from", true, "to"), false, "a UTF-16 key"},
      {DictPlist(kNulInside, true, "to"), true, "a UTF-16 key with a NUL"},
      {DictPlist("from", false, kNulInside), true, "an ASCII value with a NUL"},
      {BinaryPlist({StringObject(kNulInside, true)}), true, "a UTF-16 string with a NUL"},
      {BinaryPlist({{0x5F, 0x10, 200, 'x'}}), true, "a string longer than the list"},
      {std::vector<uint8_t>{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2}, true, "no trailer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BinaryPlistHasNulString(c.bytes), c.refused) << c.what;
    const Plist node = ParsePlist(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(node == nullptr, c.refused) << c.what;
  }
}

}  // namespace
}  // namespace retrivo::device

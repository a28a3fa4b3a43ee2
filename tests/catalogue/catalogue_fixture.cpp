/*
 * Builds test inputs on disk and in memory: raw files, Info.plist text, Manifest.mbdb byte streams
 * and SQLite databases. MbdbBuilder grows one byte buffer that starts with a fixed six-byte
 * header. Each Record call appends a domain, a path and the same tail of metadata fields, so
 * records appear in the order of the calls. Strings carry a two-byte big-endian length, and an
 * absent string is the length 0xFFFF with nothing after it. WriteBytes and MakeDatabase report
 * problems as gtest failures, not as return values.
 */
#include "catalogue_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <fstream>

namespace retrivo::test {

// Parent folders are created first so callers can name deep paths directly; trunc drops any
// earlier content of the file.
void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // On failure this ASSERT ends only this helper; the calling test carries on.
  ASSERT_TRUE(out.good()) << file;
}

// Value lines are copied verbatim, tags included, and nothing is escaped, so callers must write
// entities such as &amp; themselves.
std::string InfoPlistText(const std::vector<std::pair<std::string, std::string>>& keysAndValues) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  for (const auto& [key, valueLine] : keysAndValues) {
    text += "\t<key>" + key + "</key>\n\t" + valueLine + "\n";
  }
  text += "</dict>\n</plist>\n";
  return text;
}

MbdbBuilder::MbdbBuilder() : bytes_{'m', 'b', 'd', 'b', 5, 0} {}

void MbdbBuilder::String(std::string_view text) {
  Number(text.size(), 2);
  bytes_.insert(bytes_.end(), text.begin(), text.end());
}

void MbdbBuilder::Absent() {
  Number(0xFFFF, 2);
}

// Writes the low `size` bytes, most significant first: Number(501, 4) appends 00 00 01 F5, and any
// higher bytes are dropped.
void MbdbBuilder::Number(uint64_t value, int size) {
  for (int i = size - 1; i >= 0; --i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The order of these fields is the record layout. The property count takes a single byte, so only
// the low byte of the count is written.
void MbdbBuilder::Tail(uint16_t mode,
                       const std::vector<std::pair<std::string, std::string>>& properties) {
  Absent();                        // link target
  String("0123456789abcdefghij");  // data hash, 20 raw bytes
  Absent();                        // encryption key
  Number(mode, 2);
  Number(0x0102030405060708, 8);  // inode
  Number(501, 4);
  Number(501, 4);
  Number(1400000000, 4);
  Number(1400000001, 4);
  Number(1400000002, 4);
  Number(12345, 8);  // size
  Number(3, 1);      // protection class
  Number(properties.size(), 1);
  for (const auto& [name, value] : properties) {
    String(name);
    String(value);
  }
}

MbdbBuilder& MbdbBuilder::Record(
    std::string_view domain, std::string_view path, uint16_t mode,
    const std::vector<std::pair<std::string, std::string>>& properties) {
  String(domain);
  String(path);
  Tail(mode, properties);
  return *this;
}

MbdbBuilder& MbdbBuilder::RecordWithAbsent(bool domainAbsent, std::string_view domain,
                                           bool pathAbsent, std::string_view path, uint16_t mode) {
  if (domainAbsent)
    Absent();
  else
    String(domain);
  if (pathAbsent)
    Absent();
  else
    String(path);
  Tail(mode, {});
  return *this;
}

void MakeDatabase(const std::filesystem::path& file, std::string_view sql) {
  std::filesystem::create_directories(file.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int result = sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(result, SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

}  // namespace retrivo::test

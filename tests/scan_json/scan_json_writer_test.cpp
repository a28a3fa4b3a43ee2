// `scan --json` writes its document a record at a time. These tests hold it
// to the document nlohmann lays out in one piece from the same result: same
// keys, order, escaping and indentation, byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cli/scan_output.h"
#include "model/records.h"

namespace retrivo {
namespace {

// The whole document in memory, as `scan --json` printed it before it wrote
// record by record: the reference layout.
std::string WholeDocument(const ScanResultSet& r) {
  nlohmann::json messages = nlohmann::json::object();
  for (const auto& [key, items] : r.messages) messages[std::to_string(key)] = items;
  nlohmann::json whatsApp = nlohmann::json::object();
  for (const auto& [key, items] : r.whatsApp) whatsApp[std::to_string(key)] = items;
  const nlohmann::json document = {
      {"cameraRoll", r.cameraRoll}, {"photoStream", r.photoStream},
      {"messages", messages},       {"messageAttachments", r.messageAttachments},
      {"contacts", r.contacts},     {"calls", r.calls},
      {"notes", r.notes},           {"appFiles", r.appFiles},
      {"whatsApp", whatsApp},       {"whatsAppAttachments", r.whatsAppAttachments},
      {"problems", r.problems},     {"status", r.status}};
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string Written(const ScanResultSet& r) {
  std::ostringstream out;
  EXPECT_TRUE(cli::WriteScanResultJson(r, out));
  return out.str();
}

MessageItem Message(int32_t handle, std::string text) {
  MessageItem m;
  m.handleId = handle;
  m.messageId = 7;
  m.date = "2024-02-29 23:59:59";
  m.unixTime = 1709251199;
  m.text = std::move(text);
  return m;
}

TEST(ScanJsonWriter, EmptyResultHasEveryKeyWithEmptyValues) {
  const ScanResultSet empty;
  const std::string written = Written(empty);
  EXPECT_EQ(written, WholeDocument(empty));
  EXPECT_NE(written.find("\"messages\": {},"), std::string::npos) << written;
  EXPECT_NE(written.find("\"cameraRoll\": [],"), std::string::npos) << written;
}

// Text from a phone's databases: quotes, back slashes, line feeds inside a
// message, control bytes, emoji, invalid UTF-8 (replaced by U+FFFD) and keys
// whose text order differs from their number order ("10" before "9").
TEST(ScanJsonWriter, RecordsAndMapsMatchTheWholeDocument) {
  ScanResultSet r;
  r.status = 3;
  r.messages[9].push_back(Message(9, "line one\nline \"two\"\t\\ end"));
  r.messages[10].push_back(Message(10, std::string("bad \xC3\x28 utf8 \x01 and \xF0\x9F\x98\x80")));
  MessageItem edited = Message(10, "edited\r\n");
  edited.edits.push_back({"2024-01-01 00:00:00", std::nullopt, "first\ntext"});
  edited.attachmentNames = {"a.jpg", "b \"c\".png"};
  edited.chatMembers = {"+1555", "x@example.com"};
  r.messages[10].push_back(edited);
  r.messages[kGroupConversationKeyBase + 1].push_back(Message(0, ""));
  WhatsAppMessage w;
  w.chatKey = 2;
  w.text = "{\"not\": [\"json\"]}";
  w.memberNames = "A\n\xFF";
  r.whatsApp[2].push_back(w);
  r.whatsApp[11];  // a chat with no messages left
  MediaItem photo;
  photo.name = "IMG_0001.HEIC";
  photo.latitude = 51.5;
  r.cameraRoll.push_back(photo);
  r.cameraRoll.push_back(MediaItem{});
  ContactItem contact;
  contact.phones = "+44 7700 900123\n07700 900123";
  r.contacts.push_back(contact);
  r.calls.push_back(CallItem{});
  r.notes.push_back(NoteItem{});
  r.problems.push_back({"Messages", "/backup/3d/3d0d\n7e5f", "not a database"});
  r.problems.push_back({"Notes", "", "missing"});

  const std::string written = Written(r);
  EXPECT_EQ(written, WholeDocument(r));
  // The parsed form too, which is what callers read.
  const nlohmann::json parsed = nlohmann::json::parse(written);
  EXPECT_EQ(parsed["messages"]["10"][0]["text"],
            "bad \xEF\xBF\xBD( utf8 \x01 and \xF0\x9F\x98\x80");
  EXPECT_EQ(parsed["whatsApp"]["11"], nlohmann::json::array());
  EXPECT_EQ(parsed["problems"][1]["category"], "Notes");
}

// A full disk or a closed pipe is a failed scan, not a truncated document
// reported as success.
TEST(ScanJsonWriter, UnwritableOutputIsReported) {
  std::ofstream full("/dev/full");
  if (!full) GTEST_SKIP() << "no /dev/full here";
  ScanResultSet r;
  r.messages[1].push_back(Message(1, std::string(100000, 'x')));
  EXPECT_FALSE(cli::WriteScanResultJson(r, full));
}

}  // namespace
}  // namespace retrivo

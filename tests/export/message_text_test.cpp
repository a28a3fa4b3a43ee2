// The text of a message as pages show it: attachments named where U+FFFC
// stands, earlier versions of an edited message, unsent messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/selection/text_formatters.h"
#include "export/page_rows.h"

namespace retrivo {
namespace {

constexpr char kObject[] = "\xEF\xBF\xBC";  // U+FFFC

MessageItem WithAttachments(std::string text, std::vector<std::string> names) {
  MessageItem m;
  m.text = std::move(text);
  m.attachmentNames = std::move(names);
  if (!m.attachmentNames.empty()) m.attachmentText = m.attachmentNames.front();
  return m;
}

TEST(MessageShownTextTest, AttachmentNamesStandWhereTheirPlaceholdersStand) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
    std::string shown;
  } cases[] = {
      {"No attachments", {}, "No attachments"},
      {std::string(kObject) + kObject + " two pictures",
       {"~/Library/SMS/Attachments/0a/10/AT-1/IMG_0001.jpeg", "IMG_0002.heic"},
       "[IMG_0001.jpeg][IMG_0002.heic] two pictures"},
      {std::string("Look ") + kObject + " and " + kObject,
       {"a/b/one.png", "c/two.mov"},
       "Look [one.png] and [two.mov]"},
      // More placeholders than names: the rest stay as they are.
      {std::string(kObject) + kObject, {"one.png"}, std::string("[one.png]") + kObject},
      // Names without a placeholder (an MMS of older phones) follow the text.
      {"Look at this", {"IMG_0042.jpg", "song.amr"}, "Look at this\n[IMG_0042.jpg]\n[song.amr]"},
      {"", {"IMG_0042.jpg"}, "[IMG_0042.jpg]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageShownText(WithAttachments(c.text, c.names)), c.shown) << c.text;
  }
}

TEST(MessageShownTextTest, EditedAndUnsentMessages) {
  MessageItem edited;
  edited.text = "Edit 2";
  edited.edits = {{"2022-11-17 02:05:54", 1668650754, "First message"},
                  {"2022-11-17 02:06:04", 1668650764, "Edit 1"}};
  EXPECT_EQ(MessageShownText(edited),
            "Edit 2\n[earlier, 2022-11-17 02:05:54: First message]"
            "\n[earlier, 2022-11-17 02:06:04: Edit 1]");
  MessageItem unsent;
  unsent.unsent = 1;
  unsent.deleted = 1;
  EXPECT_EQ(MessageShownText(unsent), "[unsent]");
}

TEST(MessageShownTextTest, PagesAndTranscriptsShowTheNames) {
  MessageItem m = WithAttachments(std::string(kObject) + " see", {"x/IMG_0001.jpeg"});
  m.date = "2020-01-01 00:00:00";
  m.address = "+15550001";
  EXPECT_NE(MessageBlock(m).find("[IMG_0001.jpeg] see"), std::string::npos) << MessageBlock(m);
  EXPECT_NE(TranscriptEntry(m).find("Content: [IMG_0001.jpeg] see"), std::string::npos)
      << TranscriptEntry(m);
}

}  // namespace
}  // namespace retrivo

// Names of the output tree, page pieces, templates and the print body.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/selection/categories.h"
#include "engine/selection/derived_rows.h"
#include "engine/selection/scan_selection.h"
#include "export/date_text.h"
#include "export/export_names.h"
#include "export/html_text.h"
#include "export/output_file.h"
#include "export/page_rows.h"
#include "export/page_template.h"
#include "export/print_page.h"
#include "export/status_text.h"
#include "export_fixture.h"

namespace retrivo {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// The timestamp is YYYYMMDDHHMMSS in the TZ in force. In the Berlin rule 15 March is still winter
// time, one hour east, so 09:30:12 UTC shows as 103012.
TEST(ExportNames, TimestampInLocalTime) {
  {
    testing::ScopedTimeZone zone("UTC0");
    EXPECT_EQ(ExportTimestamp(1394875812), "20140315093012");
  }
  testing::ScopedTimeZone zone(testing::kBerlinZone);
  EXPECT_EQ(ExportTimestamp(1394875812), "20140315103012");
}

// Every date states its zone: the local time with the offset that applied
// at that instant (summer and winter differ), "UTC"/"Z" at offset 0; a
// record whose instant is unknown keeps the reader's text.
TEST(ExportDates, LocalTimeWithItsOffset) {
  constexpr int64_t kWinter = 1394875812;  // 2014-03-15 09:30:12 UTC
  constexpr int64_t kSummer = 1404201600;  // 2014-07-01 08:00:00 UTC
  const struct {
    const char* zone;
    int64_t when;
    const char* shown;
    const char* iso;
  } cases[] = {
      {"UTC0", kWinter, "2014-03-15 09:30:12 UTC", "2014-03-15T09:30:12Z"},
      {testing::kBerlinZone, kWinter, "2014-03-15 10:30:12 UTC+01:00", "2014-03-15T10:30:12+01:00"},
      {testing::kBerlinZone, kSummer, "2014-07-01 10:00:00 UTC+02:00", "2014-07-01T10:00:00+02:00"},
      {"IST-5:30", kWinter, "2014-03-15 15:00:12 UTC+05:30", "2014-03-15T15:00:12+05:30"},
      {"NST3:30", kWinter, "2014-03-15 06:00:12 UTC-03:30", "2014-03-15T06:00:12-03:30"},
      {"GMT0BST,M3.5.0/1,M10.5.0", kWinter, "2014-03-15 09:30:12 UTC", "2014-03-15T09:30:12Z"},
  };
  for (const auto& c : cases) {
    testing::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(ExportDate("reader's text", c.when), c.shown) << c.zone;
    EXPECT_EQ(ExportIsoDate("reader's text", c.when), c.iso) << c.zone;
  }
  testing::ScopedTimeZone zone(testing::kBerlinZone);
  // With no instant the reader's text is returned unchanged, whatever the zone.
  EXPECT_EQ(ExportDate("2014-03-15 10:30:12", std::nullopt), "2014-03-15 10:30:12");
  EXPECT_EQ(ExportIsoDate("", std::nullopt), "");
  // An instant too large to break into calendar fields also falls back to the reader's text.
  EXPECT_EQ(ExportDate("as read", INT64_MAX), "as read");  // cannot be broken down
}

// From the cases: empty becomes "Unknown", slashes, backslashes and control bytes (tab, newline,
// DEL) become "_", a name made only of dots has each dot replaced, while a leading ".." before
// other text, characters such as ":?*" and non-ASCII UTF-8 are kept.
TEST(ExportNames, SafeNames) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"IMG_0001.JPG", "IMG_0001.JPG"},
      {"", "Unknown"},
      {"..", "__"},
      {".", "_"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"a\\b", "a_b"},
      {std::string("tab\there\nnew\x7f", 13), "tab_here_new_"},
      {"Anna:Smith?*", "Anna:Smith?*"},
      {"..hidden", "..hidden"},
      {"Zoë 😀", "Zoë 😀"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeName(c.in), c.out) << c.in;

  // Long names are cut at a character boundary and keep a short extension.
  std::string longName;
  // "é" is two bytes in UTF-8, so the name is 304 bytes with ".jpg". After the cut, an even length
  // shows no "é" was split before the extension.
  for (int i = 0; i < 150; ++i) longName += "é";  // 300 bytes
  const std::string safe = SafeName(longName + ".jpg");
  EXPECT_LE(safe.size(), kMaxSafeNameBytes);
  EXPECT_EQ(safe.substr(safe.size() - 4), ".jpg");
  EXPECT_EQ(safe.substr(0, 2), "é");
  EXPECT_EQ(safe.size() % 2, 0u);  // no half character before ".jpg"
}

// UniquePath gives the wanted path if nothing is there, or else inserts "(n)" before the
// extension, taking the lowest n from 1 that is free.
TEST(ExportNames, UniquePathsCountUp) {
  TempFolder temp;
  const auto wanted = temp.path() / "IMG_0001.JPG";
  EXPECT_EQ(UniquePath(wanted), wanted);
  WriteBytes(wanted, "a");
  EXPECT_EQ(UniquePath(wanted), temp.path() / "IMG_0001(1).JPG");
  WriteBytes(temp.path() / "IMG_0001(1).JPG", "b");
  EXPECT_EQ(UniquePath(wanted), temp.path() / "IMG_0001(2).JPG");
  // A dangling link is taken as existing, and so is not written through.
  std::filesystem::create_symlink(temp.path() / "nowhere", temp.path() / "link.txt");
  EXPECT_EQ(UniquePath(temp.path() / "link.txt"), temp.path() / "link(1).txt");
  // A name without an extension is returned as it is while free.
  EXPECT_EQ(UniquePath(temp.path() / "Unknown"), temp.path() / "Unknown");
}

// A run's names: the same as UniquePath gives, file after file, also when a
// name was taken by something else on the way or a file was removed again.
TEST(ExportNames, RunNamesMatchUniquePathsWithoutRetestingEachName) {
  // Trace: Take hands out image0.jpeg, then (1), (2), (3). Before the fifth name the planted (4)
  // appears, so both Take and UniquePath skip to (5), and the sixth is (6).
  TempFolder temp;
  const auto wanted = temp.path() / "image0.jpeg";
  UniqueNames names;
  std::vector<std::filesystem::path> given;
  for (int i = 0; i < 6; ++i) {
    if (i == 3) WriteBytes(temp.path() / "image0(4).jpeg", "planted");
    const auto expected = UniquePath(wanted);
    const auto taken = names.Take(wanted);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken, expected);
    WriteBytes(*taken, "x");
    given.push_back(*taken);
  }
  EXPECT_EQ(given.back(), temp.path() / "image0(6).jpeg");
  // A file of the run removed again (a failed copy): its number comes back.
  std::filesystem::remove(temp.path() / "image0(6).jpeg");
  // Once the file is removed, Forget lets Take hand out (6) again, matching what UniquePath would
  // now give.
  names.Forget(wanted);
  EXPECT_EQ(names.Take(wanted), temp.path() / "image0(6).jpeg");
  // Names never handed out stay plain.
  EXPECT_EQ(names.Take(temp.path() / "other.jpeg"), temp.path() / "other.jpeg");
}

// Without a contact name the conversation is "Unknown", and its base adds the address in
// parentheses. A base with a name but no address is the name alone.
TEST(ExportNames, ConversationAndChatBases) {
  MessageItem row;
  row.address = "+15550001";
  EXPECT_EQ(ConversationName(row), "Unknown");
  EXPECT_EQ(ConversationBase(row), "Unknown(+15550001)");
  row.contactName = "Anna";
  EXPECT_EQ(ConversationBase(row), "Anna(+15550001)");
  row.address.clear();
  EXPECT_EQ(ConversationBase(row), "Anna");

  // As asserted: no members gives "Unknown", numbers alone give the numbers, one name gives
  // "name(numbers)", several names use the chat name, and several names without a chat name fall
  // back to "Unknown".
  WhatsAppMessage chat;
  EXPECT_EQ(ChatBase(chat), "Unknown");
  chat.memberNumbers = "+49";
  EXPECT_EQ(ChatBase(chat), "+49");
  chat.memberNames = "Carla";
  EXPECT_EQ(ChatBase(chat), "Carla(+49)");
  chat.memberNames = "Carla,Dan";
  chat.chatName = "Family";
  EXPECT_EQ(ChatBase(chat), "Family");
  chat.chatName.clear();
  EXPECT_EQ(ChatBase(chat), "Unknown");

  EXPECT_EQ(kAppVideosFolder, "App Video");
  // An "Unknown" peer name and an empty sender name both leave just the number.
  EXPECT_EQ(PeerText("Unknown", "+1"), "+1");
  EXPECT_EQ(PeerText("Bo", "+1"), "Bo(+1)");
  EXPECT_EQ(SenderText("", "+1"), "+1");
}

// All five HTML-special characters are escaped, the apostrophe as a numeric reference.
TEST(PageRows, RecordTextIsEscaped) {
  EXPECT_EQ(EscapeHtml("<script>alert(\"x\" & 'y')</script>"),
            "&lt;script&gt;alert(&quot;x&quot; &amp; &#39;y&#39;)&lt;/script&gt;");
  // The arguments are date, sender, text, outgoing, deleted. The sender is escaped like the text;
  // an outgoing block says "Me" and ignores the sender. The four class names come from the two
  // flags.
  EXPECT_EQ(MessageBlock("d", "<b>Eve</b>", "<img src=x onerror=alert(1)>", false, true),
            "<div class=\"date\">Date: d &lt;b&gt;Eve&lt;/b&gt;:</div>\r\n"
            "<div class=\"del_recv_msg\">&lt;img src=x onerror=alert(1)&gt;</div>\r\n");
  EXPECT_EQ(MessageBlock("d", "ignored", "hi", true, false),
            "<div class=\"date\">Date: d Me:</div>\r\n<div class=\"send_msg\">hi</div>\r\n");
  EXPECT_EQ(MessageBlock("d", "x", "t", true, true).find("del_send_msg") != std::string::npos,
            true);
  EXPECT_EQ(MessageBlock("d", "x", "t", false, false).find("\"recv_msg\"") != std::string::npos,
            true);
  EXPECT_EQ(PersonText("A<B", "+1"), "Name: A&lt;B, Phone: +1");

  // A contact named "Unknown" shows no name, so with the empty date the header reads "Date:" then
  // two spaces and the address.
  MessageItem unknown;
  unknown.contactName = "Unknown";
  unknown.address = "+15550009";
  EXPECT_NE(MessageBlock(unknown).find("Date:  +15550009:"), std::string::npos);
}

// Labels are right-aligned to ten characters ("        To" is eight spaces plus two letters). The
// Deleted line goes between Date and Content, and a longer label is written in full.
TEST(PageRows, TranscriptLinesPadLabels) {
  MessageItem m;
  m.outgoing = 1;
  m.contactName = "Anna";
  m.address = "+1";
  m.date = "2014-01-01 00:00:00";
  m.text = "hi";
  EXPECT_EQ(TranscriptEntry(m),
            "        To: Anna(+1)\n      Date: 2014-01-01 00:00:00\n   Content: hi\n\n");
  m.deleted = 1;
  EXPECT_EQ(TranscriptEntry(m),
            "        To: Anna(+1)\n      Date: 2014-01-01 00:00:00\n   Deleted: yes\n"
            "   Content: hi\n\n");
  WhatsAppMessage w;
  w.senderName = "Carla";
  w.senderNumber = "+49";
  w.date = "d";
  w.text = "t";
  EXPECT_EQ(TranscriptEntry(w), "      From: Carla(+49)\n      Date: d\n   Content: t\n\n");
  w.deleted = 1;
  EXPECT_NE(TranscriptEntry(w).find("   Deleted: yes\n"), std::string::npos);
  EXPECT_EQ(TranscriptLine("VeryLongLabel", "v"), "VeryLongLabel: v\n");
}

// The fields are sender, number, date, direction and text. The number gets the formula guard, the
// text is quoted for its comma, and the line ends in LF only.
TEST(PageRows, ChatCsvQuotesAsRfc4180) {
  // The cells themselves: csv_test.cpp.
  WhatsAppMessage m;
  m.senderName = "Carla";
  m.senderNumber = "+49";
  m.date = "d";
  m.text = "Dinner, at 8?";
  EXPECT_EQ(ChatCsvLine(m), "Carla,'+49,d,Received,\"Dinner, at 8?\"\n");
  m.fromMe = 1;
  EXPECT_NE(ChatCsvLine(m).find(",Send,"), std::string::npos);
}

// Phone numbers have their newlines turned into <br />, while emails keep theirs. An incoming call
// with no duration reads "Missed". A note's body is escaped, and its middle cell stays empty when
// no date is set.
TEST(PageRows, CategoryRows) {
  ContactItem c;
  c.name = "A";
  c.phones = "1\n2";
  c.email = "x\ny";
  EXPECT_EQ(ContactRow(c),
            "\t<tr><td>A</td><td>1<br />2</td><td>x\ny</td><td></td><td></td><td></td><td></td>"
            "</tr>\r\n");
  CallItem call;
  call.incoming = 1;
  EXPECT_EQ(CallRow(call),
            "\t<tr><td></td><td></td><td></td><td>Incoming</td><td>Missed</td></tr>\r\n");
  NoteItem n;
  n.title = "T";
  n.body = "a&b";
  EXPECT_EQ(NoteRow(n), "\t<tr><td>T</td><td></td><td>a&amp;b</td></tr>\r\n");
}

// Rows recovered from deleted space are marked on every category page, as
// the message blocks are; live rows are not.
TEST(PageRows, DeletedRowsAreMarked) {
  // Every category row of a deleted record starts with class "deleted"; live rows start with a
  // bare <tr>.
  constexpr std::string_view kMarked = "\t<tr class=\"deleted\"><td>";
  for (const int32_t deleted : {0, 1}) {
    ContactItem contact;
    contact.deleted = deleted;
    CallItem call;
    call.deleted = deleted;
    NoteItem note;
    note.deleted = deleted;
    for (const std::string& row : {ContactRow(contact), CallRow(call), NoteRow(note)}) {
      EXPECT_EQ(row.starts_with(kMarked), deleted != 0) << row;
      EXPECT_EQ(row.starts_with("\t<tr><td>"), deleted == 0) << row;
    }
  }
}

// The detail list's reasons: our own outcomes by our words, system errors
// by the system's, and the two never share a number (EROFS is 30 like "the
// file ended early", ENOENT 2 like "stopped by the user").
TEST(StatusTexts, SystemErrorsKeepTheirOwnWords) {
  // Own statuses map to fixed English texts, wrapped errno values to strerror, and any other value
  // to "Error" plus the number.
  const struct {
    Status status;
    std::string text;
  } cases[] = {
      {kStatusOk, "Success"},
      {kStatusStopped, "Stopped by the user"},
      {kStatusShortRead, "The file ended early"},
      {kStatusMissing, "The file is missing, or its data is invalid"},
      {SystemError(EROFS), std::strerror(EROFS)},
      {SystemError(ENOENT), std::strerror(ENOENT)},
      {SystemError(ENOSPC), std::strerror(ENOSPC)},
      {SystemError(EACCES), std::strerror(EACCES)},
      {-7, "Error -7"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusText(c.status), c.text) << c.status;
  // For every errno from 1 to 4095, SystemError must round-trip through SystemErrorNumber and
  // never equal one of the listed own statuses.
  for (int error = 1; error < 4096; ++error) {
    const Status status = SystemError(error);
    ASSERT_TRUE(IsSystemError(status));
    ASSERT_EQ(SystemErrorNumber(status), error);
    for (const Status own : {kStatusOk, kStatusStopped, kStatusWrongPassword, kStatusMissing,
                             kStatusShortRead, kStatusQueryFailed, kStatusManifestUnreadable}) {
      ASSERT_NE(status, own);
    }
  }
}

// Every {|title|} before the first {|content|} is replaced; the text after that first content
// placeholder is kept literally as the tail. A template without a title placeholder is accepted,
// and one without a content placeholder is refused.
TEST(PageTemplates, SplitAndTitles) {
  PageTemplate page;
  ASSERT_TRUE(SplitTemplate("<t>{|title|}</t>{|title|}<b>{|content|}</b>{|content|}{|title|}",
                            "Notes of X", page));
  EXPECT_EQ(page.head, "<t>Notes of X</t>Notes of X<b>");
  EXPECT_EQ(page.tail, "</b>{|content|}{|title|}");  // a second content stays literal
  ASSERT_TRUE(SplitTemplate("no title{|content|}", "T", page));
  EXPECT_EQ(page.head, "no title");
  EXPECT_FALSE(SplitTemplate("no placeholder", "T", page));
}

// The title is HTML-escaped, device name included. Once Sms.html is removed, loading answers
// kStatusMissing and reports that file's path.
TEST(PageTemplates, LoadingStopsAtTheFirstMissingOne) {
  TempFolder temp;
  testing::WriteTestTemplates(temp.path());
  PageTemplates templates;
  std::filesystem::path failed;
  ASSERT_EQ(LoadPageTemplates(temp.path(), "Zoë's <iPhone>", templates, failed), kStatusOk);
  EXPECT_EQ(templates[PageKind::kNotes].head,
            "<title>iPhone&#39;s Notes of Zoë&#39;s &lt;iPhone&gt;</title>\n<table>\n");
  std::filesystem::remove(temp.path() / "Sms.html");
  EXPECT_EQ(LoadPageTemplates(temp.path(), "x", templates, failed), kStatusMissing);
  EXPECT_EQ(failed, temp.path() / "Sms.html");
}

// The shipped templates must load and carry the classes that MessageBlock and the deleted category
// rows use, and the print page must hold its content placeholder and its Init script.
TEST(PageTemplates, ShippedTemplatesLoad) {
  const std::filesystem::path folder = std::filesystem::path(RETRIVO_SOURCE_DIR) / "template";
  PageTemplates templates;
  std::filesystem::path failed;
  ASSERT_EQ(LoadPageTemplates(folder, "iPhone", templates, failed), kStatusOk) << failed;
  for (const char* cls : {"send_msg", "recv_msg", "del_send_msg", "del_recv_msg", ".date"}) {
    EXPECT_NE(templates[PageKind::kSms].head.find(cls), std::string::npos) << cls;
    EXPECT_NE(templates[PageKind::kWhatsApp].head.find(cls), std::string::npos) << cls;
  }
  EXPECT_NE(templates[PageKind::kSms].head.find("{|person|}"), std::string::npos);
  for (const PageKind kind : {PageKind::kCallHistory, PageKind::kNotes, PageKind::kContacts}) {
    EXPECT_NE(templates[kind].head.find("tr.deleted"), std::string::npos) << TemplateFileName(kind);
  }
  const std::string print = ReadBytes(folder / "Print.html");
  EXPECT_NE(print.find(".deleted"), std::string::npos);
  EXPECT_NE(print.find("{|content|}"), std::string::npos);
  EXPECT_NE(print.find("function Init"), std::string::npos);
}

// The writer adds a byte order mark and turns each lone LF into CR LF without doubling an existing
// CR LF. CreateMode::kNew refuses an existing file with the wrapped EEXIST.
TEST(TextFiles, ByteOrderMarkAndCrLf) {
  TempFolder temp;
  TextFileWriter file;
  ASSERT_EQ(file.Create(temp.path() / "t.txt", CreateMode::kNew), kStatusOk);
  file.WriteRecord("a\nb\r\nc\n");
  ASSERT_EQ(file.Close(), kStatusOk);
  EXPECT_EQ(ReadBytes(temp.path() / "t.txt"),
            "\xEF\xBB\xBF"
            "a\r\nb\r\nc\r\n");
  TextFileWriter again;
  EXPECT_EQ(again.Create(temp.path() / "t.txt", CreateMode::kNew), SystemError(EEXIST));
}

// Members are built in declaration order: the zone is set and temp_ exists before rows_ writes the
// sample's stored files into temp_.path(). The zone is put back only after they are destroyed.
class PrintTest : public ::testing::Test {
 protected:
  PrintTest() : rows_(testing::SampleResult(temp_.path())) { BuildStatistics(statistics_, rows_); }
  std::string Compose(int32_t category, bool deletedOnly) {
    std::string body;
    EXPECT_EQ(ComposePrintBody(rows_, statistics_, category, deletedOnly, nullptr, body),
              kStatusOk);
    return body;
  }
  testing::ScopedTimeZone zone_{"UTC0"};
  TempFolder temp_;
  ScanRows rows_;
  CStatisticsObj statistics_;
};

TEST_F(PrintTest, MessagesAndChats) {
  // Only bob's conversation stays selected, so the body holds his message alone. It has no known
  // instant, so its date keeps the reader's text without a zone.
  statistics_.Deselect(rows_.ContainerOf(kCategoryMessages));
  statistics_.Select(&rows_.conversationRows[1]);  // bob's conversation
  const std::string body = Compose(kCategoryMessages, false);
  // Both conversations hold a deleted message, so both rows are "deleted";
  // row order is by key: handle 1 (Anna) then handle 2.
  EXPECT_EQ(body,
            "<div class=\"deleted\">\r\n<p><span>From:</span>bob@example.com</p>\r\n"
            "<p><span>Date:</span>2014-03-16 10:00:00</p>\r\n"
            "<p><span>Content:</span>deleted hello</p>\r\n</div>\r\n");

  // Chat lines with known instants are shown in UTC with the zone word, and the deleted line
  // carries class "deleted".
  const std::string chat = Compose(kCategoryWhatsApp, false);
  EXPECT_EQ(
      chat,
      "<div>\r\n<p><span>Chats:</span>Carla</p>\r\n<p><span>Name:</span>Carla</p>\r\n"
      "<p><span>Phone Number:</span>+4912345</p>\r\n<p><span>Content:</span></p>\r\n"
      "<p>Carla (2014-03-10 18:00:00 UTC): Dinner, at 8?</p>"
      "<p>Me (2014-03-10 18:01:00 UTC): Sure\n&quot;see&quot; you</p>"
      "<p class=\"deleted\">Carla (2014-03-10 18:02:00 UTC): deleted &lt;i&gt;note&lt;/i&gt;</p>"
      "</div>\r\n");
  // Photo stream records give no print body.
  EXPECT_EQ(Compose(kCategoryPhotoStream, false), "");
}

TEST_F(PrintTest, DeletedOnlyAndStop) {
  // With deletedOnly set, only the canceled call is printed: incoming is 0, so "Outgoing", and no
  // duration means "Canceled". The sample has no deleted contact, so that body is empty.
  const std::string calls = Compose(kCategoryCalls, true);
  EXPECT_EQ(
      calls,
      "<div class=\"deleted\">\r\n<p><span>Name:</span></p>\r\n<p><span>Phone "
      "Number:</span>+15550009</p>\r\n"
      "<p><span>Date:</span>2014-03-13 07:00:00 UTC</p>\r\n<p><span>Type:</span>Outgoing</p>\r\n"
      "<p><span>Duration:</span>Canceled</p>\r\n</div>\r\n");
  EXPECT_EQ(Compose(kCategoryContacts, true), "");
  EXPECT_NE(Compose(kCategoryNotes, false).find("<p><span>Notes:</span>milk\n&lt;eggs&gt;</p>"),
            std::string::npos);

  // A stop flag already set makes the compose answer kStatusStopped and leave the body empty.
  std::atomic<bool> stop{true};
  std::string body;
  EXPECT_EQ(ComposePrintBody(rows_, statistics_, kCategoryContacts, false, &stop, body),
            kStatusStopped);
  EXPECT_EQ(body, "");

  TempFolder out;
  const auto page = PrintPagePath(out.path());
  EXPECT_EQ(page, out.path() / "Print" / "page");
  // Without a print template the page holds the body alone; with one, the body takes the place of
  // {|content|}.
  ASSERT_EQ(WritePrintPage(out.path() / "missing.html", page, "<p>x</p>"), kStatusOk);
  EXPECT_EQ(ReadBytes(page), "<p>x</p>");
  WriteBytes(out.path() / "Print.html", "<h>{|content|}</h>");
  ASSERT_EQ(WritePrintPage(out.path() / "Print.html", page, "<p>y</p>"), kStatusOk);
  EXPECT_EQ(ReadBytes(page), "<h><p>y</p></h>");
}

}  // namespace
}  // namespace retrivo

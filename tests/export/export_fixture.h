// Shared pieces of the export tests: private temporary folders, file
// helpers, a small synthetic scan result and plain page templates.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "model/records.h"
#include "tests/common/temp_folder.h"

namespace retrivo::testing {

// A private temporary folder, removed with everything in it.
using TempFolder = ::retrivo::test::TempFolder;

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes that differ from block to block.
inline std::string PatternBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Plain templates: the tests' expected pages do not change with the look of
// the shipped ones.
inline void WriteTestTemplates(const std::filesystem::path& folder) {
  WriteBytes(folder / "CallHistory.html",
             "<title>{|title|}</title>\n<h1>{|title|}</h1>\n<table>\n{|content|}</table>\n");
  WriteBytes(folder / "Notes.html", "<title>{|title|}</title>\n<table>\n{|content|}</table>\n");
  WriteBytes(folder / "contacts.html", "<title>{|title|}</title>\n<table>\n{|content|}</table>\n");
  WriteBytes(folder / "Sms.html",
             "<title>{|title|}</title>\n<p>{|person|}</p>\n<main>\n{|content|}</main>\n");
  WriteBytes(folder / "WhatsApp.html",
             "<title>{|title|}</title>\n<p>{|person|}</p>\n<main>\n{|content|}</main>\n");
}

// Sets TZ for its lifetime (a zone name or a POSIX rule such as
// "CET-1CEST,M3.5.0,M10.5.0/3", which needs no zone database), then puts
// the earlier one back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* previous = std::getenv("TZ")) saved_ = previous;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Central European time with its summer time, as a POSIX rule.
inline constexpr const char* kBerlinZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// Stored files under `storeFolder` and records that point at them; every
// dated record but one (a message of bob's) carries its instant, in UTC as
// its date text. Live rows carry their row ids; of the deleted ones, only
// bob's message (from a freed page) kept its id.
inline ScanResultSet SampleResult(const std::filesystem::path& storeFolder) {
  auto stored = [&](const std::string& name, size_t size, uint32_t seed) {
    const std::filesystem::path path = storeFolder / name;
    WriteBytes(path, PatternBytes(size, seed));
    return path.string();
  };
  ScanResultSet r;
  r.cameraRoll.push_back({200 * 1024, "IMG_0001.JPG", stored("cr1", 200 * 1024, 1)});
  r.cameraRoll.push_back({0, "empty.jpg", stored("cr2", 0, 2)});
  r.photoStream.push_back({3000, "IMG_0100.JPG", stored("ps1", 3000, 3)});

  MessageItem m;
  m.handleId = 1;
  m.address = "+15550001";
  m.contactName = "Anna";
  m.date = "2014-03-15 09:30:12";
  m.unixTime = 1394875812;
  m.text = "Hi, are you there?";
  m.messageId = 101;
  r.messages[1].push_back(m);
  m.messageId = 102;
  m.outgoing = 1;
  m.date = "2014-03-15 09:31:00";
  m.unixTime = 1394875860;
  m.text = "Yes & <b>no</b>\nsecond line";
  r.messages[1].push_back(m);
  m.deleted = 1;
  m.messageId = 0;
  m.date = "2014-03-15 09:32:00";
  m.unixTime = 1394875920;
  m.text = "<script>alert('x')</script>";
  r.messages[1].push_back(m);
  MessageItem unknown;
  unknown.handleId = 2;
  unknown.address = "bob@example.com";
  unknown.contactName = "";
  unknown.deleted = 1;
  unknown.messageId = 250;
  unknown.date = "2014-03-16 10:00:00";  // its instant is not known
  unknown.text = "deleted hello";
  r.messages[2].push_back(unknown);

  r.messageAttachments.push_back({0, 5000, "clip.mov", stored("att1", 5000, 4)});

  ContactItem c;
  c.name = "Anna Smith";
  c.phones = "+15550001\n+15550002";
  c.email = "anna@example.com\nanna@work.example";
  c.address = "1 Main St";
  c.url = "http://example.com/?a=1&b=2";
  c.social = "";
  c.company = "A&B Ltd";
  c.rowId = 12;
  r.contacts.push_back(c);

  CallItem incoming;
  incoming.incoming = 1;
  incoming.durationSeconds = 3725;
  incoming.date = "2014-03-14 08:00:00";
  incoming.unixTime = 1394784000;
  incoming.phoneNumber = "+15550001";
  incoming.contactName = "Anna Smith";
  incoming.rowId = 31;
  r.calls.push_back(incoming);
  CallItem canceled;
  canceled.deleted = 1;
  canceled.date = "2014-03-13 07:00:00";
  canceled.unixTime = 1394694000;
  canceled.phoneNumber = "+15550009";
  r.calls.push_back(canceled);

  NoteItem n;
  n.noteId = 4;
  n.rowId = 5;
  n.date = "2014-02-01 12:00:00";
  n.unixTime = 1391256000;
  n.title = "Shopping";
  n.body = "milk\n<eggs>";
  r.notes.push_back(n);

  r.appFiles.push_back({1500, "example.Reader", "cover.PNG", stored("app1", 1500, 5)});
  r.appFiles.push_back({2500, "example.Reader", "intro.mov", stored("app2", 2500, 6)});
  r.appFiles.push_back({700, "../escape", "../../outside.jpg", stored("app3", 700, 7)});

  WhatsAppMessage w;
  w.chatKey = 7;
  w.memberNames = "Carla";
  w.memberNumbers = "+4912345";
  w.chatName = "Carla";
  w.senderName = "Carla";
  w.senderNumber = "+4912345";
  w.date = "2014-03-10 18:00:00";
  w.unixTime = 1394474400;
  w.text = "Dinner, at 8?";
  w.rowId = 1;
  r.whatsApp[7].push_back(w);
  w.rowId = 2;
  w.fromMe = 1;
  w.senderName = "";
  w.senderNumber = "";
  w.date = "2014-03-10 18:01:00";
  w.unixTime = 1394474460;
  w.text = "Sure\n\"see\" you";
  r.whatsApp[7].push_back(w);
  w.fromMe = 0;
  w.deleted = 1;
  w.rowId = 0;
  w.senderName = "Carla";
  w.senderNumber = "+4912345";
  w.date = "2014-03-10 18:02:00";
  w.unixTime = 1394474520;
  w.text = "deleted <i>note</i>";
  r.whatsApp[7].push_back(w);

  r.whatsAppAttachments.push_back({900, "voice.opus", stored("wa1", 900, 8)});
  return r;
}

}  // namespace retrivo::testing

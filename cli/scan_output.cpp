#include "cli/scan_output.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "cli/terminal_text.h"
#include "engine/catalogue/backup_catalogue.h"
#include "engine/source/scan_driver.h"
#include "platform/local_time.h"

namespace retrivo {
namespace {

// ISO 8601 UTC text of a record's instant, "" when its date was not understood.
std::string DateUtcText(const std::optional<int64_t>& unixTime) {
  return unixTime ? platform::FormatUtcIso(*unixTime) : std::string();
}

// A call's kind as the JSON form names it; "" when the store does not say.
std::string_view CallKindText(CallKind kind) {
  switch (kind) {
    case CallKind::kPhone:
      return "phone";
    case CallKind::kFaceTimeAudio:
      return "faceTimeAudio";
    case CallKind::kFaceTimeVideo:
      return "faceTimeVideo";
    case CallKind::kFaceTime:
      return "faceTime";
    case CallKind::kApp:
      return "app";
    case CallKind::kUnknown:
      break;
  }
  return "";
}

}  // namespace

// ---- JSON form of the records (keys are the record field names) -------------
// One key a line, so that a new field is a line of its own.
// clang-format off

void to_json(nlohmann::json& j, const MediaItem& m) {
  j = {{"size", m.size},
       {"name", m.name},
       {"storedPath", m.storedPath},
       {"deleted", m.deleted},
       {"originalName", m.originalName},
       {"date", m.date},
       {"dateUtc", DateUtcText(m.unixTime)},
       {"latitude", m.latitude ? nlohmann::json(*m.latitude) : nlohmann::json()},
       {"longitude", m.longitude ? nlohmann::json(*m.longitude) : nlohmann::json()}};
}
void to_json(nlohmann::json& j, const AttachmentItem& a) {
  j = {{"deleted", a.deleted}, {"size", a.size}, {"name", a.name}, {"storedPath", a.storedPath}};
}
void to_json(nlohmann::json& j, const AppFileItem& a) {
  j = {{"size", a.size}, {"appName", a.appName}, {"name", a.name}, {"storedPath", a.storedPath}};
}
void to_json(nlohmann::json& j, const MessageEdit& e) {
  j = {{"date", e.date}, {"dateUtc", DateUtcText(e.unixTime)}, {"text", e.text}};
}
void to_json(nlohmann::json& j, const MessageItem& m) {
  j = {{"deleted", m.deleted},
       {"outgoing", m.outgoing},
       {"messageId", m.messageId},
       {"handleId", m.handleId},
       {"date", m.date},
       {"dateUtc", DateUtcText(m.unixTime)},
       {"address", m.address},
       {"contactName", m.contactName},
       {"text", m.text},
       {"attachmentText", m.attachmentText},
       {"attachmentNames", m.attachmentNames},
       {"chatName", m.chatName},
       {"chatMembers", m.chatMembers},
       {"unsent", m.unsent},
       {"edits", m.edits}};
}
void to_json(nlohmann::json& j, const ContactItem& c) {
  j = {{"deleted", c.deleted}, {"email", c.email},   {"address", c.address}, {"social", c.social},
       {"url", c.url},         {"phones", c.phones}, {"company", c.company}, {"name", c.name},
       {"rowId", c.rowId}};
}
void to_json(nlohmann::json& j, const CallItem& c) {
  j = {{"deleted", c.deleted},
       {"incoming", c.incoming},
       {"durationSeconds", c.durationSeconds},
       {"date", c.date},
       {"dateUtc", DateUtcText(c.unixTime)},
       {"phoneNumber", c.phoneNumber},
       {"contactName", c.contactName},
       {"kind", CallKindText(c.kind)},
       {"service", c.service},
       {"rowId", c.rowId}};
}
void to_json(nlohmann::json& j, const NoteItem& n) {
  j = {{"deleted", n.deleted},
       {"noteId", n.noteId},
       {"date", n.date},
       {"dateUtc", DateUtcText(n.unixTime)},
       {"title", n.title},
       {"body", n.body},
       {"folder", n.folder},
       {"modified", n.modified},
       {"modifiedUtc", DateUtcText(n.modifiedUnixTime)},
       {"rowId", n.rowId}};
}
void to_json(nlohmann::json& j, const ScanProblem& p) {
  j = {{"category", p.category}, {"file", p.file}, {"reason", p.reason}};
}
void to_json(nlohmann::json& j, const WhatsAppMessage& m) {
  j = {{"deleted", m.deleted},
       {"fromMe", m.fromMe},
       {"rowId", m.rowId},
       {"chatKey", m.chatKey},
       {"memberKey", m.memberKey},
       {"mediaKey", m.mediaKey},
       {"date", m.date},
       {"dateUtc", DateUtcText(m.unixTime)},
       {"senderName", m.senderName},
       {"text", m.text},
       {"senderNumber", m.senderNumber},
       {"memberNames", m.memberNames},
       {"memberNumbers", m.memberNumbers},
       {"chatName", m.chatName},
       {"reserved", m.reserved}};
}

// clang-format on

}  // namespace retrivo

namespace retrivo::cli {
namespace {

// ---- The JSON document, written a value at a time ----------------------------
// The layout is nlohmann's dump(2): two spaces an indent level, `"key": value`,
// `[]` and `{}` when empty, object keys in byte order. Each record is dumped
// on its own and written at once, so the output never holds more than one
// record, whatever the size of the backup.

std::string Indent(int depth) {
  return std::string(static_cast<size_t>(depth) * 2, ' ');
}

// `value` laid out as it would be at `depth` of the document (its own lines
// indented by the depth; JSON text never holds a raw line feed, so each one
// here is the layout's).
void WriteValue(std::ostream& out, const nlohmann::json& value, int depth) {
  const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string indent = Indent(depth);
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.write(text.data() + start, static_cast<std::streamsize>(end + 1 - start));
    out << indent;
  }
  out.write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
}

// `[`, each item on a line of its own, `]`.
template <typename Items>
void WriteArray(std::ostream& out, const Items& items, int depth) {
  bool empty = true;
  for (const auto& item : items) {
    out << (empty ? "[\n" : ",\n") << Indent(depth + 1);
    WriteValue(out, nlohmann::json(item), depth + 1);
    empty = false;
  }
  out << (empty ? "[]" : "\n" + Indent(depth) + "]");
}

// One member of an object: its key and a writer of its value at a depth.
struct Member {
  std::string key;
  std::function<void(std::ostream&, int depth)> write;
};

// `{`, the members in the byte order of their keys, `}`.
void WriteObject(std::ostream& out, std::vector<Member> members, int depth) {
  if (members.empty()) {
    out << "{}";
    return;
  }
  std::sort(members.begin(), members.end(),
            [](const Member& a, const Member& b) { return a.key < b.key; });
  out << "{\n";
  for (size_t i = 0; i < members.size(); ++i) {
    out << Indent(depth + 1);
    WriteValue(out, nlohmann::json(members[i].key), depth + 1);
    out << ": ";
    members[i].write(out, depth + 1);
    out << (i + 1 < members.size() ? ",\n" : "\n");
  }
  out << Indent(depth) << '}';
}

// A map of record lists (handle id -> messages, chat key -> messages) as an
// object keyed by the decimal id.
template <typename Map>
void WriteListMap(std::ostream& out, const Map& map, int depth) {
  std::vector<Member> members;
  members.reserve(map.size());
  for (auto it = map.begin(); it != map.end(); ++it) {
    members.push_back({std::to_string(it->first),
                       [it](std::ostream& o, int d) { WriteArray(o, it->second, d); }});
  }
  WriteObject(out, std::move(members), depth);
}

template <typename Items>
Member ArrayMember(std::string key, const Items& items) {
  return {std::move(key), [&items](std::ostream& o, int d) { WriteArray(o, items, d); }};
}

}  // namespace

bool WriteScanResultJson(const ScanResultSet& r, std::ostream& out) {
  std::vector<Member> members = {
      ArrayMember("cameraRoll", r.cameraRoll),
      ArrayMember("photoStream", r.photoStream),
      {"messages", [&r](std::ostream& o, int d) { WriteListMap(o, r.messages, d); }},
      ArrayMember("messageAttachments", r.messageAttachments),
      ArrayMember("contacts", r.contacts),
      ArrayMember("calls", r.calls),
      ArrayMember("notes", r.notes),
      ArrayMember("appFiles", r.appFiles),
      {"whatsApp", [&r](std::ostream& o, int d) { WriteListMap(o, r.whatsApp, d); }},
      ArrayMember("whatsAppAttachments", r.whatsAppAttachments),
      ArrayMember("problems", r.problems),
      {"status", [&r](std::ostream& o, int d) { WriteValue(o, r.status, d); }}};
  WriteObject(out, std::move(members), 0);
  out << '\n';
  out.flush();
  return static_cast<bool>(out);
}

bool PrintScanResultJson(const ScanResultSet& result) {
  return WriteScanResultJson(result, std::cout);
}

void PrintScanSummary(const ScanResultSet& result) {
  const auto counts = CountCategories(result);
  std::printf("%-22s %8s %8s\n", "category", "items", "deleted");
  for (size_t i = 0; i < kScanCategoryCount; ++i) {
    const auto category = static_cast<ScanCategory>(i);
    std::printf("%-22s %8lld %8lld\n", std::string(ScanCategoryName(category)).c_str(),
                static_cast<long long>(counts[i].items), static_cast<long long>(counts[i].deleted));
  }
  for (const ScanProblem& problem : result.problems) {
    std::printf("problem: %s: %s: %s\n", problem.category.c_str(),
                TerminalText(problem.file).c_str(), TerminalText(problem.reason).c_str());
  }
}

void DrawProgressBar(std::string_view label, int32_t percent, std::string_view detail) {
  constexpr int kWidth = 30;
  const int filled = std::clamp(percent, 0, 100) * kWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  std::fprintf(stderr, "\r%s%s[%s] %3d%%  %-30.30s", std::string(label).c_str(),
               label.empty() ? "" : " ", bar.c_str(), percent, std::string(detail).c_str());
  std::fflush(stderr);
}

std::string ScanFailureText(Status status, const std::string& detail) {
  return (detail.empty() ? ScanStatusText(status) : detail) + " (status " +
         std::to_string(status) + ")";
}

BackupItem BackupItemOf(const std::filesystem::path& folder) {
  BackupItem item;
  if (ReadBackupFolder(folder, item) != kStatusOk) {
    item = BackupItem{};
    item.encrypted = IsEncrypted(folder);
  }
  item.folder = folder.string();
  return item;
}

}  // namespace retrivo::cli

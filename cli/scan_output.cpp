#include "cli/scan_output.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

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

template <typename Map>
nlohmann::json MapToJson(const Map& map) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, items] : map) object[std::to_string(key)] = items;
  return object;
}

}  // namespace

nlohmann::json ScanResultToJson(const ScanResultSet& r) {
  return nlohmann::json{{"cameraRoll", r.cameraRoll},
                        {"photoStream", r.photoStream},
                        {"messages", MapToJson(r.messages)},
                        {"messageAttachments", r.messageAttachments},
                        {"contacts", r.contacts},
                        {"calls", r.calls},
                        {"notes", r.notes},
                        {"appFiles", r.appFiles},
                        {"whatsApp", MapToJson(r.whatsApp)},
                        {"whatsAppAttachments", r.whatsAppAttachments},
                        {"problems", r.problems},
                        {"status", r.status}};
}

void PrintScanResultJson(const ScanResultSet& result) {
  std::cout << ScanResultToJson(result).dump(2, ' ', false,
                                             nlohmann::json::error_handler_t::replace)
            << '\n';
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

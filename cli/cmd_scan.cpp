// retrivo-cli scan BACKUP_DIR [--json] [--password-stdin]
//
// Runs a whole scan of one backup folder and prints, per category, the items
// found and how many of them were recovered from deleted space; with --json
// the whole result. A progress bar goes to stderr when it is a terminal.
// Ctrl-C stops the scan through the progress callback (exit code 130).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "cli/commands.h"
#include "cli/password.h"
#include "engine/catalogue/backup_catalogue.h"
#include "engine/records.h"
#include "engine/source/local_backup_context.h"
#include "engine/source/recovery_source.h"
#include "engine/source/scan_driver.h"

namespace retrivo {

// ---- JSON form of the records (keys are the record field names) -------------

void to_json(nlohmann::json& j, const MediaItem& m) {
  j = {{"size", m.size}, {"name", m.name}, {"storedPath", m.storedPath}};
}
void to_json(nlohmann::json& j, const AttachmentItem& a) {
  j = {{"deleted", a.deleted}, {"size", a.size}, {"name", a.name}, {"storedPath", a.storedPath}};
}
void to_json(nlohmann::json& j, const AppFileItem& a) {
  j = {{"size", a.size}, {"appName", a.appName}, {"name", a.name}, {"storedPath", a.storedPath}};
}
void to_json(nlohmann::json& j, const MessageItem& m) {
  j = {{"deleted", m.deleted},
       {"outgoing", m.outgoing},
       {"messageId", m.messageId},
       {"handleId", m.handleId},
       {"date", m.date},
       {"address", m.address},
       {"contactName", m.contactName},
       {"text", m.text},
       {"attachmentText", m.attachmentText}};
}
void to_json(nlohmann::json& j, const ContactItem& c) {
  j = {{"deleted", c.deleted}, {"email", c.email},   {"address", c.address}, {"social", c.social},
       {"url", c.url},         {"phones", c.phones}, {"company", c.company}, {"name", c.name}};
}
void to_json(nlohmann::json& j, const CallItem& c) {
  j = {{"deleted", c.deleted},
       {"incoming", c.incoming},
       {"durationSeconds", c.durationSeconds},
       {"date", c.date},
       {"phoneNumber", c.phoneNumber},
       {"contactName", c.contactName}};
}
void to_json(nlohmann::json& j, const NoteItem& n) {
  j = {{"deleted", n.deleted},
       {"noteId", n.noteId},
       {"date", n.date},
       {"title", n.title},
       {"body", n.body}};
}
void to_json(nlohmann::json& j, const WhatsAppMessage& m) {
  j = {{"deleted", m.deleted},
       {"fromMe", m.fromMe},
       {"rowId", m.rowId},
       {"chatKey", m.chatKey},
       {"memberKey", m.memberKey},
       {"mediaKey", m.mediaKey},
       {"date", m.date},
       {"senderName", m.senderName},
       {"text", m.text},
       {"senderNumber", m.senderNumber},
       {"memberNames", m.memberNames},
       {"memberNumbers", m.memberNumbers},
       {"chatName", m.chatName},
       {"reserved", m.reserved}};
}

}  // namespace retrivo

namespace retrivo::cli {
namespace {

std::atomic<bool> gInterrupted{false};

extern "C" void OnInterrupt(int) {
  gInterrupted.store(true);
}

template <typename Map>
nlohmann::json MapToJson(const Map& map) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, items] : map) object[std::to_string(key)] = items;
  return object;
}

nlohmann::json ResultToJson(const ScanResultSet& r) {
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
                        {"status", r.status}};
}

void PrintSummary(const ScanResultSet& result) {
  const auto counts = CountCategories(result);
  std::printf("%-22s %8s %8s\n", "category", "items", "deleted");
  for (size_t i = 0; i < kScanCategoryCount; ++i) {
    const auto category = static_cast<ScanCategory>(i);
    std::printf("%-22s %8lld %8lld\n", std::string(ScanCategoryName(category)).c_str(),
                static_cast<long long>(counts[i].items), static_cast<long long>(counts[i].deleted));
  }
}

// "\r[#########.........]  45%  Messages" on a terminal's stderr.
void DrawProgress(int32_t percent, ScanStep step) {
  constexpr int kWidth = 30;
  const int filled = std::clamp(percent, 0, 100) * kWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  std::fprintf(stderr, "\r[%s] %3d%%  %-22s", bar.c_str(), percent,
               std::string(ScanStepName(step)).c_str());
  std::fflush(stderr);
}

// The backup to scan: its Info.plist summary when there is one; a folder
// without Info.plist is still scanned (the manifest decides whether it can be
// read).
BackupItem BackupItemOf(const std::filesystem::path& folder) {
  BackupItem item;
  if (ReadBackupFolder(folder, item) != kStatusOk) {
    item = BackupItem{};
    item.encrypted = IsEncrypted(folder);
  }
  item.folder = folder.string();
  return item;
}

int RunScan(const std::string& backupDir, bool json, bool passwordFromStdin) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(backupDir, error).lexically_normal();
  if (folder.has_parent_path() && folder.filename().empty()) folder = folder.parent_path();
  if (error || !std::filesystem::is_directory(folder, error)) {
    return Fail(2, "scan: not a folder: " + backupDir);
  }
  const BackupItem item = BackupItemOf(folder);

  std::string password;
  if (item.encrypted) {
    auto typed = ReadPassword(passwordFromStdin);
    if (!typed || typed->empty()) {
      return Fail(2, "scan: the backup is encrypted; give its password (--password-stdin)");
    }
    password = std::move(*typed);
  }

  LocalBackupContext context;
  if (context.WorkFolderStatus() != kStatusOk) {
    return Fail(1, "scan: cannot create the work folder " + context.workFolder.string());
  }
  context.SelectBackup(item);
  auto source = CreateRecoverySource(kSourceBackupFolder, &context);
  if (!source) return Fail(1, "scan: no recovery source");

  const bool showProgress = ::isatty(STDERR_FILENO) != 0;
  ScanDriver driver;
  gInterrupted.store(false);
  auto* previous = std::signal(SIGINT, OnInterrupt);
  if (driver.Start(*source, std::move(password)) != kStatusOk) {
    std::signal(SIGINT, previous);
    return Fail(1, "scan: cannot start the scan");
  }
  int32_t shown = -1;
  ScanStep shownStep = ScanStep::kDone;
  while (driver.Running()) {
    if (gInterrupted.load()) driver.RequestStop();
    // Nothing above 99 until the scan is over.
    const int32_t percent = std::min(driver.Percent(), 99);
    const ScanStep step = driver.CurrentStep();
    if (showProgress && (percent != shown || step != shownStep)) {
      DrawProgress(percent, step);
      shown = percent;
      shownStep = step;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const Status status = driver.Wait();
  std::signal(SIGINT, previous);
  if (showProgress) {
    if (status == kStatusOk) DrawProgress(100, ScanStep::kDone);
    std::fputc('\n', stderr);
  }

  if (status == kStatusStopped) {
    std::cerr << "retrivo-cli: scan: stopped\n";
    return 130;
  }
  if (status == kStatusMissing && !std::filesystem::exists(folder / "Manifest.db", error) &&
      !std::filesystem::exists(folder / "Manifest.mbdb", error)) {
    return Fail(2, "scan: no manifest (Manifest.db or Manifest.mbdb) in " + folder.string() +
                       ": not a backup folder (status 87)");
  }
  if (status != kStatusOk) {
    return Fail(status == kStatusMissing ? 2 : 1,
                "scan: " + ScanStatusText(status) + " (status " + std::to_string(status) + ")");
  }
  const ScanResultSet& result = driver.Result();
  if (json) {
    std::cout << ResultToJson(result).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
              << '\n';
  } else {
    PrintSummary(result);
  }
  return 0;
}

}  // namespace

Command AddScanCommand(CLI::App& root) {
  struct Options {
    std::string backupDir;
    bool json = false;
    bool passwordFromStdin = false;
  };
  auto options = std::make_shared<Options>();
  Command command;
  command.app = root.add_subcommand("scan", "scan a backup folder and list what can be recovered");
  command.app->add_option("BACKUP_DIR", options->backupDir, "the backup folder")->required();
  command.app->add_flag("--json", options->json, "print the whole result as JSON");
  command.app->add_flag("--password-stdin", options->passwordFromStdin,
                        "read the password of an encrypted backup from standard input");
  command.run = [options] {
    return RunScan(options->backupDir, options->json, options->passwordFromStdin);
  };
  return command;
}

}  // namespace retrivo::cli

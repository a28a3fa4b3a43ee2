// retrivo-cli list [--root DIR] [--json]
//
// Lists the backups of a backup root, newest first (the catalogue's order).
//
//   root    --root DIR, else $RETRIVO_BACKUP_ROOT, else
//           <application-data folder>/Apple Computer/MobileSync/Backup.
//           A root that was named (option or variable) must exist; the
//           default root may be absent (no backups yet: empty list).
//   --json  [{"displayName", "lastBackupDate", "phoneNumber", "serialNumber",
//             "folder", "encrypted", "iosTwelveOrLater"}, ...], flags as
//           booleans
//   (none)  one line per backup, fields separated by tabs:
//           lastBackupDate displayName phoneNumber serialNumber
//           encrypted|plain ios12+|older folder
//
// Exit codes: 0 listed (possibly nothing); 2 the root named does not exist or
// is no folder; 1 the root cannot be listed.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.h"
#include "cli/terminal_text.h"
#include "engine/catalogue/backup_catalogue.h"

namespace retrivo::cli {
namespace {

struct ListOptions {
  std::string root;
  bool json = false;
};

nlohmann::json JsonOf(const BackupItem& item) {
  return {{"displayName", item.displayName},
          {"lastBackupDate", item.lastBackupDate},
          {"phoneNumber", item.phoneNumber},
          {"serialNumber", item.serialNumber},
          {"folder", item.folder},
          {"encrypted", item.encrypted != 0},
          {"iosTwelveOrLater", item.iosTwelveOrLater != 0}};
}

// A field for the tab-separated lines: tabs, line breaks and every other
// control shown as escapes (terminal_text.h).
std::string Field(std::string_view text) {
  return TerminalText(text);
}

int RunList(const ListOptions& options) {
  const char* fromEnvironment = std::getenv(kBackupRootVariable);
  const bool named = !options.root.empty() || (fromEnvironment && *fromEnvironment);
  const std::filesystem::path root =
      options.root.empty() ? DefaultBackupRoot() : std::filesystem::path(options.root);

  std::error_code error;
  if (named && !std::filesystem::is_directory(root, error)) {
    return Fail(2, "list: backup root " + root.string() + " does not exist or is not a folder");
  }
  std::vector<std::filesystem::path> folders;
  if (const Status status = ListBackupRoot(root, folders); status != kStatusOk) {
    return Fail(
        1, "list: cannot list " + root.string() + ": " + std::generic_category().message(status));
  }
  std::vector<BackupItem> items;
  (void)ReadBackupList(folders, items);

  if (options.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const BackupItem& item : items) list.push_back(JsonOf(item));
    std::cout << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return 0;
  }
  for (const BackupItem& item : items) {
    std::cout << Field(item.lastBackupDate) << '\t' << Field(item.displayName) << '\t'
              << Field(item.phoneNumber) << '\t' << Field(item.serialNumber) << '\t'
              << (item.encrypted ? "encrypted" : "plain") << '\t'
              << (item.iosTwelveOrLater ? "ios12+" : "older") << '\t' << Field(item.folder) << '\n';
  }
  return 0;
}

}  // namespace

Command AddListCommand(CLI::App& root) {
  auto options = std::make_shared<ListOptions>();
  Command command;
  command.app = root.add_subcommand("list", "list the backups of a backup root, newest first");
  command.app->add_option("--root", options->root,
                          "backup root (default: $RETRIVO_BACKUP_ROOT, else "
                          "<app data>/Apple Computer/MobileSync/Backup)");
  command.app->add_flag("--json", options->json, "print a JSON array, one object per backup");
  command.run = [options] { return RunList(*options); };
  return command;
}

}  // namespace retrivo::cli

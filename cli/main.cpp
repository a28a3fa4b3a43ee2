#include <iostream>
#include <vector>

#include "cli/commands.h"
#include "cli/stop_signals.h"
#include "cli/terminal_text.h"
#include "engine/device_source/killed_runs.h"
#include "platform/paths.h"
#include "platform/temp_root.h"

namespace retrivo::cli {

int Fail(int code, std::string_view message) {
  // Messages carry paths and names from backups: printed safely.
  std::cerr << "retrivo-cli: " << TerminalText(message) << '\n';
  return code;
}

}  // namespace retrivo::cli

int main(int argc, char** argv) {
  using namespace retrivo::cli;
  StopSignals stopSignals;
  CLI::App root{
      "Retrivo: recover messages, contacts, calls, notes, chats and media from iOS backups",
      "retrivo-cli"};
  root.require_subcommand(1);
  std::vector<Command> commands = {
      AddListCommand(root), AddManifestCommand(root), AddCarveCommand(root),
      AddScanCommand(root), AddExportCommand(root),   AddDeviceCommand(root),
  };
  try {
    root.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return root.exit(e);
  }
  // Before any command: what killed runs left behind goes, and a device they
  // left without backup encryption is named.
  for (const std::string& warning : retrivo::SettleKilledRuns(retrivo::platform::AppDataFolder())) {
    std::cerr << "retrivo-cli: WARNING: " << TerminalText(warning) << '\n';
  }
  for (const Command& command : commands) {
    if (command.app && command.app->parsed() && command.run) {
      const int code = command.run();
      // Everything the command wrote for itself goes with this run's folder.
      retrivo::platform::RemoveTempRoot();
      return code;
    }
  }
  return Fail(2, "no command given (see --help)");
}

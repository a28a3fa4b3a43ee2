#include <iostream>
#include <vector>

#include "cli/commands.h"
#include "cli/terminal_text.h"

namespace retrivo::cli {

int Fail(int code, std::string_view message) {
  // Messages carry paths and names from backups: printed safely.
  std::cerr << "retrivo-cli: " << TerminalText(message) << '\n';
  return code;
}

}  // namespace retrivo::cli

int main(int argc, char** argv) {
  using namespace retrivo::cli;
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
  for (const Command& command : commands) {
    if (command.app && command.app->parsed() && command.run) return command.run();
  }
  return Fail(2, "no command given (see --help)");
}

#include "cli/commands.h"

namespace retrivo::cli {

Command AddExportCommand(CLI::App& root) {
  Command command;
  command.app = root.add_subcommand("export", "scan a backup folder and export everything found");
  command.run = [] { return Fail(2, "export: not available yet"); };
  return command;
}

}  // namespace retrivo::cli

#include "cli/commands.h"

namespace retrivo::cli {

Command AddScanCommand(CLI::App& root) {
  Command command;
  command.app = root.add_subcommand("scan", "scan a backup folder");
  command.run = [] { return Fail(2, "scan: not available yet"); };
  return command;
}

}  // namespace retrivo::cli

#include "cli/commands.h"

namespace retrivo::cli {

Command AddListCommand(CLI::App& root) {
  Command command;
  command.app = root.add_subcommand("list", "list the backups of a backup root");
  command.run = [] { return Fail(2, "list: not available yet"); };
  return command;
}

}  // namespace retrivo::cli

#include "cli/commands.h"

namespace retrivo::cli {

Command AddCarveCommand(CLI::App& root) {
  Command command;
  command.app = root.add_subcommand("carve", "recover live and deleted rows of any table of an SQLite file");
  command.run = [] { return Fail(2, "carve: not available yet"); };
  return command;
}

}  // namespace retrivo::cli

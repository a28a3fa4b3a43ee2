#include "cli/commands.h"

namespace retrivo::cli {

Command AddManifestCommand(CLI::App& root) {
  Command command;
  command.app = root.add_subcommand("manifest", "list the manifest of one backup");
  command.run = [] { return Fail(2, "manifest: not available yet"); };
  return command;
}

}  // namespace retrivo::cli

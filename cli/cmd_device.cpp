#include "cli/commands.h"

namespace retrivo::cli {

Command AddDeviceCommand(CLI::App& root) {
  Command command;
  command.app = root.add_subcommand("device", "work with a connected device");
  command.run = [] { return Fail(2, "device: not available yet"); };
  return command;
}

}  // namespace retrivo::cli

// Subcommands of retrivo-cli. Each Add*Command registers its subcommand on the
// root app and returns the function that runs it once parsed; the function's
// answer is the exit code (0 success, non-zero with one line on stderr).
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string_view>

namespace retrivo::cli {

struct Command {
  CLI::App* app = nullptr;
  std::function<int()> run;
};

Command AddListCommand(CLI::App& root);      // list [--root DIR] [--json]
Command AddManifestCommand(CLI::App& root);  // manifest BACKUP_DIR [--json]
Command AddCarveCommand(CLI::App& root);     // carve DB_FILE TABLE [--json|--csv]
Command AddScanCommand(CLI::App& root);      // scan BACKUP_DIR [--json] [--password-stdin]
Command AddExportCommand(CLI::App& root);    // export BACKUP_DIR OUT_DIR [...]
Command AddDeviceCommand(CLI::App& root);    // device info|backup|scan|export

// Prints "retrivo-cli: <message>" on stderr and returns `code`.
int Fail(int code, std::string_view message);

}  // namespace retrivo::cli

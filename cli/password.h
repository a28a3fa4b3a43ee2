// Reading a backup password without putting it on a command line.
#pragma once

#include <optional>
#include <string>

namespace retrivo::cli {

// With `fromStdin`: the first line of standard input (without its line end).
// Otherwise, when standard input is a terminal: asks on stderr without echo.
// Nothing when neither gives a password.
std::optional<std::string> ReadPassword(bool fromStdin);

}  // namespace retrivo::cli

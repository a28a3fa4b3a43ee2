/*
 * Reads a backup password as one line of standard input, or from a prompt on stderr with echo off
 * when standard input is a terminal. Trailing CR and LF are stripped either way.
 */
#include "cli/password.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace retrivo::cli {

static std::string StripLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

std::optional<std::string> ReadPassword(bool fromStdin) {
  std::string line;
  if (fromStdin) {
    // At end of input with nothing read, the answer is an empty string, which the commands refuse.
    if (!std::getline(std::cin, line) && line.empty()) return std::string();
    return StripLineEnd(line);
  }
  if (!::isatty(STDIN_FILENO)) return std::nullopt;
  std::cerr << "Backup password: " << std::flush;
  termios old {};
  bool restore = ::tcgetattr(STDIN_FILENO, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::getline(std::cin, line);
  if (restore) ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
  std::cerr << '\n';
  return StripLineEnd(line);
}

}  // namespace retrivo::cli

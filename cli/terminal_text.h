// Text from a backup or a device, made safe to print on a terminal.
//
// A backup's names are whatever the phone or a hostile file says: an escape
// sequence in a device name could retitle the terminal, move the cursor or
// hide the lines around it. Printed text keeps every printable character and
// shows the rest as escapes:
//   tab, line feed, carriage return   \t \n \r
//   other C0 controls, DEL            \xNN
//   C1 controls (U+0080-U+009F)       \uNNNN
//   direction overrides and isolates  \uNNNN  (U+202A-U+202E, U+2066-U+2069)
//   bytes that are not UTF-8          \xNN
// A backslash stays as it is. JSON output does not go through here: the JSON
// writer escapes on its own.
#pragma once

#include <string>
#include <string_view>

namespace retrivo::cli {

[[nodiscard]] std::string TerminalText(std::string_view text);

}  // namespace retrivo::cli

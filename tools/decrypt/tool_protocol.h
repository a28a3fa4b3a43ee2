// What the decryption tool and the program that starts it agree on: how it
// is started, what it prints, and how it ends.
//
//   started   tool <backup folder> <output folder>
//             password + "\n" on standard input (never on the command line)
//             RETRIVO_TOOL_PARENT=<pid of the starting program> in the
//             environment: the tool ends when that is not its parent, and it
//             is killed when its parent ends
//   prints    "Count: N"        N files done so far
//             "Wrong password"  the password does not open the backup
//             "Error: <text>"   why it failed, in words for the user
//             (other lines: warnings and skipped files, for the log)
//   ends      one of the exit statuses below
#pragma once

#include <cstddef>

namespace retrivo::backupcrypto {

// Exit statuses of the tool. Every failure also prints one line
// "Error: <what went wrong>" that the engine hands on to the user.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;              // the backup could not be opened
inline constexpr int kExitWrongPassword = 2;       // "Wrong password" was printed
inline constexpr int kExitKeyBagDamaged = 3;       // key bag missing, damaged or out of bounds
inline constexpr int kExitManifestUnreadable = 4;  // the manifest does not decrypt or read
inline constexpr int kExitNoSpace = 5;             // the output volume is full
inline constexpr int kExitPasswordTooLong = 6;     // more than kMaxPasswordBytes
inline constexpr int kExitUsage = 64;

// Longest password the tool reads (bytes of UTF-8).
inline constexpr size_t kMaxPasswordBytes = 4096;

// Environment variable through which the starting program names itself
// (its process id, decimal): the tool ends when that is not its parent.
inline constexpr const char* kToolParentVariable = "RETRIVO_TOOL_PARENT";

}  // namespace retrivo::backupcrypto

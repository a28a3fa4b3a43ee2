// Status values returned by the engine's operations. Errors are returned as
// 32-bit status values, never thrown.
//
// Two kinds share the one value, kept apart so that they never collide:
//   - our own outcomes: the constants below (0, 2, -110, 87, 30, 1006, 6009, and
//     the device layer's negative codes);
//   - system errors: `SystemError(errno)` = kSystemErrorBase + errno. Without the
//     offset EROFS (30) would read as "the file ended early" and ENOENT (2) as
//     "stopped by the user".
#pragma once

#include <cstdint>

namespace retrivo {

using Status = int32_t;

inline constexpr Status kStatusOk = 0;
inline constexpr Status kStatusStopped = 2;           // the progress callback asked to stop
inline constexpr Status kStatusWrongPassword = -110;  // the decryption tool said "Wrong password"
inline constexpr Status kStatusMissing = 87;          // missing file, invalid data or failed start
inline constexpr Status kStatusShortRead = 30;        // a file ended early
inline constexpr Status kStatusQueryFailed = 1006;    // a database query failed
inline constexpr Status kStatusManifestUnreadable = 6009;
// Failures of decrypting a password-protected backup (the decryption tool's
// own words come with them, see DecryptResult::errorText). A full disk is
// SystemError(ENOSPC).
inline constexpr Status kStatusKeyBagDamaged = 6010;  // the backup's key bag is damaged
inline constexpr Status kStatusManifestUndecryptable =
    6011;                                               // its manifest does not decrypt or read
inline constexpr Status kStatusPasswordTooLong = 6012;  // longer than the tool accepts
inline constexpr Status kStatusDecryptFailed = 6013;    // the tool failed otherwise

// System error numbers are carried above this base (errno values are small
// positive numbers, far below it).
inline constexpr Status kSystemErrorBase = 0x10000;

// The status for a system error number; 0 stays success.
[[nodiscard]] constexpr Status SystemError(int errnoValue) {
  return errnoValue == 0 ? kStatusOk : kSystemErrorBase + errnoValue;
}
[[nodiscard]] constexpr bool IsSystemError(Status status) {
  return status > kSystemErrorBase;
}
// The errno value carried by a system-error status, 0 for our own outcomes.
[[nodiscard]] constexpr int SystemErrorNumber(Status status) {
  return IsSystemError(status) ? status - kSystemErrorBase : 0;
}

// Progress callback: (user value, percent 0..100) -> 0 to go on, anything else
// to stop; a non-zero answer becomes the status of the running operation.
using ProgressCallback = int32_t (*)(intptr_t userValue, int32_t percent);

}  // namespace retrivo

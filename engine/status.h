// Status values returned by the engine's operations. Errors are returned as
// 32-bit status values, never thrown. Any other value is a system error code
// (errno) passed through.
#pragma once

#include <cstdint>

namespace retrivo {

using Status = int32_t;

inline constexpr Status kStatusOk = 0;
inline constexpr Status kStatusStopped = 2;          // the progress callback asked to stop
inline constexpr Status kStatusWrongPassword = -110;  // the decryption tool said "Wrong password"
inline constexpr Status kStatusMissing = 87;          // missing file, invalid data or failed start
inline constexpr Status kStatusShortRead = 30;        // a file ended early
inline constexpr Status kStatusQueryFailed = 1006;    // a database query failed
inline constexpr Status kStatusManifestUnreadable = 6009;

// Progress callback: (user value, percent 0..100) -> 0 to go on, anything else
// to stop; a non-zero answer becomes the status of the running operation.
using ProgressCallback = int32_t (*)(intptr_t userValue, int32_t percent);

}  // namespace retrivo

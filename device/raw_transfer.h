// The raw file stream of a backup, between the DeviceLink messages
// "DLMessageUploadFiles" (device -> computer) and "DLMessageDownloadFiles"
// (computer -> device), on the same stream. All lengths are big-endian.
//
//   name    +--------------+------------------------------+
//           | length (be32)| bytes, no terminator         |   length 0 ends a list
//           +--------------+------------------------------+   length > 4096 refused
//
//   block   +--------------+------+-----------------------+
//           | n (be32)     | code | n - 1 bytes           |   n >= 1
//           +--------------+------+-----------------------+
//
//   code 0x0C file data (at most 32768 bytes a block from this side)
//        0x00 success: the file is complete (n = 1)
//        0x06 error on the computer's side, the bytes are its text
//        0x0B error on the device's side, the bytes are its text
//
// Upload, per file: name (the device's own path, unused), name (the path
// relative to the backup root), data blocks, a success or error block; the
// batch ends with a zero name length. Download, per file: name, data blocks
// and a success block (or one 0x06 block); the list ends with a zero length.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "device/byte_channel.h"

namespace retrivo::device {

inline constexpr uint32_t kMaxRawNameLength = 4096;
inline constexpr uint32_t kRawDataBlockBytes = 32768;
// Longest error text accepted in a 0x06/0x0B block.
inline constexpr uint32_t kMaxRawErrorText = 65536;

inline constexpr uint8_t kRawCodeSuccess = 0x00;
inline constexpr uint8_t kRawCodeLocalError = 0x06;
inline constexpr uint8_t kRawCodeRemoteError = 0x0B;
inline constexpr uint8_t kRawCodeFileData = 0x0C;

enum class RawResult {
  kOk,
  kEnd,      // a zero length: the list (or the file's data) ends
  kTimeout,  // nothing arrived in time; still in step
  kBroken,   // the stream failed or ended
  kRefused,  // a length that does not fit; the stream is out of step
};

// Reads one name. kEnd for length 0; kRefused (nothing more read) for a
// length over kMaxRawNameLength.
[[nodiscard]] RawResult ReceiveName(ByteChannel& channel, unsigned timeoutMs, std::string& name);

// Reads a block's length and, when it is not 0, its code. kEnd for length 0.
[[nodiscard]] RawResult ReceiveBlockHeader(ByteChannel& channel, unsigned timeoutMs,
                                           uint32_t& length, uint8_t& code);

[[nodiscard]] ChannelResult SendName(ByteChannel& channel, std::string_view name);
[[nodiscard]] ChannelResult SendBlock(ByteChannel& channel, uint8_t code,
                                      std::span<const uint8_t> bytes);
// The zero length that ends a list.
[[nodiscard]] ChannelResult SendListEnd(ByteChannel& channel);

}  // namespace retrivo::device

// The archived file record of the newer manifest (column `file` of the
// Files table): a binary property list in NSKeyedArchiver form.
//
//   { "$archiver": "NSKeyedArchiver", "$version": 100000,
//     "$top": { "root": UID(r) },
//     "$objects": [ "$null", ..., { MBFile }, ... ] }
//
//   MBFile: Size, ProtectionClass, Mode, LastModified, ..., RelativePath,
//           EncryptionKey: UID -> { "NS.data": <44 bytes> } (or inline data)
//
//   EncryptionKey bytes:  class (4, little-endian) | RFC 3394 wrapped key (40)
//
// Values that are UIDs point into $objects; positions vary between archives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/decrypt/bytes.h"

namespace retrivo::backupcrypto {

struct MbFile {
  uint32_t protectionClass = 0;
  uint32_t mode = 0;    // POSIX mode with the file type bits
  uint64_t size = 0;    // as recorded; the padding is what counts
  Bytes encryptionKey;  // class prefix + wrapped key, empty when absent
};

inline constexpr uint32_t kModeTypeMask = 0xF000;
inline constexpr uint32_t kModeRegular = 0x8000;
inline constexpr uint32_t kModeDirectory = 0x4000;
inline constexpr uint32_t kModeSymlink = 0xA000;

// Reads an archived MBFile; nothing when the blob is not one.
std::optional<MbFile> ParseMbFile(ByteView blob);

// Builds an archived MBFile for `relativePath` (our encryptor, tests).
// `shuffled` puts the MBFile dictionary after its helper objects.
Bytes BuildMbFile(const MbFile& file, const std::string& relativePath, int64_t modified,
                  bool shuffled = false);

}  // namespace retrivo::backupcrypto

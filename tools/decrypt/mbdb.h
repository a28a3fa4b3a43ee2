// The older manifest, "Manifest.mbdb" (never encrypted itself).
//
//   header   "mbdb" 05 00                                   6 bytes
//   records  until the end of the file:
//     domain, path, link target, digest, encryption key     strings
//     mode 2 | inode 8 | uid 4 | gid 4 | mtime 4 | ctime 4 | btime 4
//     | size 8 | protection class 1 | property count 1      40 bytes
//     property count x (name string, value string)
//
//   string: length (2, big-endian) then the bytes; FF FF = absent, no bytes
//   encryption key: class (4, little-endian) | RFC 3394 wrapped key (40)
//
// Records are read one at a time from a stream: memory does not grow with
// the manifest.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tools/decrypt/bytes.h"

namespace retrivo::backupcrypto {

struct MbdbString {
  bool present = false;
  std::string value;
};

struct MbdbRecord {
  MbdbString domain, path, linkTarget, digest, encryptionKey;
  uint8_t fixed[40] = {};  // mode .. property count, as stored
  std::vector<std::pair<MbdbString, MbdbString>> properties;

  uint16_t Mode() const { return static_cast<uint16_t>(fixed[0] << 8 | fixed[1]); }
  uint8_t ProtectionClass() const { return fixed[38]; }
  void SetProtectionClass(uint8_t c) { fixed[38] = c; }
};

enum class MbdbRead { kRecord, kEnd, kTruncated };

class MbdbReader {
 public:
  explicit MbdbReader(std::istream& in) : in_(in) {}
  // Checks the 6-byte header.
  bool ReadHeader();
  // The next record, the clean end of the file, or a record cut short.
  MbdbRead Next(MbdbRecord& record);

 private:
  bool ReadString(MbdbString& s);
  std::istream& in_;
};

void WriteMbdbHeader(std::ostream& out);
void WriteMbdbRecord(std::ostream& out, const MbdbRecord& record);

}  // namespace retrivo::backupcrypto

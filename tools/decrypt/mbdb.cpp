/*
 * Streams the older manifest record by record. MbdbReader reads the five length-prefixed strings,
 * the 40-byte fixed block and the name/value properties, and WriteMbdbHeader and WriteMbdbRecord
 * emit the same layout, with the property count byte recomputed from the list. The reader shares
 * only the borrowed istream with its caller. ReadHeader must run first so that Next starts at a
 * record boundary.
 */
#include "tools/decrypt/mbdb.h"

#include <algorithm>
#include <iterator>

namespace retrivo::backupcrypto {

namespace {
// Written unchanged by WriteMbdbHeader; ReadHeader compares only the first four bytes.
constexpr char kHeader[6] = {'m', 'b', 'd', 'b', 5, 0};
constexpr uint16_t kAbsent = 0xFFFF;

// An absent string is the FF FF marker with no bytes, which is distinct from a present empty
// string written as 00 00.
void WriteString(std::ostream& out, const MbdbString& s) {
  if (!s.present) {
    out.put(static_cast<char>(0xFF)).put(static_cast<char>(0xFF));
    return;
  }
  const auto length = static_cast<uint16_t>(s.value.size());
  out.put(static_cast<char>(length >> 8)).put(static_cast<char>(length & 0xFF));
  out.write(s.value.data(), length);
}
}  // namespace

bool MbdbReader::ReadHeader() {
  char header[6] = {};
  if (!in_.read(header, sizeof header)) return false;
  // The format version byte is not checked: only the magic says what it is.
  return header[0] == 'm' && header[1] == 'b' && header[2] == 'd' && header[3] == 'b';
}

bool MbdbReader::ReadString(MbdbString& s) {
  unsigned char length[2];
  if (!in_.read(reinterpret_cast<char*>(length), 2)) return false;
  // Big-endian: the bytes 01 02 give a length of 258, and FF FF marks an absent string with no
  // bytes to read.
  const uint16_t n = static_cast<uint16_t>(length[0] << 8 | length[1]);
  s.present = n != kAbsent;
  s.value.clear();
  if (!s.present) return true;
  s.value.resize(n);
  return n == 0 || static_cast<bool>(in_.read(s.value.data(), n));
}

MbdbRead MbdbReader::Next(MbdbRecord& record) {
  // The end is reported only at a record boundary; a stream that stops inside a record gives
  // kTruncated.
  if (in_.peek() == std::char_traits<char>::eof()) return MbdbRead::kEnd;
  // The record is reused across calls and properties are appended below, so the old pairs must go
  // first.
  record.properties.clear();
  if (!ReadString(record.domain) || !ReadString(record.path) || !ReadString(record.linkTarget) ||
      !ReadString(record.digest) || !ReadString(record.encryptionKey) ||
      !in_.read(reinterpret_cast<char*>(record.fixed), sizeof record.fixed)) {
    return MbdbRead::kTruncated;
  }
  // The last fixed byte is the property count, so at most 255 name/value pairs follow.
  const uint8_t count = record.fixed[39];
  for (uint8_t i = 0; i < count; ++i) {
    MbdbString name, value;
    if (!ReadString(name) || !ReadString(value)) return MbdbRead::kTruncated;
    record.properties.emplace_back(std::move(name), std::move(value));
  }
  return MbdbRead::kRecord;
}

void WriteMbdbHeader(std::ostream& out) {
  out.write(kHeader, sizeof kHeader);
}

void WriteMbdbRecord(std::ostream& out, const MbdbRecord& record) {
  WriteString(out, record.domain);
  WriteString(out, record.path);
  WriteString(out, record.linkTarget);
  WriteString(out, record.digest);
  WriteString(out, record.encryptionKey);
  uint8_t fixed[40];
  std::copy(std::begin(record.fixed), std::end(record.fixed), fixed);
  // Recomputed from the list, so the count always matches the pairs written after it, whatever
  // record.fixed[39] held.
  fixed[39] = static_cast<uint8_t>(record.properties.size());
  out.write(reinterpret_cast<const char*>(fixed), sizeof fixed);
  for (const auto& [name, value] : record.properties) {
    WriteString(out, name);
    WriteString(out, value);
  }
}

}  // namespace retrivo::backupcrypto

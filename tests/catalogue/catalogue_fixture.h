// Temporary folders and hand-built backup pieces for the catalogue and
// manifest tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/common/temp_folder.h"

namespace retrivo::test {

// A fresh private folder under the system's temporary folder, removed with

void WriteBytes(const std::filesystem::path& file, std::string_view bytes);

// Info.plist text in the sync software's layout (tab-indented, each value on
// the line after its key) from (key, value line) pairs, in the order given.
std::string InfoPlistText(const std::vector<std::pair<std::string, std::string>>& keysAndValues);

// Builds the bytes of a "Manifest.mbdb" file, one record at a time.
class MbdbBuilder {
 public:
  MbdbBuilder();

  // A record with a 20-byte data hash, no link target and no key.
  MbdbBuilder& Record(std::string_view domain, std::string_view path, uint16_t mode,
                      const std::vector<std::pair<std::string, std::string>>& properties = {});
  // A record whose domain or path (or both) is absent (length 0xFFFF).
  MbdbBuilder& RecordWithAbsent(bool domainAbsent, std::string_view domain, bool pathAbsent,
                                std::string_view path, uint16_t mode);

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void String(std::string_view text);
  void Absent();
  void Number(uint64_t value, int size);
  void Tail(uint16_t mode, const std::vector<std::pair<std::string, std::string>>& properties);

  std::vector<uint8_t> bytes_;
};

inline constexpr uint16_t kModeFile = 0x81A4;
inline constexpr uint16_t kModeDirectory = 0x41ED;
inline constexpr uint16_t kModeLink = 0xA1ED;

// Runs `sql` on a new SQLite database `file`.
void MakeDatabase(const std::filesystem::path& file, std::string_view sql);

}  // namespace retrivo::test

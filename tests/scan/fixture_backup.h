// Synthetic backup folders for whole-scan tests: stored files named by the
// SHA-1 of their domain path, a manifest of either generation, Info.plist.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace retrivo::test {

// 40 lowercase hex digits of the SHA-1 of `domainPath`.
std::string FileIdOf(std::string_view domainPath);

class FixtureBackup {
 public:
  enum class Generation { kManifestDb, kManifestMbdb };

  FixtureBackup(std::filesystem::path folder, Generation generation);

  // Stores `bytes` as domain + "-" + relativePath.
  void AddFile(std::string_view domain, std::string_view relativePath,
               const std::vector<uint8_t>& bytes);

  // Makes an SQLite database by running `sql` (statements separated by ";")
  // with secure_delete off, and stores it like AddFile.
  void AddDatabase(std::string_view domain, std::string_view relativePath, std::string_view sql);

  // Writes the manifest and an Info.plist ("Product Version" `version`).
  void Finish(std::string_view productVersion = "14.3");

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path StoredPath(std::string_view domainPath) const;

 private:
  struct Entry {
    std::string domain;
    std::string relativePath;
  };
  std::filesystem::path folder_;
  Generation generation_;
  std::vector<Entry> entries_;
};

}  // namespace retrivo::test

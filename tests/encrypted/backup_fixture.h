// Plain and encrypted backups made by the tests in temporary folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/temp_folder.h"

namespace retrivo::testing {

struct FixtureFile {
  std::string domain;
  std::string path;
  std::optional<std::string> content;  // nothing: a manifest row without a data file
  int flags = 1;                       // 1 file, 2 directory, 4 link
};

// A private temporary folder, removed with everything in it.
using TempFolder = ::retrivo::test::TempFolder;

// Newer plain backup: Manifest.db with the Files table, files in <id[0:2]>/<id>.
void WritePlainManifestDbBackup(const std::filesystem::path& folder,
                                const std::vector<FixtureFile>& files);

// Older plain backup: Manifest.mbdb, flat files.
void WritePlainMbdbBackup(const std::filesystem::path& folder,
                          const std::vector<FixtureFile>& files);

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& content);

// fileId -> content of every regular file under `folder` (recursive), and
// the relative paths of everything else, for "left untouched" checks.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder);

// Deterministic bytes of a given length.
std::string PatternBytes(size_t length, uint32_t seed);

}  // namespace retrivo::testing

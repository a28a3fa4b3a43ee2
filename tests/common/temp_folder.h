// A private temporary folder for a test, removed with everything in it.
//
// Made by mkdtemp in the system's temporary folder: a fresh name for every
// instance (tests of one program may run in parallel under ctest), private
// (0700) from the start, as the folders of personal data the program makes.
// At the end everything below it goes, read-only folders a test made
// included; links inside are removed, never followed.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace retrivo::test {

class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "retrivo-test") {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      // No test framework here (the window tests use Qt's): the empty path
      // makes the test fail where it is first used.
      std::fprintf(stderr, "cannot make a temporary folder from %s\n", pattern.c_str());
      return;
    }
    path_ = pattern;
  }

  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code error;
    namespace fs = std::filesystem;
    // Folders made read-only by a test become removable again.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(path_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      std::error_code ignored;
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(path_, error);
  }

  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The spellings some suites use.
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace retrivo::test

/*
 * Locates the user's data folder and the program's folder, and creates private 0700 folders.
 * CreatePrivateFolder works by path name and makes missing parents first by recursion.
 * CreatePrivateFolderBelow makes the root that way, then walks each component below it relative to
 * an open folder descriptor, refusing links and anything that is not a folder.
 */
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/unique_fd.h"

namespace retrivo::platform {

namespace fs = std::filesystem;

fs::path AppDataFolder() {
  // Only an absolute XDG_DATA_HOME is used. Otherwise HOME is used, or /tmp when HOME is unset or
  // empty.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return fs::path(xdg);
  const char* home = std::getenv("HOME");
  fs::path base = (home && *home) ? fs::path(home) : fs::path("/tmp");
  return base / ".local" / "share";
}

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the current folder is returned instead, or an empty path if that
  // fails too.
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

std::error_code CreatePrivateFolder(const fs::path& dir) {
  if (dir.empty()) return std::make_error_code(std::errc::invalid_argument);
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::path parent = dir.parent_path();
  // Stops the recursion at the top, such as "/", whose parent is itself.
  if (!parent.empty() && parent != dir) {
    if (auto err = CreatePrivateFolder(parent)) return err;
  }
  // EEXIST is accepted because the folder may appear between the check and mkdir. The check below
  // then makes sure it really is a folder.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return {errno, std::generic_category()};
  }
  if (!fs::is_directory(dir, ec)) return std::make_error_code(std::errc::not_a_directory);
  return {};
}

std::error_code CreatePrivateFolderBelow(const fs::path& root, const fs::path& dir) {
  // Root "/a" and dir "/a/b/../c" give "c". A dir outside the root, such as "/x", gives "../x" and
  // is refused below.
  const fs::path relative = dir.lexically_normal().lexically_relative(root.lexically_normal());
  if (root.empty() || relative.empty()) return std::make_error_code(std::errc::invalid_argument);
  for (const fs::path& part : relative) {
    if (part == "..") return std::make_error_code(std::errc::invalid_argument);
  }
  if (auto err = CreatePrivateFolder(root)) return err;
  UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return {errno, std::generic_category()};
  for (const fs::path& part : relative) {
    if (part == "." || part.empty()) continue;
    if (::mkdirat(folder.get(), part.c_str(), 0700) != 0 && errno != EEXIST) {
      return {errno, std::generic_category()};
    }
    struct stat info {};
    if (::fstatat(folder.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return {errno, std::generic_category()};
    }
    if (S_ISLNK(info.st_mode))
      return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    UniqueFd next(
        ::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return {errno == ENOTDIR ? ELOOP : errno, std::generic_category()};
    folder = std::move(next);
  }
  return {};
}

}  // namespace retrivo::platform

/*
 * Turns a device-supplied relative path into a host path under the backup root, or returns an
 * errno refusing it. The name is first checked lexically for NULs, roots and ".." parts. The root
 * and the entry's parent folder are then canonicalised with links followed. Finally both the
 * joined path and that parent must fall under the canonical root. DeviceErrorCode turns the
 * resulting errno into the code placed in a status reply.
 */
#include "device/device_paths.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace retrivo::device {
namespace {

// True when `inner` is `outer` or lies below it (both normal, absolute).
bool IsWithin(const std::filesystem::path& outer, const std::filesystem::path& inner) {
  // Compares path components pairwise. A path that runs out before outer does, or a component that
  // differs, means inner is not within.
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    // "/a/b/" iterates as "/", "a", "b", "" and so still contains "/a/b/c".
    if (o->empty() && std::next(o) == outer.end()) break;  // trailing separator
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

}  // namespace

int ResolveDevicePath(const std::optional<std::filesystem::path>& root, std::string_view devicePath,
                      std::filesystem::path& out) {
  out.clear();
  if (!root || root->empty()) return ENOENT;
  if (devicePath.empty() || devicePath.find('\0') != std::string_view::npos) return EINVAL;
  const std::filesystem::path relative(devicePath);
  // has_root_path also catches names such as "C:x" on Windows, which are not absolute but carry a
  // root name.
  if (relative.is_absolute() || relative.has_root_path()) return EPERM;
  bool anyName = false;
  for (const auto& part : relative) {
    if (part == "..") return EPERM;
    if (!part.empty() && part != ".") anyName = true;
  }
  // A name made only of "." or empty parts, such as "./", would resolve to the root itself.
  if (!anyName) return EINVAL;

  std::error_code error;
  const std::filesystem::path base = std::filesystem::weakly_canonical(*root, error);
  // An error_code holding 0 is mapped to EIO, so this path never returns 0, which callers read as
  // success.
  if (error) return error.value() ? error.value() : EIO;
  const std::filesystem::path joined = (base / relative).lexically_normal();
  // The folder the entry lies in, with every link followed, must stay inside.
  const std::filesystem::path parent =
      std::filesystem::weakly_canonical(joined.parent_path(), error);
  if (error) return error.value() ? error.value() : EIO;
  // Both checks are needed: parent catches a linked folder that leads out of the root, and joined
  // catches the lexical result itself.
  if (!IsWithin(base, parent) || !IsWithin(base, joined) || joined == base) return EPERM;
  out = joined;
  return 0;
}

int64_t DeviceErrorCode(int errnoValue) {
  if (errnoValue == ENOENT) return -6;
  if (errnoValue == EEXIST) return -7;
  // Zero becomes -1 so a reply never carries a success code by accident. An errno of 13 gives -13.
  return -static_cast<int64_t>(errnoValue == 0 ? 1 : errnoValue);
}

}  // namespace retrivo::device

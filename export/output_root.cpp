/*
 * Checks and creates the output root, and compares paths after resolving links. CheckOutputRoot
 * walks up to the nearest existing ancestor and tests it, PrepareOutputRoot adds the creation, and
 * MakeOutputFolder leaves creation below the root to the platform helper.
 */
#include "export/output_root.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/paths.h"

namespace retrivo {

bool OutputRootInside(const std::filesystem::path& outputRoot,
                      const std::filesystem::path& folder) {
  std::error_code error;
  const auto inner = std::filesystem::weakly_canonical(outputRoot, error);
  if (error) return false;
  const auto outer = std::filesystem::weakly_canonical(folder, error);
  if (error) return false;
  // The root is inside the folder when every component of the resolved folder starts the resolved
  // root; /a/b is inside /a, but /ab is not, since the comparison is per component.
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

Status CheckOutputRoot(const std::filesystem::path& outputRoot) {
  if (outputRoot.empty()) return SystemError(ENOENT);
  std::filesystem::path existing = outputRoot;
  std::error_code error;
  // The nearest part of the path that is there already; links are followed,
  // as the user may have chosen one.
  while (!std::filesystem::exists(existing, error)) {
    if (error && error != std::errc::no_such_file_or_directory) return SystemError(error.value());
    // The walk ends with ENOENT once no component is left to drop.
    if (!existing.has_relative_path()) return SystemError(ENOENT);
    existing = existing.parent_path();
  }
  if (!std::filesystem::is_directory(existing, error)) {
    return SystemError(error ? error.value() : ENOTDIR);
  }
  // Both writing and entering the existing ancestor are needed to make the missing folders below
  // it.
  if (::access(existing.c_str(), W_OK | X_OK) != 0) return SystemError(errno);
  return kStatusOk;
}

Status PrepareOutputRoot(const std::filesystem::path& outputRoot) {
  if (const Status status = CheckOutputRoot(outputRoot); status != kStatusOk) return status;
  const std::error_code error = platform::CreatePrivateFolder(outputRoot);
  return error ? SystemError(error.value()) : kStatusOk;
}

Status MakeOutputFolder(const std::filesystem::path& outputRoot,
                        const std::filesystem::path& folder) {
  const std::error_code error = platform::CreatePrivateFolderBelow(outputRoot, folder);
  return error ? SystemError(error.value()) : kStatusOk;
}

}  // namespace retrivo

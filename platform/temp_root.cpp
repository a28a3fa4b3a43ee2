#include "platform/temp_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/paths.h"

namespace retrivo::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kWorkFolderName = "VireoiOSRecovery";
constexpr const char* kTempRootName = "Vireo_tmp_backup";

// A folder we may write private data into: a real folder of ours that no
// one else can enter.
bool IsPrivateFolderOfOurs(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::vector<fs::path> TempRootCandidates(const fs::path& appDataFolder,
                                         std::optional<uint64_t> appDataFreeBytes,
                                         std::span<const Volume> volumes) {
  const fs::path appDataRoot = appDataFolder / kWorkFolderName / kTempRootName;
  std::vector<fs::path> out;
  if (appDataFreeBytes && *appDataFreeBytes > kTempRootMinFreeBytes) {
    out.push_back(appDataRoot);
    return out;
  }
  // Most free space first; equal volumes keep their mount-table order.
  std::vector<const Volume*> byFree;
  for (const Volume& v : volumes) {
    if (!v.mountPoint.empty()) byFree.push_back(&v);
  }
  std::stable_sort(byFree.begin(), byFree.end(),
                   [](const Volume* a, const Volume* b) { return a->freeBytes > b->freeBytes; });
  for (const Volume* v : byFree) out.push_back(v->mountPoint / kTempRootName);
  out.push_back(appDataRoot);
  return out;
}

fs::path MakeTempRoot(const fs::path& appDataFolder) {
  const std::vector<Volume> volumes = MountedVolumes();
  for (const fs::path& candidate :
       TempRootCandidates(appDataFolder, FreeBytes(appDataFolder), volumes)) {
    if (CreatePrivateFolder(candidate)) continue;
    if (IsPrivateFolderOfOurs(candidate)) return candidate;
  }
  return {};
}

const fs::path& TempRoot() {
  static const fs::path root = MakeTempRoot(AppDataFolder());
  return root;
}

}  // namespace retrivo::platform

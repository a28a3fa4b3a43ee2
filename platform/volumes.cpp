/*
 * Reports free space through statvfs and lists writable, disk-backed volumes from
 * /proc/self/mounts. It drops pseudo file-system types, repeated mount points, read-only mounts
 * and mounts of zero size.
 */
#include "platform/volumes.h"

#include <mntent.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <set>
#include <string_view>

namespace retrivo::platform {

namespace fs = std::filesystem;

std::optional<uint64_t> FreeBytes(const fs::path& path) {
  fs::path p = path;
  std::error_code ec;
  // Climbs to the nearest existing folder: "/mnt/usb/new", with only "/mnt/usb" present, asks
  // about "/mnt/usb". A relative path that never exists ends empty and becomes ".".
  while (!p.empty() && !fs::exists(p, ec)) {
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  if (p.empty()) p = ".";
  struct statvfs st {};
  if (::statvfs(p.c_str(), &st) != 0) return std::nullopt;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

static bool IsPseudoFs(std::string_view type) {
  static const std::set<std::string_view> kPseudo = {
      "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "debugfs",
      "tracefs", "pstore", "bpf", "mqueue", "hugetlbfs", "configfs", "fusectl", "autofs",
      "binfmt_misc", "rpc_pipefs", "nsfs", "efivarfs", "squashfs", "ramfs"};
  return kPseudo.count(type) != 0;
}

std::vector<Volume> MountedVolumes() {
  std::vector<Volume> out;
  FILE* table = ::setmntent("/proc/self/mounts", "r");
  if (!table) return out;
  std::set<std::string> seen;
  struct mntent entry {};
  char buf[4096];
  while (::getmntent_r(table, &entry, buf, sizeof buf)) {
    std::string_view type = entry.mnt_type;
    if (IsPseudoFs(type)) continue;
    // Only the first entry of a mount point listed more than once is kept.
    if (!seen.insert(entry.mnt_dir).second) continue;
    struct statvfs st {};
    if (::statvfs(entry.mnt_dir, &st) != 0) continue;
    if (st.f_flag & ST_RDONLY) continue;
    if (st.f_blocks == 0) continue;
    Volume v;
    v.mountPoint = entry.mnt_dir;
    v.fsType = entry.mnt_type;
    v.freeBytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    v.totalBytes = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
    out.push_back(std::move(v));
  }
  ::endmntent(table);
  return out;
}

}  // namespace retrivo::platform

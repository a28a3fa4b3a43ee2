// A small, private tmpfs for tests of full and read-only disks: the test's
// body runs in a child process inside its own mount namespace, so the mount
// is seen by nothing else and goes away with the child.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace retrivo::testing {

namespace private_tmpfs {

inline bool WriteProcFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

// A mount namespace of our own: directly as root, else inside a user
// namespace where we are root.
inline bool EnterOwnMountNamespace() {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return WriteProcFile("/proc/self/setgroups", "deny") &&
         WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

}  // namespace private_tmpfs

// Mounts a tmpfs with `options` (e.g. "size=64k") and `flags` (e.g.
// MS_RDONLY) on the folder `mountPoint` in a child process and runs `body`
// there; answers what `body` answered (a report, "" when all was well), or
// none when no private tmpfs can be mounted on this machine.
inline std::optional<std::string> RunOnPrivateTmpfs(const std::filesystem::path& mountPoint,
                                                    const std::string& options, unsigned long flags,
                                                    const std::function<std::string()>& body) {
  constexpr int kCannotMount = 77;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    if (!private_tmpfs::EnterOwnMountNamespace() ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mountPoint.c_str(), "tmpfs", flags, options.c_str()) != 0) {
      ::_exit(kCannotMount);
    }
    const std::string report = body();
    for (size_t put = 0; put < report.size();) {
      const ssize_t n = ::write(pipeFds[1], report.data() + put, report.size() - put);
      if (n <= 0) ::_exit(1);
      put += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    report.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotMount) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return report + "\nthe test's child process ended abnormally (status " +
           std::to_string(status) + ")";
  }
  return report;
}

}  // namespace retrivo::testing

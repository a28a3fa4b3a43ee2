/*
 * Takes an exclusive flock on the lock file for the object's lifetime. Any failure leaves fd_ at
 * -1, so held() reports false.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/paths.h"

namespace retrivo::platform {

InstanceLock::InstanceLock(const std::filesystem::path& lockFile) {
  if (CreatePrivateFolder(lockFile.parent_path())) return;
  int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // LOCK_NB: a lock another process holds fails at once rather than waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace retrivo::platform

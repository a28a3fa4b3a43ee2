// Single-instance lock: an exclusive lock on a file, held while the object lives.
#pragma once

#include <filesystem>

namespace retrivo::platform {

class InstanceLock {
 public:
  explicit InstanceLock(const std::filesystem::path& lockFile);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when this object holds the lock (no other copy holds it).
  [[nodiscard]] bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace retrivo::platform

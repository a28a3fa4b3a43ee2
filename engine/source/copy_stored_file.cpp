#include "engine/source/copy_stored_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/backup_file.h"

namespace retrivo {
namespace {

int32_t PercentOf(uint64_t done, uint64_t total) {
  if (total == 0) return 100;
  return static_cast<int32_t>(std::min<uint64_t>(done, total) * 100 / total);
}

// Reads up to `want` bytes, retrying interrupted and partial reads; the number
// read, or -errno.
ssize_t ReadFully(int fd, char* data, size_t want) {
  size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(fd, data + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Writes all of `data`; 0 or SystemError(errno).
Status WriteFully(int fd, const char* data, size_t size) {
  for (size_t put = 0; put < size;) {
    const ssize_t n = ::write(fd, data + put, size - put);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno);
    }
    put += static_cast<size_t>(n);
  }
  return kStatusOk;
}

// Copies `size` bytes from `in` to `out` block by block, reporting every
// block that was written.
Status CopyBytes(int in, uint64_t size, int out, const std::filesystem::path& destination,
                 FileProgressCallback progress, intptr_t userValue) {
  std::vector<char> block(kCopyBlockBytes);
  uint64_t copied = 0;
  while (copied < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), size - copied));
    const ssize_t got = ReadFully(in, block.data(), want);
    if (got < 0) return SystemError(static_cast<int>(-got));
    if (static_cast<size_t>(got) < want) return kStatusShortRead;
    if (const Status written = WriteFully(out, block.data(), want); written != kStatusOk) {
      return written;  // reported once, by the closing report
    }
    copied += want;
    if (progress) {
      if (const Status answer =
              progress(userValue, PercentOf(copied, size), kStatusOk, destination);
          answer != kStatusOk) {
        return answer;
      }
    }
  }
  return kStatusOk;
}

// The copy without its closing report.
Status CopyBlocks(const std::filesystem::path& source, const std::filesystem::path& destination,
                  FileProgressCallback progress, intptr_t userValue) {
  std::error_code error;
  if (destination.has_parent_path())
    std::filesystem::create_directories(destination.parent_path(), error);

  // Never through a link, never blocking on a FIFO or device.
  const platform::BackupFile in = platform::OpenBackupFile(source);
  if (!in.opened()) return kStatusMissing;
  struct stat inStat {};
  if (::fstat(in.fd.get(), &inStat) != 0) return kStatusMissing;

  // The backup is only ever read: a destination that is the source itself
  // (or a link to it) is refused before anything is truncated.
  struct stat outStat {};
  if (::stat(destination.c_str(), &outStat) == 0 && outStat.st_dev == inStat.st_dev &&
      outStat.st_ino == inStat.st_ino) {
    return kStatusMissing;
  }
  // Truncated, so that a longer file of an earlier run leaves no tail behind;
  // a link planted at the name is not written through.
  const int out =
      ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (out < 0) return kStatusMissing;
  struct stat outOpened {};
  const bool regular = ::fstat(out, &outOpened) == 0 && S_ISREG(outOpened.st_mode);
  const Status copied = CopyBytes(in.fd.get(), in.size, out, destination, progress, userValue);
  // A write error may only show when the file is closed.
  const Status closed = ::close(out) == 0 ? kStatusOk : SystemError(errno);
  const Status status = copied != kStatusOk ? copied : closed;
  // What was written of a failed or stopped copy would pass for a whole file
  // (a device such as /dev/full is left alone).
  if (status != kStatusOk && regular) ::unlink(destination.c_str());
  return status;
}

}  // namespace

Status CopyStoredFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                      FileProgressCallback progress, intptr_t userValue) {
  const Status status = CopyBlocks(source, destination, progress, userValue);
  if (status > 0 && progress) progress(userValue, 100, status, destination);
  return status;
}

}  // namespace retrivo

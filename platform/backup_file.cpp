/*
 * Opens backup files without following symbolic links below a given root and without blocking on
 * FIFOs, and turns each refusal into a reason text and an errno value. OpenBackupFile opens the
 * root as given and enters each folder below it with EnterFolder. It then opens the last name with
 * OpenRegularFile, which compares the entry before and after opening. CheckBackupFile keeps only
 * the verdict and the size; ReadBackupFile reads the whole file up to a size cap.
 */
#include "platform/backup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace retrivo::platform {
namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a special file";
}

BackupFile Refused(FileRefusal refusal, int error = 0) {
  BackupFile file;
  file.refusal = refusal;
  file.error = error;
  return file;
}

BackupFile RefusedFromErrno(int error) {
  // ENOTDIR means a part of the path is a file, so it counts as missing. ELOOP is what O_NOFOLLOW
  // reports for a link.
  if (error == ENOENT || error == ENOTDIR) return Refused(FileRefusal::kMissing, error);
  if (error == ELOOP) return Refused(FileRefusal::kLink, error);
  return Refused(FileRefusal::kUnreadable, error);
}

// The folder `name` in the folder `parent`, entered without following a link.
BackupFile EnterFolder(int parent, const char* name, UniqueFd& folder) {
  struct stat info {};
  if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    BackupFile refused = RefusedFromErrno(errno);
    // onTheWay marks a refusal of a folder on the path, which Reason words differently from a
    // refusal of the file itself.
    refused.onTheWay = true;
    return refused;
  }
  if (!S_ISDIR(info.st_mode)) {
    BackupFile refused =
        Refused(S_ISLNK(info.st_mode) ? FileRefusal::kLink : FileRefusal::kMissing, ENOTDIR);
    refused.onTheWay = true;
    return refused;
  }
  folder = UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    // The entry was a folder at the fstatat, so ENOTDIR from this open is reported as a link.
    BackupFile refused = RefusedFromErrno(errno == ENOTDIR ? ELOOP : errno);
    refused.onTheWay = true;
    return refused;
  }
  // A result with no refusal and no descriptor; the opened folder is handed back through `folder`.
  return Refused(FileRefusal::kNone);
}

// The regular file `name` in the folder `parent` (AT_FDCWD: `name` is a
// path of its own), by steps 2 and 3.
BackupFile OpenRegularFile(int parent, const char* name) {
  struct stat before {};
  if (::fstatat(parent, name, &before, AT_SYMLINK_NOFOLLOW) != 0) return RefusedFromErrno(errno);
  if (S_ISLNK(before.st_mode)) return Refused(FileRefusal::kLink);
  if (!S_ISREG(before.st_mode)) {
    BackupFile refused = Refused(FileRefusal::kNotRegular);
    refused.kind = KindOf(before.st_mode);
    return refused;
  }
  BackupFile file;
  file.fd =
      UniqueFd(::openat(parent, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!file.fd.valid()) return RefusedFromErrno(errno);
  struct stat after {};
  if (::fstat(file.fd.get(), &after) != 0) return Refused(FileRefusal::kUnreadable, errno);
  // The same inode and device as before show that the opened file is the entry that was checked.
  if (!S_ISREG(after.st_mode) || after.st_ino != before.st_ino || after.st_dev != before.st_dev) {
    BackupFile refused = Refused(FileRefusal::kNotRegular);
    refused.kind = S_ISREG(after.st_mode) ? "replaced while it was opened" : KindOf(after.st_mode);
    return refused;
  }
  const int flags = ::fcntl(file.fd.get(), F_GETFL);
  // Blocking mode is restored so that reads wait for data instead of failing with EAGAIN.
  if (flags < 0 || ::fcntl(file.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Refused(FileRefusal::kUnreadable, errno);
  }
  file.size = static_cast<uint64_t>(after.st_size);
  file.refusal = FileRefusal::kNone;
  return file;
}

// The part of `file` below `root`, or empty when it does not lie below it.
std::filesystem::path BelowRoot(const std::filesystem::path& file,
                                const std::filesystem::path& root) {
  if (root.empty()) return {};
  // Purely lexical. With root /b, the file /b/x/Manifest.db gives x/Manifest.db, while /c/y gives
  // ../y, so the result is empty and the file is opened by its own path.
  const std::filesystem::path relative =
      file.lexically_normal().lexically_relative(root.lexically_normal());
  if (relative.empty() || relative == ".") return {};
  for (const std::filesystem::path& part : relative) {
    if (part == "..") return {};
  }
  return relative;
}

}  // namespace

std::string BackupFile::Reason() const {
  switch (refusal) {
    case FileRefusal::kNone:
      return {};
    case FileRefusal::kMissing:
      // EnterFolder sets ENOTDIR when an entry on the path is not a folder.
      return onTheWay && error == ENOTDIR ? "missing (a folder on the way is a file)" : "missing";
    case FileRefusal::kLink:
      return onTheWay ? "in a folder that is a symbolic link (not followed)"
                      : "a symbolic link (not followed)";
    case FileRefusal::kNotRegular:
      return "not a regular file but " + kind;
    case FileRefusal::kTooLarge:
      return "too large to be what it is named";
    case FileRefusal::kUnreadable:
      return std::string("cannot be opened: ") + std::strerror(error);
  }
  return {};
}

int BackupFile::ErrorNumber() const {
  switch (refusal) {
    case FileRefusal::kNone:
      return 0;
    case FileRefusal::kLink:
      return ELOOP;
    case FileRefusal::kNotRegular:
      return EINVAL;
    case FileRefusal::kTooLarge:
      return EFBIG;
    case FileRefusal::kMissing:
    case FileRefusal::kUnreadable:
      break;
  }
  // Missing and unreadable refusals carry their own errno, or ENOENT when none was kept.
  return error != 0 ? error : ENOENT;
}

BackupFile OpenBackupFile(const std::filesystem::path& file, const std::filesystem::path& root) {
  if (file.empty() || file.filename().empty()) return Refused(FileRefusal::kMissing, ENOENT);
  const std::filesystem::path relative = BelowRoot(file, root);
  if (relative.empty()) return OpenRegularFile(AT_FDCWD, file.c_str());

  // The root is the user's: reached however the user reaches it.
  UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return RefusedFromErrno(errno);
  const std::filesystem::path name = relative.filename();
  // Each folder between the root and the file is entered by descriptor, so a link put in place
  // after one step cannot redirect the next.
  for (const std::filesystem::path& part : relative.parent_path()) {
    UniqueFd next;
    if (BackupFile refused = EnterFolder(folder.get(), part.c_str(), next); !refused.opened()) {
      return refused;
    }
    folder = std::move(next);
  }
  return OpenRegularFile(folder.get(), name.c_str());
}

BackupFile CheckBackupFile(const std::filesystem::path& file, const std::filesystem::path& root) {
  BackupFile checked = OpenBackupFile(file, root);
  // The descriptor is closed; the refusal, kind and size stay for the caller.
  checked.fd.Reset();
  return checked;
}

bool BackupEntryExists(const std::filesystem::path& path) {
  struct stat info {};
  // lstat, so a link counts as existing even when its target does not.
  return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

ssize_t ReadUpTo(int fd, void* buffer, size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, bytes + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

std::optional<std::string> ReadBackupFile(const std::filesystem::path& file, uint64_t maxBytes,
                                          BackupFile* refusal, const std::filesystem::path& root) {
  BackupFile opened = OpenBackupFile(file, root);
  const auto refuse = [&](FileRefusal why, int error) -> std::optional<std::string> {
    if (refusal != nullptr) {
      *refusal = std::move(opened);
      refusal->fd.Reset();
      if (why != FileRefusal::kNone) {
        refusal->refusal = why;
        refusal->error = error;
      }
    }
    return std::nullopt;
  };
  if (!opened.opened()) return refuse(FileRefusal::kNone, 0);
  // The size comes from the fstat at open, so a file larger than maxBytes is refused before
  // anything is allocated.
  if (opened.size > maxBytes) return refuse(FileRefusal::kTooLarge, 0);
  std::string bytes(static_cast<size_t>(opened.size), '\0');
  const ssize_t got = ReadUpTo(opened.fd.get(), bytes.data(), bytes.size());
  if (got < 0) return refuse(FileRefusal::kUnreadable, static_cast<int>(-got));
  bytes.resize(static_cast<size_t>(got));  // a file that shrank: as far as it goes
  // On success *refusal is reset to an empty result, so a caller that reuses it sees no old
  // refusal.
  if (refusal != nullptr) *refusal = Refused(FileRefusal::kNone);
  return bytes;
}

}  // namespace retrivo::platform

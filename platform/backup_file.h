// Opening the files of a backup for reading.
//
// A backup is data from elsewhere. Any of its files may have been replaced by
// a symbolic link (to a file of the user's, to /dev/zero, to /proc), a FIFO
// whose reader would wait forever, a device, a socket or a folder. Every file
// of a backup is therefore opened here, and only here:
//
//   1. Below the folder the caller names as the backup's (`root`), no
//      symbolic link is followed: each folder on the way is entered with
//      O_NOFOLLOW | O_DIRECTORY, relative to the one before. The root itself
//      is the user's choice and may be reached through links. Without a root,
//      or for a file not below it, only the last component is not followed.
//   2. The last component is looked at without following it (fstatat with
//      AT_SYMLINK_NOFOLLOW) and anything but a regular file is refused
//      unopened: a device is never opened, not even without blocking.
//   3. It is opened O_NOFOLLOW | O_NONBLOCK (whatever replaced it since step 2
//      cannot block us or lead elsewhere), checked again with fstat to be the
//      regular file of step 2, and only then switched to blocking reads.
//
// The SQLite library opens files by name; backup_database.h puts the same
// checks in front of it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace retrivo::platform {

// Why a file of a backup was not opened.
enum class FileRefusal : uint8_t {
  kNone,        // opened
  kMissing,     // nothing there (or a folder on the way is missing)
  kLink,        // a symbolic link: the file itself or a folder on the way
  kNotRegular,  // a folder, FIFO, device or socket
  kTooLarge,    // larger than the caller reads (ReadBackupFile)
  kUnreadable,  // the system refused (`error`)
};

struct BackupFile {
  UniqueFd fd;                                  // open for blocking reads when opened
  uint64_t size = 0;                            // bytes, from fstat
  FileRefusal refusal = FileRefusal::kMissing;  // kNone when opened
  int error = 0;                                // errno of kUnreadable (and kMissing)
  std::string kind;                             // kNotRegular: "a folder", "a FIFO", ...
  bool onTheWay = false;                        // the refusal is of a folder on the way

  [[nodiscard]] bool opened() const { return refusal == FileRefusal::kNone; }
  // What was wrong, for people: "a symbolic link (not followed)", "not a
  // regular file but a FIFO", "missing", "cannot be opened: <system text>".
  [[nodiscard]] std::string Reason() const;
  // The refusal as a system error number, for callers that carry errno:
  // ELOOP for a link, EINVAL for what is not a regular file, EFBIG for
  // kTooLarge, else the system's own (ENOENT when it gave none).
  [[nodiscard]] int ErrorNumber() const;
};

// Opens `file` for reading by the rules above.
[[nodiscard]] BackupFile OpenBackupFile(const std::filesystem::path& file,
                                        const std::filesystem::path& root = {});

// The same check, the file closed again: kNone when it could be opened.
[[nodiscard]] BackupFile CheckBackupFile(const std::filesystem::path& file,
                                         const std::filesystem::path& root = {});

// Whether something is at `path`, without following a link there: a link,
// FIFO or folder is "there" (and then refused by OpenBackupFile), so that it
// is reported rather than taken for a missing file.
[[nodiscard]] bool BackupEntryExists(const std::filesystem::path& path);

// Reads up to `size` bytes from the start of what `fd` has left, going on
// after short reads and interruptions: the number of bytes read (fewer at the
// end of the file), or -errno.
[[nodiscard]] ssize_t ReadUpTo(int fd, void* buffer, size_t size);

// The whole of a small file of a backup (Info.plist, Manifest.plist,
// Manifest.mbdb): nullopt when it is refused (`refusal` says why; kTooLarge
// when it holds more than `maxBytes`) or a read fails (kUnreadable).
[[nodiscard]] std::optional<std::string> ReadBackupFile(const std::filesystem::path& file,
                                                        uint64_t maxBytes,
                                                        BackupFile* refusal = nullptr,
                                                        const std::filesystem::path& root = {});

}  // namespace retrivo::platform

/*
 * Serves the host side of a device backup. Run receives DeviceLink messages, dispatches each by
 * name to a handler that works on files under the optional root folder, and answers with a status
 * reply. Whole files travel as raw blocks on the link's byte channel: DownloadFiles sends them and
 * UploadFiles receives them. Progress from messages accumulates in overall_ and is passed to the
 * callback hook, while receive timeouts go through BearSilence, which pauses, probes the device
 * and counts silences. A reply that cannot be sent, or a raised shared stop counter, ends the loop
 * with -1.
 */
#include "device/backup_message_loop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "device/device_paths.h"
#include "device/raw_transfer.h"
#include "platform/paths.h"
#include "platform/volumes.h"

namespace retrivo::device {
namespace fs = std::filesystem;

namespace {

// An open file descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  // Takes ownership of `fd`; a negative value means no descriptor.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Closes any held descriptor before taking the new one, so reuse never leaks it.
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  // Returns close's result, then marks the object empty so the destructor does not close the same
  // number again.
  int Close() {
    int result = 0;
    if (fd_ >= 0) result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_ = -1;
};

// Writes every byte, retrying interruptions and short writes. Returns false on an error or a
// zero-byte write, with errno left from the failed write.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// An error code whose value is 0 still becomes EIO, so a failure never reads as success.
int ErrnoOf(const std::error_code& error) {
  return error.value() != 0 ? error.value() : EIO;
}

// Deletes whatever is at `path` (a folder with its contents); "not found" is
// no error. 0 or an errno.
int RemoveEntry(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  // Comparing with std::errc matches the portable condition, so a path that is already missing
  // counts as removed.
  if (error && error != std::errc::no_such_file_or_directory) return ErrnoOf(error);
  return 0;
}

}  // namespace

// Keeps references to the link and the stop counter, so both must outlive the loop. The counter is
// shared with other threads that raise it to stop the loop.
BackupMessageLoop::BackupMessageLoop(DeviceLink& link, std::optional<fs::path> root,
                                     std::atomic<int32_t>& stopCounter, SilenceRule rule,
                                     MessageLoopHooks hooks)
    : link_(link),
      root_(std::move(root)),
      stop_(stopCounter),
      rule_(rule),
      hooks_(std::move(hooks)) {}

// Accepts a positive device value unless it jumps 99 or more above the current figure. From 20, a
// value of 60 is taken; from 0, a value of 100 is ignored.
double BackupMessageLoop::NextOverall(double overall, double deviceValue) {
  return (deviceValue > 0 && deviceValue - overall < 99) ? deviceValue : overall;
}

void BackupMessageLoop::TakeProgress(plist_t message, uint32_t item) {
  // A missing or non-numeric item leaves the progress as it was.
  if (auto value = NumberValue(ArrayItem(message, item))) overall_ = NextOverall(overall_, *value);
}

Status BackupMessageLoop::Run() {
  overall_ = 0;
  silences_ = 0;
  // Clearing the counter at the start drops any stop raised before this run.
  stop_.store(0);
  Status result = 0;
  for (;;) {
    Plist message;
    const LinkResult got = link_.Receive(message, rule_.receiveTimeoutMs);
    if (got == LinkResult::kOk) {
      silences_ = 0;
      const std::string name = MessageName(message.get());
      // A handler that ends the loop has already set `result`.
      if (Handle(message.get(), name, result) == Step::kEnd) break;
      // Set by a reply that could not be sent; the device would wait for an answer that never
      // comes.
      if (linkBroken_) {
        result = -1;
        break;
      }
      if (hooks_.callback) {
        // Scales progress by the hook's weight: a weight of 50 and progress of 80 report 40.
        const int32_t percent = static_cast<int32_t>(hooks_.weight * overall_ / 100);
        // A non-zero answer from the callback ends the loop and becomes its result.
        if (const Status answer = hooks_.callback(hooks_.userValue, percent); answer != 0) {
          result = answer;
          break;
        }
      }
    } else if (got == LinkResult::kMalformed) {
      // The frame was whole, so the stream is still in step.
      ReplyErrno(EINVAL);
    } else if (got == LinkResult::kTimeout) {
      if (!BearSilence()) {
        result = -1;
        break;
      }
    } else {
      // The stream failed: the device is gone or out of step.
      if (hooks_.devicePresent && !hooks_.devicePresent()) stop_.fetch_add(1);
      result = -1;
      break;
    }
    // Checked after every message, so a stop raised elsewhere ends the loop between messages.
    if (StopRaised()) {
      result = -1;
      break;
    }
  }
  return result;
}

bool BackupMessageLoop::BearSilence() {
  // Sleeps in steps of at most 50 ms so a stop is seen quickly: a 120 ms pause runs as 50, 50 and
  // 20.
  for (unsigned waited = 0; waited < rule_.pauseMs && !StopRaised(); waited += 50) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50u, rule_.pauseMs - waited)));
  }
  if (StopRaised()) return false;
  // Without the hook, the probe counts as a failure.
  const Status answer = hooks_.queryDeviceName ? hooks_.queryDeviceName() : kStatusMissing;
  if (answer == 0) {
    silences_ = 0;
    return true;
  }
  // Failures are counted across consecutive timeouts. With maxSilences of 3, the fourth failed
  // probe in a row raises the stop counter and ends the loop.
  if (++silences_ > rule_.maxSilences) {
    stop_.fetch_add(1);
    lastErrorText_ = "the device stopped answering";
    return false;
  }
  return true;
}

// Retries the same read across timeouts until it succeeds, the channel breaks, a stop is raised,
// or the device is gone or stays silent too long.
ChannelResult BackupMessageLoop::ReadPatiently(std::span<uint8_t> data) {
  for (;;) {
    if (StopRaised()) return ChannelResult::kBroken;
    const ChannelResult r = link_.Channel().Receive(data, rule_.receiveTimeoutMs);
    if (r == ChannelResult::kOk) {
      silences_ = 0;
      return r;
    }
    if (r == ChannelResult::kBroken) {
      if (hooks_.devicePresent && !hooks_.devicePresent()) stop_.fetch_add(1);
      return r;
    }
    // Any result other than success or a break is handled like a timeout: the device's presence is
    // checked before the silence rule is applied.
    if (hooks_.devicePresent && !hooks_.devicePresent()) {
      stop_.fetch_add(1);
      return ChannelResult::kBroken;
    }
    if (!BearSilence()) return ChannelResult::kBroken;
  }
}

// ---- Replies -------------------------------------------------------------------

void BackupMessageLoop::Reply(int64_t code, const std::string& text, Plist value) {
  // A failed send is not reported here. Run sees linkBroken_ after the handler returns and ends
  // with -1.
  if (link_.SendStatus(code, text, std::move(value)) != LinkResult::kOk) linkBroken_ = true;
}

void BackupMessageLoop::ReplyOk(Plist value) {
  Reply(0, std::string(), std::move(value));
}

void BackupMessageLoop::ReplyErrno(int errnoValue, Plist value) {
  // The local errno is turned into the device's code, and its text goes along.
  Reply(DeviceErrorCode(errnoValue), std::strerror(errnoValue), std::move(value));
}

// ---- Dispatch ------------------------------------------------------------------

BackupMessageLoop::Step BackupMessageLoop::Handle(plist_t message, const std::string& name,
                                                  Status& result) {
  // Download and upload move raw data and can break the stream, so they decide the step
  // themselves.
  if (name == "DLMessageDownloadFiles") {
    // The progress value sits at index 3 of these messages and at index 2 of an upload.
    TakeProgress(message, 3);
    return DownloadFiles(message, result);
  }
  if (name == "DLMessageUploadFiles") {
    TakeProgress(message, 2);
    return UploadFiles(result);
  }
  if (name == "DLMessageGetFreeDiskSpace") {
    FreeDiskSpace();
  } else if (name == "DLContentsOfDirectory") {
    ContentsOfDirectory(message);
  } else if (name == "DLMessageCreateDirectory") {
    CreateDirectory(message);
  } else if (name == "DLMessageMoveFiles" || name == "DLMessageMoveItems") {
    TakeProgress(message, 3);
    MoveItems(message);
  } else if (name == "DLMessageRemoveFiles" || name == "DLMessageRemoveItems") {
    TakeProgress(message, 3);
    RemoveItems(message);
  } else if (name == "DLMessageCopyItem") {
    CopyItem(message);
  } else if (name == "DLMessagePurgeDiskSpace") {
    // Purging is refused with -1 and an empty dictionary.
    Reply(-1, "Operation not supported", Plist(plist_new_dict()));
  } else if (name == "DLMessageDisconnect") {
    return Step::kEnd;
  } else if (name == "DLMessageProcessMessage") {
    plist_t dict = ArrayItem(message, 1);
    if (dict == nullptr || plist_get_node_type(dict) != PLIST_DICT) {
      lastErrorText_ = "the device sent a malformed final message";
      result = -1;
      return Step::kEnd;
    }
    // A missing code counts as success. Otherwise it is negated, so a code of 5 ends the run with
    // -5.
    const uint64_t code = UintValue(DictItem(dict, "ErrorCode")).value_or(0);
    result = code == 0 ? 0 : -static_cast<Status>(static_cast<int32_t>(code));
    if (auto text = StringValue(DictItem(dict, "ErrorDescription"))) lastErrorText_ = *text;
    return Step::kEnd;
  } else if (name.empty()) {
    // Not a DeviceLink array at all.
    ReplyErrno(EINVAL);
  }
  // Any other name is ignored.
  return Step::kGoOn;
}

// ---- DLMessageDownloadFiles ------------------------------------------------------

BackupMessageLoop::Step BackupMessageLoop::DownloadFiles(plist_t message, Status& result) {
  // Each requested path is sent as its name, then data blocks and a success block, or else a local
  // error block. The first file that cannot be sent ends the list, and the list end always goes
  // out before the status reply.
  ByteChannel& channel = link_.Channel();
  plist_t paths = ArrayItem(message, 1);
  const bool isList = paths != nullptr && plist_get_node_type(paths) == PLIST_ARRAY;
  Plist errors(plist_new_dict());
  bool anyError = false;
  // A value that is not an array yields no files, but the list end is still sent before the EINVAL
  // reply.
  const uint32_t count = isList ? plist_array_get_size(paths) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    // A non-string entry becomes an empty path, which is left to ResolveDevicePath.
    const std::string path = StringValue(plist_array_get_item(paths, i)).value_or(std::string());
    // The name goes out before the file is opened, so the device always hears of the path before
    // its data or its error.
    if (SendName(channel, path) != ChannelResult::kOk) {
      linkBroken_ = true;
      result = -1;
      return Step::kEnd;
    }
    fs::path local;
    int error = ResolveDevicePath(root_, path, local);
    Fd file;
    if (error == 0) {
      // With O_NOFOLLOW, opening a link fails rather than sending the file it points to.
      file.Reset(::open(local.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
      if (!file.valid()) error = errno;
    }
    if (error == 0) {
      // Sends at most kRawDataBlockBytes per block. An empty file sends no data block, only the
      // success block.
      std::vector<uint8_t> buffer(kRawDataBlockBytes);
      for (;;) {
        const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          error = errno;
          break;
        }
        if (n == 0) break;
        if (SendBlock(channel, kRawCodeFileData,
                      std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n))) !=
            ChannelResult::kOk) {
          // A failed channel send leaves the stream out of step, so the loop ends at once without
          // a status reply.
          linkBroken_ = true;
          result = -1;
          return Step::kEnd;
        }
      }
    }
    if (error == 0) {
      if (SendBlock(channel, kRawCodeSuccess, {}) != ChannelResult::kOk) {
        linkBroken_ = true;
        result = -1;
        return Step::kEnd;
      }
      continue;
    }
    const std::string text = std::strerror(error);
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "DLFileErrorString", plist_new_string(text.c_str()));
    plist_dict_set_item(entry, "DLFileErrorCode",
                        plist_new_uint(static_cast<uint64_t>(DeviceErrorCode(error))));
    // Failures are keyed by the device path and returned with the multi-status reply.
    plist_dict_set_item(errors.get(), path.c_str(), entry);
    anyError = true;
    if (SendBlock(channel, kRawCodeLocalError,
                  std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                                           text.size())) != ChannelResult::kOk) {
      linkBroken_ = true;
      result = -1;
      return Step::kEnd;
    }
    break;  // a file that cannot be sent ends the list
  }
  if (SendListEnd(channel) != ChannelResult::kOk) {
    linkBroken_ = true;
    result = -1;
    return Step::kEnd;
  }
  if (!isList) {
    ReplyErrno(EINVAL);
  } else if (anyError) {
    // The -13 status carries the per-file errors dictionary.
    Reply(-13, "Multi status", std::move(errors));
  } else {
    ReplyOk();
  }
  return Step::kGoOn;
}

// ---- DLMessageUploadFiles ----------------------------------------------------------

BackupMessageLoop::Step BackupMessageLoop::UploadFiles(Status& result) {
  int firstError = 0;  // errno of the first file that could not be written
  // Records the reason, marks the link broken and ends the loop with -1; the device gets no
  // answer.
  const auto fail = [&](const std::string& why) {
    lastErrorText_ = why;
    linkBroken_ = true;
    result = -1;
    return Step::kEnd;
  };

  // A name: its length may keep the device waiting (silence rule); the
  // bytes must follow at once.
  const auto readName = [&](std::string& name) -> RawResult {
    std::array<uint8_t, 4> b{};
    if (ReadPatiently(b) != ChannelResult::kOk) return RawResult::kBroken;
    // Lengths are big-endian: bytes 00 00 01 02 give 258.
    const uint32_t n =
        (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    // A zero length is the end of the upload list.
    if (n == 0) return RawResult::kEnd;
    if (n > kMaxRawNameLength) return RawResult::kRefused;
    name.assign(n, '\0');
    if (ReadPatiently(std::span<uint8_t>(reinterpret_cast<uint8_t*>(name.data()), n)) !=
        ChannelResult::kOk) {
      return RawResult::kBroken;
    }
    return RawResult::kOk;
  };
  // The length counts the code byte too. A length of 5 with the file-data code carries 4 bytes of
  // data, and a length of 0 ends the list.
  const auto readHeader = [&](uint32_t& length, uint8_t& code) -> RawResult {
    std::array<uint8_t, 4> b{};
    if (ReadPatiently(b) != ChannelResult::kOk) return RawResult::kBroken;
    length = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    if (length == 0) return RawResult::kEnd;
    std::array<uint8_t, 1> c{};
    if (ReadPatiently(c) != ChannelResult::kOk) return RawResult::kBroken;
    code = c[0];
    return RawResult::kOk;
  };

  std::vector<uint8_t> buffer(kRawDataBlockBytes);
  while (!StopRaised()) {
    std::string deviceName;
    std::string path;
    // Each file arrives as two names, a device name and a path; only the path chooses where the
    // file is written.
    RawResult r = readName(deviceName);
    if (r == RawResult::kEnd) break;
    if (r == RawResult::kRefused) return fail("the device sent a file name longer than 4096 bytes");
    if (r != RawResult::kOk) return fail("the device stopped in the middle of a file");
    r = readName(path);
    if (r == RawResult::kEnd) break;
    if (r == RawResult::kRefused) return fail("the device sent a file name longer than 4096 bytes");
    if (r != RawResult::kOk) return fail("the device stopped in the middle of a file");

    uint32_t length = 0;
    uint8_t code = 0;
    r = readHeader(length, code);
    // A zero header here leaves the file empty and ends the list after it.
    if (r == RawResult::kBroken) return fail("the device stopped in the middle of a file");

    // Where the file goes; on any error its blocks are read and dropped so the
    // stream stays in step.
    fs::path local;
    int error = ResolveDevicePath(root_, path, local);
    Fd file;
    if (error == 0) {
      std::error_code ec;
      // symlink_status keeps a link to a folder from counting as a folder, so only a real folder
      // at the path is refused.
      if (fs::is_directory(fs::symlink_status(local, ec))) {
        error = EISDIR;
      } else if (::unlink(local.c_str()) != 0 && errno != ENOENT) {
        error = errno;
      } else {
        file.Reset(
            ::open(local.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.valid()) error = errno;
      }
    }
    bool lengthZero = r == RawResult::kEnd;
    bool stopped = false;
    // Data blocks repeat until a header with another code or a zero length arrives.
    while (!lengthZero && code == kRawCodeFileData) {
      // The length is at least 1 here, because a zero length returns kEnd.
      uint32_t left = length - 1;
      while (left > 0) {
        const uint32_t piece = std::min(left, kRawDataBlockBytes);
        // A read that breaks mid-file removes the partial file before ending.
        if (ReadPatiently(std::span<uint8_t>(buffer.data(), piece)) != ChannelResult::kOk) {
          if (file.valid()) {
            file.Close();
            (void)::unlink(local.c_str());
          }
          return fail("the device stopped in the middle of a file");
        }
        // After a local error, the data is still read and dropped so the stream stays in step; the
        // partial file is closed and removed only once.
        if (error == 0 && !WriteAll(file.get(), buffer.data(), piece)) {
          error = errno ? errno : EIO;
          file.Close();
          (void)::unlink(local.c_str());
        }
        left -= piece;
      }
      // A stop seen here, after a whole block, ends with the file removed. A stop seen inside
      // ReadPatiently ends as a broken read.
      if (StopRaised()) {
        stopped = true;
        break;
      }
      r = readHeader(length, code);
      if (r == RawResult::kBroken) {
        if (file.valid()) {
          file.Close();
          (void)::unlink(local.c_str());
        }
        return fail("the device stopped in the middle of a file");
      }
      lengthZero = r == RawResult::kEnd;
    }
    if (stopped) {
      // The rest of this file is never read: it is incomplete.
      file.Close();
      // With an error set, the path was never created by this call or was already removed, so it
      // is left alone.
      if (error == 0) (void)::unlink(local.c_str());
      return fail("stopped");
    }
    // A close failure becomes this file's error when none came before.
    if (file.valid() && file.Close() != 0 && error == 0) error = errno;
    // After data blocks, only a success, remote-error or local-error code may close a file;
    // anything else leaves the stream unreadable.
    if (!lengthZero && code != kRawCodeSuccess && code != kRawCodeRemoteError &&
        code != kRawCodeLocalError) {
      if (error == 0) (void)::unlink(local.c_str());
      return fail("the device sent a block of unknown kind");
    }
    if (!lengthZero && length > 1) {
      // The text of an error block (or stray bytes after a success code).
      if (length - 1 > kMaxRawErrorText) {
        if (error == 0) (void)::unlink(local.c_str());
        return fail("the device sent an error block that does not fit");
      }
      // The text is read only to keep the stream in step, then dropped.
      std::vector<uint8_t> text(length - 1);
      if (ReadPatiently(text) != ChannelResult::kOk)
        return fail("the device stopped in the middle of a file");
    }
    // A file closed by an error code is removed even though its bytes were written. One closed by
    // success or a zero length counts as received.
    if (error == 0 && !lengthZero && code != kRawCodeSuccess) {
      // The device could not send this file: what arrived is not the file.
      (void)::unlink(local.c_str());
    } else if (error == 0) {
      ++filesReceived_;
    } else if (firstError == 0) {
      firstError = error;
    }
    // A zero length after a file also ends the whole list.
    if (lengthZero) break;
  }
  // A stop ends the loop without answering the device.
  if (StopRaised()) {
    result = -1;
    return Step::kEnd;
  }
  if (firstError != 0) {
    ReplyErrno(firstError);
  } else {
    ReplyOk();
  }
  return Step::kGoOn;
}

// ---- Folder and space messages ------------------------------------------------------

void BackupMessageLoop::FreeDiskSpace() {
  // Without a root, or when free space cannot be read, the device gets -1 with a value of 0.
  std::optional<uint64_t> free;
  if (root_) free = platform::FreeBytes(*root_);
  if (free) {
    Reply(0, std::string(), Plist(plist_new_uint(*free)));
  } else {
    Reply(-1, std::string(), Plist(plist_new_uint(0)));
  }
}

void BackupMessageLoop::ContentsOfDirectory(plist_t message) {
  const auto path = StringValue(ArrayItem(message, 1));
  if (!path) return ReplyErrno(EINVAL);
  fs::path local;
  if (const int error = ResolveDevicePath(root_, *path, local); error != 0)
    return ReplyErrno(error);
  Plist listing(plist_new_dict());
  std::error_code ec;
  // An error while listing stops the walk silently, and the entries gathered so far are still sent
  // as success.
  for (fs::directory_iterator it(local, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    // lstat describes a link itself, so a link is listed as unknown type rather than as its
    // target. Entries that cannot be examined are skipped.
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    const char* type = S_ISDIR(st.st_mode)   ? "DLFileTypeDirectory"
                       : S_ISREG(st.st_mode) ? "DLFileTypeRegular"
                                             : "DLFileTypeUnknown";
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "DLFileType", plist_new_string(type));
    plist_dict_set_item(entry, "DLFileSize", plist_new_uint(static_cast<uint64_t>(st.st_size)));
    // Dates count from 2001-01-01.
    plist_dict_set_item(entry, "DLFileModificationDate",
                        plist_new_date(static_cast<int32_t>(st.st_mtime - 978307200), 0));
    // Entries are keyed by bare file name.
    plist_dict_set_item(listing.get(), it->path().filename().c_str(), entry);
  }
  ReplyOk(std::move(listing));
}

void BackupMessageLoop::CreateDirectory(plist_t message) {
  const auto path = StringValue(ArrayItem(message, 1));
  if (!path) return ReplyErrno(EINVAL);
  fs::path local;
  if (const int error = ResolveDevicePath(root_, *path, local); error != 0)
    return ReplyErrno(error);
  // Failures to create are not reported: the upload into it will be.
  (void)platform::CreatePrivateFolder(local);
  ReplyOk(Plist());
}

void BackupMessageLoop::MoveItems(plist_t message) {
  plist_t pairs = ArrayItem(message, 1);
  if (pairs == nullptr || plist_get_node_type(pairs) != PLIST_DICT) {
    // This text is sent when the argument is not a dictionary, along with an empty dictionary
    // value.
    return Reply(-1, "Could not create dict iterator", Plist(plist_new_dict()));
  }
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(pairs, &iter);
  int error = 0;
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    // The pairs map each source path to its destination. libplist hands back each key as a new
    // string, which is freed below.
    plist_dict_next_item(pairs, iter, &key, &value);
    if (key == nullptr) break;
    const std::string from(key);
    std::free(key);
    const auto to = StringValue(value);
    if (!to) {
      error = EINVAL;
      break;
    }
    fs::path localFrom;
    fs::path localTo;
    error = ResolveDevicePath(root_, from, localFrom);
    if (error == 0) error = ResolveDevicePath(root_, *to, localTo);
    // Removing the destination first lets rename replace a folder, which it could not do while
    // that folder holds files.
    if (error == 0) error = RemoveEntry(localTo);
    if (error == 0 && ::rename(localFrom.c_str(), localTo.c_str()) != 0) error = errno;
    // The first failure stops the walk; moves already made stay done.
    if (error != 0) break;
  }
  std::free(iter);
  if (error != 0) return ReplyErrno(error);
  ReplyOk();
}

void BackupMessageLoop::RemoveItems(plist_t message) {
  plist_t paths = ArrayItem(message, 1);
  if (paths == nullptr || plist_get_node_type(paths) != PLIST_ARRAY) return ReplyErrno(EINVAL);
  int lastError = 0;
  // Every path is attempted, and only the last failure is reported.
  for (uint32_t i = 0; i < plist_array_get_size(paths); ++i) {
    const auto path = StringValue(plist_array_get_item(paths, i));
    fs::path local;
    // A non-string entry counts as EINVAL.
    int error = path ? ResolveDevicePath(root_, *path, local) : EINVAL;
    if (error == 0) error = RemoveEntry(local);
    if (error != 0) lastError = error;
  }
  if (lastError != 0) return ReplyErrno(lastError);
  ReplyOk();
}

void BackupMessageLoop::CopyItem(plist_t message) {
  const auto from = StringValue(ArrayItem(message, 1));
  const auto to = StringValue(ArrayItem(message, 2));
  if (!from || !to) return ReplyErrno(EINVAL);
  fs::path localFrom;
  fs::path localTo;
  int error = ResolveDevicePath(root_, *from, localFrom);
  if (error == 0) error = ResolveDevicePath(root_, *to, localTo);
  if (error != 0) return ReplyErrno(error);
  std::error_code ec;
  // The source is examined without following links, so a link as source is neither folder nor file
  // and is refused with EINVAL.
  const auto status = fs::symlink_status(localFrom, ec);
  if (ec) return ReplyErrno(ErrnoOf(ec));
  // A link at the target is replaced, never written through.
  if (fs::is_symlink(fs::symlink_status(localTo, ec))) fs::remove(localTo, ec);
  if (fs::is_directory(status)) {
    // The folder's files, one level deep.
    if (auto made = platform::CreatePrivateFolder(localTo)) return ReplyErrno(ErrnoOf(made));
    for (fs::directory_iterator it(localFrom, ec), end; !ec && it != end; it.increment(ec)) {
      // is_regular_file follows links, so the second test skips links. Subfolders are skipped too,
      // which keeps the copy one level deep.
      if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
      const fs::path target = localTo / it->path().filename();
      if (fs::is_symlink(fs::symlink_status(target, ec))) fs::remove(target, ec);
      // Existing files are overwritten. The first failing copy stops the loop and is reported.
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
      if (ec) break;
    }
  } else if (fs::is_regular_file(status)) {
    fs::copy_file(localFrom, localTo, fs::copy_options::overwrite_existing, ec);
  } else {
    ec = std::make_error_code(std::errc::invalid_argument);
  }
  if (ec) return ReplyErrno(ErrnoOf(ec));
  ReplyOk();
}

}  // namespace retrivo::device

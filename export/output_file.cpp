/*
 * Writes export files through a stdio stream on a descriptor opened without following a final
 * link. OutputFile keeps its first failure in error_, and every later Write and Flush returns it
 * without writing. TextFileWriter adds the byte order mark and CR LF conversion, and removes its
 * file when Close reports an error; CompleteFile and WritePage remove a page the same way.
 */
#include "export/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace retrivo {

Status OutputFile::Create(const std::filesystem::path& path, CreateMode mode) {
  file_.reset();
  error_ = kStatusOk;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  // With kNew, O_EXCL fails when anything is at the path, even a dangling link; O_NOFOLLOW makes
  // kReplace fail rather than write through a link.
  flags |= mode == CreateMode::kNew ? O_EXCL : O_TRUNC;
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return error_ = SystemError(errno);
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    error_ = SystemError(errno);
    ::close(fd);
    return error_;
  }
  // The buffer is kept across Create calls and must outlive the stream, which is why buffer_ is
  // declared before file_ and destroyed after it.
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferBytes);
  std::setvbuf(file, buffer_.get(), _IOFBF, kBufferBytes);
  file_.reset(file);
  return kStatusOk;
}

Status OutputFile::Write(std::string_view bytes) {
  if (!file_) return error_ != kStatusOk ? error_ : SystemError(EBADF);
  errno = 0;
  // Once an error is kept nothing more is written, so later bytes cannot land after a gap.
  if (error_ == kStatusOk && !bytes.empty() &&
      std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
    error_ = SystemError(errno != 0 ? errno : EIO);
  }
  return error_;
}

Status OutputFile::Flush() {
  if (!file_) return error_ != kStatusOk ? error_ : SystemError(EBADF);
  errno = 0;
  if (error_ == kStatusOk && std::fflush(file_.get()) != 0) {
    error_ = SystemError(errno != 0 ? errno : EIO);
  }
  return error_;
}

Status OutputFile::Close() {
  if (!file_) return error_;
  std::FILE* file = file_.release();
  errno = 0;
  // A close error is kept only when no earlier one exists, so Close reports the first failure of
  // the file.
  if (std::fclose(file) != 0 && error_ == kStatusOk) error_ = SystemError(errno != 0 ? errno : EIO);
  return error_;
}

Status TextFileWriter::Create(const std::filesystem::path& path, CreateMode mode) {
  lastWasCr_ = false;
  path_.clear();
  if (const Status status = file_.Create(path, mode); status != kStatusOk) return status;
  path_ = path;  // ours from now on: removed when it cannot be written whole
  return file_.Write(kUtf8Bom);
}

Status TextFileWriter::WriteRecord(std::string_view text) {
  // Runs of the text go out as they are; a bare "\n" gets its "\r" first.
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Each bare "\n" writes the run before it, then "\r"; the "\n" itself starts the next run.
    // Write results are ignored here because the error is sticky and the last Write returns it.
    // lastWasCr_ carries across calls, so a "\r" ending one record and a "\n" starting the next
    // stay one CR LF.
    if (text[i] == '\n' && !lastWasCr_) {
      file_.Write(text.substr(start, i - start));
      file_.Write("\r");
      start = i;
    }
    lastWasCr_ = text[i] == '\r';
  }
  return file_.Write(text.substr(start));
}

Status TextFileWriter::Close() {
  const Status status = file_.Close();
  if (status != kStatusOk && !path_.empty()) RemoveIncompleteFile(path_);
  path_.clear();
  return status;
}

void RemoveIncompleteFile(const std::filesystem::path& path) {
  std::error_code error;
  // Only a file of ours: never a device or a link that was there before.
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) {
    std::filesystem::remove(path, error);
  }
}

Status CompleteFile(OutputFile& file, const std::filesystem::path& path, std::string_view tail) {
  file.Write(tail);
  const Status status = file.Close();
  if (status != kStatusOk) RemoveIncompleteFile(path);
  return status;
}

Status WritePage(const std::filesystem::path& path, std::string_view head, std::string_view body,
                 std::string_view tail, CreateMode mode) {
  OutputFile file;
  if (const Status status = file.Create(path, mode); status != kStatusOk) return status;
  file.Write(head);
  file.Write(body);
  return CompleteFile(file, path, tail);
}

}  // namespace retrivo

/*
 * Converts HEIF bytes or files to JPEG. ReadWholeFile loads the file under a size cap, and
 * ConvertHeicToJpeg decodes to the requested maximum side and encodes at the requested quality.
 * ConvertHeicFile builds the whole JPEG in memory before WriteNewFile creates the output, so a
 * picture that fails to decode never creates a file.
 */
#include "engine/media/heic_conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/media/heif_decoder.h"
#include "engine/media/jpeg_encoder.h"
#include "platform/backup_file.h"

namespace retrivo {
namespace {

// The largest HEIF file read into memory. A 48-megapixel photo is about
// 10 MB; image sequences (bursts) are larger but far below this.
constexpr off_t kMaxHeifFileBytes = 512 * 1024 * 1024;

Status ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                     std::string* error) {
  bytes.clear();
  const platform::BackupFile opened = platform::OpenBackupFile(path);
  if (!opened.opened()) return SystemError(opened.ErrorNumber());
  const platform::UniqueFd& file = opened.fd;
  // Checked before the resize, so an oversized file is refused without allocating; 512 MiB is
  // 536,870,912 bytes.
  if (opened.size > static_cast<uint64_t>(kMaxHeifFileBytes)) {
    if (error != nullptr) *error = "file too large for a picture";
    return kStatusMissing;
  }
  bytes.resize(static_cast<size_t>(opened.size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SystemError(errno);
    // End of file before the size seen at open means the file shrank; the bytes read so far are
    // kept by the resize below.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return kStatusOk;
}

// Creates `path` (never an existing file or link) and writes `bytes`; a
// failed write or close removes the file again.
Status WriteNewFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // O_EXCL makes creation fail with EEXIST when anything, even a dangling link, already has the
  // name.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return SystemError(errno);
  Status status = kStatusOk;
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      status = SystemError(errno);
      break;
    }
    done += static_cast<size_t>(put);
  }
  // A close failure is reported only when every write succeeded, so the first error is the one
  // returned.
  if (::close(fd) != 0 && status == kStatusOk) status = SystemError(errno);
  if (status != kStatusOk) ::unlink(path.c_str());
  return status;
}

}  // namespace

Status ConvertHeicToJpeg(std::span<const uint8_t> heif, std::vector<uint8_t>& jpeg,
                         const HeicConversion& how, std::string* error) {
  jpeg.clear();
  HeifPicture picture;
  // Only maxSide reaches the decoder; quality is used only by the encoder.
  if (const Status decoded = DecodeHeif(heif, how.maxSide, picture, error); decoded != kStatusOk) {
    return decoded;
  }
  return EncodeJpeg(picture, how.quality, jpeg, error);
}

Status ConvertHeicFileToJpegBytes(const std::filesystem::path& heif, std::vector<uint8_t>& jpeg,
                                  const HeicConversion& how, std::string* error) {
  jpeg.clear();
  std::vector<uint8_t> bytes;
  if (const Status read = ReadWholeFile(heif, bytes, error); read != kStatusOk) return read;
  return ConvertHeicToJpeg(bytes, jpeg, how, error);
}

Status ConvertHeicFile(const std::filesystem::path& heif, const std::filesystem::path& jpeg,
                       const HeicConversion& how, std::string* error) {
  std::vector<uint8_t> bytes;
  if (const Status made = ConvertHeicFileToJpegBytes(heif, bytes, how, error); made != kStatusOk) {
    return made;
  }
  return WriteNewFile(jpeg, bytes);
}

}  // namespace retrivo

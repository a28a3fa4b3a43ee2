/*
 * Installs the shipped tool as an executable in the work folder: InstallTool opens the source,
 * copies it through CopyWithMagic into a fresh mkostemp file beside the target, sets mode 0700,
 * then renames it over "<work folder>/tool", so the target only ever holds a complete copy.
 */
#include "engine/encrypted/tool_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/paths.h"

namespace retrivo {

namespace fs = std::filesystem;

namespace {

constexpr std::array<char, 4> kExecutableMagic = {0x7F, 'E', 'L', 'F'};
constexpr size_t kCopyBlock = size_t{1} << 16;

// Loops over partial writes and retries EINTR; a zero or failed write returns false.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies `in` to `out`, putting the magic over the first bytes.
bool CopyWithMagic(int in, int out) {
  std::vector<char> block(kCopyBlock);
  bool first = true;
  for (;;) {
    ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return !first;  // an empty file is no tool
    if (first) {
      // When the first read returns fewer than four bytes, for example two, only those two bytes
      // are replaced.
      const size_t m = std::min(static_cast<size_t>(n), kExecutableMagic.size());
      std::memcpy(block.data(), kExecutableMagic.data(), m);
      first = false;
    }
    if (!WriteAll(out, block.data(), static_cast<size_t>(n))) return false;
  }
}

}  // namespace

Status InstallTool(const fs::path& toolFile, const fs::path& workFolder, fs::path& installed) {
  installed.clear();
  if (platform::CreatePrivateFolder(workFolder)) return kStatusMissing;
  const int in = ::open(toolFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return kStatusMissing;
  std::string temp = (workFolder / ".tool.XXXXXX").string();
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    ::close(in);
    return kStatusMissing;
  }
  bool ok = CopyWithMagic(in, out) && ::fchmod(out, 0700) == 0;
  ::close(in);
  // Closes `out` even when the copy already failed; a failing close also fails the install.
  ok = ::close(out) == 0 && ok;
  const fs::path target = workFolder / kInstalledToolName;
  // On any failure the temporary copy is unlinked and `installed` stays empty.
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return kStatusMissing;
  }
  installed = target;
  return kStatusOk;
}

}  // namespace retrivo

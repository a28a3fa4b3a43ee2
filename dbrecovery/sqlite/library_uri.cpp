/*
 * Keeps a process-wide, mutex-guarded set of normalized paths marked as working copies, and builds
 * the read-only "file:" URI for a database from it. A file is marked before its URI is built,
 * since each call checks the mark then; a marked copy with a log beside it gets "?mode=ro", any
 * other file "?immutable=1".
 */
#include "dbrecovery/sqlite/library_uri.h"

#include <mutex>
#include <set>

#include "dbrecovery/sqlite/write_ahead_log.h"

namespace retrivo::dbrecovery {
namespace {

// Working copies, by absolute path. Scans run on worker threads while the
// window opens previews: guarded.
struct WorkingCopies {
  std::mutex mutex;
  std::set<std::filesystem::path> files;
};

// Function-local static: built on first use and shared by every thread.
WorkingCopies& Marked() {
  static WorkingCopies copies;
  return copies;
}

// Falls back to the path as given when it cannot be made absolute; normalizing makes "a/./b" and
// "a/b" one entry.
std::filesystem::path Key(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  return (error ? file : absolute).lexically_normal();
}

bool IsMarked(const std::filesystem::path& file) {
  WorkingCopies& copies = Marked();
  const std::lock_guard lock(copies.mutex);
  return copies.files.contains(Key(file));
}

}  // namespace

void MarkWorkingCopy(const std::filesystem::path& file) {
  WorkingCopies& copies = Marked();
  const std::lock_guard lock(copies.mutex);
  copies.files.insert(Key(file));
}

void UnmarkWorkingCopy(const std::filesystem::path& file) {
  WorkingCopies& copies = Marked();
  const std::lock_guard lock(copies.mutex);
  copies.files.erase(Key(file));
}

std::string ReadOnlyLibraryUri(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : file.string()) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
    // A space, byte 0x20, becomes "%20": high nibble 2, low nibble 0.
    if (unreserved || c == '/') {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0f];
    }
  }
  const bool readLog = WriteAheadLogOf(file).has_value() && IsMarked(file);
  return uri + (readLog ? "?mode=ro" : "?immutable=1");
}

}  // namespace retrivo::dbrecovery

/*
 * Keeps appended byte records in one growing offset space and returns them by offset and length.
 * The bytes live in an unlinked temporary file behind a write buffer, or in fixed-size memory
 * chunks. Append fills the buffer and calls FlushLocked once a chunk's worth has gathered; a
 * failed write moves the buffer into chunks, and later appends then go to memory. ReadLocked walks
 * a span across the file, the buffer and the chunks. Public calls take mutex_, so the Locked
 * helpers assume it is held.
 */
#include "model/record_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace retrivo {
namespace {

// Per-thread and set only through SpoolScope, so a thread without a scope sees null.
thread_local std::shared_ptr<RecordSpool> currentSpool;

// Writes all of `bytes` at `offset`; false on any failure.
bool WriteAll(int fd, const char* bytes, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
    // EINTR retries the same call; a zero count or any other error gives up, and the caller then
    // treats the whole buffer as unwritten.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
    offset += static_cast<uint64_t>(written);
  }
  return true;
}

// Reads up to `size` bytes at `offset`; the count read.
size_t ReadSome(int fd, char* out, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // End of file or an error stops early, and the caller zero-fills whatever was not read.
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace

std::shared_ptr<RecordSpool> RecordSpool::InFolder(const std::filesystem::path& folder) {
  std::shared_ptr<RecordSpool> spool(new RecordSpool());
  // An empty folder gives a memory spool, as does a failed mkostemp below.
  if (folder.empty()) return spool;
  std::string pattern = (folder / "records-XXXXXX").string();
  // mkostemp rewrites the six X's in `pattern` in place, so the unlink below removes the file that
  // was just made.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return spool;
  // Unnamed from here on: the records go when the last list does, or with
  // the process.
  ::unlink(pattern.c_str());
  spool->fd_ = fd;
  spool->writeBuffer_.reserve(kChunk);
  return spool;
}

std::shared_ptr<RecordSpool> RecordSpool::InMemory() {
  return std::shared_ptr<RecordSpool>(new RecordSpool());
}

RecordSpool::~RecordSpool() {
  if (fd_ >= 0) ::close(fd_);
}

uint64_t RecordSpool::Size() const {
  std::lock_guard lock(mutex_);
  return end_;
}

void RecordSpool::FlushLocked() {
  // Does nothing for a memory spool or an empty buffer, and nothing once chunks exist, because
  // after a failed write the file never grows again.
  if (fd_ < 0 || writeBuffer_.empty() || !chunks_.empty()) return;
  if (WriteAll(fd_, writeBuffer_.data(), writeBuffer_.size(), fileEnd_)) {
    fileEnd_ += writeBuffer_.size();
    writeBuffer_.clear();
    return;
  }
  // The disk is full (or gone): everything from the file's end on stays in
  // memory.
  memoryStart_ = fileEnd_;
  const std::string pending = std::move(writeBuffer_);
  writeBuffer_.clear();
  const uint64_t pendingEnd = end_;
  end_ = fileEnd_;
  for (size_t done = 0; done < pending.size();) {
    // Room left in the last chunk. A full kChunk means a new chunk is needed: with 2,097,152 bytes
    // in use, room is 1,048,576 and a chunk is pushed.
    const size_t room = kChunk - static_cast<size_t>((end_ - memoryStart_) % kChunk);
    if (room == kChunk) chunks_.push_back(std::make_unique<char[]>(kChunk));
    const size_t part = std::min(room, pending.size() - done);
    std::memcpy(chunks_.back().get() + (end_ - memoryStart_) % kChunk, pending.data() + done, part);
    done += part;
    end_ += part;
  }
  end_ = pendingEnd;
}

uint64_t RecordSpool::Append(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  const uint64_t offset = end_;
  // The file path is used only while no write has failed. A buffered byte sits at fileEnd_ plus
  // its index in the buffer.
  if (fd_ >= 0 && chunks_.empty()) {
    writeBuffer_.append(bytes);
    end_ += bytes.size();
    if (writeBuffer_.size() >= kChunk) FlushLocked();
    return offset;
  }
  for (size_t done = 0; done < bytes.size();) {
    const size_t used = static_cast<size_t>((end_ - memoryStart_) % kChunk);
    // A new chunk is pushed only when the offset is exactly at the end of the allocated chunks;
    // e.g. 1,048,576 bytes used with one chunk pushes a second.
    if (used == 0 && end_ - memoryStart_ == chunks_.size() * kChunk) {
      chunks_.push_back(std::make_unique<char[]>(kChunk));
    }
    const size_t part = std::min(kChunk - used, bytes.size() - done);
    std::memcpy(chunks_.back().get() + used, bytes.data() + done, part);
    done += part;
    end_ += part;
  }
  return offset;
}

void RecordSpool::ReadLocked(uint64_t offset, size_t size, char* out) const {
  // Three places a byte can be: the file, the write buffer after it, the
  // memory chunks from memoryStart_ on.
  while (size > 0) {
    if (fd_ >= 0 && offset < fileEnd_) {
      const size_t part = static_cast<size_t>(std::min<uint64_t>(size, fileEnd_ - offset));
      const size_t got = ReadSome(fd_, out, part, offset);
      // A short file read is padded with zeros, so `out` is always fully written.
      if (got < part) std::memset(out + got, 0, part - got);
      offset += part, out += part, size -= part;
    } else if (chunks_.empty() || offset < memoryStart_) {
      const size_t at = static_cast<size_t>(offset - fileEnd_);
      const size_t part = std::min(size, writeBuffer_.size() - std::min(at, writeBuffer_.size()));
      if (part == 0) {
        std::memset(out, 0, size);
        return;
      }
      std::memcpy(out, writeBuffer_.data() + at, part);
      offset += part, out += part, size -= part;
    } else {
      const uint64_t at = offset - memoryStart_;
      // E.g. at = 2,500,000 gives chunk 2 and within 402,848; a read that crosses into the next
      // chunk takes it on the next turn of the loop.
      const size_t chunk = static_cast<size_t>(at / kChunk);
      const size_t within = static_cast<size_t>(at % kChunk);
      if (chunk >= chunks_.size()) {
        std::memset(out, 0, size);
        return;
      }
      const size_t part = std::min(size, kChunk - within);
      std::memcpy(out, chunks_[chunk].get() + within, part);
      offset += part, out += part, size -= part;
    }
  }
}

void RecordSpool::Read(uint64_t offset, uint32_t size, std::string& out) const {
  std::lock_guard lock(mutex_);
  // Resizing first lets ReadLocked write straight into the string; any part past end_ comes back
  // zero-filled.
  out.resize(size);
  ReadLocked(offset, size, out.data());
}

// Takes over the thread's previous spool so the destructor can put it back; nested scopes unwind
// in reverse order.
SpoolScope::SpoolScope(std::shared_ptr<RecordSpool> spool) : previous_(std::move(currentSpool)) {
  currentSpool = std::move(spool);
}

SpoolScope::~SpoolScope() {
  currentSpool = std::move(previous_);
}

const std::shared_ptr<RecordSpool>& SpoolScope::Current() {
  return currentSpool;
}

}  // namespace retrivo

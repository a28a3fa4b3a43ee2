/*
 * Reads a write-ahead log, from a file descriptor or from bytes in memory, and sorts each whole
 * frame as committed, uncommitted or from an earlier pass. Open and OpenBytes set the source and
 * page size and then call Scan, which alone fills frames_, committed_, databasePages_ and
 * committedFrames_; every later query reads those results. ReadAt is the one read path for both
 * sources, so Scan and ReadFrame do not depend on which is in use. The checksum runs from the
 * header through each valid frame, so one bad frame ends the chain for all frames after it.
 */
#include "dbrecovery/sqlite/write_ahead_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "dbrecovery/sqlite/format.h"

namespace retrivo::dbrecovery {
namespace {

constexpr uint32_t kMagicLittleEndian = 0x377f0682;
constexpr uint32_t kMagicBigEndian = 0x377f0683;
constexpr uint32_t kFormatVersion = 3007000;

struct Checksum {
  uint32_t s1 = 0;
  uint32_t s2 = 0;
  bool operator==(const Checksum&) const = default;
};

// With bytes 01 02 03 04 this gives 0x01020304 big-endian and 0x04030201 little-endian; the magic
// chooses which.
uint32_t Word(const uint8_t* p, bool bigEndian) {
  return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                   : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Continues `sum` over `bytes` (a multiple of 8 long).
Checksum Running(Checksum sum, std::span<const uint8_t> bytes, bool bigEndian) {
  // Trailing bytes short of 8 are ignored; the sums wrap modulo 2^32 by unsigned arithmetic, and
  // s2 uses the s1 just updated.
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    sum.s1 += Word(bytes.data() + i, bigEndian) + sum.s2;
    sum.s2 += Word(bytes.data() + i + 4, bigEndian) + sum.s1;
  }
  return sum;
}

// FNV-1a over a page's data.
uint64_t ContentHash(std::span<const uint8_t> bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
  return hash;
}

}  // namespace

std::optional<std::filesystem::path> WriteAheadLogOf(const std::filesystem::path& database) {
  std::filesystem::path beside = database;
  // Appends to the whole name rather than replacing an extension: "app.db" gives "app.db-wal".
  beside += "-wal";
  std::error_code error;
  // The error_code overload makes a failed status check count as no log instead of throwing.
  if (std::filesystem::is_regular_file(beside, error)) return beside;
  return std::nullopt;
}

WriteAheadLog::~WriteAheadLog() {
  if (fd_ >= 0) ::close(fd_);
}

Status WriteAheadLog::Open(const std::filesystem::path& path, uint32_t pageSize) {
  // Closing any earlier descriptor lets one object be opened again.
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return errno != 0 ? SystemError(errno) : kStatusMissing;
  struct stat st {};
  // A non-regular file leaves fd_ open; the destructor or the next Open closes it.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return kStatusMissing;
  pageSize_ = pageSize;
  return Scan(uint64_t(st.st_size));
}

Status WriteAheadLog::OpenBytes(std::span<const uint8_t> bytes, uint32_t pageSize) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Only a view is kept, so the caller's bytes must outlive every read; fd_ of -1 sends ReadAt to
  // memory.
  bytes_ = bytes;
  pageSize_ = pageSize;
  return Scan(bytes.size());
}

Status WriteAheadLog::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
  if (fd_ < 0) {
    // Comparing against the remaining length avoids computing offset + size, which could overflow.
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return kStatusShortRead;
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return kStatusOk;
  }
  size_t done = 0;
  while (done < out.size()) {
    // pread may return fewer bytes than asked, so the loop continues from where it stopped; EINTR
    // retries and end of file is a short read.
    const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, off_t(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno != 0 ? SystemError(errno) : kStatusShortRead;
    if (got == 0) return kStatusShortRead;
    done += size_t(got);
  }
  return kStatusOk;
}

// Reads the header and every whole frame once: the valid frames, the last
// commit among them, and the frames behind them.
Status WriteAheadLog::Scan(uint64_t size) {
  // Cleared first so a failed reopen leaves no frames from the previous scan.
  frames_.clear();
  committed_.clear();
  databasePages_ = 0;
  committedFrames_ = 0;
  uint8_t header[kHeaderSize];
  if (size < kHeaderSize) return kStatusMissing;
  if (Status s = ReadAt(0, header); s != kStatusOk) return s;
  const format::Bytes head(header, kHeaderSize);
  const uint32_t magic = format::Get4(head, 0);
  if ((magic != kMagicLittleEndian && magic != kMagicBigEndian) ||
      format::Get4(head, 4) != kFormatVersion) {
    return kStatusMissing;
  }
  if (pageSize_ == 0) pageSize_ = format::Get4(head, 8);
  // A power of two has no bits in common with itself minus one, e.g. 4096 & 4095 is 0; the header
  // must also agree, so a 4096-byte database with a 1024-byte log is missing.
  if (pageSize_ < 512 || pageSize_ > 65536 || (pageSize_ & (pageSize_ - 1)) != 0 ||
      format::Get4(head, 8) != pageSize_) {
    return kStatusMissing;
  }
  const bool bigEndian = magic == kMagicBigEndian;
  const uint32_t salt1 = format::Get4(head, 16);
  const uint32_t salt2 = format::Get4(head, 20);
  Checksum sum = Running({}, head.first(24), bigEndian);
  // A header whose checksum fails is one SQLite would not read: none of
  // its frames count as committed, but they are still older versions.
  bool chain = sum == Checksum{format::Get4(head, 24), format::Get4(head, 28)};

  // For 4096-byte pages a frame is 4120 bytes; with 32 + 2 * 4120 + 100 bytes, two frames are read
  // and the last 100 bytes are not.
  const uint64_t frameSize = kFrameHeaderSize + uint64_t(pageSize_);
  std::vector<uint8_t> frame(static_cast<size_t>(frameSize));
  size_t lastCommit = 0;  // frames up to here are committed
  std::optional<std::pair<uint32_t, uint32_t>> earlierSalts;
  for (uint64_t at = kHeaderSize; at + frameSize <= size; at += frameSize) {
    if (Status s = ReadAt(at, frame); s != kStatusOk) return s;
    const format::Bytes bytes(frame.data(), frame.size());
    const uint32_t pageNumber = format::Get4(bytes, 0);
    const uint32_t commit = format::Get4(bytes, 4);
    const uint32_t frameSalt1 = format::Get4(bytes, 8);
    const uint32_t frameSalt2 = format::Get4(bytes, 12);
    const std::span<const uint8_t> data = bytes.subspan(kFrameHeaderSize);
    // A frame for page 0 is recorded nowhere and ends the chain.
    if (pageNumber == 0) {
      chain = false;
      continue;
    }
    const bool thisPass = frameSalt1 == salt1 && frameSalt2 == salt2;
    if (chain && thisPass) {
      Checksum next = Running(sum, bytes.first(8), bigEndian);
      next = Running(next, data, bigEndian);
      // The sum continues over the frame header's first 8 bytes and then the page, and must equal
      // the pair stored at 16..23.
      if (next == Checksum{format::Get4(bytes, 16), format::Get4(bytes, 20)}) {
        sum = next;
        frames_.push_back(
            {at + kFrameHeaderSize, pageNumber, FrameKind::kUncommitted, false, ContentHash(data)});
        if (commit != 0) {
          // A commit frame makes every frame up to it committed and gives the database size.
          lastCommit = frames_.size();
          databasePages_ = commit;
        }
        continue;
      }
    }
    // Nothing sets chain back to true, so every later frame of this pass stays uncommitted.
    chain = false;
    if (thisPass) {
      // A torn or damaged frame of this pass: never committed.
      frames_.push_back(
          {at + kFrameHeaderSize, pageNumber, FrameKind::kUncommitted, false, ContentHash(data)});
      continue;
    }
    // Behind this pass's frames: one earlier pass keeps its own salts.
    if (!earlierSalts) earlierSalts.emplace(frameSalt1, frameSalt2);
    if (*earlierSalts != std::pair{frameSalt1, frameSalt2}) continue;
    frames_.push_back(
        {at + kFrameHeaderSize, pageNumber, FrameKind::kEarlierPass, false, ContentHash(data)});
  }
  committedFrames_ = lastCommit;
  // All frames before lastCommit passed the chain, since any break stops later commits; the map is
  // written in log order, so the last frame of each page wins.
  for (size_t i = 0; i < lastCommit; ++i) {
    frames_[i].kind = FrameKind::kCommitted;
    committed_[frames_[i].pageNumber] = frames_[i].offset;
  }
  for (size_t i = 0; i < lastCommit; ++i) {
    // If page 5 is in committed frames 1 and 3, only frame 3 is current; uncommitted and
    // earlier-pass frames stay not current.
    frames_[i].current = committed_[frames_[i].pageNumber] == frames_[i].offset;
  }
  return kStatusOk;
}

std::optional<uint64_t> WriteAheadLog::CommittedPage(uint32_t pageNumber) const {
  const auto found = committed_.find(pageNumber);
  if (found == committed_.end()) return std::nullopt;
  return found->second;
}

Status WriteAheadLog::ReadFrame(uint64_t offset, std::span<uint8_t> buffer) const {
  // The offset is a page-data offset as stored in Frame.offset or returned by CommittedPage; only
  // the first page-size bytes of the buffer are written.
  if (buffer.size() < pageSize_) return kStatusMissing;
  return ReadAt(offset, buffer.first(pageSize_));
}

}  // namespace retrivo::dbrecovery

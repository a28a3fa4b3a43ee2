// The write-ahead log of a database ("<file>-wal"), read on our own: which
// pages its committed frames replace, and the older versions of pages it
// still holds.
//
// A database in WAL mode writes changed pages to the log, not to the file;
// a checkpoint copies them back later. Until then the log's last committed
// frames are what the database says, and every earlier frame of a page is an
// older version of it: rows since changed or deleted.
//
// LOG HEADER (32 bytes, big-endian)
//
//   OFFSET  SIZE  DESCRIPTION
//      0     4   magic: 0x377f0682 (checksums over little-endian words) or
//                0x377f0683 (over big-endian words)
//      4     4   format version, 3007000
//      8     4   page size
//     12     4   checkpoint sequence number
//     16     4   salt-1 } changed at each restart of the log
//     20     4   salt-2 }
//     24     4   checksum-1 } over bytes 0..23
//     28     4   checksum-2 }
//
// FRAME (24-byte header, then one page)
//
//      0     4   page number
//      4     4   database size in pages after this frame, for a commit
//                frame; 0 for the others
//      8     4   salt-1 } equal to the header's in a frame of this log
//     12     4   salt-2 }
//     16     4   checksum-1 } running: from the header's checksum, frame
//     20     4   checksum-2 } after frame, over bytes 0..7 and the page
//
// CHECKSUM: with (s1, s2) the checksum so far and (x0, x1) each pair of
// 32-bit words in turn: s1 += x0 + s2; s2 += x1 + s1.
//
// The log holds, in order: valid frames (salts equal, checksum running) up
// to the last commit frame (committed), valid frames after it (a
// transaction never committed), then perhaps frames of an earlier pass over
// the log (after a checkpoint the log restarts at its start with new salts,
// and what lay beyond the new frames stays until written over). A frame of
// this pass whose checksum fails (a torn write) ends the valid frames: it
// and every frame of this pass after it count as never committed. The last
// committed frame of each page is the page; every other frame is an older
// version (Frames()).
//
// The log of "<file>" is "<file>-wal" beside it (WriteAheadLogOf).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "model/status.h"

namespace retrivo::dbrecovery {

class WriteAheadLog {
 public:
  enum class FrameKind : uint8_t {
    kCommitted,    // valid and committed; the page unless a later frame replaced it
    kUncommitted,  // valid, after the last commit frame
    kEarlierPass,  // left from before the log restarted: salts of an older pass
  };
  struct Frame {
    uint64_t offset = 0;  // of the page data in the log
    uint32_t pageNumber = 0;
    FrameKind kind = FrameKind::kCommitted;
    bool current = false;      // the committed version of its page
    uint64_t contentHash = 0;  // of the page data, to tell repeated versions apart
  };

  static constexpr size_t kHeaderSize = 32;
  static constexpr size_t kFrameHeaderSize = 24;

  WriteAheadLog() = default;
  ~WriteAheadLog();
  WriteAheadLog(const WriteAheadLog&) = delete;
  WriteAheadLog& operator=(const WriteAheadLog&) = delete;

  // Opens the log at `path` (read only) for a database of `pageSize` bytes
  // a page (0: the page size the log's header gives) and reads every whole
  // frame once. kStatusMissing when it is not a log of that page size (a
  // log with no frames is a log); kStatusShortRead or SystemError(errno) as
  // for any file. Bytes past the last whole frame are not read.
  [[nodiscard]] Status Open(const std::filesystem::path& path, uint32_t pageSize);
  // Reads the same from bytes in memory (the fuzzer's way in).
  [[nodiscard]] Status OpenBytes(std::span<const uint8_t> bytes, uint32_t pageSize);

  // The offset of the page data of the committed version of page number
  // `pageNumber`, if the log holds one.
  [[nodiscard]] std::optional<uint64_t> CommittedPage(uint32_t pageNumber) const;
  // Database size in pages after the last commit (0 when nothing was
  // committed).
  [[nodiscard]] uint32_t DatabasePages() const { return databasePages_; }
  // Every frame read, in log order.
  [[nodiscard]] const std::vector<Frame>& Frames() const { return frames_; }
  [[nodiscard]] size_t CommittedFrames() const { return committedFrames_; }
  [[nodiscard]] uint32_t PageSize() const { return pageSize_; }

  // Reads the page data of the frame whose page data starts at `offset`
  // into the first page-size bytes of `buffer`.
  [[nodiscard]] Status ReadFrame(uint64_t offset, std::span<uint8_t> buffer) const;

 private:
  [[nodiscard]] Status ReadAt(uint64_t offset, std::span<uint8_t> out) const;
  [[nodiscard]] Status Scan(uint64_t size);

  int fd_ = -1;
  std::span<const uint8_t> bytes_;  // when read from memory
  uint32_t pageSize_ = 0;
  uint32_t databasePages_ = 0;
  size_t committedFrames_ = 0;
  std::vector<Frame> frames_;
  std::unordered_map<uint32_t, uint64_t> committed_;  // page number -> page data offset
};

// "<database>-wal" when that is a regular file, else nothing.
[[nodiscard]] std::optional<std::filesystem::path> WriteAheadLogOf(
    const std::filesystem::path& database);

}  // namespace retrivo::dbrecovery

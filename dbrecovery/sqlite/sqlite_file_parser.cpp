/*
 * Implements the database file reader: Open validates the header, possibly taking it from the
 * write-ahead log, sets the page size, reserved bytes and page count, lists older page versions
 * and walks the freelist. Every later read goes through ReadPage, which picks the log frame, the
 * older version or the main file, the last through a cached 64 KiB chunk. Schema lookups and
 * live-cell walks descend table b-trees with visited sets and a depth cap, and cell payloads are
 * rebuilt from overflow chains by the format's local-size rule. Open must succeed before any read,
 * because pageSize_, pageCount_ and the log are set there.
 */
#include "dbrecovery/sqlite/sqlite_file_parser.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "dbrecovery/sqlite/candidate_decoding.h"
#include "dbrecovery/sqlite/format.h"
#include "dbrecovery/sqlite/table_schema.h"
#include "platform/backup_file.h"

namespace retrivo::dbrecovery {

using format::Get1;
using format::Get2;
using format::Get4;
using format::GetVarint;

namespace {

// Reads are issued in pieces of at most 64 KiB.
constexpr size_t kReadPiece = 65536;
// Pages are read in aligned pieces of this many bytes (or one page).
constexpr size_t kReadChunk = 65536;

// The size check comes first, so strncasecmp never reads past the shorter view.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Reads exactly `size` bytes at `offset`: kStatusOk, kStatusShortRead when
// the file ends first, or SystemError(errno).
Status ReadAt(int fd, uint8_t* out, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    // Each pread asks for at most kReadPiece bytes; a short but positive read just loops for the
    // rest.
    const size_t piece = std::min(kReadPiece, size - done);
    const ssize_t got = ::pread(fd, out + done, piece, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      // An interrupted call is retried. Other failures report errno, and short read only when
      // errno is unexpectedly 0.
      return errno != 0 ? SystemError(errno) : kStatusShortRead;
    }
    // pread returning 0 means end of file, so a request running past the end gives
    // kStatusShortRead rather than a partly filled buffer.
    if (got == 0) return kStatusShortRead;
    done += static_cast<size_t>(got);
  }
  return kStatusOk;
}

// The page size a file header gives (a stored 1 means 65536); 0 when it is
// not a power of two from 512 to 65536.
uint32_t HeaderPageSize(const uint8_t* header) {
  uint32_t pageSize = Get2(format::Bytes(header, format::kFileHeaderSize), format::kPageSizeOffset);
  if (pageSize == 1) pageSize = 65536;
  // A power of two has one bit set, so x & (x - 1) is 0. For example 4096 passes, while 3000 or
  // 256 give 0.
  return pageSize >= 512 && (pageSize & (pageSize - 1)) == 0 ? pageSize : 0;
}

bool HasMagic(const uint8_t* header, size_t size) {
  // The first kMagicSize - 1 bytes are compared without regard to case, and the last magic byte
  // must be exactly 0.
  return size >= format::kMagicSize &&
         strncasecmp(reinterpret_cast<const char*>(header), format::kMagic,
                     format::kMagicSize - 1) == 0 &&
         header[format::kMagicSize - 1] == 0;
}

}  // namespace

CSqliteFileParser::CSqliteFileParser() = default;

CSqliteFileParser::~CSqliteFileParser() {
  // Closing here releases the descriptor and the log even when the caller never closed.
  Close();
}

void CSqliteFileParser::Close() {
  // Resetting the chunk cache matters because a later Open of another file would otherwise copy
  // bytes cached from this one.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  log_.reset();
  olderVersions_.clear();
  olderIndices_.clear();
  chunkBytes_ = 0;
  chunkOffset_ = 0;
}

// Only the maximum is kept; lower or repeated row ids change nothing.
void CSqliteFileParser::NoteLiveRowId(uint64_t rowId) {
  largestLiveRowId_ = std::max(largestLiveRowId_, rowId);
}

Status CSqliteFileParser::Open(const std::filesystem::path& path) {
  // pageSize_ and the counts are cleared here, not in Close, so a failed Open leaves them zero and
  // ReadPage refuses to read.
  Close();
  pageSize_ = 0;
  reservedBytes_ = 0;
  pageCount_ = 0;
  pagesRead_ = 0;
  freePages_.clear();
  trunkPages_.clear();

  // Never through a link, never blocking on a FIFO or device.
  platform::BackupFile file = platform::OpenBackupFile(path);
  // A link, FIFO or device is reported as not a database (kStatusMissing). Any other open failure
  // reports its errno.
  if (file.refusal == platform::FileRefusal::kNotRegular) return kStatusMissing;
  if (!file.opened()) return SystemError(file.ErrorNumber());
  // The descriptor leaves the BackupFile and is owned by the parser from here on; Close closes it.
  fd_ = file.fd.Release();

  uint8_t header[format::kFileHeaderSize] = {};
  const uint64_t fileSize = file.size;
  // A file shorter than the header reads only what it has, and one of 0 bytes reads nothing; the
  // header buffer stays zero-filled past that.
  size_t want = static_cast<size_t>(std::min<uint64_t>(fileSize, sizeof header));
  if (want > 0) {
    if (Status s = ReadAt(fd_, header, want, 0); s != kStatusOk) {
      Close();
      return s;
    }
  }
  // A database in WAL mode: its log's page 1 is the newer header, and a
  // main file not yet written is read from the log alone.
  const uint32_t mainPageSize =
      want == sizeof header && HasMagic(header, want) ? HeaderPageSize(header) : 0;
  // When the log supplied page 1, the header is now complete even if the main file was empty or
  // short.
  if (OpenLog(path, mainPageSize, header)) want = sizeof header;
  if (!HasMagic(header, want)) {
    Close();
    return kStatusMissing;
  }
  if (want < sizeof header) {
    Close();
    return kStatusShortRead;
  }
  const uint32_t pageSize = HeaderPageSize(header);
  // A log whose page size differs from the header's cannot belong to this database.
  if (pageSize == 0 || (log_ != nullptr && pageSize != log_->PageSize())) {
    Close();
    return kStatusMissing;
  }
  pageSize_ = pageSize;
  reservedBytes_ = header[format::kReservedOffset];
  // The usable size must stay at least 480 bytes, so a larger reserve is ignored. With 512-byte
  // pages, for example, at most 32 reserved bytes are accepted.
  if (reservedBytes_ > pageSize_ - 480) reservedBytes_ = 0;
  // Rounds up so a trailing partial page counts: 10000 bytes of 4096-byte pages gives 3 pages.
  pageCount_ = (fileSize + pageSize_ - 1) / pageSize_;
  // The last commit's database size wins over the main file's length.
  if (log_ != nullptr && log_->DatabasePages() != 0) pageCount_ = log_->DatabasePages();
  // This runs after pageCount_ is final, since older versions are numbered from it, and before
  // CollectFreePages, whose ReadPage calls need the log set up.
  ListOlderPageVersions(fileSize);
  const format::Bytes head(header, sizeof header);
  // The first trunk page number is taken from the header, which may be the log's newer copy.
  CollectFreePages(Get4(head, format::kFirstTrunkOffset));
  return kStatusOk;
}

bool CSqliteFileParser::OpenLog(const std::filesystem::path& path, uint32_t pageSize,
                                uint8_t* header) {
  const std::optional<std::filesystem::path> logPath = WriteAheadLogOf(path);
  if (!logPath) return false;
  auto log = std::make_unique<WriteAheadLog>();
  // A log that fails to open, or does not match `pageSize`, is dropped and the main file is read
  // alone.
  if (log->Open(*logPath, pageSize) != kStatusOk) return false;
  bool headerFromLog = false;
  if (const std::optional<uint64_t> pageOne = log->CommittedPage(1)) {
    std::vector<uint8_t> page(log->PageSize());
    // A committed page 1 without the magic makes the whole log unusable, not just its header.
    if (log->ReadFrame(*pageOne, page) != kStatusOk || !HasMagic(page.data(), page.size())) {
      return false;
    }
    std::memcpy(header, page.data(), format::kFileHeaderSize);
    headerFromLog = true;
  } else if (pageSize == 0) {
    // With no committed page 1 but a valid main header, the log is still kept for its other pages.
    return false;  // neither the file nor the log holds the header
  }
  log_ = std::move(log);
  return headerFromLog;
}

// Each distinct older content once: the log's frames that are not the
// current version of their page, then the main file's pages the log
// replaced or the last commit cut off.
void CSqliteFileParser::ListOlderPageVersions(uint64_t fileSize) {
  if (log_ == nullptr) return;
  std::unordered_set<uint64_t> seen;
  for (const WriteAheadLog::Frame& frame : log_->Frames()) {
    // Seeding `seen` with the current frames' contents means an older frame whose bytes equal a
    // current version is not listed again.
    if (frame.current) seen.insert(frame.contentHash);
  }
  const auto add = [&](bool inLog, uint64_t offset) {
    // Indices must fit in uint32_t, so listing stops once the next index would reach UINT32_MAX.
    if (pageCount_ + olderVersions_.size() >= UINT32_MAX) return;
    // The page index of an older version is pageCount_ plus its position: with 10 pages, the first
    // older version is index 10.
    olderIndices_.push_back(uint32_t(pageCount_ + olderVersions_.size()));
    olderVersions_.push_back({inLog, offset});
  };
  for (const WriteAheadLog::Frame& frame : log_->Frames()) {
    // Page 1 is left out. A current frame is skipped only when its page lies within the commit's
    // page count; one cut off by the last commit is listed.
    if (frame.pageNumber == 1 || (frame.current && frame.pageNumber <= pageCount_)) continue;
    if (seen.insert(frame.contentHash).second) add(true, frame.offset);
  }
  // Only whole pages of the main file are considered, and index 0 (page 1) is skipped by starting
  // at 1.
  const uint64_t mainPages = fileSize / pageSize_;
  for (uint64_t index = 1; index < mainPages; ++index) {
    // A main-file page is an older version when the last commit cut the database below it, or a
    // committed frame supersedes it (the log's page numbers are index + 1).
    if (index >= pageCount_ || log_->CommittedPage(uint32_t(index + 1))) {
      add(false, index * pageSize_);
    }
  }
}

// Walks the freelist trunk chain. Each trunk lists up to page size / 4 - 2
// leaf page numbers; a longer count is cut to what the page holds. The walk
// ends at a read error, at a page number outside the file, and at a trunk
// met before (a looping chain).
void CSqliteFileParser::CollectFreePages(uint32_t firstTrunk) {
  std::vector<uint8_t> page(pageSize_);
  std::set<uint32_t> trunks;
  // Past the 4-byte next-trunk number and the 4-byte count, a trunk holds this many leaf numbers:
  // 1022 for 4096-byte pages.
  const uint32_t maxLeaves = pageSize_ / 4 - 2;
  for (uint32_t trunk = firstTrunk; trunk != 0 && trunk <= pageCount_;) {
    // A trunk seen before means the chain loops, so the walk stops there.
    if (!trunks.insert(trunk).second) break;
    if (ReadPage(trunk - 1, page) != kStatusOk) break;
    // Trunk and leaf page numbers are stored as indices (number - 1).
    trunkPages_.push_back(trunk - 1);
    const uint32_t next = Get4(page, 0);
    const uint32_t leaves = std::min(Get4(page, 4), maxLeaves);
    for (uint32_t i = 0; i < leaves; ++i) {
      const uint32_t leaf = Get4(page, 8 + 4 * size_t(i));
      // A leaf number of 0 or beyond the page count is skipped while the rest of the trunk is
      // still read.
      if (leaf != 0 && leaf <= pageCount_) freePages_.push_back(leaf - 1);
    }
    trunk = next;
  }
}

Status CSqliteFileParser::ReadPage(uint32_t pageIndex, std::span<uint8_t> buffer) const {
  if (fd_ < 0 || pageSize_ == 0) return kStatusMissing;
  if (buffer.size() < pageSize_) return kStatusMissing;
  // The counter goes up even for reads that later fail, and the observer runs on every 256th one.
  if (++pagesRead_ % kReadsPerObservation == 0 && readObserver_) readObserver_(pagesRead_);
  if (log_ != nullptr) {
    // Within the commit's page count a committed frame wins. Indices past it are older versions;
    // anything else falls through to the main file.
    if (pageIndex < pageCount_) {
      if (const std::optional<uint64_t> at = log_->CommittedPage(pageIndex + 1)) {
        return log_->ReadFrame(*at, buffer);
      }
    } else if (pageIndex - pageCount_ < olderVersions_.size()) {
      const OlderVersion& older = olderVersions_[pageIndex - pageCount_];
      return older.inLog ? log_->ReadFrame(older.offset, buffer)
                         : ReadAt(fd_, buffer.data(), pageSize_, older.offset);
    }
  }
  return ReadMainFile(pageIndex, buffer);
}

Status CSqliteFileParser::ReadMainFile(uint32_t pageIndex, std::span<uint8_t> buffer) const {
  // Computed in 64 bits so large indices times the page size do not overflow.
  const uint64_t offset = uint64_t{pageIndex} * pageSize_;
  // The cache is reused only when the whole page lies inside the bytes already held.
  if (offset < chunkOffset_ || offset + pageSize_ > chunkOffset_ + chunkBytes_) {
    // Read the aligned piece around the page; near the end of the file it
    // is shorter, and a page it does not hold whole is read on its own.
    const size_t piece = std::max<size_t>(kReadChunk, pageSize_);
    chunk_.resize(piece);
    // Aligns down: with 4096-byte pages, index 20 (offset 81920) loads the piece at 65536, which
    // holds indices 16 to 31.
    chunkOffset_ = offset / piece * piece;
    chunkBytes_ = 0;
    for (;;) {
      const ssize_t got = ::pread(fd_, chunk_.data() + chunkBytes_, piece - chunkBytes_,
                                  off_t(chunkOffset_ + chunkBytes_));
      if (got < 0 && errno == EINTR) continue;
      // End of file or an error ends filling; what was read so far stays cached.
      if (got <= 0) break;
      chunkBytes_ += size_t(got);
      if (chunkBytes_ == piece) break;
    }
    if (offset + pageSize_ > chunkOffset_ + chunkBytes_) {
      // Emptying the cache before reading the page directly keeps a chunk that was only partly
      // filled from serving a later request.
      chunkBytes_ = 0;
      return ReadAt(fd_, buffer.data(), pageSize_, offset);
    }
  }
  std::memcpy(buffer.data(), chunk_.data() + (offset - chunkOffset_), pageSize_);
  return kStatusOk;
}

uint64_t CSqliteFileParser::ReadVarint(std::span<const uint8_t> bytes, int64_t& limit) {
  if (limit <= 0 || bytes.empty()) {
    limit = 0;
    return 0;
  }
  // The varint may read no further than `limit` or the span, whichever is smaller; `limit` then
  // becomes the number of bytes consumed.
  const size_t allowed = static_cast<size_t>(std::min<uint64_t>(uint64_t(limit), bytes.size()));
  const format::Varint v = GetVarint(bytes, 0, allowed);
  limit = v.length;
  return v.value;
}

std::vector<uint16_t> CSqliteFileParser::CellOffsets(std::span<const uint8_t> page,
                                                     size_t headerOffset) const {
  std::vector<uint16_t> offsets;
  if (headerOffset + format::kLeafHeaderSize > page.size()) return offsets;
  const uint8_t type = page[headerOffset];
  const uint32_t count = Get2(page, headerOffset + format::kCellCount);
  if (count == 0) return offsets;
  if (count == 1) {
    // The reader's own rule: a one-cell page names its cell by the start of
    // the cell content area.
    const uint32_t start = Get2(page, headerOffset + format::kContentStart);
    if (start != 0 && start < page.size()) offsets.push_back(uint16_t(start));
    return offsets;
  }
  // Interior pages (the table type and index type 2) have the longer header holding the
  // right-child pointer, so their pointer array starts later.
  const size_t array =
      headerOffset + (type == format::kInteriorTablePage || type == 2 ? format::kInteriorHeaderSize
                                                                      : format::kLeafHeaderSize);
  if (array >= page.size()) return offsets;
  // A stored count larger than the room left for 2-byte pointers is cut to what the page can hold.
  const size_t fits = (page.size() - array) / 2;
  const size_t n = std::min<size_t>(count, fits);
  offsets.reserve(n);
  for (size_t i = 0; i < n; ++i) offsets.push_back(uint16_t(Get2(page, array + 2 * i)));
  return offsets;
}

void CSqliteFileParser::CollectChildren(std::span<const uint8_t> page, PageKeyMap& children) const {
  // Page index 0 is recognised by the file magic, so its b-tree header is read after the 100-byte
  // file header.
  const bool pageOne = page.size() >= format::kMagicSize &&
                       strncasecmp(reinterpret_cast<const char*>(page.data()), format::kMagic,
                                   format::kMagicSize - 1) == 0 &&
                       page[format::kMagicSize - 1] == 0;
  const size_t header = pageOne ? format::kFileHeaderSize : 0;
  for (const uint16_t o : CellOffsets(page, header)) {
    // An interior cell is a 4-byte child page number followed by the key varint; a cell without
    // room for the number is skipped.
    if (size_t(o) + 4 > page.size()) continue;
    const uint32_t child = Get4(page, o);
    const format::Varint key = GetVarint(page, size_t(o) + 4);
    // emplace keeps the first key when two cells name the same child.
    if (child != 0 && child <= pageCount_) children.emplace(child - 1, int64_t(key.value));
  }
  const uint32_t right = Get4(page, header + format::kRightChild);
  if (right != 0 && right <= pageCount_) children.emplace(right - 1, -1);
}

void CSqliteFileParser::FindRootPages(std::span<const uint8_t> pageOne, std::string_view table,
                                      PageKeyMap& roots) {
  if (pageOne.size() <= format::kFileHeaderSize) return;
  const uint8_t type = pageOne[format::kFileHeaderSize];
  if (type == format::kLeafTablePage) {
    ScanSchemaLeaf(pageOne, format::kFileHeaderSize, table, roots);
  } else if (type == format::kInteriorTablePage) {
    // Page index 0 is pre-marked visited, so a child pointing back to page one is not walked
    // again.
    std::set<uint32_t> visited{0};
    FindRootPagesBelow(pageOne, table, roots, visited, 1);
  }
}

// The schema's interior page in `page`: scans every leaf below it, each page
// once, down to the deepest b-tree the format allows.
void CSqliteFileParser::FindRootPagesBelow(std::span<const uint8_t> page, std::string_view table,
                                           PageKeyMap& roots, std::set<uint32_t>& visited,
                                           int depth) {
  // The depth cap stops the descent even on a corrupt tree whose pages are all distinct.
  if (depth > format::kMaxTreeDepth) return;
  PageKeyMap children;
  CollectChildren(page, children);
  std::vector<uint8_t> child(pageSize_);
  for (const auto& [index, key] : children) {
    if (!visited.insert(index).second) continue;
    // An unreadable child is skipped so that the rest of the schema is still scanned.
    if (ReadPage(index, child) != kStatusOk) continue;
    const size_t header = format::HeaderOffset(index);
    const uint8_t type = Get1(child, header);
    if (type == format::kLeafTablePage) {
      ScanSchemaLeaf(child, header, table, roots);
    } else if (type == format::kInteriorTablePage) {
      FindRootPagesBelow(child, table, roots, visited, depth + 1);
    }
  }
}

// One schema leaf: every cell whose type, name or table-name column equals
// `table` adds its root page (column 4) unless that is 0.
//
//   schema row:  type | name | tbl_name | rootpage | sql
void CSqliteFileParser::ScanSchemaLeaf(std::span<const uint8_t> page, size_t headerOffset,
                                       std::string_view table, PageKeyMap& roots) const {
  for (const uint16_t o : CellOffsets(page, headerOffset)) {
    size_t pos = o;
    if (pos >= page.size()) continue;
    const format::Varint payload = GetVarint(page, pos);
    pos += payload.length;
    const format::Varint rowId = GetVarint(page, pos);
    pos += rowId.length;
    const format::Varint headerSize = GetVarint(page, pos);
    // A cell is skipped whole when any of its three leading varints runs off the page.
    if (!payload.complete || !rowId.complete || !headerSize.complete) continue;
    const size_t headerStart = pos;
    if (headerSize.value > page.size() - headerStart) continue;
    const size_t headerEnd = headerStart + size_t(headerSize.value);
    size_t typePos = headerStart + headerSize.length;
    size_t cursor = headerEnd;  // advanced only past non-empty text columns
    bool marked = false;
    // `column` counts from 1, so column 4 is rootpage after type, name and tbl_name.
    for (int column = 1; typePos < headerEnd && cursor <= page.size(); ++column) {
      const format::Varint serial = GetVarint(page, typePos, headerEnd - typePos);
      if (!serial.complete) break;
      typePos += serial.length;
      const uint64_t n = serial.value;
      if (column == 4) {
        // The root is taken only when one of the first three text columns matched `table`.
        if (!marked) break;
        uint64_t root = 0;
        // Serial types 1 to 6 are big-endian integers read byte by byte. Serial type 9 is the
        // constant 1 with no content bytes; anything else leaves root 0.
        if (n >= 1 && n <= 6) {
          const uint64_t size = format::ContentSize(n);
          if (cursor + size > page.size()) break;
          for (uint64_t b = 0; b < size; ++b) root = root << 8 | page[cursor + b];
        } else if (n == 9) {
          root = 1;
        }
        // A root outside the file or equal to 0 (views, triggers) adds nothing.
        if (root != 0 && root <= pageCount_) roots.emplace(uint32_t(root - 1), -1);
        break;
      }
      // Odd serial types from 13 up are text of (n - 13) / 2 bytes: type 23 is 5 bytes, so a name
      // like "calls" can match.
      if (n > 13 && n % 2 == 1) {
        const uint64_t length = (n - 13) / 2;
        if (length > page.size() - cursor) break;
        if (length == table.size() &&
            std::memcmp(page.data() + cursor, table.data(), table.size()) == 0) {
          marked = true;
        }
        cursor += size_t(length);
      }
    }
  }
}

Status CSqliteFileParser::CollectLiveCells(std::span<const uint8_t> page, uint32_t pageIndex,
                                           CellMap& cells) {
  // The starting page is marked visited so a child that points back to it is not entered.
  std::set<uint32_t> visited{pageIndex};
  return WalkLiveCells(page, pageIndex, cells, visited, 1);
}

// Leaves below the table page `page`: each page is entered once (a page that
// lists itself or an ancestor is not walked again) and no deeper than the
// format allows.
Status CSqliteFileParser::WalkLiveCells(std::span<const uint8_t> page, uint32_t pageIndex,
                                        CellMap& cells, std::set<uint32_t>& visited, int depth) {
  const size_t header = format::HeaderOffset(pageIndex);
  const uint8_t type = Get1(page, header);
  if (type == format::kLeafTablePage) {
    // A leaf ends the walk on this branch; its offsets overwrite any earlier entry for the same
    // page.
    cells[pageIndex] = CellOffsets(page, header);
    return kStatusOk;
  }
  if (type != format::kInteriorTablePage || depth > format::kMaxTreeDepth) return kStatusOk;
  PageKeyMap children;
  CollectChildren(page, children);
  std::vector<uint8_t> child(pageSize_);
  for (const auto& [index, key] : children) {
    if (!visited.insert(index).second) continue;
    // Unlike the schema scan, a failed read aborts the whole walk with its status, keeping the
    // cells gathered so far.
    if (Status s = ReadPage(index, child); s != kStatusOk) return s;
    if (Status s = WalkLiveCells(child, index, cells, visited, depth + 1); s != kStatusOk) {
      return s;
    }
  }
  return kStatusOk;
}

size_t CSqliteFileParser::SumVarintLengths(std::span<const uint8_t> bytes, int count) const {
  size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    // Running out of bytes before `count` varints, or meeting an unfinished varint, gives 0.
    if (pos >= bytes.size()) return 0;
    const format::Varint v = GetVarint(bytes, pos);
    if (!v.complete) return 0;
    pos += v.length;
  }
  return pos;
}

uint64_t CSqliteFileParser::RecordExtent(std::span<const uint8_t> bytes, uint64_t hint,
                                         uint64_t limit) const {
  return RecordExtentFor(bytes, lastExpectedColumnCount_, hint, limit);
}

uint64_t CSqliteFileParser::RecordExtentFor(std::span<const uint8_t> bytes, int32_t columns,
                                            uint64_t hint, uint64_t limit) {
  // Results above `limit` mean the record cannot fit: limit + 1 is returned for empty bytes or
  // unreadable serial types.
  if (bytes.empty()) return limit + 1;
  size_t typeBytes = 0;
  if (columns > 0) {
    // With N = 3 and a first byte of 0, three varints are serial types; with any other first byte,
    // only two.
    const int count = bytes[0] == 0 ? columns : columns - 1;
    size_t pos = 0;
    for (int i = 0; i < count; ++i) {
      const format::Varint v = GetVarint(bytes, pos);
      if (!v.complete) return limit + 1;  // the serial types run past the bytes
      pos += v.length;
    }
    typeBytes = pos;
  } else {
    typeBytes = size_t(std::min<uint64_t>(hint, bytes.size()));
  }
  uint64_t total = typeBytes;
  // Each serial type adds its content size, and the loop stops once the total passes `limit`.
  // Without a column count, hint 3 and serial types 1, 15 and 17 give 3 + 1 + 1 + 2 = 7.
  for (size_t pos = 0; pos < typeBytes && total <= limit;) {
    const format::Varint v = GetVarint(bytes, pos, typeBytes - pos);
    if (v.length == 0) break;
    pos += v.length;
    const uint64_t size = format::ContentSize(v.value);
    total = size > limit ? limit + 1 : total + size;
  }
  return total;
}

Status CSqliteFileParser::ReadCellPayload(std::span<const uint8_t> page, uint32_t cellOffset,
                                          uint32_t nextOffset, CellPayload& payload) const {
  payload = CellPayload{};
  // The page must be at least a full page and the cell must start inside it.
  if (page.size() < pageSize_ || cellOffset >= pageSize_ || pageSize_ == 0) return kStatusMissing;
  page = page.first(pageSize_);
  if (nextOffset <= cellOffset || nextOffset > pageSize_) nextOffset = pageSize_;
  const size_t o = cellOffset;
  const format::Varint length = GetVarint(page, o, pageSize_ - o);
  const format::Varint rowId = GetVarint(page, o + length.length);
  if (!length.complete || !rowId.complete) return kStatusMissing;
  payload.payloadLength = length.value;
  payload.rowId = rowId.value;
  // recordOffset lets Record() skip the payload-length and row-id varints, whether the bytes are
  // local or rebuilt.
  payload.recordOffset = length.length + rowId.length;
  const size_t bodyStart = o + payload.recordOffset;
  if (bodyStart > pageSize_) return kStatusMissing;
  return ReadPayload(page, o, bodyStart, false, payload);
}

Status CSqliteFileParser::ReadIndexCellPayload(std::span<const uint8_t> page, uint32_t cellOffset,
                                               bool interior, CellPayload& payload) const {
  payload = CellPayload{};
  if (page.size() < pageSize_ || cellOffset >= pageSize_ || pageSize_ == 0) return kStatusMissing;
  page = page.first(pageSize_);
  // An interior index cell starts with a 4-byte child page number before P; index cells carry no
  // row id.
  const size_t o = cellOffset + (interior ? 4 : 0);
  if (o >= pageSize_) return kStatusMissing;
  const format::Varint length = GetVarint(page, o, pageSize_ - o);
  if (!length.complete) return kStatusMissing;
  payload.payloadLength = length.value;
  payload.recordOffset = length.length;
  return ReadPayload(page, o, o + length.length, true, payload);
}

Status CSqliteFileParser::ReadPayload(std::span<const uint8_t> page, size_t o, size_t bodyStart,
                                      bool index, CellPayload& payload) const {
  const uint64_t p = payload.payloadLength;
  const size_t local =
      size_t(std::min<uint64_t>(LocalPayloadSize(p, index), pageSize_ - bodyStart));
  if (local == p) {
    // The span starts at the cell so Bytes() includes the leading varints; it points into `page`
    // and lives only as long as that buffer.
    payload.local_ = page.subspan(o, payload.recordOffset + local);
    return kStatusOk;
  }
  // For these cases no overflow chain is followed: local larger than P, P above the format maximum
  // or above the whole database, or no room for the 4-byte overflow page number.
  if (p < local || p > format::kMaxPayload || p > pageCount_ * uint64_t(pageSize_) ||
      bodyStart + local + 4 > pageSize_) {
    // Truncated by the page end, or a spilled payload that cannot be real:
    // what the page holds, for the decoders to judge.
    payload.local_ = page.subspan(o, payload.recordOffset + local);
    return kStatusOk;
  }
  const uint64_t usable = pageSize_ - reservedBytes_;

  payload.overflowed = true;
  // The rebuilt copy begins at the cell start too, keeping recordOffset valid in it.
  payload.rebuilt_.assign(page.begin() + long(o), page.begin() + long(bodyStart + local));
  uint64_t remaining = p - local;
  uint32_t next = Get4(page, bodyStart + local);
  std::vector<uint8_t> overflow(pageSize_);
  std::set<uint32_t> seen;
  while (remaining > 0 && next != 0) {
    // `seen` ends a chain that revisits a page; a next number of 0 ends it normally.
    if (next > pageCount_ || !seen.insert(next).second) break;  // outside the file, or a loop
    // A failed read returns its status, with what was gathered so far left in the payload.
    if (Status s = ReadPage(next - 1, overflow); s != kStatusOk) return s;
    // Each overflow page holds a 4-byte next-page number, then up to usable - 4 bytes. With
    // 4096-byte pages, P = 5000 keeps 908 locally and takes the other 4092 from one page.
    const size_t take = size_t(std::min<uint64_t>(remaining, usable - 4));
    payload.rebuilt_.insert(payload.rebuilt_.end(), overflow.begin() + 4,
                            overflow.begin() + 4 + long(take));
    remaining -= take;
    next = Get4(overflow, 0);
  }
  return kStatusOk;
}

// Local part by the file format's rule for a table leaf cell: all of P when
// it fits in X = U - 35 bytes, else K or M bytes followed by the overflow
// page number.
uint64_t CSqliteFileParser::LocalPayloadSize(uint64_t p, bool index) const {
  const uint64_t usable = pageSize_ - reservedBytes_;
  // Worked for usable 4096: table maxLocal 4061, index maxLocal 1002, minLocal 489.
  const uint64_t maxLocal = index ? (usable - 12) * 64 / 255 - 23 : usable - 35;
  const uint64_t minLocal = (usable - 12) * 32 / 255 - 23;
  if (p <= maxLocal) return p;
  // For P = 5000 and usable 4096: 489 + (5000 - 489) % 4092 = 908, which is at most 4061, so 908
  // bytes stay local.
  const uint64_t k = minLocal + (p - minLocal) % (usable - 4);
  return k <= maxLocal ? k : minLocal;
}

size_t CSqliteFileParser::CellSize(std::span<const uint8_t> page, uint32_t cellOffset) const {
  if (cellOffset >= page.size()) return 0;
  const format::Varint length = GetVarint(page, cellOffset);
  const format::Varint rowId = GetVarint(page, cellOffset + length.length);
  // The table-leaf rule always applies here, since `index` defaults to false.
  const uint64_t local = LocalPayloadSize(length.value);
  const uint64_t size = length.length + rowId.length + local + (local < length.value ? 4 : 0);
  // The size is clamped to the bytes left on the page, so a spill running past the page end cannot
  // be reported.
  return size_t(std::min<uint64_t>(size, page.size() - cellOffset));
}

std::optional<std::string> CSqliteFileParser::TableSql(std::string_view table) {
  auto found = FindSchemaTable(table);
  if (!found) return std::nullopt;
  return std::move(found->sql);
}

std::optional<std::string> CSqliteFileParser::SchemaTableName(std::string_view table) {
  auto found = FindSchemaTable(table);
  if (!found) return std::nullopt;
  return std::move(found->name);
}

// The schema row of type "table" named `table` (without regard to letter
// case), read through the live schema b-tree with overflow payloads.
std::optional<CSqliteFileParser::SchemaTable> CSqliteFileParser::FindSchemaTable(
    std::string_view table) {
  if (!IsOpen()) return std::nullopt;
  std::vector<uint8_t> page(pageSize_);
  if (ReadPage(0, page) != kStatusOk) return std::nullopt;
  CellMap cells;
  // A walk that fails part way is still searched if it collected any leaf.
  if (CollectLiveCells(page, 0, cells) != kStatusOk && cells.empty()) return std::nullopt;
  for (const auto& [index, offsets] : cells) {
    // The shared buffer is refilled with each leaf because the walk above left it holding some
    // other page.
    if (ReadPage(index, page) != kStatusOk) continue;
    for (const uint16_t o : offsets) {
      CellPayload payload;
      // Passing the page size says no cell follows, the same as the default for a last cell.
      if (ReadCellPayload(page, o, pageSize_, payload) != kStatusOk) continue;
      DecodedRow row;
      // Schema rows need at least five columns so that sql (column 5) can be read.
      if (DecodeRecord(payload.Record(), row) != kStatusOk || row.columns.size() < 5) continue;
      const ColumnValue& type = row.columns[0];
      const ColumnValue& name = row.columns[1];
      const ColumnValue& sql = row.columns[4];
      // The type must be exactly "table", while the name compares without regard to case.
      if (type.IsText() && type.Text() == "table" && name.IsText() &&
          EqualsNoCase(name.Text(), table) && sql.IsText()) {
        return SchemaTable{std::string(name.Text()), std::string(sql.Text())};
      }
    }
  }
  return std::nullopt;
}

std::vector<std::string> CSqliteFileParser::TableColumnNames(std::string_view table) {
  const auto sql = TableSql(table);
  if (!sql) return {};
  // SQL that does not parse as CREATE TABLE gives no columns, the same as an unknown table.
  auto schema = ParseCreateTable(*sql);
  return schema ? std::move(schema->columns) : std::vector<std::string>{};
}

}  // namespace retrivo::dbrecovery

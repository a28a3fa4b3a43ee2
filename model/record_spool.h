// The record spool: where the records of the big lists of a scan (messages,
// WhatsApp messages) wait while the scan and its front ends use them.
//
// A phone's message stores can hold millions of rows; kept as objects in
// memory they would need gigabytes. A spool holds each record as a few dozen
// encoded bytes instead, appended one after the other:
//
//   offset 0                                              end
//   | record 0 bytes | record 1 bytes | ... | record N bytes |
//
// and a list keeps only where each of its records starts and how long it is
// (a RecordRef, record_list.h). Records are never changed in place: a changed
// record is appended again and its list points to the new bytes.
//
// Two kinds of spool, the same to their users:
//   file    an unnamed file in a private folder (the run folder of the scan):
//           it is unlinked the moment it is made, so nothing of it is left on
//           disk when the program ends, however it ends; only a write buffer
//           stays in memory
//   memory  chunks in memory, for lists made outside a scan (tests, readers
//           called on their own) or when no file can be made
//
// Appends and reads may come from different threads (the scan thread appends
// while a window reads what is there); a spool serialises them itself.
//
// The thread's current spool: while a SpoolScope is alive on a thread, lists
// made on that thread keep their records in its spool (the scan driver opens
// one for the scan thread). A list made elsewhere makes a memory spool of its
// own on its first append.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace retrivo {

class RecordSpool {
 public:
  // A spool in an unnamed file inside `folder` (which must exist and be
  // private), or a memory spool when the file cannot be made.
  static std::shared_ptr<RecordSpool> InFolder(const std::filesystem::path& folder);
  static std::shared_ptr<RecordSpool> InMemory();

  ~RecordSpool();
  RecordSpool(const RecordSpool&) = delete;
  RecordSpool& operator=(const RecordSpool&) = delete;

  // Appends `bytes`; returns the offset they start at. A file spool that can
  // no longer write (disk full) keeps what follows in memory: no record is
  // ever lost.
  uint64_t Append(std::string_view bytes);

  // The `size` bytes at `offset` (both from an Append) into `out`.
  void Read(uint64_t offset, uint32_t size, std::string& out) const;

  [[nodiscard]] bool OnDisk() const { return fd_ >= 0; }
  [[nodiscard]] uint64_t Size() const;

 private:
  RecordSpool() = default;

  static constexpr size_t kChunk = 1 << 20;  // memory chunks and the file's write buffer

  void FlushLocked();
  void ReadLocked(uint64_t offset, size_t size, char* out) const;

  mutable std::mutex mutex_;
  int fd_ = -1;
  uint64_t fileEnd_ = 0;     // bytes written to the file; the buffer continues from here
  std::string writeBuffer_;  // file spool: bytes not yet written
  // Memory spool (and a file spool after a failed write): chunks of kChunk
  // bytes holding offsets [memoryStart_, end).
  uint64_t memoryStart_ = 0;
  std::vector<std::unique_ptr<char[]>> chunks_;
  uint64_t end_ = 0;
};

// Makes `spool` the current spool of this thread while it lives.
class SpoolScope {
 public:
  explicit SpoolScope(std::shared_ptr<RecordSpool> spool);
  ~SpoolScope();
  SpoolScope(const SpoolScope&) = delete;
  SpoolScope& operator=(const SpoolScope&) = delete;

  // The current spool of this thread, or null.
  static const std::shared_ptr<RecordSpool>& Current();

 private:
  std::shared_ptr<RecordSpool> previous_;
};

}  // namespace retrivo

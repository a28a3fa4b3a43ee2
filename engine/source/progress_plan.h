// A plan of a scan's progress: each step's share of the bar in proportion to
// the work it is expected to do.
//
// Fixed shares (progress_book.h) give every step about the same part of the
// bar, whatever it reads. On a large backup one chat store can take three
// quarters of the scan: the bar races through the small steps, then stands
// still for seconds at a time. A backup folder knows, once its manifest is
// read, what each step will read, so it plans the shares instead:
//
//   estimated cost of a step (nanoseconds on a current desktop)
//   -----------------------------------------------------------------------
//   manifest pass (camera media,    200 per manifest entry walked
//   attachments, app files)         + 15,000 per entry whose file is probed
//   database step (messages,        6 per byte of the stored file and of
//   contacts, calls, notes)         its log (+ 1 per byte copied when the
//                                   log makes a working copy of the two)
//   WhatsApp chats                  as a database step, 15 per byte: its
//                                   rows are small, many to a page
//   preparation, WhatsApp           nothing (the manifest is read already;
//   attachments                     the attachments were gathered before)
//
// The points still free are shared out by largest remainder, every step
// getting at least one: the shares add up to exactly the points given, so
// the bar ends where the plan says and never stands on a step that has no
// point of its own. Only relative costs matter: a slower machine slows
// every step alike.
#pragma once

#include <array>
#include <cstdint>

#include "engine/source/scan_step.h"

namespace retrivo {

// Estimated costs of the table above, nanoseconds.
inline constexpr uint64_t kWalkedEntryCost = 200;      // a manifest entry passed over
inline constexpr uint64_t kProbedEntryCost = 15'000;   // a manifest entry whose file is probed
inline constexpr uint64_t kDatabaseByteCost = 6;       // a byte of a database read
inline constexpr uint64_t kChatStoreByteCost = 15;     // a byte of a WhatsApp chat store read
inline constexpr uint64_t kCopiedByteCost = 1;         // a byte copied into a working copy

// What the steps of one scan will read, indexed by step.
struct ScanWork {
  uint64_t manifestEntries = 0;                           // walked by each manifest pass
  std::array<uint64_t, kScanStepCount> probedEntries{};   // manifest passes: files probed
  std::array<uint64_t, kScanStepCount> databaseBytes{};   // database steps: file + log
  std::array<uint64_t, kScanStepCount> copiedBytes{};     // of those, copied with their log
};

using StepCosts = std::array<uint64_t, kScanStepCount>;
using StepShares = std::array<int32_t, kScanStepCount>;

// The estimated cost of each step (the table above); 0 for "Done".
[[nodiscard]] StepCosts EstimateStepCosts(const ScanWork& work);

// Splits `points` among the steps from "Preparing" to "WhatsApp
// attachments" in proportion to `costs`, each at least one point while the
// points last (earlier steps first); "Done" gets none. The shares add up to
// `points` (0 when `points` is not positive).
[[nodiscard]] StepShares SplitPoints(const StepCosts& costs, int32_t points);

}  // namespace retrivo

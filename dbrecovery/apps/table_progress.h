// Progress while one big table is read.
//
// A message store of a gigabyte takes many seconds to read; per-table
// reports would leave the scan's progress standing still all that time. A
// TableProgress is told the page of every cell the table's read reaches
// (RowHandlers::reached) and reports, at most once an interval (kInterval
// unless told otherwise), a percentage between `from` and `to` of the step:
// the share of the file's pages met so far. A table is walked twice (its
// live rows, then the deleted ones on the same pages and the free pages),
// but the second walk meets only the pages that hold something to carve: on
// a message store both walks together change page about as often as the
// file has pages (0.9 times on a 500 MB store), so that is the measure. The
// share stays below `to` until the read ends.
//
// A non-zero answer of the callback is kept (Answer()); from then on every
// cell is refused, so the read ends without decoding anything more.
#pragma once

#include <chrono>
#include <cstdint>

#include "dbrecovery/apps/progress_context.h"

namespace retrivo::dbrecovery {

class TableProgress {
 public:
  static constexpr std::chrono::milliseconds kInterval{250};

  TableProgress(const ProgressContext& progress, int32_t from, int32_t to, uint64_t pageCount,
                std::chrono::milliseconds interval = kInterval);

  // A cell of page `pageIndex` is about to be read; false once the callback
  // asked to stop.
  bool Reached(uint32_t pageIndex);

  // The callback's non-zero answer, or 0.
  [[nodiscard]] Status Answer() const { return answer_; }

 private:
  using Clock = std::chrono::steady_clock;

  const ProgressContext& progress_;
  std::chrono::milliseconds interval_;
  int32_t from_ = 0;
  int32_t to_ = 0;
  uint64_t expectedVisits_ = 1;  // page changes a whole read is expected to make
  uint64_t visits_ = 0;          // page changes so far
  uint32_t lastPage_ = UINT32_MAX;
  uint32_t cellsSinceClock_ = 0;
  int32_t shown_ = 0;
  Clock::time_point lastReport_;
  Status answer_ = kStatusOk;
};

}  // namespace retrivo::dbrecovery

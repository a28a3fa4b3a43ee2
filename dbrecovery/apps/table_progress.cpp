/*
 * Turns the page of each cell a table read reaches into a throttled percentage. Reached counts
 * page changes, reads the clock only every 64th cell, and once an interval has passed maps the
 * visits seen onto from..to, never letting the shown value fall back or reach `to`. The callback's
 * first non-zero answer sticks, so every later Reached returns false at once.
 */
#include "dbrecovery/apps/table_progress.h"

#include <algorithm>

namespace retrivo::dbrecovery {

namespace {

// The clock is read once every this many cells.
constexpr uint32_t kCellsPerClockRead = 64;

}  // namespace

TableProgress::TableProgress(const ProgressContext& progress, int32_t from, int32_t to,
                             uint64_t pageCount, std::chrono::milliseconds interval)
    : progress_(progress),
      interval_(interval),
      from_(from),
      to_(std::max(from, to)),
      expectedVisits_(std::max<uint64_t>(1, pageCount)),
      shown_(from),
      lastReport_(Clock::now()) {}

bool TableProgress::Reached(uint32_t pageIndex) {
  if (answer_ != kStatusOk) return false;
  if (pageIndex != lastPage_) {
    lastPage_ = pageIndex;
    ++visits_;
  }
  if (!progress_.callback || ++cellsSinceClock_ < kCellsPerClockRead) return true;
  cellsSinceClock_ = 0;
  const Clock::time_point now = Clock::now();
  if (now - lastReport_ < interval_) return true;
  lastReport_ = now;
  const uint64_t seen = std::min(visits_, expectedVisits_);
  // From 10 to 50 with 200 expected visits and 50 seen: 10 + 40 * 50 / 200 = 20.
  const auto percent =
      from_ + static_cast<int32_t>(static_cast<uint64_t>(to_ - from_) * seen / expectedVisits_);
  // Never back, never the end before the read has ended.
  shown_ = std::max(shown_, std::min(percent, to_ > from_ ? to_ - 1 : to_));
  answer_ = progress_.Report(shown_);
  return answer_ == kStatusOk;
}

}  // namespace retrivo::dbrecovery

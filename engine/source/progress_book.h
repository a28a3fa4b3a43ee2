// Progress bookkeeping of a scan.
//
// A scan reports one whole percentage of the complete scan, 0 to 100. Each
// source keeps the percentage already reached (`progressBase`) and the share
// of one step (`progressSpan`):
//
//   inside a loop over n entries   base + spans x span x (i+1) / n
//                                  (spans = 2 for camera media and the device
//                                  source's app files)
//   at the end of an operation     base += share; report base
//
//   operation                  share
//   ------------------------   ---------
//   camera media               2 x span
//   messages                   span / 2
//   message attachments        span
//   contacts, calls, notes     span / 2 each
//   app files                  span       (2 x span for the device source)
//   WhatsApp chats             span
//   WhatsApp attachments       span
//
// A backup folder's `Prepare` starts with base 0 and span 11; the device
// source starts the collectors at base 20, span 10. Those are fixed shares:
// a source that knows beforehand what its steps will read plans each step's
// share instead (`plannedShare`, progress_plan.h), and every loop, reader
// and closing report of the step then uses that share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/source/progress_plan.h"
#include "model/status.h"

namespace retrivo {

struct ProgressBook {
  ProgressCallback callback = nullptr;  // null: no reports
  intptr_t userValue = 0;               // handed back to `callback`
  int32_t progressBase = 0;             // percentage already reached
  int32_t progressSpan = 0;             // share of one step
  int32_t plannedShare = -1;            // share of the running step; -1: fixed

  // The share of the running step: the planned one, else `fixedShare`
  // (a multiple of the span, as in the table above).
  [[nodiscard]] int32_t StepShare(int32_t fixedShare) const {
    return plannedShare >= 0 ? plannedShare : fixedShare;
  }

  // Makes `step`'s share in `plan` the running one; fixed shares without a
  // plan.
  void UseShareOf(const std::optional<StepShares>& plan, ScanStep step) {
    plannedShare = plan ? (*plan)[static_cast<size_t>(step)] : -1;
  }

  // Asks the callback about `percent`: its answer, or 0 without a callback.
  [[nodiscard]] Status Report(int32_t percent) const {
    return callback ? callback(userValue, percent) : kStatusOk;
  }

  // base + share x done / count, the share being the planned one or spans x
  // span (64-bit arithmetic; count 0 gives base).
  [[nodiscard]] int32_t LoopPercent(size_t done, size_t count, int32_t spans = 1) const {
    if (count == 0) return progressBase;
    const int64_t share = StepShare(spans * progressSpan);
    const int64_t part = share * static_cast<int64_t>(done);
    return progressBase + static_cast<int32_t>(part / static_cast<int64_t>(count));
  }

  // Adds `share` to the base and reports the new base.
  [[nodiscard]] Status Advance(int32_t share) {
    progressBase += share;
    return Report(progressBase);
  }
};

}  // namespace retrivo

// The progress context an extraction step reports through.
//
// A step reports percentages between `base` and `base + span`; the caller
// chooses both. A non-zero answer of the callback ends the step with that
// answer.
#pragma once

#include <cstdint>

#include "model/status.h"

namespace retrivo::dbrecovery {

struct ProgressContext {
  ProgressCallback callback = nullptr;  // null: no reports
  intptr_t userValue = 0;               // handed back to `callback`
  int32_t base = 0;                     // percentage reached before the step
  int32_t span = 0;                     // share of the step

  // Asks the callback about `percent`: its answer, or 0 without a callback.
  [[nodiscard]] Status Report(int32_t percent) const {
    return callback ? callback(userValue, percent) : kStatusOk;
  }
};

}  // namespace retrivo::dbrecovery

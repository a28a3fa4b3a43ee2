// Progress of an operation that writes one file: a copied stored file or a
// chat transcript.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "model/status.h"

namespace retrivo {

// (user value, percent 0..100, status of the last write or 0, destination
// path) -> 0 to go on, anything else to stop; a non-zero answer becomes the
// status of the running operation.
using FileProgressCallback = int32_t (*)(intptr_t userValue, int32_t percent, Status status,
                                         const std::filesystem::path& destination);

// A reader's hook for the progress of writing `destination`: each percent
// goes to `progress`; false once it answered non-zero (a stop). Empty
// without a callback.
inline std::function<bool(int32_t)> FileProgressHook(const std::filesystem::path& destination,
                                                     FileProgressCallback progress,
                                                     intptr_t userValue) {
  if (progress == nullptr) return {};
  return [destination, progress, userValue](int32_t percent) {
    return progress(userValue, percent, kStatusOk, destination) == 0;
  };
}

}  // namespace retrivo

// Progress of an operation that writes one file: a copied stored file or a
// chat transcript.
#pragma once

#include <cstdint>
#include <filesystem>

#include "model/status.h"

namespace retrivo {

// (user value, percent 0..100, status of the last write or 0, destination
// path) -> 0 to go on, anything else to stop; a non-zero answer becomes the
// status of the running operation.
using FileProgressCallback = int32_t (*)(intptr_t userValue, int32_t percent, Status status,
                                         const std::filesystem::path& destination);

}  // namespace retrivo

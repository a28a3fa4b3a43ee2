// The engine's name for platform::UniqueFd.
#pragma once

#include "platform/unique_fd.h"

namespace retrivo {
using platform::UniqueFd;
}  // namespace retrivo

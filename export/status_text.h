// Texts of the statuses a recover run shows for a file.
#pragma once

#include <string>

#include "model/status.h"

namespace retrivo {

// "Success" for 0; the engine's own texts for its statuses (87, 30, 2, 1006,
// 6009, -110), which take precedence over system errors of the same number;
// the system's text (strerror) for any other system error code.
std::string StatusText(Status status);

}  // namespace retrivo

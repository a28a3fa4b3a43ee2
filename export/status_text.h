// Texts of the statuses a recover run shows for a file.
#pragma once

#include <string>

#include "model/status.h"

namespace retrivo {

// "Success" for 0; the engine's own texts for its statuses (87, 30, 2, 1006,
// 6009, -110); the system's text (strerror) for a system error
// (SystemError(errno)), which never shares a number with our own; "Error N"
// for anything else.
std::string StatusText(Status status);

}  // namespace retrivo

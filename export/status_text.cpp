/*
 * Turns a Status into the text a recover run shows for a file. Engine statuses have fixed texts,
 * system errors get the system's strerror_r text, and any other status reads "Error N".
 */
#include "export/status_text.h"

#include <cstring>

namespace retrivo {
namespace {

std::string SystemErrorText(int number) {
  char buffer[256];
  // GNU strerror_r returns the text (possibly a static one).
  return strerror_r(number, buffer, sizeof buffer);
}

}  // namespace

std::string StatusText(Status status) {
  switch (status) {
    case kStatusOk:
      return "Success";
    case kStatusStopped:
      return "Stopped by the user";
    case kStatusMissing:
      return "The file is missing, or its data is invalid";
    case kStatusShortRead:
      return "The file ended early";
    case kStatusQueryFailed:
      return "The database query failed";
    case kStatusManifestUnreadable:
      return "The backup manifest cannot be read";
    case kStatusWrongPassword:
      return "Wrong backup password";
    default:
      break;
  }
  // The switch has already handled the engine's own statuses. A status that is neither one of them
  // nor a system error, say 42, reads "Error 42".
  if (IsSystemError(status)) return SystemErrorText(SystemErrorNumber(status));
  return "Error " + std::to_string(status);
}

}  // namespace retrivo

/*
 * Registers --utc on a command and, when set, puts the process time zone to UTC through TZ.
 */
#include "cli/utc_option.h"

#include <cstdlib>
#include <ctime>

namespace retrivo::cli {

void AddUtcFlag(CLI::App& command, bool& utc) {
  command.add_flag("--utc", utc, "write every date in UTC instead of the local time zone");
}

void UseUtcWhenAsked(bool utc) {
  if (!utc) return;
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
}

}  // namespace retrivo::cli

// --utc of the commands that show or write dates (scan, export).
//
// Readers write the local text of every date as they decode it, and an
// export names its folders by the local time of the run. So the whole run
// is put into the zone UTC (TZ=UTC0) before anything reads a date: every
// `date` of `scan --json` equals its `dateUtc`, and every page, transcript
// and CSV file states its dates with "UTC" / "Z".
#pragma once

#include <CLI/CLI.hpp>

namespace retrivo::cli {

void AddUtcFlag(CLI::App& command, bool& utc);

// Puts the process into UTC when `utc` is set; call before any thread starts.
void UseUtcWhenAsked(bool utc);

}  // namespace retrivo::cli

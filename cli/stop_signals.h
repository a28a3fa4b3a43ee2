// Stopping retrivo-cli from outside: Ctrl-C (SIGINT), SIGTERM (a shutdown, a
// service manager, kill) and SIGHUP (the terminal went away) all ask the
// running command to stop. The command then ends its work the way a stop
// button would: the scan or export stops at its next step, decrypted files
// and a device's temporary backup are deleted, and a device's backup
// encryption is switched back on. It exits with 128 + the signal's number.
//
// The handler only sets flags (and raises the device link's stop counter);
// everything else happens on the command's own thread.
#pragma once

#include <atomic>

namespace retrivo::cli {

// Installs the handlers for the life of the object (one, in main).
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

// Set once a stop signal arrived.
const std::atomic<bool>& StopRequested();

// The exit code for a command that stopped: 128 + the signal that asked
// (130 for Ctrl-C), or 130 when none did.
int StoppedExitCode();

}  // namespace retrivo::cli

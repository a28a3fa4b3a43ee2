#include "cli/stop_signals.h"

#include <signal.h>

#include "device/device_connection.h"

namespace retrivo::cli {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<bool> gStopRequested{false};
std::atomic<int> gStopSignal{0};
struct sigaction gPrevious[sizeof kStopSignals / sizeof kStopSignals[0]];

// Only lock-free atomics are touched here.
extern "C" void OnStopSignal(int signal) {
  gStopSignal.store(signal);
  gStopRequested.store(true);
  device::StopCounter().fetch_add(1);
}

}  // namespace

StopSignals::StopSignals() {
  (void)device::StopCounter();  // made before any handler may run
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking read (the password prompt) returns at once.
  action.sa_flags = 0;
  for (size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; ++i) {
    ::sigaction(kStopSignals[i], &action, &gPrevious[i]);
  }
}

StopSignals::~StopSignals() {
  for (size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; ++i) {
    ::sigaction(kStopSignals[i], &gPrevious[i], nullptr);
  }
}

const std::atomic<bool>& StopRequested() {
  return gStopRequested;
}

int StoppedExitCode() {
  const int signal = gStopSignal.load();
  return 128 + (signal != 0 ? signal : SIGINT);
}

}  // namespace retrivo::cli

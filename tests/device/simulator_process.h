// The device simulator (simulator/device_simulator.py) run by a test: started
// on a free port with USBMUXD_SOCKET_ADDRESS pointed at it, stopped when the
// object goes. Also builds the simulated phone's files.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pair_record.h"

namespace retrivo::test {

inline constexpr const char* kSimulatedUdid = "00008030-001A2B3C4D5E6F70";

struct SimulatorOptions {
  std::string ios = "12.4";
  std::string fault = "none";   // see the simulator's --fault
  std::string password;         // the device's backup password (encrypting)
  std::filesystem::path phone;  // a backup folder whose files the phone holds
  std::filesystem::path sentinel;
  std::string nameBytes;    // the device name as raw bytes in hex (not UTF-8, ...)
  std::string nameEscaped;  // the device name with Python escapes ("A\\x00B\\xe9")
};

class SimulatorProcess {
 public:
  SimulatorProcess() = default;
  ~SimulatorProcess() { Stop(); }
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // Empty on success, else why the simulator could not run (skip reason).
  std::string Start(const std::filesystem::path& workFolder, const SimulatorOptions& options);
  void Stop();

  [[nodiscard]] int Port() const { return port_; }
  // The simulator's record of what the host did.
  [[nodiscard]] nlohmann::json State() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path stateFile_;
};

// A backup folder (Manifest.db, two-hex-digit layout) for the phone: camera
// pictures, a message attachment, an app file, and the messages database
// from the shared sample data when it is there.
void MakePhoneFolder(const std::filesystem::path& folder);

// Every regular file below `folder`, relative, sorted.
std::vector<std::string> ListFiles(const std::filesystem::path& folder);

}  // namespace retrivo::test

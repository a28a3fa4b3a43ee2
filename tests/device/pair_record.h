// A pairing between a made-up host and the simulated device: three RSA keys,
// a self-signed root and the host and device certificates it signs, written
// as the pair record the usbmuxd service hands to libimobiledevice.
#pragma once

#include <filesystem>

namespace retrivo::test {

struct PairFiles {
  std::filesystem::path pairRecord;       // the pair record (XML plist)
  std::filesystem::path deviceCert;       // the device's TLS certificate (PEM)
  std::filesystem::path deviceKey;        // its private key (PEM)
  std::filesystem::path devicePublicKey;  // "RSA PUBLIC KEY" PEM
};

// Writes the four files into `folder`; false when OpenSSL fails.
bool WritePairFiles(const std::filesystem::path& folder, PairFiles& files);

}  // namespace retrivo::test

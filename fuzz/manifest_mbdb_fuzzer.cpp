// libFuzzer target: arbitrary bytes as a "Manifest.mbdb" of an older backup.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/manifest/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<retrivo::ManifestEntry> manifest;
  (void)retrivo::ReadManifestMbdbBytes(std::span<const uint8_t>(data, size), manifest);
  return 0;
}

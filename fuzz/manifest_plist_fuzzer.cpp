// libFuzzer target: arbitrary bytes as a backup's Manifest.plist (XML or
// binary), read the way the decryption tool reads it, and its key bag.
#include <cstdint>
#include <string>

#include "tools/decrypt/key_bag.h"
#include "tools/decrypt/manifest_plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrivo::backupcrypto;
  std::string error;
  const std::optional<ManifestPlist> manifest = ParseManifestPlist(ByteView(data, size), error);
  if (manifest) (void)ParseKeyBag(manifest->keyBag);
  return 0;
}

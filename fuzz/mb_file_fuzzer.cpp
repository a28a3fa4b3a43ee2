// libFuzzer target: arbitrary bytes as the archived file record of a newer
// manifest (the `file` column of Manifest.db's Files table). A record that
// reads is archived again by our own builder, which must read back the same.
#include <cstdint>
#include <cstdlib>

#include "tools/decrypt/mb_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrivo::backupcrypto;
  const std::optional<MbFile> file = ParseMbFile(ByteView(data, size));
  if (!file) return 0;
  const std::optional<MbFile> again = ParseMbFile(BuildMbFile(*file, "Library/x", 0));
  if (!again || again->protectionClass != file->protectionClass || again->mode != file->mode ||
      again->size != file->size || again->encryptionKey != file->encryptionKey) {
    std::abort();
  }
  return 0;
}

// libFuzzer target: arbitrary text as a backup's Info.plist, read line by
// line the way the backup list reads it.
#include <cstdint>
#include <string_view>

#include "engine/catalogue/info_plist_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  retrivo::BackupItem item;
  retrivo::ReadInfoPlistText(std::string_view(reinterpret_cast<const char*>(data), size), item);
  return 0;
}

// libFuzzer target: arbitrary bytes as the head of a stored file whose
// content type is detected (shorter inputs are padded with zeros to the
// bytes the detectors read); the type found must be one the extension lists
// know.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/media/media_type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> head(data, data + size);
  if (head.size() < retrivo::kTypeProbeBytes) head.resize(retrivo::kTypeProbeBytes, 0);
  const std::string_view extension = retrivo::DetectTypeOfHeader(head);
  if (!extension.empty() && retrivo::KindOfExtension(extension) == retrivo::MediaKind::kNone) {
    std::abort();
  }
  return 0;
}

// Fuzz target: arbitrary bytes as an archived attributed string
// (message.attributedBody) through the typedstream reader. Run it with
// scripts/fuzz.sh typedstream SECONDS; seeds in fuzz/seeds/typedstream/.
#include <cstddef>
#include <cstdint>
#include <span>

#include "dbrecovery/formats/typedstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto read = retrivo::dbrecovery::ReadTypedstreamText({data, size});
  // The text is a copy of bytes of the input: never longer than it.
  if (read.text.size() > size) __builtin_trap();
  return 0;
}

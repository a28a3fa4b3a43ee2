// libFuzzer target: arbitrary bytes as a protocol buffers message through
// the wire reader. Built by fuzz/run.sh protobuf_wire.
#include "fuzz/note_body_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)retrivo::dbrecovery::fuzzing::RunProtobufWireInput(data, size);
  return 0;
}

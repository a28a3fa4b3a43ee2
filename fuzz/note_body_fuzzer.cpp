// libFuzzer target: arbitrary bytes as a note body of the newer notes store
// (and as the message inside one) through the note body decoder. Built by
// fuzz/run.sh note_body.
#include "fuzz/note_body_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)retrivo::dbrecovery::fuzzing::RunNoteBodyInput(data, size);
  return 0;
}

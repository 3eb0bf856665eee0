// libFuzzer entry: arbitrary bytes through the mount-table reader (fuzz_inputs.h).
#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzMountTable(data, size);
  return 0;
}

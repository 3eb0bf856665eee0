// libFuzzer entry: arbitrary bytes through the patch editor (fuzz_inputs.h).
#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzWaveReader(data, size);
  return 0;
}

// libFuzzer entry: arbitrary bytes through the configuration parser (fuzz_inputs.h).
#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzConfigFile(data, size);
  return 0;
}

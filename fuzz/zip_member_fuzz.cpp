// libFuzzer entry: arbitrary bytes through the zip member lookup (fuzz_inputs.h).
#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzZipMember(data, size);
  return 0;
}

// A library for the loading tests: counts the entry calls, refuses to attach when the
// environment asks it to, and tells the test when it is detached.
#include <cstdint>
#include <cstdlib>

namespace {
int attaches = 0;
void (*detachNotice)() = nullptr;
}  // namespace

extern "C" __attribute__((visibility("default"))) int DllMain(void*, uint32_t reason, void*) {
  if (reason == 1) {
    if (std::getenv("VELMO_TEST_REFUSE_ATTACH")) return 0;
    ++attaches;
  } else if (reason == 0 && detachNotice) {
    detachNotice();
  }
  return 1;
}

extern "C" __attribute__((visibility("default"))) int EntryAttachCount() { return attaches; }
extern "C" __attribute__((visibility("default"))) void SetDetachNotice(void (*notice)()) {
  detachNotice = notice;
}

// The other side of the cross-bitness test, built as a 32-bit program: it opens the
// caller's mapping, auto-reset event and semaphore, creates an event of its own, and
// answers each signal by doubling the number in the mapping. Exit code 0 when every
// step worked; the step that failed otherwise.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/kernel/named_objects.h"
#include "platform/kernel/threads.h"

int main(int argc, char** argv) {
  if (argc != 3) return 100;
  const std::string suffix = argv[1];
  const int rounds = std::stoi(argv[2]);
  HANDLE mapping = OpenFileMappingA(("map" + suffix).c_str());
  HANDLE ping = OpenEventA(("ping" + suffix).c_str());
  HANDLE pong = OpenSemaphoreA(("pong" + suffix).c_str());
  if (!mapping || !ping || !pong) return 101;
  if (GetMappingSize(mapping) != 4096) return 102;
  auto* words = static_cast<volatile uint32_t*>(MapViewOfFile(mapping, 0));
  if (!words) return 103;
  HANDLE done = CreateEventA(true, false, ("done" + suffix).c_str());
  if (!done) return 104;
  words[0] = uint32_t(sizeof(void*));
  if (!ReleaseSemaphore(pong, 1, nullptr)) return 105;
  for (int i = 0; i < rounds; ++i) {
    if (WaitForSingleObject(ping, 5000) != WAIT_OBJECT_0) return 106;
    words[2] = words[1] * 2;
    if (!ReleaseSemaphore(pong, 1, nullptr)) return 107;
  }
  if (WaitForSingleObject(done, 5000) != WAIT_OBJECT_0) return 108;
  UnmapViewOfFile(const_cast<uint32_t*>(words));
  CloseHandle(done);
  CloseHandle(pong);
  CloseHandle(ping);
  CloseHandle(mapping);
  return 0;
}

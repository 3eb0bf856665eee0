// A 64-bit process that uses the driver as an application would: it loads libMirello.so
// (which starts or joins the server) and sends requests through `DriverCommand`.
//   mirello_test_client <library> ping <count>     pings, then frees the library
//   mirello_test_client <library> for <seconds>   pings for that long
//   mirello_test_client <library> watch           pings until stdin ends, a line each
//   mirello_test_client <library> status          the status record: "status <size> <reverb>
//                                                 <chorus> <amplification>", set and read back
// Prints "ok <n> failed <n> longest <ms>" at the end; exit 0 when nothing failed.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/base.h"
#include "platform/kernel/processes.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  HMODULE mirello = LoadLibraryA(argv[1]);
  if (!mirello) return 3;
  auto command =
      reinterpret_cast<int (*)(uint32_t, void*, uint32_t)>(GetProcAddress(mirello, "DriverCommand"));
  if (!command) return 4;
  const std::string mode = argv[2];
  if (mode == "status") {
    int32_t record[41];
    std::memset(record, 0x55, sizeof record);
    if (command(6, record, sizeof record) != 1) return 5;
    std::printf("status %d %d %d %d\n", record[0], record[1], record[2], record[3]);
    record[3] = 250;
    if (command(7, record, sizeof record) != 1) return 6;
    std::memset(record, 0x55, sizeof record);
    if (command(6, record, sizeof record) != 1) return 7;
    std::printf("status %d %d %d %d\n", record[0], record[1], record[2], record[3]);
    FreeLibrary(mirello);
    return 0;
  }
  const long amount = argc > 3 ? std::atol(argv[3]) : 0;
  long ok = 0, failed = 0;
  uint32_t longest = 0;
  const uint32_t start = GetTickCount();
  for (long i = 0;; ++i) {
    if (mode == "ping" && i >= amount) break;
    if (mode == "for" && GetTickCount() - start >= uint32_t(amount) * 1000) break;
    if (mode == "watch") {
      pollfd in{0, POLLIN, 0};
      if (poll(&in, 1, 0) > 0) break;  // input or its end: stop
    }
    const uint32_t before = GetTickCount();
    const bool done = command(2, nullptr, 0) == 1;
    const uint32_t took = GetTickCount() - before;
    if (took > longest) longest = took;
    (done ? ok : failed)++;
    if (mode == "watch") {
      std::printf("%c %u\n", done ? '+' : '-', took);
      std::fflush(stdout);
      if (!done) Sleep(5);
    }
  }
  FreeLibrary(mirello);
  std::printf("ok %ld failed %ld longest %u\n", ok, failed, longest);
  return failed == 0 ? 0 : 1;
}

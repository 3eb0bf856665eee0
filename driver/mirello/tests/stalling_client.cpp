// A client that stops at one of the moments where other processes depend on it, so that
// a test can kill or stop it there. It prints one line once it got there, then waits
// until it is killed.
//   stalling_client hold              takes the request block and keeps it
//   stalling_client reply             posts a Ping, gets its reply, keeps the block
//   stalling_client quit              posts Quit, as only the server's own process may
//   stalling_client cut               cuts the request block to zero bytes
//   stalling_client load <library>    loads the library (holding the launch mark when it
//                                     is the first) and never makes a request
// The driver objects are found through VELMO_DRIVER_OBJECT_SUFFIX, as the library's are.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/mirello/request_client.h"
#include "platform/base/base.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/processes.h"

namespace {

[[noreturn]] void Stay(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "load") {
    if (argc < 3 || !LoadLibraryA(argv[2])) return 3;
    Stay("loaded");
  }
  if (mode == "cut") {
    const std::string path = NamedObjectPath(DriverObjectName(kCommandBlockName).c_str());
    if (truncate(path.c_str(), 0) != 0) return 3;
    std::printf("cut\n");
    return 0;
  }
  RequestClient client(nullptr, &GetTickCount);
  if (!client.OpenServerObjects()) return 3;
  if (!client.AcquireCommandBlock(kBlockTimeoutMs)) return 4;
  if (mode == "hold") Stay("held");
  if (mode == "reply") {
    if (client.PostSyncRequest(kPing, 0, kReplyTimeoutMs) != RequestResult::kDone) return 5;
    Stay("replied");
  }
  if (mode == "quit") {
    if (client.PostAsyncRequest(kQuit, 0) != RequestResult::kDone) return 5;
    std::printf("posted\n");
    return 0;
  }
  return 2;
}

// A 32-bit client as the 32-bit shim is one: it opens the running server's objects
// (it never starts a server) and sends synchronous pings and asynchronous requests.
//   mirello_client32 <seconds>
// Prints "bits <n> ok <n> failed <n>"; exit 0 when nothing failed.
#include <cstdio>
#include <cstdlib>

#include "driver/mirello/request_client.h"
#include "platform/base/base.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const uint32_t seconds = uint32_t(std::atoi(argv[1]));
  RequestClient client(nullptr, &GetTickCount);
  if (!client.OpenServerObjects()) return 3;
  long ok = 0, failed = 0;
  const uint32_t start = GetTickCount();
  while (GetTickCount() - start < seconds * 1000) {
    bool done = false;
    if (client.AcquireCommandBlock(kBlockTimeoutMs)) {
      // An unhandled code with a payload: taken and dropped by the server.
      RequestClient::Payload()[0] = 0x5A;
      done = client.PostAsyncRequest(13, 1) == RequestResult::kDone;
    }
    if (done && client.AcquireCommandBlock(kBlockTimeoutMs)) {
      done = client.PostSyncRequest(2, 0, kReplyTimeoutMs) == RequestResult::kDone;
      if (done) client.ReleaseCommandBlock();
    } else {
      done = false;
    }
    (done ? ok : failed)++;
  }
  std::printf("bits %u ok %ld failed %ld\n", unsigned(8 * sizeof(void*)), ok, failed);
  return failed == 0 ? 0 : 1;
}

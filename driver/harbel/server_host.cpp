#include "driver/harbel/server_host.h"

#include <signal.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "driver/mirello/command_block.h"
#include "driver/mirello/share_name_block.h"
#include "platform/base/base.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/processes.h"
#include "platform/kernel/threads.h"

namespace {

constexpr uint32_t kHostLockWaitMs = 60000;

HANDLE shareMapping = nullptr;
ShareNameBlock* shareBlock = nullptr;
HMODULE mirello = nullptr;

std::atomic_ref<int8_t> State() { return std::atomic_ref<int8_t>(shareBlock->state); }
std::atomic_ref<int32_t> Count() { return std::atomic_ref<int32_t>(shareBlock->count); }

void CloseShareBlock() {
  if (shareBlock) UnmapViewOfFile(shareBlock);
  if (shareMapping) CloseHandle(shareMapping);
  shareBlock = nullptr;
  shareMapping = nullptr;
}

void ClearShareBlock() {
  State().store(kNoServer);
  Count().store(0);
  CloseShareBlock();
}

// The named process runs (its pidfd says so; a reused id is never taken for it).
bool ProcessAlive(uint32_t id) {
  if (id == 0) return false;
  HANDLE p = OpenProcess(id);
  if (!p) return false;
  uint32_t code = 0;
  const bool alive = !GetExitCodeProcess(p, &code) || code == STILL_ACTIVE;
  CloseHandle(p);
  return alive;
}

void WaitForOldServer() {
  HANDLE p = OpenProcess(ParseServerId(*shareBlock));
  if (!p) return;
  for (;;) {
    uint32_t code = 0;
    if (GetExitCodeProcess(p, &code) && code != STILL_ACTIVE) break;
    Sleep(50);
  }
  CloseHandle(p);
}

void StopServer(bool clear) {
  State().store(kServerStopping);
  using DriverCommandFunction = int (*)(uint32_t, void*, uint32_t);
  if (auto command = reinterpret_cast<DriverCommandFunction>(GetProcAddress(mirello, "DriverCommand")))
    command(kQuit, nullptr, 0);
  FreeLibrary(mirello);
  mirello = nullptr;
  if (clear) ClearShareBlock();
}

}  // namespace

std::string BaseFolder(const std::string& programPath) {
  static const char kFolder[] = "/harbel/";
  for (size_t i = 0; i + sizeof kFolder - 1 <= programPath.size(); ++i)
    if (strncasecmp(programPath.c_str() + i, kFolder, sizeof kFolder - 1) == 0)
      return programPath.substr(0, i);
  const size_t slash = programPath.rfind('/');
  return slash == std::string::npos ? std::string() : programPath.substr(0, slash);
}

HMODULE LoadMirelloLibrary() {
  if (HMODULE m = LoadLibraryA("libMirello.so")) return m;
  return LoadLibraryA((BaseFolder(ExecutablePath()) + "/Release64/libMirello.so").c_str());
}

void RunServerHost() {
  // The session's end comes as SIGTERM or SIGHUP; they are taken from the loop below,
  // and every thread the library starts inherits the mask.
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGTERM);
  sigaddset(&endSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

  const std::string shareName = DriverObjectName(kShareNameBlockName);
  shareMapping = CreateFileMappingA(sizeof(ShareNameBlock), shareName.c_str());
  if (!shareMapping) return;
  if (GetMappingSize(shareMapping) >= sizeof(ShareNameBlock))
    shareBlock = static_cast<ShareNameBlock*>(MapViewOfFile(shareMapping, sizeof(ShareNameBlock)));
  if (!shareBlock) {
    CloseShareBlock();
    return;
  }
  {
    // Hosts starting at the same moment take turns here, so only one initialises the
    // record; the others find it taken and count themselves. The kernel lets go of the
    // lock if its holder dies.
    NamedLock hostLock((shareName + "_Host").c_str());
    hostLock.Lock(kHostLockWaitMs);
    const int8_t state = State().load();
    const uint32_t holder = ParseServerId(*shareBlock);
    if (state != kNoServer && state < kServerStopping && ProcessAlive(holder)) {
      Count().fetch_add(1);  // a server runs or starts: the caller's reference is counted
      CloseShareBlock();
      return;
    }
    if (state >= kServerStopping) WaitForOldServer();
    // What is left now is a free record, or one whose host died without clearing it.
    std::memset(static_cast<void*>(shareBlock), 0, sizeof(ShareNameBlock));
    WriteServerId(*shareBlock, uint32_t(getpid()));
    std::atomic_ref<uint32_t>(shareBlock->startTick).store(GetTickCount());
    Count().fetch_add(1);
    State().store(kServerStarting);
  }

  // Loading the library makes it the server: it finds this process named in the record.
  mirello = LoadMirelloLibrary();
  if (!mirello) {
    std::fprintf(stderr, "Harbel: Mirello.DLL サーバーが見つかりません\n");
    ClearShareBlock();
    return;
  }
  State().store(kServerLoaded);

  // The host's own reference; quit messages would lower the threshold, but nothing posts
  // them to the host here.
  constexpr int32_t kQuits = 1;
  while (Count().load() > kQuits) {
    const timespec slice{0, 50 * 1000000L};
    const int signal = sigtimedwait(&endSignals, nullptr, &slice);
    if (signal == SIGTERM || signal == SIGHUP) {
      StopServer(true);
      return;
    }
  }
  StopServer(false);
  ClearShareBlock();
}

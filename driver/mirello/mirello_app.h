// Mirello's per-process application object: at load it learns whether a server exists,
// starts one when it is the first to undertake it, turns itself into the server in the
// host process, connects and counts its connections; at unload it takes its references
// back. InitInstance and ExitInstance run from the library's entry, one at a time; the
// launch and server start-up threads are its own.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "driver/mirello/command_server.h"
#include "driver/mirello/request_client.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/threads.h"

constexpr const char* kOwnWaveDeviceName = "Sonvel WAVE Out";
constexpr uint32_t kServerWaitMs = 60000;
constexpr uint32_t kServerPollMs = 50;
// How long the library's end waits for a launch thread that is looking for a device.
constexpr uint32_t kLaunchStopWaitMs = 3000;

// One access to the presence record (open, map, act, unmap, close); 0 when it does not
// exist or cannot be mapped.
enum ShareNameOperation { kShareState = 0, kShareAddCount = 1, kShareServerId = 2, kShareStartTick = 3 };
int64_t ShareNameOp(int operation, int32_t delta);

class CMirelloApp {
 public:
  int InitInstance();
  void ExitInstance();

  // Per-process paths: the library's folder (a last "Debug..."/"Release..." folder
  // skipped), its ini file and the server host's program.
  std::string moduleFolder;
  std::string iniPath;
  std::string harbelPath;

  bool running = false;
  bool initialised = false;

  // The connection of this process: the generation it joined and the references it
  // added to that generation's count.
  uint32_t serverId = 0;
  uint32_t startTick = 0;
  int32_t connections = 0;

  RequestClient client{&CMirelloApp::FirstUse, &timeGetTimeForClient};
  CommandServer* server = nullptr;  // in the server process only
  std::atomic<bool> startupDone{false};

  bool CreateLaunchEvent();
  bool AttachServer();
  bool ConnectToServer();
  bool IsServerProcess() const;
  static bool ServerProcessRuns();

 private:
  static uint32_t timeGetTimeForClient();
  static bool FirstUse(RequestClient& client, uint32_t* timeoutMs);
  static uint32_t LaunchServerThread(void* app);
  static uint32_t ServerStartThread(void* app);
  void CloseLaunchEvent();
  void WatchLaunchedHost(uint32_t pid, uint32_t start);
  ClientSlot* OwnClientSlot();
  ClientSlot* clientTable_ = nullptr;
  bool WaitForLoadedServer(uint32_t milliseconds);
  void StartLaunch();
  void StopHelperThreads();

  std::atomic<HANDLE> launchEvent_{nullptr};
  std::atomic<bool> stopping_{false};
  ThreadHandle launchThread_ = nullptr;
  ThreadHandle startThread_ = nullptr;
  // Under the client's lock: the first request has run; a look for a server found none.
  bool firstUseDone_ = false;
  bool noServer_ = false;
  bool refused_ = false;  // the folder of the named objects is not this user's own
};

CMirelloApp& TheMirelloApp();

// A driver error: the text printf-style with "(0x%08X)" and the thread's last error.
void ShowDriverError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Each message text of a reply, one after another.
void ShowServerMessages(const char* texts, uint32_t length);

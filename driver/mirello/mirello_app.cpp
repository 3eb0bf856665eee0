#include "driver/mirello/mirello_app.h"

#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver/mirello/midi_client.h"
#include "driver/mirello/midi_server.h"
#include "driver/mirello/share_name_block.h"
#include "driver/mirello/synth_server.h"
#include "driver/mirello/wave_client.h"
#include "driver/mirello/wave_server.h"
#include "engine/core/synth_engine.h"
#include "platform/base/base.h"
#include "platform/kernel/processes.h"
#include "platform/multimedia/multimedia.h"

namespace {

// How long the server's end waits for its command thread after Quit: the request under
// way may take its reply time-out, then the synthesizer stops its MIDI player, its
// output (a fragment or two, and the device's close) and its wave streams. Returning
// earlier would run the static destructors under the live thread.
constexpr uint32_t kOutputStopMs = 2000;
constexpr uint32_t kServerStopWaitMs =
    kReplyTimeoutMs + kMidiPlayerStopMs + kOutputStopMs + kWaveServerStopMs;

uint32_t OwnProcessId() { return uint32_t(getpid()); }

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Build folders named "Debug..." or "Release..." are not where the companions lie.
std::string WithoutBuildFolder(const std::string& folder) {
  const size_t slash = folder.rfind('/');
  const std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
  if (strncasecmp(last.c_str(), "debug", 5) == 0 || strncasecmp(last.c_str(), "release", 7) == 0)
    return slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
  return folder;
}

// "libMirello.so" -> "Mirello".
std::string LibraryBaseName(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  if (name.compare(0, 3, "lib") == 0) name.erase(0, 3);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace

// ---- the presence record -----------------------------------------------------------------

int64_t ShareNameOp(int operation, int32_t delta) {
  HANDLE mapping = OpenFileMappingA(DriverObjectName(kShareNameBlockName).c_str());
  if (!mapping) return 0;
  int64_t result = 0;
  ShareNameBlock* block = nullptr;
  if (GetMappingSize(mapping) >= sizeof(ShareNameBlock))
    block = static_cast<ShareNameBlock*>(MapViewOfFile(mapping, sizeof(ShareNameBlock)));
  if (block) {
    std::atomic_ref<int8_t> state(block->state);
    switch (operation) {
      case kShareState:
        result = ParseServerId(*block) == OwnProcessId() ? 2 : state.load(std::memory_order_acquire);
        break;
      case kShareAddCount: {
        const int32_t count = std::atomic_ref<int32_t>(block->count).fetch_add(delta) + delta;
        if (delta < 0 && count == 1) state.store(kServerStarting, std::memory_order_release);
        if (delta < 0 && count <= 0) state.store(kNoServer, std::memory_order_release);
        result = count;
        break;
      }
      case kShareServerId:
        result = ParseServerId(*block);
        break;
      case kShareStartTick:
        result = std::atomic_ref<uint32_t>(block->startTick).load(std::memory_order_acquire);
        break;
    }
    UnmapViewOfFile(block);
  }
  CloseHandle(mapping);
  return result;
}

// ---- messages ----------------------------------------------------------------------------

// The driver has no window of its own here: its error texts go to the standard error of
// the process that loaded it.
void ShowDriverError(const char* format, ...) {
  const uint32_t code = GetLastError();
  // An installed driver's server runs unattended: nobody is there to read its errors.
  if (TheMirelloApp().IsServerProcess() && IsDriverInstalled()) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "%s(0x%08X)\n", text, code);
}

void ShowServerMessages(const char* texts, uint32_t length) {
  ForEachServerMessage(texts, length,
                       [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
}

// ---- the application object ----------------------------------------------------------------

CMirelloApp& TheMirelloApp() {
  static CMirelloApp app;
  return app;
}

uint32_t CMirelloApp::timeGetTimeForClient() { return timeGetTime(); }

bool CMirelloApp::ServerProcessRuns() {
  const uint32_t id = uint32_t(ShareNameOp(kShareServerId, 0));
  HANDLE p = id ? OpenProcess(id) : nullptr;
  if (!p) return false;
  const bool runs = WaitForSingleObject(p, 0) == WAIT_TIMEOUT;
  CloseHandle(p);
  return runs;
}

bool CMirelloApp::IsServerProcess() const { return ShareNameOp(kShareServerId, 0) == OwnProcessId(); }

bool CMirelloApp::CreateLaunchEvent() {
  HANDLE event = CreateEventA(false, false, DriverObjectName(kLaunchEventName).c_str());
  if (!event) return true;  // as if new: this process tries
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(event);
    return false;
  }
  launchEvent_.store(event);
  return true;
}

void CMirelloApp::CloseLaunchEvent() {
  // The launch thread and the first request may both let go of it.
  if (HANDLE event = launchEvent_.exchange(nullptr)) CloseHandle(event);
}

bool CMirelloApp::WaitForLoadedServer(uint32_t milliseconds) {
  const uint32_t start = GetTickCount();
  bool tookOver = false;
  for (;;) {
    // A host killed outright leaves its record saying "loaded".
    if (ShareNameOp(kShareState, 0) == 2 && (IsServerProcess() || ServerProcessRuns())) return true;
    if (GetTickCount() - start >= milliseconds || stopping_.load()) return false;
    // Whoever undertook the launch gave up on it, or died: nobody else will start a
    // server, so this process does (once per wait: a host that cannot start is not
    // started over and over).
    if (!tookOver && !launchEvent_.load() && !IsServerProcess()) {
      HANDLE mark = OpenEventA(DriverObjectName(kLaunchEventName).c_str());
      if (mark)
        CloseHandle(mark);
      else if (!(ShareNameOp(kShareState, 0) == kServerStarting && ServerProcessRuns()) &&
               CreateLaunchEvent()) {
        tookOver = true;
        StartLaunch();
      }
    }
    Sleep(kServerPollMs);
  }
}

void CMirelloApp::StartLaunch() {
  if (launchThread_) {
    WaitForThread(launchThread_, INFINITE);  // a launch of a generation that has gone
    CloseThreadHandle(launchThread_);
  }
  launchThread_ = CreateThreadHandle(&CMirelloApp::LaunchServerThread, this, THREAD_PRIORITY_ABOVE_NORMAL);
  if (!launchThread_) CloseLaunchEvent();
}

uint32_t CMirelloApp::LaunchServerThread(void* p) {
  CMirelloApp& app = *static_cast<CMirelloApp*>(p);
  const std::vector<std::string> argv = {app.harbelPath, "*"};
  const uint32_t start = GetTickCount();
  while (!app.stopping_.load()) {
    // The server plays through a real device: wait until one exists.
    const uint32_t devices = waveOutGetNumDevs();
    for (uint32_t id = 0; id < devices; ++id) {
      WAVEOUTCAPS caps;
      if (waveOutGetDevCaps(id, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
      if (std::strcmp(caps.szPname, kOwnWaveDeviceName) == 0) continue;
      uint32_t pid = 0;
      // Another process's launch got there first.
      if (ShareNameOp(kShareState, 0) == kServerLoaded && ServerProcessRuns()) {
        app.CloseLaunchEvent();
        return 0;
      }
      if (StartDetachedProcess(argv, &pid)) app.WatchLaunchedHost(pid, start);
      // The mark goes once the host has loaded its server (others can join it) or has
      // ended: a process that never makes a request must not keep it, or nobody could
      // start a server again after this one.
      app.CloseLaunchEvent();
      return 0;
    }
    if (GetTickCount() - start > 59999) break;
    Sleep(kServerPollMs);
  }
  app.CloseLaunchEvent();
  return 0;
}

void CMirelloApp::WatchLaunchedHost(uint32_t pid, uint32_t start) {
  HANDLE host = pid ? OpenProcess(pid) : nullptr;
  while (host && !stopping_.load() && GetTickCount() - start < kServerWaitMs) {
    if (ShareNameOp(kShareState, 0) == kServerLoaded && uint32_t(ShareNameOp(kShareServerId, 0)) == pid)
      break;
    if (WaitForSingleObject(host, kServerPollMs) == WAIT_OBJECT_0) break;
  }
  if (host) CloseHandle(host);
}

bool CMirelloApp::AttachServer() {
  const bool serverProcess = IsServerProcess();
  if (serverProcess) {
    if (!server) {
      server = new CommandServer;
      InstallSynthServer(*server, moduleFolder, iniPath, [] { return TheMirelloApp().startupDone.load(); });
      // The wave device's codes.
      server->SetHandler(kWaveControl, &HandleWaveControl);
      server->SetHandler(kWaveBuffer, [](CommandServer&, const RequestView& request, ReplyWriter&) {
        QueueWaveBuffer(request);
      });
      // A lost block reaches no client any more: the host is told to end its server as a
      // session's end does, and the next client starts a new one.
      server->SetReleaseHook([](int32_t references) { ShareNameOp(kShareAddCount, -references); });
      server->SetLostHook([](CommandServer&) {
        if (TheMirelloApp().IsServerProcess()) kill(getpid(), SIGTERM);
      });
    }
    if (!server->CreateServerObjects()) {
      ShowDriverError("共有メモリの作成に失敗しました");
      return false;
    }
  }
  // The server's own connection is made before its start-up thread runs: that thread
  // sends the saved configuration through it, and finding it unconnected it would attach
  // a second time, alongside this thread.
  if (!ConnectToServer()) {
    ShowDriverError("共有メモリのオープンに失敗しました");
    return false;
  }
  if (serverProcess) {
    if (!startThread_)
      startThread_ = CreateThreadHandle(&CMirelloApp::ServerStartThread, this, THREAD_PRIORITY_ABOVE_NORMAL);
    if (!startThread_) {
      ShowDriverError("コマンド待機スレッド作成に失敗しました");
      return false;
    }
  }
  return true;
}

ClientSlot* CMirelloApp::OwnClientSlot() {
  if (!clientTable_) {
    HANDLE mapping = OpenFileMappingA(DriverObjectName(kClientTableName).c_str());
    if (mapping && GetMappingSize(mapping) == sizeof(ClientSlot) * kClientSlots)
      clientTable_ = static_cast<ClientSlot*>(MapViewOfFile(mapping, 0));
    if (mapping) CloseHandle(mapping);  // the view keeps it
  }
  if (!clientTable_) return nullptr;
  // The slot may have been freed by a new server generation since: claimed again then.
  const uint32_t own = OwnProcessId();
  for (uint32_t i = 0; i < kClientSlots; ++i)
    if (std::atomic_ref<uint32_t>(clientTable_[i].process).load(std::memory_order_acquire) == own)
      return &clientTable_[i];
  for (uint32_t i = 0; i < kClientSlots; ++i) {
    uint32_t expected = 0;
    if (std::atomic_ref<uint32_t>(clientTable_[i].process).compare_exchange_strong(expected, own))
      return &clientTable_[i];
  }
  return nullptr;  // full: this process's references are not watched
}

bool CMirelloApp::ConnectToServer() {
  if (!client.OpenServerObjects()) {
    client.CloseServerObjects();
    return false;
  }
  const uint32_t id = uint32_t(ShareNameOp(kShareServerId, 0));
  const uint32_t tick = uint32_t(ShareNameOp(kShareStartTick, 0));
  // References added to a generation that has gone went with it.
  if (id != serverId || tick != startTick) connections = 0;
  serverId = id;
  startTick = tick;
  // Counted in this process's slot first: the server takes back what a process that died
  // left there, and a count it finds missing there is never taken twice.
  if (ClientSlot* slot = OwnClientSlot()) std::atomic_ref<int32_t>(slot->references).fetch_add(1);
  ShareNameOp(kShareAddCount, 1);
  ++connections;
  client.WatchServerProcess(id == OwnProcessId() ? 0 : id);
  return true;
}

// Runs under the client's lock before a request while the first use is pending or no
// live server is known.
bool CMirelloApp::FirstUse(RequestClient& client, uint32_t* timeoutMs) {
  CMirelloApp& app = TheMirelloApp();
  if (app.refused_) return false;
  const bool lost = app.firstUseDone_ && client.ServerLost() && !app.noServer_;
  if (app.firstUseDone_ && !lost) {
    // Looked in vain before: join a server that has come since, without waiting.
    if (ShareNameOp(kShareState, 0) != 2 || !app.AttachServer() || client.ServerLost()) return false;
    app.noServer_ = false;
    return true;
  }
  if (lost && !app.IsServerProcess() && ShareNameOp(kShareState, 0) != 2 && app.CreateLaunchEvent()) {
    // The server died under us and none has replaced it: this process undertakes the
    // next launch, unless another one already has.
    app.StartLaunch();
  }
  bool ok = client.Connected() && !lost;
  if (!ok) ok = app.WaitForLoadedServer(kServerWaitMs) && app.AttachServer() && !client.ServerLost();
  app.CloseLaunchEvent();
  app.firstUseDone_ = true;
  if (*timeoutMs < kFirstUseTimeoutMs) *timeoutMs = kFirstUseTimeoutMs;
  app.noServer_ = !ok;
  if (!ok) client.MarkServerLost();
  return ok;
}

uint32_t CMirelloApp::ServerStartThread(void* p) {
  CMirelloApp& app = *static_cast<CMirelloApp*>(p);
  if (!app.server || !app.server->StartCommandThread()) return 0;
  if (GetPrivateProfileIntA("Movement", "WaveOutput", 0, app.iniPath.c_str()) != 0) {
    // Start the synthesizer output as saved: the current configuration with the output on.
    if (CommandBlock* block = app.client.AcquireCommandBlock(kBlockTimeoutMs)) {
      if (app.client.PostSyncRequest(kGetConfig, 0, kReplyTimeoutMs) == RequestResult::kDone) {
        if (app.client.ReplyLength() >= kConfigRecordBytes) {
          DriverConfigRecord record;
          std::memcpy(&record, block->reply.data, sizeof record);
          record.WaveOutput = 1;
          app.client.WritePayload(&record, sizeof record);
          // The command thread starts the output only once start-up is done, and it may
          // run this request before the thread that posted it runs again: the flag goes
          // up first, while the block is still held, so no other request sees it early.
          app.startupDone.store(true);
          app.client.PostAsyncRequest(kSetConfig, sizeof record);
        } else {
          app.client.ReleaseCommandBlock();
        }
      }
    }
  }
  app.startupDone.store(true);
  return 0;
}

int CMirelloApp::InitInstance() {
  if (initialised) return 1;
  const std::string library = ModulePathOf(reinterpret_cast<const void*>(&TheMirelloApp));
  moduleFolder = WithoutBuildFolder(FolderOf(library));
  iniPath = moduleFolder + "/" + LibraryBaseName(library) + ".ini";
  harbelPath = moduleFolder + "/Harbel";
  if (!FileExists(harbelPath)) harbelPath = moduleFolder + "/Harbel/Release64/Harbel";
  stopping_.store(false);
  firstUseDone_ = false;
  InitWaveClient(WaveClientHost{&client, &timeGetTimeForClient, false});
  InitMidiClient(MidiClientHost{&client, &MemCalloc, &MemFree});

  std::string objects;
  refused_ = !NamedObjectFolderUsable(&objects);
  if (refused_) {
    // Somebody else made the folder (or opened it to others): nothing of the driver can
    // be shared through it, and waiting for a server there would be in vain.
    ShowDriverError(
        "%s はこのユーザー専用のフォルダーではないため、Mirello を使えません。"
        "このフォルダーを削除してください",
        objects.c_str());
  } else if (IsServerProcess()) {
    // The host's own copy becomes the server; it never undertakes a launch, which
    // would only start a second host against itself.
    AttachServer();
  } else if (ShareNameOp(kShareState, 0) == kServerLoaded && ServerProcessRuns()) {
    // A server runs: a launch would only start a host that counts itself into the
    // reference count for good and ends.
    AttachServer();
  } else if (CreateLaunchEvent()) {
    StartLaunch();  // connects at its first request
  } else {
    WaitForLoadedServer(kServerWaitMs);
    AttachServer();
  }
  running = true;
  initialised = true;
  return 1;
}

void CMirelloApp::StopHelperThreads() {
  stopping_.store(true);
  // The launch thread looks for a device with the wave-out functions, which may be loading
  // the installed drivers, this library's own shim among them, at this very moment. When
  // this library is being freed, the program's loader lock is held: at the program's end
  // the exit handler frees the drivers under it, and the thread waits for that lock. It
  // sees `stopping_` within a poll otherwise; if it does not end in time it is left to
  // end on its own (the library stays mapped) rather than waited for forever.
  if (launchThread_) {
    WaitForThread(launchThread_, kLaunchStopWaitMs);
    CloseThreadHandle(launchThread_);
    launchThread_ = nullptr;
  }
  if (startThread_) {
    WaitForThread(startThread_, INFINITE);
    CloseThreadHandle(startThread_);
    startThread_ = nullptr;
  }
}

void CMirelloApp::ExitInstance() {
  if (!initialised) return;
  running = false;
  CloseAllPcmStreams();
  StopHelperThreads();
  CloseAllMidiPorts();
  bool serverDone = true;
  if (server && server->CommandThreadRunning()) {
    server->AllowQuit();
    if (client.AcquireCommandBlock(kBlockTimeoutMs)) client.PostAsyncRequest(kQuit, 0);
    serverDone = server->WaitForCommandThread(kServerStopWaitMs);
  }
  CloseLaunchEvent();
  client.CloseServerObjects();
  if (server && serverDone) {
    server->ForgetCommandThread();
    delete server;  // destroys the server objects
    server = nullptr;
    Engine.Free();
  }
  // A command thread that did not end keeps its objects: it may still touch them.
  if (uint32_t(ShareNameOp(kShareStartTick, 0)) == startTick &&
      uint32_t(ShareNameOp(kShareServerId, 0)) == serverId) {
    if (ClientSlot* slot = OwnClientSlot()) std::atomic_ref<int32_t>(slot->references).fetch_sub(connections);
    ShareNameOp(kShareAddCount, -connections);
  }
  if (clientTable_) UnmapViewOfFile(clientTable_);
  clientTable_ = nullptr;
  connections = 0;
  initialised = false;
}

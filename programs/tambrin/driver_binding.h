// Tambrin's use of the driver library: DriverCommand to attach and to read and write the
// driver's status record, DriverProc for its configuration sheet, and the hand-over of the
// tray icon with the driver's tray program. Every call into the library runs on the
// binding's own driver thread: loading it, or a request after the server went away, may
// start a server and wait for it for up to a minute, and the user-interface thread that
// asks for the status every 50 ms must never wait that long. The interface thread hands a
// call over and takes its answer when it comes within a moment; otherwise the call goes on
// without it and the interface shows what it last read.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "driver/mirello/command_block.h"
#include "platform/kernel/processes.h"
#include "platform/kernel/threads.h"
#include "platform/ui/types.h"

// The path cut before the first `folder` in it (any case), or else at its last slash: the
// folder the suite's build of old laid out around the program.
std::string CutBeforeFolder(const std::string& path, const char* folder);

class DriverBinding {
 public:
  using DriverCommandFunction = int (*)(uint32_t code, void* buffer, uint32_t length);

  // The program's own path, for the fallback place of the library.
  void SetModulePath(const std::string& path) { modulePath_ = path; }
  // Starts the driver thread with the first call (attach, then read the status into
  // `status`); `done` runs on that thread when it has finished.
  void BeginBinding(DriverStatusRecord* status, void (*done)(void* context), void* context);
  // True once the first call has finished (whether or not a library was found).
  bool Ready() const { return ready_.load(std::memory_order_acquire); }
  // Whether DriverCommand was reached and attached (so a server reference was taken).
  bool Attached() const { return Ready() && entry_.load(std::memory_order_acquire) != nullptr; }
  // DriverCommand (code, buffer, 164) on the driver thread: its result when it came within
  // kAnswerWaitMs (the buffer then holds what the call left in it), else 0 with the buffer
  // as it was. 0 at once while an earlier call is still under way; a status write that
  // finds one under way is sent after it (the latest write wins).
  int CallDriver(uint32_t code, void* buffer);
  static constexpr uint32_t kAnswerWaitMs = 100;
  // How long the program's end waits for a call still under way before it leaves the
  // library loaded to that call.
  static constexpr uint32_t kStopWaitMs = 3000;
  // DriverProc (0, 0, DRV_CONFIGURE, 0, 0): its answer, or -1 when it is missing.
  intptr_t Configure();
  void Free();
  ~DriverBinding();

  // The library's fallback place: the program's path with its first "/Tambrin/" (any
  // case), or else its last slash and what follows, replaced by "/Release64/libMirello.so".
  static std::string FallbackLibraryPath(const std::string& modulePath);

 private:
  int Bind();
  static uint32_t DriverThread(void* start);
  std::string modulePath_;
  HMODULE module_ = nullptr;
  std::atomic<DriverCommandFunction> entry_{nullptr};
  std::atomic<bool> ready_{false};
  ThreadHandle thread_ = nullptr;
  DriverStatusRecord* firstStatus_ = nullptr;
  void (*done_)(void*) = nullptr;
  void* doneContext_ = nullptr;

  // The hand-over between the interface thread and the driver thread, under lock. Shared
  // with the thread, so that a thread left in a call at the program's end still finds it.
  struct Exchange {
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;
    bool busy = false;  // the driver thread is in a call
    bool asked = false;
    uint32_t askedCode = 0;
    DriverStatusRecord askedBuffer{};
    uint64_t askedSerial = 0, answeredSerial = 0;
    int answer = 0;
    DriverStatusRecord answerBuffer{};
    bool pendingWrite = false;
    DriverStatusRecord pendingBuffer{};
  };
  std::shared_ptr<Exchange> exchange_ = std::make_shared<Exchange>();
  struct ThreadStart {
    DriverBinding* self;
    std::shared_ptr<Exchange> exchange;
  };
  void Serve(const std::shared_ptr<Exchange>& x);
};

// The codes that the driver's tray program understands.
enum TrayCopyDataCode : uint32_t {
  kTrayAsk = 0x48424C52,
  kTrayAnswer = 0x48424C53,
  kTrayShowIcon = 0x48424C54,
  kTrayRemoveIcon = 0x48424C55,
};
// Tells the driver's tray window ("MirelloWndClass", in its own process) to remove or
// show its icon again, with the sender's window; false when no tray copy runs.
bool SendTrayCode(uint32_t code, HWND sender);

// The server's presence record: whether it exists now, and giving one reference back.
bool ShareNameBlockExists();
void ReleaseShareNameReference();

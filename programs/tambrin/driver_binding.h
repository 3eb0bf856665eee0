// Tambrin's use of the driver library: DriverCommand to attach and to read and write the
// driver's status record, DriverProc for its configuration sheet, and the hand-over of the
// tray icon with the driver's tray program. The library is loaded by the first call, made
// on a worker thread at start (loading it may start the synthesizer server, which can take
// seconds); every later call comes from the user-interface thread once that one is done.
#pragma once
#include <atomic>
#include <cstdint>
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
  // Starts the first call (attach, then read the status into `status`) on a worker thread;
  // `done` runs on that thread when it has finished.
  void BeginBinding(DriverStatusRecord* status, void (*done)(void* context), void* context);
  // True once the first call has finished (whether or not a library was found).
  bool Ready() const { return ready_.load(std::memory_order_acquire); }
  // Whether DriverCommand was reached and attached (so a server reference was taken).
  bool Attached() const { return Ready() && entry_ != nullptr; }
  // DriverCommand (code, buffer, 164): its result, or 0 when the library or its entry is
  // missing or the first call is still under way.
  int CallDriver(uint32_t code, void* buffer);
  // DriverProc (0, 0, DRV_CONFIGURE, 0, 0): its answer, or -1 when it is missing.
  intptr_t Configure();
  void Free();
  ~DriverBinding();

  // The library's fallback place: the program's path with its first "/Tambrin/" (any
  // case), or else its last slash and what follows, replaced by "/Release64/libMirello.so".
  static std::string FallbackLibraryPath(const std::string& modulePath);

 private:
  int Bind();
  static uint32_t BindThread(void* self);
  std::string modulePath_;
  HMODULE module_ = nullptr;
  DriverCommandFunction entry_ = nullptr;
  std::atomic<bool> ready_{false};
  ThreadHandle thread_ = nullptr;
  DriverStatusRecord* firstStatus_ = nullptr;
  void (*done_)(void*) = nullptr;
  void* doneContext_ = nullptr;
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

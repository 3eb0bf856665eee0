/*
 * Loads the driver library and carries the interface thread's calls to a thread that may block in
 * them. BeginBinding comes first: until DriverThread has made the first call and set ready_,
 * CallDriver answers 0. After that DriverThread stays in Serve, and the two sides meet in one
 * Exchange, under its lock, where a serial pairs an answer with its request. Free stops the thread
 * before it unloads the library. The functions at the end stand apart and deal with the tray
 * window and the server's shared record.
 */
#include "programs/tambrin/driver_binding.h"

#include <strings.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "driver/mirello/share_name_block.h"
#include "platform/base/base.h"
#include "platform/kernel/named_objects.h"
#include "platform/ui/ui.h"

namespace {
constexpr uint32_t kDriverConfigure = 7;  // DRV_CONFIGURE
}  // namespace

std::string CutBeforeFolder(const std::string& path, const char* folder) {
  const size_t length = std::strlen(folder);
  size_t cut = std::string::npos;
  // Written as a sum because path.size() - length would wrap around for a path shorter than the
  // folder.
  for (size_t i = 0; i + length <= path.size(); ++i)
    if (strncasecmp(path.c_str() + i, folder, length) == 0) {
      cut = i;
      break;
    }
  if (cut == std::string::npos) cut = path.rfind('/');
  // A name without a slash gives an empty string.
  if (cut == std::string::npos) cut = 0;
  return path.substr(0, cut);
}

std::string DriverBinding::FallbackLibraryPath(const std::string& modulePath) {
  // For example "/opt/suite/Tambrin/Release64/Tambrin" is cut to "/opt/suite" and gives
  // "/opt/suite/Release64/libMirello.so".
  return CutBeforeFolder(modulePath, "/tambrin/") + "/Release64/libMirello.so";
}

int DriverBinding::Bind() {
  if (entry_.load(std::memory_order_acquire)) return 1;
  // A module loaded by an earlier attempt is kept, so a retry does not load it a second time.
  if (!module_) module_ = LoadLibraryA("libMirello.so");
  if (!module_ && !modulePath_.empty()) module_ = LoadLibraryA(FallbackLibraryPath(modulePath_).c_str());
  if (!module_) return 0;
  auto entry = reinterpret_cast<DriverCommandFunction>(GetProcAddress(module_, "DriverCommand"));
  if (!entry) return 0;
  entry(kPing, nullptr, 0);  // attach, once
  // Published only after the attach has returned, so a thread that sees the entry also knows that
  // the attach was made.
  entry_.store(entry, std::memory_order_release);
  return 1;
}

uint32_t DriverBinding::DriverThread(void* argument) {
  // Takes over the block that BeginBinding allocated; it is freed when this thread ends.
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
  DriverBinding* self = start->self;
  Sleep(0);
  if (self->Bind() && self->firstStatus_)
    self->entry_.load()(kGetStatus, self->firstStatus_, kStatusRecordBytes);
  // Set after the status read and before done_, so whoever sees Ready() finds the first record
  // complete.
  self->ready_.store(true, std::memory_order_release);
  if (self->done_) self->done_(self->doneContext_);
  self->Serve(start->exchange);
  return 0;
}

void DriverBinding::Serve(const std::shared_ptr<Exchange>& shared) {
  const std::shared_ptr<Exchange> keep = shared;
  Exchange& x = *keep;
  std::unique_lock<std::mutex> hold(x.lock);
  for (;;) {
    x.changed.wait(hold, [&] { return x.stop || x.asked || x.pendingWrite; });
    if (x.stop) return;
    uint32_t code;
    DriverStatusRecord buffer;
    uint64_t serial = 0;
    // A request goes before a waiting write. If both are writes, the waiting one is the newer, so
    // the latest value reaches the driver last.
    if (x.asked) {
      x.asked = false;
      code = x.askedCode;
      buffer = x.askedBuffer;
      serial = x.askedSerial;
    } else {
      x.pendingWrite = false;
      code = kSetStatus;
      buffer = x.pendingBuffer;
    }
    x.busy = true;
    // The lock is released for the call, so that CallDriver can see busy and return at once
    // instead of blocking on a slow driver.
    hold.unlock();
    // A library that was missing at start is looked for again on every call.
    const int result = Bind() ? entry_.load()(code, &buffer, kStatusRecordBytes) : 0;
    hold.lock();
    x.busy = false;
    // Serial 0 marks a waiting write: nobody waits for its result, and the last answer stays
    // untouched.
    if (serial) {
      x.answer = result;
      x.answerBuffer = buffer;
      x.answeredSerial = serial;
    }
    x.changed.notify_all();
    // The program ended while this call ran: nothing of the binding is touched any more.
    if (x.stop) return;
  }
}

void DriverBinding::BeginBinding(DriverStatusRecord* status, void (*done)(void*), void* context) {
  if (thread_ || Ready()) return;
  firstStatus_ = status;
  done_ = done;
  doneContext_ = context;
  // A fresh exchange, because Free leaves stop set in the one it used.
  exchange_ = std::make_shared<Exchange>();
  auto* start = new ThreadStart{this, exchange_};
  // From here the thread owns the start block; the members it reads had to be set before this
  // line.
  thread_ = CreateThreadHandle(&DriverThread, start, 0);
  if (!thread_) {
    delete start;
    // Without a thread of its own the first call runs here, and so do the later ones.
    if (Bind() && firstStatus_) entry_.load()(kGetStatus, firstStatus_, kStatusRecordBytes);
    ready_.store(true, std::memory_order_release);
    if (done_) done_(doneContext_);
  }
}

int DriverBinding::CallDriver(uint32_t code, void* buffer) {
  if (!Ready()) return 0;
  Sleep(0);
  // Without a thread of its own (it could not be made) the call runs here.
  if (!thread_) return Bind() ? entry_.load()(code, buffer, kStatusRecordBytes) : 0;
  Exchange& x = *exchange_;
  std::unique_lock<std::mutex> hold(x.lock);
  // The previous call has not finished, perhaps after its caller gave up waiting. A read is
  // dropped, while a write is kept for Serve to send later.
  if (x.busy || x.asked) {
    if (code == kSetStatus) {
      std::memcpy(&x.pendingBuffer, buffer, sizeof x.pendingBuffer);
      x.pendingWrite = true;
    }
    return 0;
  }
  x.asked = true;
  x.askedCode = code;
  std::memcpy(&x.askedBuffer, buffer, sizeof x.askedBuffer);
  // Counted up before use, so the first request is 1 and never 0. If request 1 times out and is
  // answered late, request 2 still waits, because answeredSerial is 1.
  const uint64_t serial = ++x.askedSerial;
  // A write sent now supersedes one that waited.
  if (code == kSetStatus) x.pendingWrite = false;
  x.changed.notify_all();
  if (!x.changed.wait_for(hold, std::chrono::milliseconds(kAnswerWaitMs),
                          [&] { return x.answeredSerial == serial; }))
    return 0;
  std::memcpy(buffer, &x.answerBuffer, sizeof x.answerBuffer);
  return x.answer;
}

intptr_t DriverBinding::Configure() {
  // Unlike CallDriver, this goes straight to the library on the caller's thread and returns only
  // when DriverProc does.
  if (!Ready() || !module_) return -1;
  using DriverProcFunction = intptr_t (*)(uintptr_t, void*, uint32_t, intptr_t, intptr_t);
  auto proc = reinterpret_cast<DriverProcFunction>(GetProcAddress(module_, "DriverProc"));
  if (!proc) return -1;
  return proc(0, nullptr, kDriverConfigure, 0, 0);
}

void DriverBinding::Free() {
  bool ended = true;
  if (thread_) {
    {
      std::lock_guard<std::mutex> hold(exchange_->lock);
      exchange_->stop = true;
      exchange_->asked = exchange_->pendingWrite = false;
    }
    exchange_->changed.notify_all();
    // If the wait runs out, thread_, module_ and entry_ stay as they are, and a later Free, such
    // as the destructor's, waits again.
    ended = WaitForThread(thread_, kStopWaitMs) == WAIT_OBJECT_0;
    // A thread still in a call keeps the library it is in; it ends when the call returns.
    if (!ended) return;
    CloseThreadHandle(thread_);
    thread_ = nullptr;
  }
  // Cleared before the library is unloaded, so that Attached() does not report a function that is
  // gone.
  entry_.store(nullptr, std::memory_order_release);
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  ready_.store(false, std::memory_order_release);
}

DriverBinding::~DriverBinding() { Free(); }

bool SendTrayCode(uint32_t code, HWND sender) {
  // The tray program's one titled window of its class, in whatever process it runs.
  HWND tray = FindWindow("MirelloWndClass", "MirelloWndClass");
  if (!tray) return false;
  COPYDATASTRUCT data;
  data.dwData = code;
  SendMessage(tray, WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&data));
  return true;
}

bool ShareNameBlockExists() {
  // Opens without creating, so the question itself cannot bring the record into being.
  HANDLE mapping = OpenFileMappingA(DriverObjectName(kShareNameBlockName).c_str());
  if (!mapping) return false;
  CloseHandle(mapping);
  return true;
}

void ReleaseShareNameReference() {
  HANDLE mapping = OpenFileMappingA(DriverObjectName(kShareNameBlockName).c_str());
  if (!mapping) return;
  // A mapping too small for the block is left alone, since the count might lie outside it.
  if (GetMappingSize(mapping) >= sizeof(ShareNameBlock)) {
    if (auto* block = static_cast<ShareNameBlock*>(MapViewOfFile(mapping, sizeof(ShareNameBlock)))) {
      // Other processes can change the same count at the same time; a plain decrement could lose
      // one of the changes.
      std::atomic_ref<int32_t>(block->count).fetch_sub(1);
      UnmapViewOfFile(block);
    }
  }
  CloseHandle(mapping);
}

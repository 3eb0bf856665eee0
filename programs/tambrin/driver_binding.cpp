#include "programs/tambrin/driver_binding.h"

#include <strings.h>

#include <atomic>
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
  for (size_t i = 0; i + length <= path.size(); ++i)
    if (strncasecmp(path.c_str() + i, folder, length) == 0) {
      cut = i;
      break;
    }
  if (cut == std::string::npos) cut = path.rfind('/');
  if (cut == std::string::npos) cut = 0;
  return path.substr(0, cut);
}

std::string DriverBinding::FallbackLibraryPath(const std::string& modulePath) {
  return CutBeforeFolder(modulePath, "/tambrin/") + "/Release64/libMirello.so";
}

int DriverBinding::Bind() {
  if (entry_) return 1;
  if (!module_) module_ = LoadLibraryA("libMirello.so");
  if (!module_ && !modulePath_.empty()) module_ = LoadLibraryA(FallbackLibraryPath(modulePath_).c_str());
  if (!module_) return 0;
  entry_ = reinterpret_cast<DriverCommandFunction>(GetProcAddress(module_, "DriverCommand"));
  if (!entry_) return 0;
  entry_(kPing, nullptr, 0);  // attach, once
  return 1;
}

uint32_t DriverBinding::BindThread(void* argument) {
  auto* self = static_cast<DriverBinding*>(argument);
  Sleep(0);
  if (self->Bind() && self->firstStatus_) self->entry_(kGetStatus, self->firstStatus_, kStatusRecordBytes);
  self->ready_.store(true, std::memory_order_release);
  if (self->done_) self->done_(self->doneContext_);
  return 0;
}

void DriverBinding::BeginBinding(DriverStatusRecord* status, void (*done)(void*), void* context) {
  if (thread_ || Ready()) return;
  firstStatus_ = status;
  done_ = done;
  doneContext_ = context;
  thread_ = CreateThreadHandle(&BindThread, this, 0);
  if (!thread_) BindThread(this);
}

int DriverBinding::CallDriver(uint32_t code, void* buffer) {
  if (!Ready()) return 0;
  Sleep(0);
  // A library that was missing at start is looked for again on every call.
  if (!Bind()) return 0;
  return entry_(code, buffer, kStatusRecordBytes);
}

intptr_t DriverBinding::Configure() {
  if (!Ready() || !module_) return -1;
  using DriverProcFunction = intptr_t (*)(uintptr_t, void*, uint32_t, intptr_t, intptr_t);
  auto proc = reinterpret_cast<DriverProcFunction>(GetProcAddress(module_, "DriverProc"));
  if (!proc) return -1;
  return proc(0, nullptr, kDriverConfigure, 0, 0);
}

void DriverBinding::Free() {
  if (thread_) {
    WaitForThread(thread_, INFINITE);
    CloseThreadHandle(thread_);
    thread_ = nullptr;
  }
  entry_ = nullptr;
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
  HANDLE mapping = OpenFileMappingA(DriverObjectName(kShareNameBlockName).c_str());
  if (!mapping) return false;
  CloseHandle(mapping);
  return true;
}

void ReleaseShareNameReference() {
  HANDLE mapping = OpenFileMappingA(DriverObjectName(kShareNameBlockName).c_str());
  if (!mapping) return;
  if (GetMappingSize(mapping) >= sizeof(ShareNameBlock)) {
    if (auto* block = static_cast<ShareNameBlock*>(MapViewOfFile(mapping, sizeof(ShareNameBlock)))) {
      std::atomic_ref<int32_t>(block->count).fetch_sub(1);
      UnmapViewOfFile(block);
    }
  }
  CloseHandle(mapping);
}

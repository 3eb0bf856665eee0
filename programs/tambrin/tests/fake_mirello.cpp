// A stand-in for the driver library in Tambrin's tests: DriverCommand answers a status
// record, logs every call with the thread that made it, and takes its time to attach, as
// a library whose server is still starting does; DriverProc logs the configuration.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "driver/mirello/command_block.h"

namespace {
std::mutex lock;
std::string log;
DriverStatusRecord status{164, 1, 0, 150, 12, 40, 1u << 9, {}, 16384, 8192};

void Log(const std::string& line) {
  std::lock_guard guard(lock);
  log += line + "\n";
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int DriverCommand(uint32_t code, void* buffer,
                                                                    uint32_t length) {
  Log("command " + std::to_string(code) + " thread " + std::to_string(syscall(SYS_gettid)));
  if (code == kPing) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  if (code == kGetStatus && buffer && length >= sizeof status) {
    status.partLevels[0] = 32768;
    std::memcpy(buffer, &status, sizeof status);
  }
  if (code == kSetStatus && buffer) {
    const auto* in = static_cast<const DriverStatusRecord*>(buffer);
    status.Reverb = in->Reverb;
    status.Chorus = in->Chorus;
    status.Amplification = in->Amplification;
    Log("set " + std::to_string(in->Amplification) + " " + std::to_string(in->Reverb) + " " +
        std::to_string(in->Chorus));
  }
  return 1;
}

extern "C" __attribute__((visibility("default"))) intptr_t DriverProc(uintptr_t, void*, uint32_t message,
                                                                      intptr_t, intptr_t) {
  Log("proc " + std::to_string(message));
  return 1;
}

extern "C" __attribute__((visibility("default"))) const char* FakeMirelloLog() {
  static std::string copy;
  std::lock_guard guard(lock);
  copy = log;
  return copy.c_str();
}

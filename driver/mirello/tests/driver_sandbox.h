// The driver installed into a scratch folder for tests and benchmarks: copies of the
// library, the host and the default configuration, the driver registered in a scratch
// registry store as the preferred MIDI device, driver objects of their own, and the null
// wave device capturing what the server plays. The environment of this process is set
// so that the programs it starts see all of that.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/mirello/tests/host_reaping.h"
#include "engine/tests/helpers/scratch_files.h"

struct DriverSandbox {
  ScratchFolder folder;
  std::string capture = folder / "capture.wav";

  // bufferTime: the server's fragment length in ms; movement: more lines of the
  // driver's own section.
  explicit DriverSandbox(int bufferTime = 20, const std::string& movement = "");
  // Ends every server host of this sandbox that still runs: a test that stops early must
  // not leave one behind. A test process that is killed cannot do that itself; a reaper
  // started with the sandbox does it then.
  ~DriverSandbox();
  DriverSandbox(const DriverSandbox&) = delete;
  DriverSandbox& operator=(const DriverSandbox&) = delete;
  // The suffix of this sandbox's driver objects.
  std::string suffix;
  // A program started with its standard output on a pipe.
  struct Child {
    pid_t pid = -1;
    int output = -1;
  };
  static Child Start(const std::vector<std::string>& argv);
  // Reads the child's output into *out until it ends; its exit code (128 + the signal that
  // ended it, -1 when it did not end in time or never started).
  static int Finish(Child& child, std::string* out, int timeoutMs);
  // Runs a program to its end: Start, then Finish.
  static int Run(const std::vector<std::string>& argv, std::string* out, int timeoutMs);
  // The process id of the server host while one runs or starts for this sandbox, else 0.
  uint32_t ServerProcess() const;
  // Ends the server host (SIGTERM, as a session's end does), unless it has ended already.
  void StopServer() const;
  // Waits until the server host has ended by itself (nobody holds it any more).
  bool WaitForServerEnd(int timeoutMs) const;
  // Ends the server and waits until it closed its output (the capture is complete).
  bool WaitForCapture(int timeoutMs) const;

 private:
  pid_t reaper_ = -1;
  int reaperPipe_ = -1;
};

#include "driver/mirello/tests/driver_sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "driver/mirello/command_block.h"
#include "driver/mirello/share_name_block.h"
#include "engine/tests/helpers/child_wait.h"
#include "platform/base/base.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/registry_store.h"
#include "platform/kernel/threads.h"
#include "platform/multimedia/multimedia.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The presence record's server process and state; false when there is no record.
bool ReadServerRecord(uint32_t* pid, int8_t* state) {
  HANDLE mapping = OpenFileMappingA(DriverObjectName(kShareNameBlockName).c_str());
  if (!mapping) return false;
  bool read = false;
  if (auto* block = static_cast<ShareNameBlock*>(MapViewOfFile(mapping, sizeof(ShareNameBlock)))) {
    *pid = ParseServerId(*block);
    *state = std::atomic_ref<int8_t>(block->state).load();
    read = true;
    UnmapViewOfFile(block);
  }
  CloseHandle(mapping);
  return read;
}

}  // namespace

DriverSandbox::DriverSandbox(int bufferTime, const std::string& movement) {
  for (const char* file : {VELMO_MIRELLO, VELMO_HARBEL}) {
    const std::string copy = folder / fs::path(file).filename().string();
    fs::copy_file(file, copy);
    // As an installation leaves them, whatever the umask of the build: the shim loads no
    // library that others may write.
    fs::permissions(copy, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  }
#ifdef VELMO_MIRELLO_CONFIG
  // The configuration sheet's library, which the driver loads from beside itself.
  fs::copy_file(VELMO_MIRELLO_CONFIG, folder / fs::path(VELMO_MIRELLO_CONFIG).filename().string());
#endif
  fs::copy_file(std::string(VELMO_SOURCE_DIR) + "/examples/Sonvel.cfg", folder / "Sonvel.cfg");
  folder.Write("Mirello.ini", "[Movement]\nWaveOutput=1\nBufferTime=" + std::to_string(bufferTime) + "\n" +
                                  movement + "[Sonvel]\nFragmentNumber=3\n");
  setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  // Names of its own for every sandbox: a host that an earlier test of this process told to
  // end may still be going, and must not be taken for this test's server. Process ids come
  // round again soon and a host left behind by another test keeps its objects, so the
  // folder's own unique name goes into the names too.
  suffix = "_sandbox" + std::to_string(getpid()) + "_" + fs::path(folder.path()).filename().string();
  setenv("VELMO_DRIVER_OBJECT_SUFFIX", suffix.c_str(), 1);
  // The reaper waits in a session of its own for the end of the pipe, which comes when
  // this sandbox ends or when this process dies however it dies.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string program = VELMO_SANDBOX_REAPER, name = suffix, place = folder.path();
    char* argv[] = {program.data(), name.data(), place.data(), nullptr};
    if (posix_spawn(&reaper_, argv[0], &actions, &attributes, argv, environ) != 0) reaper_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    reaperPipe_ = fds[1];
  }
  setenv("VELMO_NULL_WAVE", "1", 1);
  setenv("VELMO_NULL_WAVE_CAPTURE", capture.c_str(), 1);
  const std::string library = folder / "libMirello.so";
  RegistryStore().Update([&](RegistryTree& t) {
    t.SetValue(RegistryRoot::LocalMachine, kDrivers32Key, "midi1", RegistryValue::String(library));
    t.SetValue(RegistryRoot::CurrentUser, kMidiMapKey, "szPname", RegistryValue::String("Sonvel MIDI Out"));
    return true;
  });
}

DriverSandbox::~DriverSandbox() {
  // A test that stopped early leaves its server running, with references that nobody
  // gives back: it must not outlive the folder it plays from. Hosts of generations that
  // the record no longer names count too.
  EndServerHosts(suffix);
  if (reaperPipe_ >= 0) close(reaperPipe_);
  if (reaper_ > 0) WaitForChild(reaper_, 30000);
  unsetenv("VELMO_NULL_WAVE_CAPTURE");
}

DriverSandbox::Child DriverSandbox::Start(const std::vector<std::string>& args) {
  Child child;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return child;
  }
  child.pid = pid;
  child.output = pipeFds[0];
  return child;
}

int DriverSandbox::Finish(Child& child, std::string* out, int timeoutMs) {
  if (child.pid <= 0) return -1;
  const uint32_t start = GetTickCount();
  char buffer[4096];
  for (;;) {
    const int left = timeoutMs - int(GetTickCount() - start);
    pollfd p{child.output, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    const ssize_t n = read(child.output, buffer, sizeof buffer);
    if (n <= 0) break;
    if (out) out->append(buffer, size_t(n));
  }
  close(child.output);
  child.output = -1;
  const pid_t pid = child.pid;
  child.pid = -1;
  return WaitForChild(pid, std::max(0, timeoutMs - int(GetTickCount() - start)));
}

int DriverSandbox::Run(const std::vector<std::string>& args, std::string* out, int timeoutMs) {
  Child child = Start(args);
  return Finish(child, out, timeoutMs);
}

uint32_t DriverSandbox::ServerProcess() const {
  uint32_t pid = 0;
  int8_t state = kNoServer;
  // A host that has ended leaves its id behind: that process id may be someone else's now.
  if (!ReadServerRecord(&pid, &state) || state == kNoServer || pid <= 1) return 0;
  return pid;
}

void DriverSandbox::StopServer() const {
  // The host runs until it is told to end, as on a session's end.
  if (const uint32_t pid = ServerProcess()) kill(pid_t(pid), SIGTERM);
}

bool DriverSandbox::WaitForServerEnd(int timeoutMs) const {
  const uint32_t start = GetTickCount();
  for (;;) {
    uint32_t pid = 0;
    int8_t state = kNoServer;
    if (!ReadServerRecord(&pid, &state) || state == kNoServer) return true;
    if (int(GetTickCount() - start) >= timeoutMs) return false;
    Sleep(50);
  }
}

bool DriverSandbox::WaitForCapture(int timeoutMs) const {
  StopServer();
  const uint32_t start = GetTickCount();
  while (int(GetTickCount() - start) < timeoutMs) {
    std::ifstream in(capture, std::ios::binary);
    char header[44] = {};
    in.read(header, sizeof header);
    uint32_t data = 0;
    std::memcpy(&data, header + 40, 4);
    std::error_code ec;
    if (in && data > 0 && fs::file_size(capture, ec) == 44 + uint64_t(data)) return true;
    Sleep(50);
  }
  return false;
}

// Detached starts, run-time libraries and the cross-process lock.
#define _FILE_OFFSET_BITS 64

#include "platform/kernel/processes.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/base/base.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/threads.h"

extern char** environ;

// ---- detached start ------------------------------------------------------------------

bool StartDetachedProcess(const std::vector<std::string>& args, uint32_t* processId) {
  if (args.empty() || args[0].empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Everything that allocates is prepared here, before the fork: the intermediate child
  // of a threaded process may only make plain system calls.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The started program holds nothing of this process: its standard descriptors are the
  // null device (a pipe of ours would never see its end while the program runs), and
  // whatever else this process holds is closed.
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  int report[2];
  bool ok = pipe2(report, O_CLOEXEC) == 0;
  pid_t middle = -1;
  if (ok) middle = fork();
  if (middle == 0) {
    // The middle process starts the program and ends, so the program is re-parented and
    // reaped by the system, never by us.
    pid_t pid = 0;
    int result[2] = {0, 0};
    result[1] = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    result[0] = result[1] == 0 ? int(pid) : 0;
    ssize_t written = write(report[1], result, sizeof result);
    _exit(written == ssize_t(sizeof result) ? 0 : 1);
  }
  int err = ok ? (middle < 0 ? errno : 0) : errno;
  int result[2] = {0, 0};
  if (ok) close(report[1]);
  if (middle > 0) {
    ssize_t got;
    do got = read(report[0], result, sizeof result);
    while (got < 0 && errno == EINTR);
    if (got != ssize_t(sizeof result)) result[1] = ECHILD;
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    err = result[1];
  }
  if (ok) close(report[0]);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0 || result[0] <= 0) {
    SetLastError(ErrorFromErrno(err ? err : ECHILD));
    return false;
  }
  if (processId) *processId = uint32_t(result[0]);
  SetLastError(0);
  return true;
}

// ---- libraries -----------------------------------------------------------------------

struct LoadedModule {
  void* handle;
  DllEntryFunction entry;
  int loads;
  LoadedModule* next;
};

namespace {

std::mutex& ModuleLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
LoadedModule*& Modules() {
  static LoadedModule* first = nullptr;
  return first;
}

}  // namespace

HMODULE LoadLibraryA(const char* file) {
  if (!file || !*file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Held across the entry call: loading and freeing are serialised as under the loader
  // lock of the original system, so an entry never sees a half-done load of itself.
  std::lock_guard<std::mutex> lk(ModuleLock());
  // A freed library stays mapped: a thread it started, or memory it handed out, may
  // outlive its last free; its entry still sees the detach.
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  for (LoadedModule* m = Modules(); m; m = m->next)
    if (m->handle == handle) {
      dlclose(handle);  // the module keeps the first reference
      ++m->loads;
      return m;
    }
  auto* m =
      new LoadedModule{handle, reinterpret_cast<DllEntryFunction>(dlsym(handle, "DllMain")), 1, nullptr};
  if (m->entry && !m->entry(m, DLL_PROCESS_ATTACH, nullptr)) {
    dlclose(handle);
    delete m;
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  m->next = Modules();
  Modules() = m;
  return m;
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* p = dlsym(module->handle, name);
  if (!p) SetLastError(ERROR_PROC_NOT_FOUND);
  return p;
}

bool FreeLibrary(HMODULE module) {
  std::lock_guard<std::mutex> lk(ModuleLock());
  for (LoadedModule** link = &Modules(); *link; link = &(*link)->next) {
    if (*link != module) continue;
    if (--module->loads > 0) return true;
    *link = module->next;
    if (module->entry) module->entry(module, DLL_PROCESS_DETACH, nullptr);
    dlclose(module->handle);
    delete module;
    return true;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
  std::string path = info.dli_fname;
  // The main program reports the name it was started by; the kernel knows the file.
  if (path.find('/') == std::string::npos) return ExecutablePath();
  return path;
}

// ---- cross-process lock --------------------------------------------------------------

namespace {

// '%' only ever starts an escape of two hexadecimal digits in an object's file name, so
// no named object's file ends in "%lock".
int OpenLockFile(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

NamedLock::NamedLock(const char* name) {
  const std::string objectPath = NamedObjectPath(name);
  if (objectPath.empty()) return;
  const std::string path = objectPath + "%lock";
  int fd = OpenLockFile(path);
  if (fd < 0 && errno == ENOENT) {
    // The folder of the user's objects is made with the first object; make one.
    const std::string probe = "lockprobe-" + std::to_string(getpid());
    if (HANDLE h = CreateEventA(true, false, probe.c_str())) {
      fd = OpenLockFile(path);
      CloseHandle(h);
    }
  }
  if (fd < 0) {
    SetLastErrorFromErrno();
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return;
  }
  fd_ = fd;
}

NamedLock::~NamedLock() {
  Unlock();
  if (fd_ >= 0) close(fd_);
}

bool NamedLock::Lock(uint32_t milliseconds) {
  if (fd_ < 0) return false;
  if (held_) return true;
  const uint32_t start = GetTickCount();
  for (;;) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    if (fcntl(fd_, F_OFD_SETLK, &fl) == 0) return held_ = true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
      SetLastErrorFromErrno();
      return false;
    }
    if (milliseconds != INFINITE && GetTickCount() - start >= milliseconds) {
      SetLastError(WAIT_TIMEOUT);
      return false;
    }
    Sleep(2);
  }
}

void NamedLock::Unlock() {
  if (!held_) return;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 1;
  fcntl(fd_, F_OFD_SETLK, &fl);
  held_ = false;
}

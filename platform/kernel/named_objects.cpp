// Named objects as files, one per object, in the user's own folder: $XDG_RUNTIME_DIR/velmo
// (the user's private tmpfs) where that is set, else /dev/shm/velmo-<uid>. Both folders
// are mode 0700 and checked for owner and mode before use, so another user can neither
// reach an object nor plant one under its name. Every process of the user (32-bit ones
// included) reaches them by name.
//
// Each file starts with a small header page at fixed offsets; events and semaphores are
// futex words in it, mappings add their bytes behind it. Lifetime follows Windows: every
// holder keeps an open-file-description read lock on byte 0 of the file, so the object
// exists exactly while somebody holds it. Creating, opening and closing serialise on an
// exclusive lock of byte 1: under it a creator that finds no holder (a fresh file, or one
// left behind by a crashed process) initialises the file from scratch, and the last
// closer removes it. The kernel drops both kinds of lock with the process, so a process
// killed at any point leaves nothing that blocks the others.
//
// Any process of the user can shorten an object's file while others have it mapped, and a
// touch of the lost pages would end them with SIGBUS. Every mapped header and view is
// therefore registered with a SIGBUS handler that puts zeroed private pages in place of
// the lost ones and marks the view lost, which its user checks with MappingLost.

// The 32-bit peers need the 64-bit flock layout for the description locks.
#define _FILE_OFFSET_BITS 64

#include "platform/kernel/named_objects.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/base.h"
#include "platform/kernel/threads.h"

namespace {

constexpr uint32_t kMagic = 0x4A424F56;  // "VOBJ"
constexpr size_t kHeaderBytes = 4096;    // the header page; mapping bytes follow it
constexpr uint64_t kLargestMapping = uint64_t(1) << 30;
constexpr uint32_t kPollSliceMs = 5;

enum class Kind : uint32_t { Event = 1, Semaphore = 2, Mapping = 3, Process = 4 };

// The header every process reads; fixed-width fields only, so 32-bit and 64-bit builds
// agree on it.
struct ObjectHeader {
  uint32_t magic;
  uint32_t kind;
  uint32_t manualReset;  // events
  int32_t maximum;       // semaphores
  int32_t word;          // the futex word: event state (0/1) or semaphore count
  uint32_t reserved;
  uint64_t size;  // mapping bytes behind the header page
};
static_assert(offsetof(ObjectHeader, magic) == 0);
static_assert(offsetof(ObjectHeader, kind) == 4);
static_assert(offsetof(ObjectHeader, manualReset) == 8);
static_assert(offsetof(ObjectHeader, maximum) == 12);
static_assert(offsetof(ObjectHeader, word) == 16);
static_assert(offsetof(ObjectHeader, size) == 24);
static_assert(sizeof(ObjectHeader) == 32);
static_assert(std::atomic_ref<int32_t>::is_always_lock_free);

}  // namespace

struct KernelObject {
  Kind kind;
  int fd = -1;  // object file, memfd or pidfd
  ObjectHeader* header = nullptr;
  uint64_t size = 0;
  std::string path;                // empty for unnamed objects and processes
  std::atomic<int> references{1};  // the handle and each view
  pid_t pid = 0;
};

namespace {

// ---- names ---------------------------------------------------------------------------

// The folder of the user's objects, created on first use; its owner and mode are checked
// every time, since a folder of that name may have been made by somebody else.
std::string ObjectFolder() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/velmo";
  return "/dev/shm/velmo-" + std::to_string(geteuid());
}

bool FolderUsable(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    SetLastErrorFromErrno();
    return false;
  }
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// Windows names may carry a session prefix; here every name lives in the user's own
// namespace. Everything but letters, digits, '_', '-' and '.' is escaped, so a name can
// neither reach outside the folder nor collide with another name.
bool FileNameFor(const char* name, std::string* out) {
  std::string_view n(name);
  for (std::string_view prefix : {"Global\\", "Local\\"})
    if (n.size() >= prefix.size() && n.substr(0, prefix.size()) == prefix) {
      n.remove_prefix(prefix.size());
      break;
    }
  if (n.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::string file;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : n) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
        c == '.') {
      file += char(c);
    } else {
      file += '%';
      file += kHex[c >> 4];
      file += kHex[c & 15];
    }
  }
  // "." and ".." are the folder itself and its parent, never an object.
  if (file.size() > NAME_MAX || file == "." || file == "..") {
    SetLastError(file.size() > NAME_MAX ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME);
    return false;
  }
  *out = ObjectFolder() + "/" + file;
  return true;
}

// ---- views guarded against truncation ------------------------------------------------

// A fixed table, so the signal handler reads it without locks or allocation. A range that
// finds no free slot is simply not guarded.
struct GuardedRange {
  std::atomic<uintptr_t> start{0};
  std::atomic<size_t> length{0};
  std::atomic<int> lost{0};
};
constexpr int kGuardedRanges = 512;
GuardedRange guardedRanges[kGuardedRanges];
struct sigaction previousBusHandler;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (GuardedRange& r : guardedRanges) {
    const uintptr_t start = r.start.load(std::memory_order_acquire);
    const size_t length = r.length.load(std::memory_order_acquire);
    if (start == 0 || address < start || address - start >= length) continue;
    // The whole view becomes zeroed private memory: the access that faulted and all that
    // follow see zeroes, and the owner learns from the mark that the peer cut it short.
    void* p = mmap(reinterpret_cast<void*>(start), length, PROT_READ | PROT_WRITE,
                   MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      r.lost.store(1, std::memory_order_release);
      return;
    }
  }
  if ((previousBusHandler.sa_flags & SA_SIGINFO) && previousBusHandler.sa_sigaction) {
    previousBusHandler.sa_sigaction(signal, info, context);
  } else if (previousBusHandler.sa_handler != SIG_DFL && previousBusHandler.sa_handler != SIG_IGN) {
    previousBusHandler.sa_handler(signal);
  } else {
    // Not ours: the access faults again with the default action.
    ::signal(SIGBUS, SIG_DFL);
  }
}

void Guard(const void* address, size_t length) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction sa {};
    sa.sa_sigaction = OnBusError;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &previousBusHandler);
  });
  constexpr uintptr_t kReserved = 1;  // never the start of a mapping
  for (GuardedRange& r : guardedRanges) {
    uintptr_t expected = 0;
    if (!r.start.compare_exchange_strong(expected, kReserved, std::memory_order_acq_rel)) continue;
    r.length.store(length, std::memory_order_release);
    r.lost.store(0, std::memory_order_release);
    r.start.store(reinterpret_cast<uintptr_t>(address), std::memory_order_release);
    return;
  }
}

GuardedRange* GuardOf(const void* address) {
  for (GuardedRange& r : guardedRanges)
    if (r.start.load(std::memory_order_acquire) == reinterpret_cast<uintptr_t>(address)) return &r;
  return nullptr;
}

void Unguard(const void* address) {
  if (GuardedRange* r = GuardOf(address)) {
    r->length.store(0, std::memory_order_release);
    r->start.store(0, std::memory_order_release);
  }
}

// ---- description locks ---------------------------------------------------------------

constexpr off_t kHolderByte = 0;
constexpr off_t kOperationByte = 1;

bool LockByte(int fd, off_t byte, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// True when another open file description holds the object.
bool OthersHold(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kHolderByte;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // unsure: keep it
  return fl.l_type != F_UNLCK;
}

// True when the path still names the file behind fd (a last closer may have removed it
// between our open and our operation lock).
bool StillLinked(int fd, const std::string& path) {
  struct stat a, b;
  if (fstat(fd, &a) != 0 || stat(path.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file must be ours and private, whatever else sits in /dev/shm under that name.
bool Trustworthy(int fd, off_t* fileSize) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  *fileSize = st.st_size;
  return true;
}

// The header page, guarded from the moment it is mapped: another process may shorten the
// file while this one still checks what it found there.
ObjectHeader* MapHeader(int fd) {
  void* p = mmap(nullptr, kHeaderBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  Guard(p, kHeaderBytes);
  return static_cast<ObjectHeader*>(p);
}

void UnmapHeader(ObjectHeader* h) {
  Unguard(h);
  munmap(h, kHeaderBytes);
}

// True when the file was cut short under the header: what it reads now are zeroes of our own.
bool HeaderLost(const ObjectHeader* h) {
  const GuardedRange* r = GuardOf(h);
  return r && r->lost.load(std::memory_order_acquire) != 0;
}

// The header as another process left it, checked against the file before use.
bool HeaderFits(ObjectHeader* h, Kind kind, off_t fileSize) {
  const uint32_t magic = std::atomic_ref<uint32_t>(h->magic).load(std::memory_order_acquire);
  if (magic != kMagic || h->kind != uint32_t(kind)) return false;
  if (kind == Kind::Mapping)
    return h->size > 0 && h->size <= kLargestMapping && uint64_t(fileSize) >= kHeaderBytes + h->size;
  if (kind == Kind::Semaphore) return h->maximum > 0 && h->word >= 0 && h->word <= h->maximum;
  return h->word == 0 || h->word == 1;
}

struct Spec {
  Kind kind;
  bool manualReset = false;
  int32_t initial = 0;
  int32_t maximum = 0;
  uint64_t size = 0;
};

void InitHeader(ObjectHeader* h, const Spec& spec) {
  h->kind = uint32_t(spec.kind);
  h->manualReset = spec.manualReset ? 1 : 0;
  h->maximum = spec.maximum;
  h->word = spec.initial;
  h->size = spec.size;
  std::atomic_ref<uint32_t>(h->magic).store(kMagic, std::memory_order_release);
}

KernelObject* Wrap(const Spec& spec, int fd, ObjectHeader* header, std::string path) {
  KernelObject* o = new KernelObject;
  o->kind = spec.kind;
  o->fd = fd;
  o->header = header;
  o->size = header->size;
  o->path = std::move(path);
  return o;
}

uint64_t FileBytes(const Spec& spec) { return kHeaderBytes + (spec.kind == Kind::Mapping ? spec.size : 0); }

KernelObject* CreateUnnamed(const Spec& spec) {
  const int fd = int(syscall(SYS_memfd_create, "velmo", unsigned(MFD_CLOEXEC)));
  if (fd < 0) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  ObjectHeader* h = nullptr;
  if (ftruncate(fd, off_t(FileBytes(spec))) != 0 || !(h = MapHeader(fd))) {
    SetLastErrorFromErrno();
    close(fd);
    return nullptr;
  }
  InitHeader(h, spec);
  SetLastError(0);
  return Wrap(spec, fd, h, {});
}

// What one attempt of Acquire holds: whatever it has not handed over to a new object is
// given back when it ends, on every way out.
class Attempt {
 public:
  explicit Attempt(const std::string& path) : path_(path) {}
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;
  ~Attempt() {
    if (header) UnmapHeader(header);
    if (removeFile) unlink(path_.c_str());
    if (fd >= 0) close(fd);
  }
  // The last error from errno, or the code given; null for the caller to return.
  KernelObject* FailFromErrno() {
    SetLastErrorFromErrno();
    return nullptr;
  }
  KernelObject* Fail(uint32_t code) {
    SetLastError(code);
    return nullptr;
  }
  KernelObject* HandOver(const Spec& spec, bool existed) {
    LockByte(fd, kOperationByte, F_UNLCK, false);
    KernelObject* o = Wrap(spec, fd, header, path_);
    fd = -1;
    header = nullptr;
    SetLastError(existed ? ERROR_ALREADY_EXISTS : 0);
    return o;
  }

  int fd = -1;
  ObjectHeader* header = nullptr;
  bool removeFile = false;  // a file this attempt found abandoned or failed to set up

 private:
  const std::string& path_;
};

// One try at the file; *again when it was removed by a last closer meanwhile.
KernelObject* TryAcquire(const std::string& path, const Spec& spec, bool create, bool* again) {
  Attempt a(path);
  a.fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (a.fd < 0) return a.FailFromErrno();
  if (!LockByte(a.fd, kOperationByte, F_WRLCK, true)) return a.FailFromErrno();
  if (!StillLinked(a.fd, path)) {
    *again = true;
    return nullptr;
  }
  off_t fileSize = 0;
  if (!Trustworthy(a.fd, &fileSize)) return nullptr;
  const bool held = OthersHold(a.fd);
  if (!held && !create) {
    // Left behind by a process that died: it is gone, as on Windows.
    a.removeFile = true;
    return a.Fail(ERROR_FILE_NOT_FOUND);
  }
  if (!held) {
    // Start over from zeroes whatever the file held before.
    fchmod(a.fd, 0600);
    a.removeFile = true;
    if (ftruncate(a.fd, 0) != 0 || ftruncate(a.fd, off_t(FileBytes(spec))) != 0 ||
        !(a.header = MapHeader(a.fd)))
      return a.FailFromErrno();
    InitHeader(a.header, spec);
    if (HeaderLost(a.header)) return a.Fail(ERROR_INVALID_HANDLE);
  } else {
    if (uint64_t(fileSize) < kHeaderBytes || !(a.header = MapHeader(a.fd)))
      return a.Fail(ERROR_INVALID_HANDLE);
    if (!HeaderFits(a.header, spec.kind, fileSize) || HeaderLost(a.header)) return a.Fail(ERROR_INVALID_HANDLE);
  }
  if (!LockByte(a.fd, kHolderByte, F_RDLCK, false)) return a.FailFromErrno();
  a.removeFile = false;
  return a.HandOver(spec, held);
}

// Creates (create true) or opens the named object. The last error tells a new object (0)
// from an existing one (ERROR_ALREADY_EXISTS).
KernelObject* Acquire(const char* name, const Spec& spec, bool create) {
  if (create && (!name || !*name)) return CreateUnnamed(spec);
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  std::string path;
  if (!FileNameFor(name, &path) || !FolderUsable(ObjectFolder())) return nullptr;
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool again = false;
    KernelObject* o = TryAcquire(path, spec, create, &again);
    if (o || !again) return o;
  }
  SetLastError(ERROR_SHARING_VIOLATION);
  return nullptr;
}

void Release(KernelObject* o) {
  if (o->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (o->header) {
    UnmapHeader(o->header);
  }
  if (!o->path.empty()) {
    // Last holder anywhere: take the file away under the operation lock, so that a
    // process opening it at this moment notices and looks again.
    LockByte(o->fd, kOperationByte, F_WRLCK, true);
    LockByte(o->fd, kHolderByte, F_UNLCK, false);
    if (!OthersHold(o->fd) && StillLinked(o->fd, o->path)) unlink(o->path.c_str());
  }
  if (o->fd >= 0) close(o->fd);
  delete o;
}

// ---- futex ---------------------------------------------------------------------------

int32_t* Word(KernelObject* o) { return &o->header->word; }

std::atomic_ref<int32_t> AtomicWord(KernelObject* o) { return std::atomic_ref<int32_t>(*Word(o)); }

// Shared futex (no private flag): the word lives in a shared file mapping.
void FutexWait(int32_t* word, int32_t expected, uint32_t ms) {
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  syscall(SYS_futex, word, FUTEX_WAIT, expected, ms == INFINITE ? nullptr : &ts, nullptr, 0);
}

void FutexWake(int32_t* word, int count) { syscall(SYS_futex, word, FUTEX_WAKE, count, nullptr, nullptr, 0); }

uint64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// Takes the object when it is signalled, without waiting.
bool TryTake(KernelObject* o) {
  switch (o->kind) {
    case Kind::Event: {
      if (o->header->manualReset) return AtomicWord(o).load(std::memory_order_acquire) != 0;
      int32_t one = 1;
      return AtomicWord(o).compare_exchange_strong(one, 0, std::memory_order_acq_rel);
    }
    case Kind::Semaphore: {
      auto w = AtomicWord(o);
      int32_t c = w.load(std::memory_order_acquire);
      while (c > 0)
        if (w.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel)) return true;
      return false;
    }
    case Kind::Process: {
      pollfd p{o->fd, POLLIN, 0};
      return poll(&p, 1, 0) > 0;
    }
    default:
      return false;
  }
}

// Sleeps at most ms or until the object may have changed.
void Doze(KernelObject* o, uint32_t ms) {
  if (o->kind == Kind::Process) {
    pollfd p{o->fd, POLLIN, 0};
    poll(&p, 1, ms == INFINITE ? -1 : int(ms));
  } else {
    FutexWait(Word(o), 0, ms);
  }
}

bool Waitable(KernelObject* o) { return o && o->kind != Kind::Mapping; }

struct View {
  void* address;
  size_t length;
  KernelObject* object;
};

std::mutex& ViewLock() {
  static std::mutex* m = new std::mutex;  // outlives static destruction: views may
  return *m;                              // be unmapped from exit handlers
}
std::vector<View>& Views() {
  static std::vector<View>* v = new std::vector<View>;
  return *v;
}

bool Fail(uint32_t code) {
  SetLastError(code);
  return false;
}

}  // namespace

// ---- events ----------------------------------------------------------------------------

HANDLE CreateEventA(bool manualReset, bool initialState, const char* name) {
  Spec s{Kind::Event};
  s.manualReset = manualReset;
  s.initial = initialState ? 1 : 0;
  return Acquire(name, s, true);
}

HANDLE OpenEventA(const char* name) { return Acquire(name, Spec{Kind::Event}, false); }

bool SetEvent(HANDLE e) {
  if (!e || e->kind != Kind::Event) return Fail(ERROR_INVALID_HANDLE);
  AtomicWord(e).store(1, std::memory_order_release);
  // An auto-reset event releases one waiter; whoever wakes takes it or passes it on.
  FutexWake(Word(e), e->header->manualReset ? INT_MAX : 1);
  return true;
}

bool ResetEvent(HANDLE e) {
  if (!e || e->kind != Kind::Event) return Fail(ERROR_INVALID_HANDLE);
  AtomicWord(e).store(0, std::memory_order_release);
  return true;
}

// ---- semaphores ------------------------------------------------------------------------

HANDLE CreateSemaphoreA(int32_t initialCount, int32_t maximumCount, const char* name) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Spec s{Kind::Semaphore};
  s.initial = initialCount;
  s.maximum = maximumCount;
  return Acquire(name, s, true);
}

HANDLE OpenSemaphoreA(const char* name) { return Acquire(name, Spec{Kind::Semaphore}, false); }

bool ReleaseSemaphore(HANDLE s, int32_t count, int32_t* previous) {
  if (!s || s->kind != Kind::Semaphore) return Fail(ERROR_INVALID_HANDLE);
  if (count <= 0) return Fail(ERROR_INVALID_PARAMETER);
  auto w = AtomicWord(s);
  const int32_t maximum = s->header->maximum;
  int32_t c = w.load(std::memory_order_acquire);
  do {
    if (c < 0 || c > maximum - count) return Fail(ERROR_TOO_MANY_POSTS);
  } while (!w.compare_exchange_weak(c, c + count, std::memory_order_acq_rel));
  if (previous) *previous = c;
  FutexWake(Word(s), count);
  return true;
}

// ---- mappings --------------------------------------------------------------------------

HANDLE CreateFileMappingA(uint32_t size, const char* name) {
  if (size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Spec s{Kind::Mapping};
  s.size = size;
  return Acquire(name, s, true);
}

HANDLE OpenFileMappingA(const char* name) { return Acquire(name, Spec{Kind::Mapping}, false); }

size_t GetMappingSize(HANDLE m) { return m && m->kind == Kind::Mapping ? size_t(m->size) : 0; }

bool MappingIntact(HANDLE m) {
  struct stat st;
  return m && m->kind == Kind::Mapping && fstat(m->fd, &st) == 0 &&
         uint64_t(st.st_size) >= uint64_t(kHeaderBytes) + uint64_t(m->size);
}

void* MapViewOfFile(HANDLE m, size_t bytes) {
  if (!m || m->kind != Kind::Mapping) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (bytes == 0) bytes = size_t(m->size);
  if (bytes > m->size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, m->fd, off_t(kHeaderBytes));
  if (p == MAP_FAILED) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  m->references.fetch_add(1, std::memory_order_relaxed);
  Guard(p, bytes);
  std::lock_guard<std::mutex> lk(ViewLock());
  Views().push_back({p, bytes, m});
  return p;
}

bool UnmapViewOfFile(const void* view) {
  KernelObject* owner = nullptr;
  {
    std::lock_guard<std::mutex> lk(ViewLock());
    auto& views = Views();
    for (size_t i = 0; i < views.size(); ++i)
      if (views[i].address == view) {
        Unguard(views[i].address);
        munmap(views[i].address, views[i].length);
        owner = views[i].object;
        views.erase(views.begin() + long(i));
        break;
      }
  }
  if (!owner) return Fail(ERROR_INVALID_PARAMETER);
  Release(owner);
  return true;
}

// ---- processes -------------------------------------------------------------------------

HANDLE OpenProcess(uint32_t processId) {
  if (processId == 0 || processId > uint32_t(INT_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const int fd = int(syscall(SYS_pidfd_open, pid_t(processId), 0u));
  if (fd < 0) {
    SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : ErrorFromErrno(errno));
    return nullptr;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  KernelObject* o = new KernelObject;
  o->kind = Kind::Process;
  o->fd = fd;
  o->pid = pid_t(processId);
  return o;
}

bool GetExitCodeProcess(HANDLE p, uint32_t* exitCode) {
  if (!p || p->kind != Kind::Process || !exitCode) return Fail(ERROR_INVALID_HANDLE);
  if (!TryTake(p)) {
    *exitCode = STILL_ACTIVE;
    return true;
  }
  *exitCode = 0;
  siginfo_t info{};
  // Only a child's status can be read; WNOWAIT leaves it for the parent's own wait.
  constexpr idtype_t kByPidfd = idtype_t(3);  // P_PIDFD
  if (waitid(kByPidfd, id_t(p->fd), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
    *exitCode = info.si_code == CLD_EXITED ? uint32_t(info.si_status) : 128u + uint32_t(info.si_status);
  return true;
}

// ---- waits -----------------------------------------------------------------------------

uint32_t WaitForSingleObject(HANDLE o, uint32_t ms) { return WaitForMultipleObjects(1, &o, false, ms); }

uint32_t WaitForMultipleObjects(uint32_t count, const HANDLE* objects, bool waitAll, uint32_t ms) {
  if (count == 0 || count > 64 || !objects || waitAll) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  for (uint32_t i = 0; i < count; ++i)
    if (!Waitable(objects[i])) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  const uint64_t start = NowMs();
  for (;;) {
    for (uint32_t i = 0; i < count; ++i)
      if (TryTake(objects[i])) return WAIT_OBJECT_0 + i;
    uint32_t left = INFINITE;
    if (ms != INFINITE) {
      const uint64_t spent = NowMs() - start;
      if (spent >= ms) return WAIT_TIMEOUT;
      left = uint32_t(ms - spent);
    }
    // One object sleeps on its own word; several share the time in short slices, the
    // first of them woken at once when it is signalled.
    Doze(objects[0], count == 1 ? left : std::min(left, kPollSliceMs));
  }
}

bool CloseHandle(HANDLE o) {
  if (!o) return Fail(ERROR_INVALID_HANDLE);
  Release(o);
  return true;
}

bool MappingLost(const void* view) {
  const GuardedRange* r = view ? GuardOf(view) : nullptr;
  return r && r->lost.load(std::memory_order_acquire) != 0;
}

std::string UserObjectFile(const char* name) {
  std::string path;
  if (!name || !FileNameFor(name, &path) || !FolderUsable(ObjectFolder())) return {};
  return path;
}

bool NamedObjectFolderUsable(std::string* folder) {
  const std::string path = ObjectFolder();
  if (folder) *folder = path;
  return FolderUsable(path);
}

std::string NamedObjectPath(const char* name) {
  std::string path;
  if (!name || !FileNameFor(name, &path)) return {};
  return path;
}

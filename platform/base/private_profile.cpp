// Private-profile ini files with the semantics the programs were written for. Several
// processes share one file (the driver server, its configuration sheet, the tray), so a
// write re-reads the file under an exclusive advisory lock and replaces it by rename:
// a reader sees either the old or the new file, never half of one. Only regular files are
// read, so a FIFO or a device of that name cannot hold a program at its start.
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/base.h"

namespace {

// The lines are views into the file's bytes, so a write of a large file costs no
// allocation per line; lines a write adds live in `added`.
struct IniText {
  std::unique_ptr<std::string> bytes = std::make_unique<std::string>();  // stays put when moved
  std::vector<std::string_view> lines;                                   // without line ends
  std::deque<std::string> added;
  std::string eol = "\n";  // the file's own line end, kept for lines we add

  std::string_view Add(std::string text) { return added.emplace_back(std::move(text)); }
};

std::string_view Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view Content(const IniText& ini, size_t index) {
  std::string_view line = ini.lines[index];
  if (index == 0 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  return Trim(line);
}

bool SectionName(std::string_view line, std::string_view& name) {
  if (line.empty() || line[0] != '[') return false;
  const size_t close = line.find(']');
  name = Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  return true;
}

bool KeyAndValue(std::string_view line, std::string_view& key, std::string_view& value) {
  if (line.empty() || line[0] == ';' || line[0] == '[') return false;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return true;
}

IniText Parse(std::string text) {
  IniText ini;
  *ini.bytes = std::move(text);
  const std::string& bytes = *ini.bytes;
  size_t pos = 0;
  ini.lines.reserve(size_t(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    size_t length = end - pos;
    if (length > 0 && bytes[end - 1] == '\r') {
      --length;
      if (ini.lines.empty()) ini.eol = "\r\n";
    }
    ini.lines.emplace_back(bytes.data() + pos, length);
    pos = end + 1;
  }
  return ini;
}

bool ReadWhole(int fd, std::string& out) {
  out.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, size_t(n));
  }
}

bool LoadFile(const char* file, IniText& ini) {
  const int fd = OpenRegularFile(file, O_RDONLY);
  if (fd < 0) return false;
  std::string bytes;
  const bool ok = ReadWhole(fd, bytes);
  close(fd);
  if (ok) ini = Parse(std::move(bytes));
  return ok;
}

// Index of the section's header line, or npos.
size_t FindSection(const IniText& ini, std::string_view section) {
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    std::string_view name;
    if (SectionName(Content(ini, i), name) && SameName(name, section)) return i;
  }
  return std::string::npos;
}

// One past the section's last line.
size_t SectionEnd(const IniText& ini, size_t header) {
  size_t i = header + 1;
  std::string_view name;
  while (i < ini.lines.size() && !SectionName(Content(ini, i), name)) ++i;
  return i;
}

size_t FindKey(const IniText& ini, size_t header, std::string_view key, std::string_view* value) {
  const size_t end = SectionEnd(ini, header);
  for (size_t i = header + 1; i < end; ++i) {
    std::string_view k, v;
    if (KeyAndValue(Content(ini, i), k, v) && SameName(k, key)) {
      if (value) *value = v;
      return i;
    }
  }
  return std::string::npos;
}

bool LookUp(const char* section, const char* key, const char* file, std::string& value) {
  IniText ini;
  if (!section || !key || !file || !LoadFile(file, ini)) return false;
  const size_t header = FindSection(ini, section);
  if (header == std::string::npos) return false;
  std::string_view v;
  if (FindKey(ini, header, key, &v) == std::string::npos) return false;
  // One pair of matching quotes around a value is not part of it.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  value.assign(v);
  return true;
}

uint32_t CopyOut(std::string_view text, char* out, uint32_t size) {
  const size_t n = CutToCharBoundary(text.data(), text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return uint32_t(n);
}

// Names separated by NULs and ended by a second NUL; a list that does not fit is cut and
// still ends with two NULs.
uint32_t CopyList(const std::string& list, char* out, uint32_t size) {
  if (list.size() + 1 <= size) {
    std::memcpy(out, list.data(), list.size());
    out[list.size()] = '\0';
    return uint32_t(list.size());
  }
  if (size < 2) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, list.data(), size - 2);
  out[size - 2] = out[size - 1] = '\0';
  return size - 2;
}

std::string NamesOf(const IniText& ini, const char* section) {
  std::string list;
  if (!section) {
    for (size_t i = 0; i < ini.lines.size(); ++i) {
      std::string_view name;
      if (SectionName(Content(ini, i), name)) list.append(name).push_back('\0');
    }
    return list;
  }
  const size_t header = FindSection(ini, section);
  if (header == std::string::npos) return list;
  const size_t end = SectionEnd(ini, header);
  for (size_t i = header + 1; i < end; ++i) {
    std::string_view k, v;
    if (KeyAndValue(Content(ini, i), k, v)) list.append(k).push_back('\0');
  }
  return list;
}

constexpr uint32_t kLockTimeoutMs = 10000;

void WakeOnly(int) {}

// The signal that ends a lock wait at its time-out; its handler does nothing, so the
// only effect is the EINTR of the blocking flock.
int LockTimeoutSignal() {
  static const int signal = [] {
    struct sigaction sa {};
    sa.sa_handler = WakeOnly;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGRTMIN + 4, &sa, nullptr);
    return SIGRTMIN + 4;
  }();
  return signal;
}

// A blocking lock, so waiters queue on it and none of them starves the way one that polls
// does; a holder that hangs ends the wait after the time-out with EBUSY.
bool LockExclusive(int fd, uint32_t timeoutMs) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK) return false;
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = LockTimeoutSignal();
  event._sigev_un._tid = gettid();
  timer_t timer;
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return false;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += time_t(timeoutMs / 1000);
  deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  // Rearmed every 100 ms: a signal that arrives just before the wait starts must not
  // leave it unbounded.
  itimerspec when{{0, 100000000L}, deadline};
  bool locked = false;
  int failure = EBUSY;
  if (timer_settime(timer, TIMER_ABSTIME, &when, nullptr) == 0) {
    for (;;) {
      if (flock(fd, LOCK_EX) == 0) {
        locked = true;
        break;
      }
      if (errno != EINTR) {
        failure = errno;
        break;
      }
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
        break;
    }
  } else {
    failure = errno;
  }
  timer_delete(timer);
  errno = failure;
  return locked;
}

// Writers lock the folder of the file, whose inode stays while the file itself is
// replaced by each write, so every waiter waits on the same lock.
std::string FolderOf(const char* file) {
  const char* slash = strrchr(file, '/');
  if (!slash) return ".";
  if (slash == file) return "/";
  return std::string(file, size_t(slash - file));
}

int LockFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!LockExclusive(fd, kLockTimeoutMs)) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

bool ReplaceFile(const char* file, mode_t mode, const IniText& ini) {
  std::string bytes;
  for (std::string_view line : ini.lines) bytes.append(line).append(ini.eol);
  return ReplaceFileWith(file, bytes, mode);
}

void Apply(IniText& ini, const char* section, const char* key, const char* value) {
  const size_t header = FindSection(ini, section);
  if (!key) {
    if (header != std::string::npos)
      ini.lines.erase(ini.lines.begin() + long(header), ini.lines.begin() + long(SectionEnd(ini, header)));
    return;
  }
  const size_t line = header == std::string::npos ? std::string::npos : FindKey(ini, header, key, nullptr);
  if (!value) {
    if (line != std::string::npos) ini.lines.erase(ini.lines.begin() + long(line));
    return;
  }
  // A line end inside a value would add lines of its own to the file.
  std::string text = std::string(key) + "=" + std::string(value, strcspn(value, "\r\n"));
  if (line != std::string::npos) {
    ini.lines[line] = ini.Add(std::move(text));
  } else if (header != std::string::npos) {
    // After the section's last non-empty line, so blank lines between sections stay.
    size_t at = SectionEnd(ini, header);
    while (at > header + 1 && Content(ini, at - 1).empty()) --at;
    ini.lines.insert(ini.lines.begin() + long(at), ini.Add(std::move(text)));
  } else {
    ini.lines.push_back(ini.Add("[" + std::string(section) + "]"));
    ini.lines.push_back(ini.Add(std::move(text)));
  }
}

}  // namespace

uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* out,
                                  uint32_t size, const char* file) {
  if (!out || size == 0) return 0;
  if (!section || !key) {
    IniText ini;
    if (!file || !LoadFile(file, ini)) ini = IniText();
    return CopyList(NamesOf(ini, section), out, size);
  }
  std::string value;
  if (LookUp(section, key, file, value)) return CopyOut(value, out, size);
  std::string_view fallback = defaultValue ? defaultValue : "";
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  return CopyOut(fallback, out, size);
}

uint32_t GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* file) {
  std::string value;
  if (!LookUp(section, key, file, value) || value.empty()) return uint32_t(defaultValue);
  size_t i = 0;
  bool negative = false;
  if (value[0] == '-' || value[0] == '+') {
    negative = value[0] == '-';
    ++i;
  }
  uint32_t result = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
    result = result * 10u + uint32_t(value[i] - '0');
  return negative ? 0u - result : result;
}

bool WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file) {
  if (!file) return false;
  if (!section) return !key && !value;  // the "flush" call: nothing is cached here
  const bool deleting = !key || !value;
  const int lock = LockFolder(FolderOf(file));
  if (lock < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  bool ok = false;
  // A link at the name is refused rather than followed: a write never creates or
  // changes a file somewhere else.
  const int fd = OpenRegularFile(file, O_RDONLY | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    // Deleting from a file that is not there leaves nothing to do.
    ok = deleting;
    if (!deleting) {
      IniText ini;
      Apply(ini, section, key, value);
      ok = ReplaceFile(file, NewFileMode(), ini);
    }
  } else if (fd >= 0) {
    std::string bytes;
    struct stat st;
    ok = fstat(fd, &st) == 0 && ReadWhole(fd, bytes);
    close(fd);
    if (ok) {
      IniText ini = Parse(std::move(bytes));
      const size_t before = ini.lines.size();
      Apply(ini, section, key, value);
      // Deleting what is not there leaves the file as it is.
      if (!deleting || ini.lines.size() != before) ok = ReplaceFile(file, st.st_mode & 07777, ini);
    }
  }
  if (!ok) SetLastErrorFromErrno();
  close(lock);
  return ok;
}

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

unsigned NewFileMode() {
  // The kernel shows the umask; asking umask() itself means setting it for a moment, and
  // a file another thread makes meanwhile would get the wrong permissions.
  unsigned mask = 0;
  bool known = false;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (!known && std::fgets(line, sizeof line, status))
      known = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
  }
  if (!known) {
    mask = umask(022);
    umask(mode_t(mask));
  }
  return 0666u & ~mask & 0777u;
}

unsigned ReplacementMode(const std::string& file) {
  struct stat st;
  if (stat(file.c_str(), &st) == 0) return unsigned(st.st_mode & 07777);
  return NewFileMode();
}

int MakeTemporaryFile(std::string& pattern, unsigned mode) {
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return -1;
  if (fchmod(fd, mode_t(mode)) != 0) {
    const int saved = errno;
    close(fd);
    unlink(pattern.c_str());
    errno = saved;
    return -1;
  }
  return fd;
}

bool ReplaceFileWith(const std::string& file, std::string_view bytes, unsigned mode) {
  std::string temp = file + ".XXXXXX";
  const int fd = MakeTemporaryFile(temp, mode);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(temp.c_str(), file.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    errno = saved;
  }
  return ok;
}

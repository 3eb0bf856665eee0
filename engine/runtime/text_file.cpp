// The buffered text file of play lists and other line-oriented files. Readers share a
// file and a writer has it alone (advisory locks), so a list being rewritten is never
// read half-done while a list may still include itself.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/build_traits.h"
#include "engine/runtime/runtime.h"

VELMO_ENGINE_BEGIN

namespace {

bool StorePath(char* dst, size_t room, const std::string& path) {
  if (path.size() >= room) {
    SetLastError(ErrorFromErrno(ENAMETOOLONG));
    return false;
  }
  std::memcpy(dst, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

int TextFile::Open(const char* name, int flags) {
  Close();
  path[0] = '\0';
  writeFailed = false;
  if (!name || !*name) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  std::string full = FullPathOf(NormalizeSeparators(name));
  if (!StorePath(path, sizeof path, full)) return 0;

  const int access = flags & 3;
  const bool create = (flags & kTextCreate) != 0;
  const bool truncate = create && (flags & kTextOpenAlways) == 0;
  const int mode = (access == kTextRead    ? O_RDONLY
                    : access == kTextWrite ? O_WRONLY
                                           : O_RDWR) |
                   O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0);
  int f = open(full.c_str(), mode, 0666);
  if (f < 0 && errno == ENOENT && !create) {
    const std::string onDisk = ResolvePathIgnoringCase(full);
    if (!onDisk.empty() && StorePath(path, sizeof path, onDisk)) f = open(path, mode, 0666);
  }
  if (f < 0) {
    SetLastErrorFromErrno();
    return 0;
  }
  // Non-blocking above so that a FIFO cannot hold the open; only a regular file is read
  // or written, since a FIFO or a device would never end.
  struct stat st;
  if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(f);
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  if (flock(f, (access == kTextRead ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    close(f);
    SetLastError(ERROR_SHARING_VIOLATION);
    return 0;
  }
  // Cut only once the file is ours, so that a reader is never left with half of it.
  if (truncate && ftruncate(f, 0) != 0) {
    SetLastErrorFromErrno();
    close(f);
    return 0;
  }
  fd = f;
  end = buffer;
  left = 0;
  return 1;
}

namespace {

bool Fill(int fd, uint8_t* buffer, size_t size, uint8_t*& end, int32_t& left) {
  ssize_t n;
  while ((n = read(fd, buffer, size)) < 0 && errno == EINTR) {
  }
  if (n <= 0) return false;
  end = buffer + n;
  left = int32_t(n);
  return true;
}

}  // namespace

int TextFile::Read(void* out, int n) {
  if (fd < 0 || !out || n <= 0) return 0;
  auto* dst = static_cast<uint8_t*>(out);
  int got = 0;
  if (left > 0) {
    got = left < n ? left : n;
    std::memcpy(dst, end - left, size_t(got));
    left -= got;
  }
  while (got < n) {
    const ssize_t r = read(fd, dst + got, size_t(n - got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += int(r);
  }
  return got;
}

int TextFile::ReadLine(char* out, size_t size) {
  if (!out || size == 0) return 0;
  const size_t room = size - 1;
  size_t n = 0;
  bool crPast = false;  // a CR met with the buffer full: fine when LF follows
  lineTooLong = false;
  for (;;) {
    if (left == 0 && (fd < 0 || !Fill(fd, buffer, sizeof buffer, end, left))) {
      lineTooLong = lineTooLong || crPast;
      out[lineTooLong ? 0 : n] = '\0';
      return 0;
    }
    const uint8_t c = *(end - left);
    --left;
    // 0xFF is neither a CP932 trail byte nor part of UTF-8: always a line end.
    if (c == '\n' || c == 0xFF) {
      if (c == '\n' && n > 0 && out[n - 1] == '\r' && !crPast) --n;
      if (c != '\n' && crPast) lineTooLong = true;
      out[lineTooLong ? 0 : n] = '\0';
      return 1;
    }
    if (lineTooLong) continue;  // the rest of a refused line
    if (crPast || n == room) {
      if (!crPast && c == '\r') {
        crPast = true;
        continue;
      }
      lineTooLong = true;
      continue;
    }
    out[n++] = char(c);
  }
}

int TextFile::Write(const void* data, int n) {
  if (fd < 0 || !data || n <= 0) return 0;
  if (left > 0) {
    // Writing continues where reading stopped, not behind the read-ahead.
    lseek(fd, -off_t(left), SEEK_CUR);
    left = 0;
  }
  const auto* src = static_cast<const uint8_t*>(data);
  int done = 0;
  while (done < n) {
    const ssize_t w = write(fd, src + done, size_t(n - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      SetLastErrorFromErrno();
      writeFailed = true;
      break;
    }
    done += int(w);
  }
  return done;
}

int TextFile::WriteText(const char* text) {
  if (!text) return 0;
  char out[512];
  int used = 0, written = 0;
  for (const char* p = text; *p; ++p) {
    if (used + 2 > int(sizeof out)) {
      written += Write(out, used);
      used = 0;
    }
    if (*p == '\n') out[used++] = '\r';
    out[used++] = *p;
  }
  if (used > 0) written += Write(out, used);
  return written;
}

bool TextFile::Close() {
  bool closed = true;
  if (fd >= 0 && close(fd) != 0) {
    SetLastErrorFromErrno();
    closed = false;
  }
  fd = -1;
  end = nullptr;
  left = 0;
  return closed;
}

VELMO_ENGINE_END

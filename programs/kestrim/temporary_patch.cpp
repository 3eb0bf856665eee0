/*
 * Keeps at most one temporary file per object and marks it with the process id in its name. Create
 * writes the bytes in full and records the path only once the close has succeeded, so Remove, run
 * by the next Create and by the destructor, deletes finished files only.
 * RemoveStaleTemporaryPatches reads the id back out of the names in the same folder and deletes
 * files whose process is gone.
 */
#include "programs/kestrim/temporary_patch.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/base/base.h"
#include "platform/kernel/named_objects.h"

namespace {

constexpr char kPrefix[] = "kestrim-play-";

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string TemporaryPatchFolder() { return FolderOf(UserObjectFile("kestrim-play")); }

bool TemporaryPatch::Create(const uint8_t* bytes, size_t size, std::string* failure) {
  Remove();
  std::string pattern = UserObjectFile((kPrefix + std::to_string(getpid()) + "-XXXXXX").c_str());
  if (pattern.empty()) {
    *failure = "利用者用のフォルダを使用できません";
    return false;
  }
  const int fd = MakeTemporaryFile(pattern, 0600);
  if (fd < 0) {
    *failure = pattern + " : " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno, so it is reported as a full disk; either way the partly written
    // file is deleted.
    if (n <= 0) {
      *failure = pattern + " : " + std::strerror(n < 0 ? errno : ENOSPC);
      close(fd);
      unlink(pattern.c_str());
      return false;
    }
    done += size_t(n);
  }
  if (close(fd) != 0) {
    *failure = pattern + " : " + std::strerror(errno);
    unlink(pattern.c_str());
    return false;
  }
  path_ = pattern;
  return true;
}

void TemporaryPatch::Remove() {
  if (path_.empty()) return;
  unlink(path_.c_str());
  path_.clear();
}

void RemoveStaleTemporaryPatches() {
  const std::string folder = TemporaryPatchFolder();
  if (folder.empty()) return;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const size_t prefix = sizeof kPrefix - 1;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, kPrefix, prefix) != 0) continue;
    char* end = nullptr;
    // For kestrim-play-4321-Ab12Cd this reads 4321 and stops at the next dash; a name without a
    // positive number followed by a dash is left alone.
    const long pid = std::strtol(name + prefix, &end, 10);
    if (pid <= 0 || !end || *end != '-') continue;
    if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;  // still running (or not ours to ask)
    unlink((folder + "/" + name).c_str());
  }
  closedir(dir);
}

// Path helpers. Names in configuration files and play lists were written on a system that
// ignores case and separates with '\'; here both are brought in line with the disk.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/base/base.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool NameTooLong(size_t length, size_t limit) {
  if (length < limit) return false;
  SetLastError(ErrorFromErrno(ENAMETOOLONG));
  return true;
}

// Case-insensitive match of one name in a folder ("" is the current folder).
bool FindIgnoringCase(const std::string& folder, const std::string& name, std::string& found) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool ok = false;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      ok = true;
      break;
    }
  }
  closedir(dir);
  return ok;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string ParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string ConfigHome() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = getenv("HOME");
  if (!home || home[0] != '/') {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : "/tmp";
  }
  return std::string(home) + "/.config";
}

std::string NormalizeSeparators(std::string_view path) {
  std::string out(path);
  // Walk by characters: in CP932 a 0x5C can be the trail byte of a double-byte name.
  for (size_t i = 0; i < out.size();) {
    if (out[i] == '\\') {
      out[i] = '/';
      ++i;
      continue;
    }
    i += CharLength(out.c_str() + i);
  }
  return out;
}

bool IsAbsolutePath(std::string_view path) { return !path.empty() && (path[0] == '/' || path[0] == '\\'); }

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty() || IsAbsolutePath(name)) return std::string(name);
  std::string out(folder);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::string ResolvePathIgnoringCase(std::string_view path) {
  std::string written = NormalizeSeparators(path);
  if (written.empty() || NameTooLong(written.size(), PATH_MAX)) return {};
  if (Exists(written)) return written;

  const bool absolute = written[0] == '/';
  std::string out = absolute ? "/" : "";
  size_t pos = 0;
  while (pos < written.size()) {
    size_t end = written.find('/', pos);
    if (end == std::string::npos) end = written.size();
    const std::string part = written.substr(pos, end - pos);
    const bool last = end >= written.size();
    pos = end + 1;
    if (part.empty()) continue;
    if (NameTooLong(part.size(), NAME_MAX + 1)) return {};

    std::string name = part;
    std::string candidate = out + name;
    if (part != "." && part != ".." && !Exists(candidate)) {
      if (!FindIgnoringCase(out, part, name)) {
        SetLastError(last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return {};
      }
      candidate = out + name;
    }
    out = candidate;
    if (!last) out.push_back('/');
  }
  return out;
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) {
    SetLastErrorFromErrno();
    return {};
  }
  return std::string(buffer, size_t(n));
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

std::string ProgramFolderOf(std::string_view executablePath) {
  std::string folder = ParentFolder(std::string(executablePath));
  // Build folders (Debug, Release64, releases ...) keep their settings one level up.
  const size_t slash = folder.rfind('/');
  const std::string_view last =
      slash == std::string::npos ? std::string_view(folder) : std::string_view(folder).substr(slash + 1);
  if (StartsWithIgnoringCase(last, "Debug") || StartsWithIgnoringCase(last, "Release"))
    folder = ParentFolder(folder);
  return folder;
}

std::string ProgramFolder() { return ProgramFolderOf(ExecutablePath()); }

std::string ProgramNameOf(std::string_view executablePath) {
  const size_t slash = executablePath.rfind('/');
  std::string_view name = slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

std::string IniPathFor(std::string_view programName, std::string_view folder) {
  const std::string file = std::string(programName) + ".ini";
  if (access(std::string(folder).c_str(), W_OK) == 0) return JoinPath(folder, file);
  const std::string config = ConfigHome();
  mkdir(config.c_str(), 0700);
  const std::string own = config + "/velmo";
  mkdir(own.c_str(), 0700);
  return own + "/" + file;
}

std::string IniPathFor(std::string_view programName) { return IniPathFor(programName, ProgramFolder()); }

int OpenRegularFile(const char* path, int flags) {
  // Non-blocking, so that opening a FIFO returns at once; regular files ignore the flag.
  const int fd = open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  const int err = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EACCES : 0;
  if (err == 0) return fd;
  close(fd);
  errno = err;
  return -1;
}

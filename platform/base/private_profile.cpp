// Private-profile ini files with the semantics the programs were written for. Several
// processes share one file (the driver server, its configuration sheet, the tray), so a
// write re-reads the file under an exclusive advisory lock and replaces it by rename:
// a reader sees either the old or the new file, never half of one.
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/base.h"

namespace {

struct IniText {
  std::vector<std::string> lines;  // without line ends
  std::string eol = "\n";          // the file's own line end, kept for lines we add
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

IniText Parse(const std::string& bytes) {
  IniText ini;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      if (ini.lines.empty()) ini.eol = "\r\n";
    }
    ini.lines.push_back(std::move(line));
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
  const int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string bytes;
  const bool ok = ReadWhole(fd, bytes);
  close(fd);
  if (ok) ini = Parse(bytes);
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

// Opens and locks the file itself. A writer that waited while another renamed a new file
// into place holds a lock on the old one, so it checks and starts again on the new file.
int LockFile(const char* file, bool create) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = open(file, O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return -1;
    int r;
    while ((r = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat held, named;
    if (r == 0 && fstat(fd, &held) == 0 && stat(file, &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    close(fd);
    if (r != 0) return -1;
  }
  errno = EBUSY;
  return -1;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool ReplaceFile(const char* file, int lockedFd, const IniText& ini) {
  std::string bytes;
  for (const std::string& line : ini.lines) bytes.append(line).append(ini.eol);
  std::string temp = std::string(file) + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(lockedFd, &st) == 0 && fchmod(fd, st.st_mode & 07777) == 0 && WriteAll(fd, bytes);
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), file) == 0;
  if (!ok) {
    const int saved = errno;
    unlink(temp.c_str());
    errno = saved;
  }
  return ok;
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
    ini.lines[line] = std::move(text);
  } else if (header != std::string::npos) {
    // After the section's last non-empty line, so blank lines between sections stay.
    size_t at = SectionEnd(ini, header);
    while (at > header + 1 && Content(ini, at - 1).empty()) --at;
    ini.lines.insert(ini.lines.begin() + long(at), std::move(text));
  } else {
    ini.lines.push_back("[" + std::string(section) + "]");
    ini.lines.push_back(std::move(text));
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
  const int fd = LockFile(file, !deleting);
  if (fd < 0) {
    if (deleting && errno == ENOENT) return true;
    SetLastErrorFromErrno();
    return false;
  }
  std::string bytes;
  bool ok = ReadWhole(fd, bytes);
  if (ok) {
    IniText ini = Parse(bytes);
    const size_t before = ini.lines.size();
    Apply(ini, section, key, value);
    // Deleting what is not there leaves the file as it is.
    if (!deleting || ini.lines.size() != before) ok = ReplaceFile(file, fd, ini);
  }
  if (!ok) SetLastErrorFromErrno();
  close(fd);
  return ok;
}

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
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/base.h"

namespace {

// Turns names as written into paths as they stand on disk, and works out the folders where
// programs keep settings and data. A lookup first brings separators to '/', then walks the disk
// component by component or, while a DirectoryListingScope lives on the thread, answers from its
// ListingCache. Existence is tested with lstat, so a symbolic link counts even when its target is
// gone. A name that is not found gives an empty string, with the reason in the thread's last
// error.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The limit itself is already too long: PATH_MAX counts the terminating NUL, and callers pass
// NAME_MAX + 1 for a single name, so 255 bytes pass and 256 do not.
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
      // Copied before closedir, because the entry's storage belongs to the open directory.
      found = entry->d_name;
      ok = true;
      break;
    }
  }
  closedir(dir);
  return ok;
}

// Bytes outside A-Z stay as they are, whatever the locale. Listing stores its keys through this
// and Find looks them up through it, so both must keep folding alike.
std::string FoldAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The is_transparent tag, with std::equal_to<>, lets the maps be searched by string_view without
// building a std::string for each lookup.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
template <class Value>
using StringMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

// One folder as listed once: its names as they are, and each name folded to small
// letters, the first in listing order winning as it does in FindIgnoringCase.
struct FolderListing {
  // Stays false when the folder could not be opened; Find then asks the disk about the exact name
  // instead of trusting the empty sets.
  bool readable = false;
  std::unordered_set<std::string, StringHash, std::equal_to<>> names;
  StringMap<std::string> folded;
};

// A folder part of a name as written (up to and including its last '/') and what it
// resolved to, with the resolved folder's listing once it was needed.
struct ResolvedFolder {
  // False records a failed lookup, so a missing folder is not searched for again while the cache
  // lives.
  bool found = false;
  // Empty for the current folder, otherwise ending in '/', so a name can be appended directly.
  std::string path;
  const FolderListing* listing = nullptr;
};

// The size is checked first because a string_view need not end in NUL and strncasecmp could read
// past it.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".", so the result is never empty.
std::string ParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// The same answers as the component walk of ResolvePathIgnoringCase, from listings read
// once and folder parts resolved once.
struct ListingCache {
  StringMap<FolderListing> listings;
  StringMap<ResolvedFolder> folders;

  const FolderListing& Listing(const std::string& folder) {
    // The entry is made before the folder is opened, so a folder that cannot be read is remembered
    // too and not tried again.
    auto [it, added] = listings.try_emplace(folder);
    FolderListing& listing = it->second;
    if (!added) return listing;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return listing;
    listing.readable = true;
    while (dirent* entry = readdir(dir)) {
      listing.names.emplace(entry->d_name);
      listing.folded.try_emplace(FoldAscii(entry->d_name), entry->d_name);
    }
    closedir(dir);
    return listing;
  }

  // The name of `part` in the folder as it is on disk; false when it is not there.
  bool Find(ResolvedFolder& folder, std::string_view part, std::string& name) {
    // Taken as written without a lookup, so ".." stays in the resolved path and the system
    // interprets it.
    if (part == "." || part == "..") {
      name = part;
      return true;
    }
    // Listed only when a name is first looked up in it. The pointer stays good as more folders are
    // added, since unordered_map does not move its elements when it grows.
    if (!folder.listing) folder.listing = &Listing(folder.path);
    const FolderListing& listing = *folder.listing;
    name = part;
    // A folder one may pass but not list still holds the names written exactly.
    if (!listing.readable) return Exists(folder.path + name);
    // An exact spelling wins over a folded one: with "A.wav" and "a.wav" both present, each is
    // found under its own name.
    if (listing.names.find(part) != listing.names.end()) return true;
    auto match = listing.folded.find(FoldAscii(part));
    if (match == listing.folded.end()) return false;
    name = match->second;
    return true;
  }

  // The folder part `written` (empty, or ending in '/') resolved, or null.
  ResolvedFolder* Folder(std::string_view written) {
    // Failures are answered from here as well, as null.
    if (auto known = folders.find(written); known != folders.end())
      return known->second.found ? &known->second : nullptr;
    ResolvedFolder resolved;
    // The current folder and the root need no lookup, and they end the recursion.
    if (written.empty() || written == "/") {
      resolved.found = true;
      resolved.path = std::string(written);
    } else {
      // For "Data/Sound/" the inner text is "Data/Sound" and the part is "Sound"; the parent
      // "Data/" is resolved first, which in turn asks for "".
      const std::string_view inner = written.substr(0, written.size() - 1);
      const size_t cut = inner.rfind('/');
      const std::string_view part = cut == std::string_view::npos ? inner : inner.substr(cut + 1);
      ResolvedFolder* parent =
          Folder(cut == std::string_view::npos ? std::string_view() : inner.substr(0, cut + 1));
      std::string name;
      if (parent && part.empty()) {
        resolved = *parent;  // "a//b" is "a/b"
      } else if (parent && !NameTooLong(part.size(), NAME_MAX + 1) && Find(*parent, part, name)) {
        resolved.found = true;
        resolved.path = parent->path + name + '/';
      }
    }
    // Inserted only after the recursion, which adds the parents to the same map. Pointers handed
    // out earlier survive the insertion.
    auto [it, added] = folders.emplace(std::string(written), std::move(resolved));
    return it->second.found ? &it->second : nullptr;
  }

  // Splits at the last '/': "Data/a.wav" resolves the folder "Data/" and then finds "a.wav" in it.
  // A name ending in '/' gives the folder alone, its slash kept.
  std::string Resolve(const std::string& written) {
    const size_t cut = written.rfind('/');
    const std::string_view all(written);
    ResolvedFolder* folder = Folder(cut == std::string::npos ? std::string_view() : all.substr(0, cut + 1));
    if (!folder) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return {};
    }
    const std::string_view part = cut == std::string::npos ? all : all.substr(cut + 1);
    if (part.empty()) return folder->path;
    if (NameTooLong(part.size(), NAME_MAX + 1)) return {};
    std::string name;
    if (!Find(*folder, part, name)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return {};
    }
    return folder->path + name;
  }
};

std::string ConfigHome() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = getenv("HOME");
  if (!home || home[0] != '/') {
    // Without an absolute HOME the user's password entry supplies the folder, and /tmp is the last
    // resort.
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : "/tmp";
  }
  return std::string(home) + "/.config";
}

std::string DataHome() {
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = getenv("HOME");
  if (!home || home[0] != '/') {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : "/tmp";
  }
  return std::string(home) + "/.local/share";
}

std::string SystemFolder() { return DataHome() + "/velmo/windows/system32"; }
std::string SystemWow64Folder() { return DataHome() + "/velmo/windows/SysWOW64"; }

std::string NormalizeSeparators(std::string_view path) {
  std::string out(path);
  if (path.find('\\') == std::string_view::npos) return out;
  // Walk by characters: in CP932 a 0x5C can be the trail byte of a double-byte name.
  for (size_t i = 0; i < out.size();) {
    // Under CP932 the bytes 0x95 0x5C are one character: CharLength returns 2 at 0x95, so the 0x5C
    // is stepped over and not turned into '/'.
    if (out[i] == '\\') {
      out[i] = '/';
      ++i;
      continue;
    }
    i += CharLength(out.c_str() + i);
  }
  return out;
}

// A leading '\' counts too, so a name can be tested before its separators are normalized.
bool IsAbsolutePath(std::string_view path) { return !path.empty() && (path[0] == '/' || path[0] == '\\'); }

// An absolute name replaces the folder altogether, and an empty folder leaves the name relative
// instead of putting '/' before it.
std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty() || IsAbsolutePath(name)) return std::string(name);
  std::string out(folder);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// Works on the text alone and follows no symbolic links: from "/home/u", "../a/./b" drops "u",
// skips "." and gives "/home/a/b". A trailing slash is lost.
std::string FullPathOf(std::string_view name) {
  std::string joined(name);
  if (name.empty()) return joined;
  if (!IsAbsolutePath(name)) {
    const std::string cwd = CurrentDirectory();
    if (cwd.empty()) return joined;
    joined = JoinPath(cwd, name);
  }
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= joined.size()) {
    size_t end = joined.find('/', pos);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to take off, so "/../a" is "/a".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

DirectoryListingScope::DirectoryListingScope() = default;
DirectoryListingScope::~DirectoryListingScope() = default;

std::string ResolvePathIgnoringCase(std::string_view path) {
  std::string written = NormalizeSeparators(path);
  if (written.empty() || NameTooLong(written.size(), PATH_MAX)) return {};
  // Asked before the disk is touched; testing existence first would cost a system call per name
  // even with a cache.
  if (ListingCache* cache = ThreadScope<ListingCache>::Active()) return cache->Resolve(written);
  if (Exists(written)) return written;

  const bool absolute = written[0] == '/';
  std::string out = absolute ? "/" : "";
  size_t pos = 0;
  while (pos < written.size()) {
    size_t end = written.find('/', pos);
    if (end == std::string::npos) end = written.size();
    const std::string part = written.substr(pos, end - pos);
    // In "a/b/" the part "b" ends before the end of the text, so it is not last and the result
    // keeps its trailing slash.
    const bool last = end >= written.size();
    pos = end + 1;
    if (part.empty()) continue;
    if (NameTooLong(part.size(), NAME_MAX + 1)) return {};

    std::string name = part;
    std::string candidate = out + name;
    // The folder is searched only when the exact spelling is missing, so an exact match wins over
    // one differing in case.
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
  // readlink writes no terminator, so the length comes from its result.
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
  // One level only: "/opt/app/Release64/x" gives "/opt/app", and a further "Debug" above that
  // would stay.
  if (StartsWithIgnoringCase(last, "Debug") || StartsWithIgnoringCase(last, "Release"))
    folder = ParentFolder(folder);
  return folder;
}

std::string ProgramFolder() { return ProgramFolderOf(ExecutablePath()); }

std::string ProgramNameOf(std::string_view executablePath) {
  const size_t slash = executablePath.rfind('/');
  std::string_view name = slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A dot in first place is part of the name: ".tool" stays whole, while "a.b.exe" becomes "a.b".
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

std::string IniPathFor(std::string_view programName, std::string_view folder) {
  const std::string file = std::string(programName) + ".ini";
  if (access(std::string(folder).c_str(), W_OK) == 0) return JoinPath(folder, file);
  const std::string config = ConfigHome();
  // mkdir makes one level at a time, so the parent comes first. The results are ignored because
  // the folders usually exist already; a real failure shows when the caller opens the ini file.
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
  // Checks the open descriptor, not the path, so the answer is about the very file that will be
  // read.
  const int err = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EACCES : 0;
  if (err == 0) return fd;
  close(fd);
  // Set after close, which may change errno itself.
  errno = err;
  return -1;
}

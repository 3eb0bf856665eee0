// The registry store: one text file of keys and typed values, read whole and written whole.
// Every field is escaped, so a name or a value may hold any byte; a file that does not
// parse completely is refused rather than half read, so no write can drop what it held.
#include "platform/kernel/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/base.h"

namespace {

// Parse compares the whole first line with this, number included, so a store headed by any other
// number is refused and Update leaves it untouched.
constexpr std::string_view kHeader = "VelmoRegistry 1";
// The last line: a file cut anywhere, even at a line end, is told from a whole one.
constexpr std::string_view kTrailer = "End";
constexpr const char* kStoreName = "store";
// The lock is taken on a file of its own, so the store file can be replaced while the lock is held
// and every writer still locks the same file.
constexpr const char* kLockName = ".lock";
// Far beyond what the suite keeps; a larger file is not one of ours.
constexpr off_t kLargestStore = 16 << 20;

// Folds ASCII letters only; other bytes pass unchanged, so names that differ in the case of an
// accented letter are different names. The length never changes, and SubKeys relies on that.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Fold(c);
  return out;
}

// Returns at least one part, even for empty text, so callers may read the first without a check.
// Neighbouring separators give empty parts: "a,,b" split at ',' gives "a", "" and "b". The parts
// are views into s and must not outlive it.
std::vector<std::string_view> Split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = s.find(separator, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The full path of a key with its root's prefix and '\' between the parts; empty parts
// (doubled or trailing separators) are dropped.
std::string FullPath(RegistryRoot root, std::string_view path, RegistryView view) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Runs one step past the end so that the last part is closed like the others. For "a//b\" the
  // parts are "a" and "b".
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string out;
  switch (root) {
    case RegistryRoot::LocalMachine:
      out = "HKEY_LOCAL_MACHINE";
      break;
    case RegistryRoot::CurrentUser:
      out = "HKEY_CURRENT_USER";
      break;
    case RegistryRoot::ClassesRoot:
      // Classes are stored under the machine root, so a key made through either root is found
      // through both. This is also why Parse accepts only two root names.
      out = "HKEY_LOCAL_MACHINE\\Software\\Classes";
      break;
  }
  // In the 32-bit view "Software\Velmo" becomes "HKEY_LOCAL_MACHINE\Software\WOW6432Node\Velmo".
  // "Software" alone is not redirected, nor is a path that already names WOW6432Node, which would
  // otherwise get it twice. The size test also guards the reads of parts[1].
  const bool redirect = view == RegistryView::Bits32 && root == RegistryRoot::LocalMachine &&
                        parts.size() >= 2 && Folded(parts[0]) == "software" &&
                        Folded(parts[1]) != "wow6432node" && Folded(parts[1]) != "classes";
  for (size_t i = 0; i < parts.size(); ++i) {
    out.push_back('\\');
    out.append(parts[i]);
    if (i == 0 && redirect) out.append("\\WOW6432Node");
  }
  return out;
}

// Tab and line feed lie below 0x20 and are therefore escaped, which lets Parse split lines and
// fields before it unescapes anything. Bytes from 0x80 up stay as they are, so UTF-8 text remains
// readable in the file.
bool Plain(unsigned char c) { return c >= 0x20 && c != 0x7F && c != '%'; }

std::string Escape(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    // The unsigned value keeps the table index below in range: as a signed char, a byte from 0x80
    // up would be negative. A tab, 0x09, comes out as "%09".
    const auto c = static_cast<unsigned char>(ch);
    if (Plain(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(std::string_view s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out->push_back(s[i]);
      continue;
    }
    // Both digits must lie inside the text: "%4" fails here (0 + 2 >= 2), while "%41" passes and
    // gives 'A'. On failure *out holds what was decoded so far.
    if (i + 2 >= s.size()) return false;
    const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(char(hi << 4 | lo));
    i += 2;
  }
  return true;
}

bool ParseNumber(std::string_view s, uint32_t* out) {
  // Ten digits are enough for 4294967295, and no ten-digit number can overflow the 64-bit sum. The
  // range test after the loop then refuses values such as 4294967296.
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  *out = uint32_t(v);
  return true;
}

bool MakeFolders(const std::string& folder) {
  std::string partial;
  // Starts at 1 so that the leading '/' of an absolute path does not ask for a folder with an
  // empty name. "/a/b" makes "/a", then "/a/b".
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != '/') continue;
    partial = folder.substr(0, i);
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so only this check proves
  // that the path ends in a folder.
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// ---- values ---------------------------------------------------------------------------------
RegistryValue RegistryValue::String(std::string s) {
  RegistryValue v;
  v.type = RegistryType::String;
  v.text = std::move(s);
  return v;
}
RegistryValue RegistryValue::Number(uint32_t n) {
  RegistryValue v;
  v.type = RegistryType::Number;
  v.number = n;
  return v;
}
RegistryValue RegistryValue::MultiString(std::vector<std::string> list) {
  RegistryValue v;
  v.type = RegistryType::MultiString;
  v.strings = std::move(list);
  return v;
}
RegistryValue RegistryValue::Binary(std::vector<uint8_t> data) {
  RegistryValue v;
  v.type = RegistryType::Binary;
  v.bytes = std::move(data);
  return v;
}

// ---- the tree -------------------------------------------------------------------------------
RegistryTree::Key* RegistryTree::Find(const std::string& folded) {
  // Looks up stored keys only and expects a full path already folded. A key that exists merely
  // through the keys below it gives null; Exists covers that case.
  const auto it = keys_.find(folded);
  return it == keys_.end() ? nullptr : &it->second;
}

const RegistryTree::Key* RegistryTree::Find(const std::string& folded) const {
  const auto it = keys_.find(folded);
  return it == keys_.end() ? nullptr : &it->second;
}

bool RegistryTree::HasKeysBelow(const std::string& folded) const {
  // The added '\' keeps siblings apart: "a\bc" starts with "a\b" but is not below it. As the keys
  // are sorted, those below form one unbroken run, and looking at its first place is enough.
  const std::string below = folded + "\\";
  const auto next = keys_.lower_bound(below);
  return next != keys_.end() && next->first.compare(0, below.size(), below) == 0;
}

bool RegistryTree::Exists(const std::string& folded) const { return Find(folded) || HasKeysBelow(folded); }

RegistryTree::Key& RegistryTree::Make(const std::string& path) {
  // Only the key itself is kept: the keys above it exist through it (Exists, SubKeys), so
  // that a key of many parts costs its length once, not the sum of all its prefixes.
  Key& k = keys_[Folded(path)];
  // The spelling that first made the key stays, so opening it later in other letter case does not
  // rename it.
  if (k.path.empty()) k.path = path;
  return k;
}

void RegistryTree::CreateKey(RegistryRoot root, std::string_view path, RegistryView view) {
  Make(FullPath(root, path, view));
}

bool RegistryTree::KeyExists(RegistryRoot root, std::string_view path, RegistryView view) const {
  return Exists(Folded(FullPath(root, path, view)));
}

void RegistryTree::SetValue(RegistryRoot root, std::string_view path, std::string_view name,
                            RegistryValue value, RegistryView view) {
  Key& k = Make(FullPath(root, path, view));
  // Setting an existing value replaces the spelling of its name too, unlike a key, which keeps its
  // first spelling.
  k.values[Folded(name)] = {std::string(name), std::move(value)};
}

// Null means that the key or the value is missing. The result points into the tree, so it must not
// be used after the value is deleted or the tree is cleared or destroyed.
const RegistryValue* RegistryTree::GetValue(RegistryRoot root, std::string_view path, std::string_view name,
                                            RegistryView view) const {
  const Key* k = Find(Folded(FullPath(root, path, view)));
  if (!k) return nullptr;
  const auto it = k->values.find(Folded(name));
  return it == k->values.end() ? nullptr : &it->second.second;
}

bool RegistryTree::DeleteValue(RegistryRoot root, std::string_view path, std::string_view name,
                               RegistryView view) {
  Key* k = Find(Folded(FullPath(root, path, view)));
  // The key stays, even when its last value goes.
  return k && k->values.erase(Folded(name)) > 0;
}

bool RegistryTree::DeleteKey(RegistryRoot root, std::string_view path, RegistryView view) {
  const std::string folded = Folded(FullPath(root, path, view));
  Key* k = Find(folded);
  // A key with others below it is refused, and DeleteTree is the call for that. A key that exists
  // only through those below is not stored and fails here as well.
  if (!k || HasKeysBelow(folded)) return false;
  // Must come before the erase, since k->path belongs to the entry being erased.
  KeepParentOf(k->path);
  keys_.erase(folded);
  return true;
}

void RegistryTree::KeepParentOf(const std::string& path) {
  // As with the system's deletion, the key above stays, even when it was only there
  // through the key deleted.
  const size_t slash = path.rfind('\\');
  // Deleting "HKEY_CURRENT_USER\Software\Velmo" stores "HKEY_CURRENT_USER\Software" as a key of
  // its own. A root has no '\' and nothing above it to keep.
  if (slash != std::string::npos) Make(path.substr(0, slash));
}

bool RegistryTree::DeleteTree(RegistryRoot root, std::string_view path, RegistryView view) {
  const std::string full = FullPath(root, path, view);
  const std::string folded = Folded(full);
  if (!Exists(folded)) return false;
  KeepParentOf(full);
  // Removes nothing when the key existed only through those below it; the loop then does all the
  // work.
  keys_.erase(folded);
  const std::string below = folded + "\\";
  auto it = keys_.lower_bound(below);
  while (it != keys_.end() && it->first.compare(0, below.size(), below) == 0) it = keys_.erase(it);
  return true;
}

std::vector<std::string> RegistryTree::SubKeys(RegistryRoot root, std::string_view path,
                                               RegistryView view) const {
  const std::string below = Folded(FullPath(root, path, view)) + "\\";
  // A subkey is the next part of any key below, named as that key made it.
  std::map<std::string, std::string> names;  // folded -> as made
  for (auto it = keys_.lower_bound(below);
       it != keys_.end() && it->first.compare(0, below.size(), below) == 0; ++it) {
    const size_t end = it->first.find('\\', below.size());
    const size_t length = (end == std::string::npos ? it->first.size() : end) - below.size();
    names.try_emplace(it->first.substr(below.size(), length), it->second.path.substr(below.size(), length));
  }
  std::vector<std::string> out;
  out.reserve(names.size());
  for (auto& [folded, name] : names) out.push_back(std::move(name));
  return out;
}

// An unknown key and a key without values both give an empty list.
std::vector<std::string> RegistryTree::ValueNames(RegistryRoot root, std::string_view path,
                                                  RegistryView view) const {
  std::vector<std::string> out;
  if (const Key* k = Find(Folded(FullPath(root, path, view))))
    for (const auto& [folded, entry] : k->values) out.push_back(entry.first);
  return out;
}

std::string RegistryTree::Serialize() const {
  static const char hex[] = "0123456789ABCDEF";
  std::string out(kHeader);
  out.push_back('\n');
  for (const auto& [folded, key] : keys_) {
    out += "K\t" + Escape(key.path) + "\n";
    for (const auto& [vfolded, entry] : key.values) {
      const RegistryValue& v = entry.second;
      // The enum's number goes into the file, so renumbering RegistryType would change the meaning
      // of stores already written.
      out += "V\t" + Escape(entry.first) + "\t" + std::to_string(uint32_t(v.type));
      switch (v.type) {
        case RegistryType::String:
          out += "\t" + Escape(v.text);
          break;
        case RegistryType::Number:
          out += "\t" + std::to_string(v.number);
          break;
        case RegistryType::MultiString:
          // Each string is a field of its own: an empty list adds no field and a list of one empty
          // string adds one empty field, so Parse can tell them apart.
          for (const std::string& s : v.strings) out += "\t" + Escape(s);
          break;
        case RegistryType::Binary:
          // The tab is written even when there are no bytes, because Parse expects exactly four
          // fields here.
          out.push_back('\t');
          for (const uint8_t b : v.bytes) {
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 15]);
          }
          break;
      }
      out.push_back('\n');
    }
  }
  out.append(kTrailer).push_back('\n');
  return out;
}

bool RegistryTree::Parse(std::string_view text) {
  keys_.clear();
  // Every refusal leaves an empty tree and EINVAL, never the keys read up to the bad line.
  auto fail = [this] {
    keys_.clear();
    errno = EINVAL;
    return false;
  };
  std::vector<std::string_view> lines = Split(text, '\n');
  if (lines.empty() || lines[0] != kHeader) return fail();
  // The trailer, then the file's final line end.
  if (lines.size() < 3 || !lines.back().empty() || lines[lines.size() - 2] != kTrailer) return fail();
  // Drops the trailer and the empty piece after the last line end. A store with no keys leaves
  // just the header, and the loop, which starts at 1, does not run. A file of zero bytes has
  // already been refused for its missing header.
  lines.resize(lines.size() - 2);
  Key* current = nullptr;
  std::string a, b;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string_view> f = Split(lines[i], '\t');
    if (f[0] == "K" && f.size() == 2) {
      if (!Unescape(f[1], &a) || a.empty()) return fail();
      const size_t slash = a.find('\\');
      const std::string rootName = a.substr(0, slash);
      if (rootName != "HKEY_LOCAL_MACHINE" && rootName != "HKEY_CURRENT_USER") return fail();
      // Doubled, leading or trailing separators never come from a real key.
      if (a.back() == '\\' || a.find("\\\\") != std::string::npos) return fail();
      // The V lines that follow belong to this key until the next K line. A repeated K line goes
      // on with the same key.
      current = &Make(a);
      continue;
    }
    if (f[0] != "V" || f.size() < 3 || !current) return fail();
    uint32_t type = 0;
    if (!ParseNumber(f[2], &type) || !Unescape(f[1], &a)) return fail();
    RegistryValue v;
    switch (RegistryType(type)) {
      case RegistryType::String:
        if (f.size() != 4 || !Unescape(f[3], &b)) return fail();
        v = RegistryValue::String(b);
        break;
      case RegistryType::Number:
        if (f.size() != 4 || !ParseNumber(f[3], &v.number)) return fail();
        v.type = RegistryType::Number;
        break;
      case RegistryType::MultiString:
        v.type = RegistryType::MultiString;
        for (size_t j = 3; j < f.size(); ++j) {
          if (!Unescape(f[j], &b)) return fail();
          v.strings.push_back(b);
        }
        break;
      case RegistryType::Binary: {
        if (f.size() != 4 || f[3].size() % 2 != 0) return fail();
        v.type = RegistryType::Binary;
        for (size_t j = 0; j < f[3].size(); j += 2) {
          const int hi = HexDigit(f[3][j]), lo = HexDigit(f[3][j + 1]);
          if (hi < 0 || lo < 0) return fail();
          v.bytes.push_back(uint8_t(hi << 4 | lo));
        }
        break;
      }
      default:
        // An unknown type refuses the whole file; skipping the line would lose that value at the
        // next Update, which writes everything anew.
        return fail();
    }
    current->values[Folded(a)] = {a, std::move(v)};
  }
  return true;
}

// ---- the store ------------------------------------------------------------------------------
RegistryStore::RegistryStore() : folder_(DefaultFolder()) {}
RegistryStore::RegistryStore(std::string folder) : folder_(std::move(folder)) {}

std::string RegistryStore::DefaultFolder() { return ConfigHome() + "/velmo/registry"; }

bool RegistryStore::Read(RegistryTree* tree) const {
  *tree = RegistryTree();
  const std::string file = folder_ + "/" + kStoreName;
  // Without waiting: a FIFO in the store's place would otherwise hold every program at
  // its start. Only a regular file is read.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // A store that does not exist yet is a success with an empty tree, which is how the first Update
  // can start. Any other error is a failure, so that an unreadable store is not taken for an empty
  // one.
  if (fd < 0) return errno == ENOENT;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestStore) {
    close(fd);
    errno = EINVAL;
    return false;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      close(fd);
      errno = saved;
      return false;
    }
    if (n == 0) break;
    text.append(buffer, size_t(n));
    // Checked again while reading, since the file may have grown after fstat. Exactly 16777216
    // bytes still pass.
    if (off_t(text.size()) > kLargestStore) {
      close(fd);
      errno = EINVAL;
      return false;
    }
  }
  close(fd);
  return tree->Parse(text);
}

// Reading, changing and writing happen under one exclusive lock, so two programs that use Update
// cannot overwrite each other's changes. When change returns false nothing is written and the
// result is still true. The change must not call Update on the same folder: that call would open
// the lock file anew and wait forever for the lock held here.
bool RegistryStore::Update(const std::function<bool(RegistryTree&)>& change) {
  if (!MakeFolders(folder_)) return false;
  const std::string lockName = folder_ + "/" + kLockName;
  const int lock = open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (lock < 0) return false;
  struct stat lockStat {};
  if (fstat(lock, &lockStat) != 0 || !S_ISREG(lockStat.st_mode)) {
    close(lock);
    errno = EINVAL;
    return false;
  }
  int r;
  // Waits without a time limit, as O_NONBLOCK on the descriptor has no effect on flock. A signal
  // only restarts the wait.
  while ((r = flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
  }
  bool ok = r == 0;
  RegistryTree tree;
  ok = ok && Read(&tree);
  // When the lock or the read failed, change is never called and the store file stays as it was.
  if (ok && change(tree)) ok = ReplaceFileWith(folder_ + "/" + kStoreName, tree.Serialize(), 0600);
  // close may change errno, and the caller needs the one from the step that failed.
  const int saved = errno;
  close(lock);  // releases the lock
  errno = saved;
  return ok;
}

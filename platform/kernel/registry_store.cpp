#include "platform/kernel/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The full key path with its root, '\' between the parts, no empty parts.
std::string KeyPath(RegistryRoot root, std::string_view path, RegistryView view) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  std::string out;
  if (root == RegistryRoot::CurrentUser) {
    out = "HKCU";
  } else {
    out = "HKLM";
    if (root == RegistryRoot::ClassesRoot) parts.insert(parts.begin(), {"Software", "Classes"});
    if (view == RegistryView::Bits32 && !parts.empty() && Fold(parts[0]) == "software" &&
        !(parts.size() > 1 && Fold(parts[1]) == "wow6432node"))
      parts.insert(parts.begin() + 1, "WOW6432Node");
  }
  for (const std::string& p : parts) out += "\\" + p;
  return out;
}

// Tokens of the store file: every byte outside printable ASCII, the blank and '%' as %XX.
std::string Escape(std::string_view s) {
  std::string out;
  char hex[4];
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7F || c == '%') {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out.empty() ? std::string("%") : out;  // a lone '%' is the empty token
}

bool Unescape(std::string_view token, std::string* out) {
  out->clear();
  if (token == "%") return true;
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] != '%') {
      *out += token[i];
      continue;
    }
    if (i + 2 >= token.size()) return false;
    char hex[3] = {token[i + 1], token[i + 2], 0};
    char* end = nullptr;
    const long v = std::strtol(hex, &end, 16);
    if (end != hex + 2) return false;
    *out += char(v);
    i += 2;
  }
  return true;
}

std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = line.find(' ', at);
    const size_t stop = end == std::string_view::npos ? line.size() : end;
    if (stop > at) out.push_back(line.substr(at, stop - at));
    at = stop + 1;
  }
  return out;
}

constexpr const char* kStoreHeader = "VELMO-REGISTRY 1";

}  // namespace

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

// ---- the tree ----------------------------------------------------------------------------

RegistryTree::Key* RegistryTree::Find(const std::string& folded) {
  auto it = keys_.find(folded);
  return it == keys_.end() ? nullptr : &it->second;
}

const RegistryTree::Key* RegistryTree::Find(const std::string& folded) const {
  auto it = keys_.find(folded);
  return it == keys_.end() ? nullptr : &it->second;
}

RegistryTree::Key& RegistryTree::Make(const std::string& path) {
  // Every key above exists as well, so enumeration finds it.
  size_t at = path.find('\\');
  while (at != std::string::npos) {
    const std::string above = path.substr(0, at);
    keys_.try_emplace(Fold(above), Key{above, {}});
    at = path.find('\\', at + 1);
  }
  return keys_.try_emplace(Fold(path), Key{path, {}}).first->second;
}

void RegistryTree::CreateKey(RegistryRoot root, std::string_view path, RegistryView view) {
  Make(KeyPath(root, path, view));
}

bool RegistryTree::KeyExists(RegistryRoot root, std::string_view path, RegistryView view) const {
  return Find(Fold(KeyPath(root, path, view))) != nullptr;
}

void RegistryTree::SetValue(RegistryRoot root, std::string_view path, std::string_view name,
                            RegistryValue value, RegistryView view) {
  Key& key = Make(KeyPath(root, path, view));
  key.values[Fold(name)] = {std::string(name), std::move(value)};
}

const RegistryValue* RegistryTree::GetValue(RegistryRoot root, std::string_view path, std::string_view name,
                                            RegistryView view) const {
  const Key* key = Find(Fold(KeyPath(root, path, view)));
  if (!key) return nullptr;
  auto it = key->values.find(Fold(name));
  return it == key->values.end() ? nullptr : &it->second.second;
}

bool RegistryTree::DeleteValue(RegistryRoot root, std::string_view path, std::string_view name,
                               RegistryView view) {
  Key* key = Find(Fold(KeyPath(root, path, view)));
  return key && key->values.erase(Fold(name)) > 0;
}

bool RegistryTree::DeleteKey(RegistryRoot root, std::string_view path, RegistryView view) {
  const std::string folded = Fold(KeyPath(root, path, view));
  if (!Find(folded)) return false;
  auto next = keys_.lower_bound(folded + "\\");
  if (next != keys_.end() && next->first.compare(0, folded.size() + 1, folded + "\\") == 0) return false;
  keys_.erase(folded);
  return true;
}

bool RegistryTree::DeleteTree(RegistryRoot root, std::string_view path, RegistryView view) {
  const std::string folded = Fold(KeyPath(root, path, view));
  if (!Find(folded)) return false;
  const std::string below = folded + "\\";
  for (auto it = keys_.lower_bound(below);
       it != keys_.end() && it->first.compare(0, below.size(), below) == 0;)
    it = keys_.erase(it);
  keys_.erase(folded);
  return true;
}

std::vector<std::string> RegistryTree::SubKeys(RegistryRoot root, std::string_view path,
                                               RegistryView view) const {
  const std::string below = Fold(KeyPath(root, path, view)) + "\\";
  std::vector<std::string> out;
  for (auto it = keys_.lower_bound(below);
       it != keys_.end() && it->first.compare(0, below.size(), below) == 0; ++it) {
    if (it->first.find('\\', below.size()) == std::string::npos)
      out.push_back(it->second.path.substr(below.size()));
  }
  return out;
}

std::vector<std::string> RegistryTree::ValueNames(RegistryRoot root, std::string_view path,
                                                  RegistryView view) const {
  std::vector<std::string> out;
  if (const Key* key = Find(Fold(KeyPath(root, path, view))))
    for (const auto& [folded, entry] : key->values) out.push_back(entry.first);
  return out;
}

// One line per key ("K path") followed by one line per value: the type letter, the
// name and the data as tokens.
std::string RegistryTree::Serialize() const {
  std::string out = std::string(kStoreHeader) + "\n";
  for (const auto& [folded, key] : keys_) {
    out += "K " + Escape(key.path) + "\n";
    for (const auto& [vf, entry] : key.values) {
      const RegistryValue& v = entry.second;
      const std::string name = Escape(entry.first);
      switch (v.type) {
        case RegistryType::String:
          out += "S " + name + " " + Escape(v.text) + "\n";
          break;
        case RegistryType::Number:
          out += "N " + name + " " + std::to_string(v.number) + "\n";
          break;
        case RegistryType::MultiString:
          out += "M " + name;
          for (const std::string& s : v.strings) out += " " + Escape(s);
          out += "\n";
          break;
        case RegistryType::Binary: {
          std::string hex;
          char b[3];
          for (uint8_t c : v.bytes) {
            std::snprintf(b, sizeof b, "%02X", c);
            hex += b;
          }
          out += "B " + name + " " + (hex.empty() ? std::string("%") : hex) + "\n";
          break;
        }
      }
    }
  }
  return out;
}

bool RegistryTree::Parse(std::string_view text) {
  keys_.clear();
  size_t at = 0;
  bool first = true;
  Key* key = nullptr;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (first) {
      first = false;
      if (line != kStoreHeader) break;
      continue;
    }
    const std::vector<std::string_view> t = Tokens(line);
    if (t.empty()) continue;
    std::string a, b;
    bool ok = t[0].size() == 1 && t.size() >= 2 && Unescape(t[1], &a);
    if (ok && t[0] == "K") {
      ok = t.size() == 2 && (a.rfind("HKLM", 0) == 0 || a.rfind("HKCU", 0) == 0);
      if (ok) key = &Make(a);
    } else if (ok && key) {
      RegistryValue v;
      if (t[0] == "S" && t.size() == 3 && Unescape(t[2], &b)) {
        v = RegistryValue::String(b);
      } else if (t[0] == "N" && t.size() == 3) {
        char* stop = nullptr;
        const std::string digits(t[2]);
        const unsigned long long n = std::strtoull(digits.c_str(), &stop, 10);
        ok = stop && *stop == 0 && !digits.empty() && n <= 0xFFFFFFFFull;
        v = RegistryValue::Number(uint32_t(n));
      } else if (t[0] == "M") {
        std::vector<std::string> list;
        for (size_t i = 2; ok && i < t.size(); ++i) {
          ok = Unescape(t[i], &b);
          list.push_back(b);
        }
        v = RegistryValue::MultiString(std::move(list));
      } else if (t[0] == "B" && t.size() == 3) {
        std::vector<uint8_t> bytes;
        const std::string_view hex = t[2] == "%" ? std::string_view() : t[2];
        ok = hex.size() % 2 == 0;
        for (size_t i = 0; ok && i < hex.size(); i += 2) {
          char pair[3] = {hex[i], hex[i + 1], 0};
          char* stop = nullptr;
          bytes.push_back(uint8_t(std::strtoul(pair, &stop, 16)));
          ok = stop == pair + 2;
        }
        v = RegistryValue::Binary(std::move(bytes));
      } else {
        ok = false;
      }
      if (ok) key->values[Fold(a)] = {a, std::move(v)};
    } else {
      ok = false;
    }
    if (!ok) {
      keys_.clear();
      return false;
    }
  }
  if (first) return true;  // empty text: an empty store
  if (text.substr(0, std::strlen(kStoreHeader)) != kStoreHeader) {
    keys_.clear();
    return false;
  }
  return true;
}

// ---- the store on disk ---------------------------------------------------------------------

std::string RegistryStore::DefaultFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.config";
  }
  return base + "/velmo/registry";
}

RegistryStore::RegistryStore() : folder_(DefaultFolder()) {}
RegistryStore::RegistryStore(std::string folder) : folder_(std::move(folder)) {}

namespace {

bool ReadWhole(const std::string& path, std::string* out, bool* missing) {
  *missing = false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return *missing;
  }
  out->clear();
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    out->append(buffer, size_t(n));
    if (out->size() > (64u << 20)) {  // no store of ours grows that large
      close(fd);
      errno = EFBIG;
      return false;
    }
  }
  close(fd);
  return true;
}

bool MakeFolders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at < folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

bool RegistryStore::Read(RegistryTree* tree) const {
  std::string text;
  bool missing = false;
  if (!ReadWhole(folder_ + "/store", &text, &missing)) return false;
  if (missing) {
    tree->Parse("");
    return true;
  }
  if (!tree->Parse(text)) {
    errno = EINVAL;
    return false;
  }
  return true;
}

bool RegistryStore::Update(const std::function<bool(RegistryTree&)>& change) {
  if (!MakeFolders(folder_)) return false;
  const std::string lockPath = folder_ + "/.lock";
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return false;
  while (flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(lock);
      return false;
    }
  }
  RegistryTree tree;
  bool ok = Read(&tree);
  if (ok && change(tree)) {
    const std::string text = tree.Serialize();
    const std::string temporary = folder_ + "/store.tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ok = fd >= 0;
    size_t done = 0;
    while (ok && done < text.size()) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += size_t(n);
    }
    if (fd >= 0) {
      ok = fsync(fd) == 0 && ok;
      ok = close(fd) == 0 && ok;
    }
    if (ok) ok = rename(temporary.c_str(), (folder_ + "/store").c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
  }
  flock(lock, LOCK_UN);
  close(lock);
  return ok;
}

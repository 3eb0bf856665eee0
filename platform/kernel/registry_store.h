// platform/kernel: the registry store, a small hierarchical store of typed values (string,
// number, multi-string, binary) with the HKLM and HKCU roots and the 32-bit view, kept per
// user in one file under $XDG_CONFIG_HOME/velmo/registry/. Any thread, any process: every
// call reads the file afresh, and a change is written to a temporary file renamed into place
// under the store's lock, so concurrent writers never lose each other's keys.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// HKEY_CLASSES_ROOT is the machine's Software\Classes, where a registration writes it.
enum class RegistryRoot { LocalMachine, CurrentUser, ClassesRoot };
// The 32-bit view finds HKLM\Software\<key> under HKLM\Software\WOW6432Node\<key>.
enum class RegistryView { Default, Bits32 };
// The Windows type codes.
enum class RegistryType : uint32_t { String = 1, Binary = 3, Number = 4, MultiString = 7 };

struct RegistryValue {
  RegistryType type = RegistryType::String;
  std::string text;                  // String
  uint32_t number = 0;               // Number
  std::vector<std::string> strings;  // MultiString
  std::vector<uint8_t> bytes;        // Binary

  static RegistryValue String(std::string s);
  static RegistryValue Number(uint32_t n);
  static RegistryValue MultiString(std::vector<std::string> list);
  static RegistryValue Binary(std::vector<uint8_t> data);
  bool operator==(const RegistryValue& other) const = default;
};

// The whole store in memory. Key paths take '\' or '/' between their parts; keys and value
// names compare without regard to ASCII case and keep the case they were made with. The
// value name "" is the key's default value.
class RegistryTree {
 public:
  void CreateKey(RegistryRoot root, std::string_view path, RegistryView view = RegistryView::Default);
  bool KeyExists(RegistryRoot root, std::string_view path, RegistryView view = RegistryView::Default) const;
  // Creates the key (and the keys above it) as needed.
  void SetValue(RegistryRoot root, std::string_view path, std::string_view name, RegistryValue value,
                RegistryView view = RegistryView::Default);
  // Null when the key or the value does not exist.
  const RegistryValue* GetValue(RegistryRoot root, std::string_view path, std::string_view name,
                                RegistryView view = RegistryView::Default) const;
  bool DeleteValue(RegistryRoot root, std::string_view path, std::string_view name,
                   RegistryView view = RegistryView::Default);
  // As the system's key deletion: false for a missing key or one that still has subkeys.
  bool DeleteKey(RegistryRoot root, std::string_view path, RegistryView view = RegistryView::Default);
  // The key with everything below it; false when it did not exist.
  bool DeleteTree(RegistryRoot root, std::string_view path, RegistryView view = RegistryView::Default);
  // Names as they were made, in order of their folded names.
  std::vector<std::string> SubKeys(RegistryRoot root, std::string_view path,
                                   RegistryView view = RegistryView::Default) const;
  std::vector<std::string> ValueNames(RegistryRoot root, std::string_view path,
                                      RegistryView view = RegistryView::Default) const;

  std::string Serialize() const;
  // False (and the tree left empty) for text that is not a whole store.
  bool Parse(std::string_view text);

 private:
  struct Key {
    std::string path;                                                     // as made, with the root's prefix
    std::map<std::string, std::pair<std::string, RegistryValue>> values;  // folded name -> (name, value)
  };
  Key* Find(const std::string& folded);
  const Key* Find(const std::string& folded) const;
  Key& Make(const std::string& path);
  // A key exists when it was made or when a key below it was.
  bool HasKeysBelow(const std::string& folded) const;
  bool Exists(const std::string& folded) const;
  void KeepParentOf(const std::string& path);
  std::map<std::string, Key> keys_;  // folded path -> a key that was made
};

class RegistryStore {
 public:
  // The store of this user, in $XDG_CONFIG_HOME/velmo/registry/ (made on first write).
  RegistryStore();
  // A store in another folder (tests).
  explicit RegistryStore(std::string folder);
  static std::string DefaultFolder();
  const std::string& Folder() const { return folder_; }

  // The current contents; a missing store reads as empty. False for a store that cannot be
  // read or is damaged (errno set), which no write then replaces.
  bool Read(RegistryTree* tree) const;
  // Runs the change on the current contents under the lock and writes the result when the
  // change returns true. False when the store could not be read, locked or written.
  bool Update(const std::function<bool(RegistryTree&)>& change);

 private:
  std::string folder_;
};

// Scratch folders and files for tests: a fresh folder per fixture, removed afterwards,
// and zip archives written with minizip, members optionally lying about their size or
// checksum.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
  // Writes a file (creating its folders); returns its full path.
  std::string Write(const std::string& relative, const std::string& bytes) const;
  std::string MakeFolder(const std::string& relative) const;
  // A private folder (mode 0700) that becomes XDG_RUNTIME_DIR, so the named objects and
  // sockets of a test (and of the programs it starts) never meet a real session's.
  std::string UseAsRuntimeFolder(const std::string& relative) const;

 private:
  std::string path_;
};

struct ZipMember {
  std::string name;
  std::string data;
  bool stored = false;  // else deflated
  // When set, the member is written raw and its directory entries carry these instead of
  // the true size and checksum.
  std::optional<uint64_t> declaredSize = std::nullopt;
  std::optional<uint32_t> declaredCrc = std::nullopt;
  // Marked encrypted (the data stays plain), another compression method declared, or a
  // Unix file mode recorded (S_IFLNK | 0777 makes the member a symbolic link).
  bool encryptedFlag = false;
  std::optional<uint16_t> declaredMethod = std::nullopt;
  std::optional<uint32_t> unixMode = std::nullopt;
};

// Writes a zip archive (creating its folders); false when minizip refused.
bool WriteZip(const std::string& path, const std::vector<ZipMember>& members);

std::string ReadWholeFile(const std::string& path);

// Runs `run` with the process's file size limit set to `bytes`, as a disk that fills up
// during a write (the limit holds even for root, whom no permission stops); a write past
// it comes up short instead of raising SIGXFSZ.
void WithFileSizeLimit(unsigned long bytes, const std::function<void()>& run);

// A save through a temporary file must leave the permissions a write in place leaves: a
// new file gets 0666 less the umask, a file replaced keeps its own. Each case: the umask
// the save runs under, the mode of the file there before (-1: no file) and the mode after.
struct SavedModeCase {
  const char* what;
  unsigned mask;
  int before;
  unsigned after;
};
extern const SavedModeCase kSavedModeCases[3];
// Prepares path for the case (removed, or written with `content` and given the mode before),
// runs save under the case's umask and returns the file's mode afterwards; -1 when save
// failed or left no file.
int ModeAfterSave(const SavedModeCase& c, const std::string& path, const std::string& content,
                  const std::function<bool()>& save);

// The patch a play dialog sounds while the user edits: the engine plays patches from files
// only, so the image is written to a private file (0600) in the user's own checked runtime
// folder, named with the process id, and removed however the dialog ends. At start the
// files of processes that no longer run are removed. User-interface thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class TemporaryPatch {
 public:
  TemporaryPatch() = default;
  TemporaryPatch(const TemporaryPatch&) = delete;
  TemporaryPatch& operator=(const TemporaryPatch&) = delete;
  ~TemporaryPatch() { Remove(); }

  // Writes the bytes to a new file; false with the reason in *failure, nothing left behind.
  bool Create(const uint8_t* bytes, size_t size, std::string* failure);
  void Remove();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Removes the temporary patches whose process has ended; the folder's path for tests.
void RemoveStaleTemporaryPatches();
std::string TemporaryPatchFolder();

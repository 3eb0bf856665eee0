// A file system that is full: a small tmpfs mounted on a scratch folder and filled, for
// saves that must fail without harm. Mounting needs the right to mount; where it is
// missing the object says so and the test skips.
#pragma once
#include <string>

class FullDisk {
 public:
  // Mounts the file system with `keep` written into it as the file "keep.pat", then fills it.
  explicit FullDisk(const std::string& keep);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  bool mounted() const { return mounted_; }
  std::string KeptFile() const { return folder_ + "/keep.pat"; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

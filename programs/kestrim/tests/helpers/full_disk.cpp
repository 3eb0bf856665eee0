/*
 * Builds a 64 KiB tmpfs in a fresh scratch folder, stores the kept file first so it gets its
 * space, then writes filler until nothing more fits; mounted_ stays false when a step before that
 * fails.
 */
#include "programs/kestrim/tests/helpers/full_disk.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>

FullDisk::FullDisk(const std::string& keep) {
  char pattern[] = "/tmp/kestrim-full-XXXXXX";
  if (!mkdtemp(pattern)) return;
  folder_ = pattern;
  if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k") != 0) return;
  mounted_ = true;
  int fd = open(KeptFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    ssize_t written = write(fd, keep.data(), keep.size());
    (void)written;
    close(fd);
  }
  // Fill what is left.
  fd = open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char block[4096];
  std::memset(block, 0x55, sizeof block);
  while (fd >= 0 && write(fd, block, sizeof block) > 0) {
  }
  // A whole block can be refused while a few bytes still fit, so single bytes take the rest.
  while (fd >= 0 && write(fd, block, 1) > 0) {
  }
  if (fd >= 0) close(fd);
}

FullDisk::~FullDisk() {
  // The mount has to go first, because rmdir fails on a folder that is a mount point.
  if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  if (!folder_.empty()) rmdir(folder_.c_str());
}

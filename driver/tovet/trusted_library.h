// Which driver library the forwarding shim agrees to load: one that no other user can
// have put or changed there. The installer asks the same before it writes a path into
// the shim, so that an installation never ends with devices that refuse to appear.
#pragma once
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

enum class LibraryTrust {
  kTrusted,
  kNotAbsolute,
  kMissing,           // no such file, or not a regular file
  kWritableByOthers,  // group or others may write it
  kForeignOwner,      // owned by neither this user nor root
};

// The verdict on path; *resolved gets the real path of a trusted library.
inline LibraryTrust CheckLibraryTrust(const std::string& path, std::string* resolved = nullptr) {
  if (path.empty() || path[0] != '/') return LibraryTrust::kNotAbsolute;
  char real[PATH_MAX];
  if (!realpath(path.c_str(), real)) return LibraryTrust::kMissing;
  struct stat st;
  if (stat(real, &st) != 0 || !S_ISREG(st.st_mode)) return LibraryTrust::kMissing;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return LibraryTrust::kWritableByOthers;
  if (st.st_uid != geteuid() && st.st_uid != 0) return LibraryTrust::kForeignOwner;
  if (resolved) *resolved = real;
  return LibraryTrust::kTrusted;
}

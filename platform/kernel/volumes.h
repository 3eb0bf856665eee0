// platform/kernel volumes: the drives of this system, which on Linux are the root "/" and the
// mount points of removable, optical and network volumes, read from the mount table and
// classified by file-system type and device. Any thread; every call reads the table anew and
// returns values the caller owns.
#pragma once
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

constexpr uint32_t DRIVE_UNKNOWN = 0, DRIVE_NO_ROOT_DIR = 1, DRIVE_REMOVABLE = 2, DRIVE_FIXED = 3,
                   DRIVE_REMOTE = 4, DRIVE_CDROM = 5, DRIVE_RAMDISK = 6;

struct MountedVolume {
  std::string root;  // the mount point, without a trailing '/'
  uint32_t driveType = DRIVE_UNKNOWN;
  bool operator==(const MountedVolume&) const = default;
};

// Whether the block device (a path under /dev) is one the kernel marks removable.
using RemovableDeviceProbe = std::function<bool(const std::string& device)>;
bool IsRemovableBlockDevice(const std::string& device);

// DRIVE_CDROM, DRIVE_REMOTE, DRIVE_REMOVABLE, or DRIVE_FIXED for every other mount (disks
// and the system's own file systems alike).
uint32_t MountDriveType(const std::string& device, const std::string& mountPoint, const std::string& type,
                        const RemovableDeviceProbe& removable);

// The removable, optical and network volumes of a mount table in the format of
// /proc/self/mounts, in the table's order; a mount point mounted over again takes its last
// entry. The root itself is not among them. Malformed lines are skipped; at most
// kMaxMountTableBytes in kMaxMountLines lines are read and kMaxMountedVolumes returned.
constexpr size_t kMaxMountTableBytes = 1 << 20, kMaxMountLines = 4096, kMaxMountLineBytes = 16384,
                 kMaxMountedVolumes = 64;
std::vector<MountedVolume> ReadMountedVolumes(std::istream& table,
                                              const RemovableDeviceProbe& removable = IsRemovableBlockDevice);
// The same from a file; none when it cannot be read.
std::vector<MountedVolume> MountedVolumes(const char* tablePath = "/proc/self/mounts");

// The mount table read with bounds, and each mount classified like a Windows drive type.
#include "platform/kernel/volumes.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string_view>

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The table writes a space, tab, newline and backslash of a field as "\ooo"; any other
// backslash stands for itself. A field holding a NUL is refused (empty).
std::string Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      if (value == 0 || value > 255) return std::string();
      out += char(value);
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool ReadFileStartsWith1(const std::string& path) {
  std::ifstream file(path);
  char c = 0;
  return file.get(c) && c == '1';
}

}  // namespace

bool IsRemovableBlockDevice(const std::string& device) {
  if (!StartsWith(device, "/dev/")) return false;
  // Names under /dev/disk/by-... are links to the device itself.
  char resolved[PATH_MAX];
  const std::string real = realpath(device.c_str(), resolved) ? std::string(resolved) : device;
  const std::string name = real.substr(real.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") return false;
  const std::string block = "/sys/class/block/" + name;
  struct stat st {};
  // A partition's flag is its disk's, the folder above it.
  if (stat((block + "/partition").c_str(), &st) == 0) return ReadFileStartsWith1(block + "/../removable");
  return ReadFileStartsWith1(block + "/removable");
}

uint32_t MountDriveType(const std::string& device, const std::string& mountPoint, const std::string& type,
                        const RemovableDeviceProbe& removable) {
  static constexpr std::array<std::string_view, 6> kOptical = {"iso9660",  "udf",        "/dev/sr",
                                                               "/dev/scd", "/dev/cdrom", "/dev/dvd"};
  static constexpr std::array<std::string_view, 17> kNetwork = {
      "nfs",        "nfs4",  "cifs",        "smb3",        "smbfs",          "ncpfs",
      "9p",         "afs",   "ceph",        "glusterfs",   "fuse.glusterfs", "sshfs",
      "fuse.sshfs", "davfs", "fuse.davfs2", "fuse.rclone", "lustre"};
  if (type == kOptical[0] || type == kOptical[1]) return DRIVE_CDROM;
  for (size_t i = 2; i < kOptical.size(); ++i)
    if (StartsWith(device, kOptical[i])) return DRIVE_CDROM;
  if (std::find(kNetwork.begin(), kNetwork.end(), type) != kNetwork.end()) return DRIVE_REMOTE;
  if (StartsWith(device, "/dev/")) {
    // Media the desktop mounted for the user, and disks the kernel calls removable.
    if ((StartsWith(mountPoint, "/media/") && mountPoint.size() > 7) ||
        (StartsWith(mountPoint, "/run/media/") && mountPoint.size() > 11))
      return DRIVE_REMOVABLE;
    if (removable && removable(device)) return DRIVE_REMOVABLE;
  }
  return DRIVE_FIXED;
}

std::vector<MountedVolume> ReadMountedVolumes(std::istream& table, const RemovableDeviceProbe& removable) {
  std::vector<MountedVolume> volumes;
  std::vector<char> line(kMaxMountLineBytes + 1);
  size_t total = 0, lines = 0;
  while (total < kMaxMountTableBytes && lines++ < kMaxMountLines && table.good()) {
    table.getline(line.data(), std::streamsize(line.size()));
    total += size_t(table.gcount());
    if (table.fail() && !table.eof()) {
      // A line longer than any real entry: it and the rest of it are skipped.
      table.clear();
      table.ignore(std::streamsize(kMaxMountTableBytes), '\n');
      total += size_t(table.gcount());
      continue;
    }
    std::istringstream fields(std::string(line.data()));
    std::string device, mountPoint, type;
    if (!(fields >> device >> mountPoint >> type)) continue;
    device = Unescape(device);
    mountPoint = Unescape(mountPoint);
    type = Unescape(type);
    if (device.empty() || type.empty() || mountPoint.empty() || mountPoint[0] != '/') continue;
    while (mountPoint.size() > 1 && mountPoint.back() == '/') mountPoint.pop_back();
    if (mountPoint == "/") continue;
    const uint32_t driveType = MountDriveType(device, mountPoint, type, removable);
    // A later mount on the same point hides the earlier one.
    auto same = std::find_if(volumes.begin(), volumes.end(),
                             [&](const MountedVolume& v) { return v.root == mountPoint; });
    if (same != volumes.end()) volumes.erase(same);
    if (driveType == DRIVE_FIXED) continue;
    if (volumes.size() < kMaxMountedVolumes) volumes.push_back({mountPoint, driveType});
  }
  return volumes;
}

std::vector<MountedVolume> MountedVolumes(const char* tablePath) {
  std::ifstream table(tablePath);
  if (!table) return {};
  return ReadMountedVolumes(table);
}

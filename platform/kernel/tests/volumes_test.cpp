// The drives read from a mount table given as text: which mounts are removable, optical or
// network volumes, and that damaged or hostile tables give a bounded, sane answer.
#include "platform/kernel/volumes.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Only sdb is removable on this pretend machine.
bool PretendRemovable(const std::string& device) { return device.rfind("/dev/sdb", 0) == 0; }

std::vector<MountedVolume> Read(const std::string& text) {
  std::istringstream table(text);
  return ReadMountedVolumes(table, PretendRemovable);
}

TEST(Volumes, EachMountIsClassifiedByItsTypeAndDevice) {
  struct Case {
    const char* line;
    uint32_t type;  // DRIVE_FIXED: not listed
  } cases[] = {
      {"/dev/sda1 / ext4 rw,relatime 0 0", DRIVE_FIXED},
      {"/dev/sda2 /home ext4 rw 0 0", DRIVE_FIXED},
      {"proc /proc proc rw 0 0", DRIVE_FIXED},
      {"tmpfs /media tmpfs rw 0 0", DRIVE_FIXED},
      {"tmpfs /media/ram tmpfs rw 0 0", DRIVE_FIXED},  // not a device, so not media
      {"/dev/sr0 /mnt/cd iso9660 ro 0 0", DRIVE_CDROM},
      {"/dev/sdc1 /mnt/disc udf ro 0 0", DRIVE_CDROM},
      {"/dev/sr1 /mnt/odd auto ro 0 0", DRIVE_CDROM},
      {"server:/export /mnt/nfs nfs4 rw 0 0", DRIVE_REMOTE},
      {"//host/share /mnt/share cifs rw 0 0", DRIVE_REMOTE},
      {"//host/share /mnt/smb3 smb3 rw 0 0", DRIVE_REMOTE},
      {"user@host:/ /mnt/ssh fuse.sshfs rw 0 0", DRIVE_REMOTE},
      {"hostshare /mnt/9p 9p rw 0 0", DRIVE_REMOTE},
      {"/dev/sdb1 /mnt/stick vfat rw 0 0", DRIVE_REMOVABLE},
      {"/dev/sdd1 /media/usb exfat rw 0 0", DRIVE_REMOVABLE},
      {"/dev/sde1 /run/media/ana/CARD vfat rw 0 0", DRIVE_REMOVABLE},
      {"/dev/sdf1 /mnt/data xfs rw 0 0", DRIVE_FIXED},
  };
  std::string table;
  std::vector<MountedVolume> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::istringstream fields(c.line);
    std::string device, point, type;
    fields >> device >> point >> type;
    EXPECT_EQ(MountDriveType(device, point, type, PretendRemovable), c.type);
    table += std::string(c.line) + "\n";
    if (c.type != DRIVE_FIXED) expected.push_back({point, c.type});
  }
  // All of them in one table: the listed ones in the table's order.
  EXPECT_EQ(Read(table), expected);
}

TEST(Volumes, EscapesMountsOverOneAnotherAndDamagedLines) {
  const std::string table =
      "/dev/sr0 /mnt/My\\040Disc iso9660 ro 0 0\n"  // an escaped space
      "/dev/sr0 /mnt/odd\\ name iso9660 ro 0 0\n"   // a backslash standing for itself
      "/dev/sr0 /mnt/nul\\000x iso9660 ro 0 0\n"    // a NUL: refused
      "/dev/sdb1 /mnt/twice/ vfat rw 0 0\n"         // the trailing '/' goes
      "/dev/sda3 /mnt/twice ext4 rw 0 0\n"          // mounted over by a fixed disk: gone
      "server:/x /mnt/net nfs rw 0 0\n"
      "/dev/sr0 /mnt/net iso9660 ro 0 0\n"  // the last mount on a point counts
      "/dev/sr0 relative iso9660 ro 0 0\n"  // not an absolute mount point
      "/dev/sr0 /mnt/short\n"               // no type
      "\n"
      "   \n"
      "/dev/sr0 / iso9660 ro 0 0\n"  // the root is the root
      "/dev/sr0 /mnt/last iso9660";  // no end of line
  const std::vector<MountedVolume> expected = {
      {"/mnt/My Disc", DRIVE_CDROM},
      {"/mnt/odd\\", DRIVE_CDROM},
      {"/mnt/net", DRIVE_CDROM},
      {"/mnt/last", DRIVE_CDROM},
  };
  // "/mnt/odd\ name" splits at the space: its mount point is "/mnt/odd\".
  EXPECT_EQ(Read(table), expected);
}

TEST(Volumes, HostileTablesAreBounded) {
  // A line longer than any entry is skipped whole, and the next one still read.
  std::string huge = "/dev/sr0 /mnt/" + std::string(kMaxMountLineBytes * 3, 'a') + " iso9660 ro 0 0\n";
  EXPECT_EQ(Read(huge + "/dev/sr0 /mnt/after iso9660 ro 0 0\n"),
            (std::vector<MountedVolume>{{"/mnt/after", DRIVE_CDROM}}));
  // Endless entries: at most kMaxMountedVolumes, and reading stops within the bounds.
  std::string many;
  for (size_t i = 0; many.size() < kMaxMountTableBytes * 2; ++i)
    many += "/dev/sr0 /mnt/cd" + std::to_string(i) + " iso9660 ro 0 0\n";
  const std::vector<MountedVolume> volumes = Read(many);
  EXPECT_EQ(volumes.size(), kMaxMountedVolumes);
  EXPECT_EQ(volumes.front().root, "/mnt/cd0");
  // Bytes that are no text at all.
  std::string noise;
  for (int i = 0; i < 100000; ++i) noise += char((i * 7919) % 256);
  for (const MountedVolume& v : Read(noise)) {
    EXPECT_EQ(v.root[0], '/');
    EXPECT_NE(v.driveType, DRIVE_FIXED);
  }
  EXPECT_TRUE(MountedVolumes("/nonexistent/mounts").empty());
}

}  // namespace

/*
 * Checks the forwarding shim end to end, and the slot writer by itself. The shim tests work on
 * fresh copies in a scratch folder, because the slot is written into the library file. The order
 * is fixed: copy, write the slot, then load, since the shim picks its driver while it is being
 * loaded. Calls go through entries looked up by name, and what reached the recording driver is
 * read back from its own arrays.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/kernel/processes.h"
#include "platform/kernel/resource_slot.h"
#include "platform/multimedia/multimedia.h"

namespace {

using ModMessage = uint32_t (*)(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t);
using DriverProcType = intptr_t (*)(uintptr_t, HDRVR, uint32_t, intptr_t, intptr_t);

// A copy of Tovet whose slot names target (none when empty), and a copy of the
// recording driver with the given mode.
struct ShimCopy {
  // Must stay the first member: the two paths below are built from it, and members initialize in
  // declaration order.
  ScratchFolder folder;
  std::string shim = folder / "libPellum.so";
  std::string driver = folder / "libRecording.so";

  explicit ShimCopy(const std::string& slot, mode_t driverMode = 0644) {
    std::filesystem::copy_file(VELMO_TOVET, shim);
    std::filesystem::copy_file(VELMO_RECORDING_DRIVER, driver);
    // Set explicitly because chmod ignores the umask, so 0666 and 0664 reach the file exactly.
    chmod(driver.c_str(), driverMode);
    if (!slot.empty()) {
      EXPECT_TRUE(WriteResourceSlot(shim, "VELMO-RCDATA-100", slot));
    }
  }
};

TEST(Tovet, WithoutUsableResourceTheDeviceAnswersNotSupported) {
  struct Case {
    const char* what;
    std::string slot;
    mode_t mode;
  };
  ShimCopy probe("");  // for the paths only
  const std::vector<Case> cases = {
      {"no resource", "", 0644},
      {"relative path", "libRecording.so", 0644},
      {"missing file", probe.folder / "nothing.so", 0644},
      {"writable by others", "DRIVER", 0666},
      {"writable by the group", "DRIVER", 0664},
      {"a folder", probe.folder.path(), 0644},
  };
  for (const Case& c : cases) {
    ShimCopy copy(c.slot, c.mode);
    // "DRIVER" stands for the copy's own path, known only once the copy exists; the real path
    // replaces it before the load, so the mode alone causes the refusal.
    if (c.slot == "DRIVER") {
      ASSERT_TRUE(WriteResourceSlot(copy.shim, "VELMO-RCDATA-100", copy.driver));
    }
    HMODULE shim = LoadLibraryA(copy.shim.c_str());
    ASSERT_NE(shim, nullptr) << c.what;
    auto mod = reinterpret_cast<ModMessage>(GetProcAddress(shim, "modMessage"));
    auto wod = reinterpret_cast<ModMessage>(GetProcAddress(shim, "wodMessage"));
    auto proc = reinterpret_cast<DriverProcType>(GetProcAddress(shim, "DriverProc"));
    ASSERT_TRUE(mod && wod && proc) << c.what;
    EXPECT_EQ(mod(0, MODM_GETNUMDEVS, 0, 0, 0), MMSYSERR_NOTSUPPORTED) << c.what;
    EXPECT_EQ(wod(0, 1, 0, 0, 0), MMSYSERR_NOTSUPPORTED) << c.what;
    // Binding failed but loading did not: DriverProc falls back to the system's procedure, not to
    // the "not supported" stub.
    EXPECT_EQ(proc(0, nullptr, DRV_LOAD, 0, 0), 1) << c.what;  // the system's default
    EXPECT_EQ(proc(0, nullptr, DRV_QUERYCONFIGURE, 0, 0), 0) << c.what;
    FreeLibrary(shim);
  }
}

TEST(Tovet, ForwardsAllFiveArgumentsToTheNamedDriver) {
  ShimCopy copy("");
  ASSERT_TRUE(WriteResourceSlot(copy.shim, "VELMO-RCDATA-100", copy.driver));
  HMODULE shim = LoadLibraryA(copy.shim.c_str());
  ASSERT_NE(shim, nullptr);
  auto mod = reinterpret_cast<ModMessage>(GetProcAddress(shim, "modMessage"));
  // The instance value needs all 64 bits, so a cut to 32 anywhere on the way would show.
  EXPECT_EQ(mod(0, MODM_DATA, 0x1122334455667788u, 0x7F3C90, 0xABCD), 0x5Au);
  // The recording driver is loaded once in this process: the shim's load is shared.
  HMODULE driver = LoadLibraryA(copy.driver.c_str());
  ASSERT_NE(driver, nullptr);
  auto ids = static_cast<uint32_t*>(reinterpret_cast<void* (*)()>(GetProcAddress(driver, "RecordedIds"))());
  auto params =
      static_cast<uintptr_t*>(reinterpret_cast<void* (*)()>(GetProcAddress(driver, "RecordedCall"))());
  EXPECT_EQ(ids[0], 0u);
  EXPECT_EQ(ids[1], MODM_DATA);
  EXPECT_EQ(params[0], 0x1122334455667788u);
  EXPECT_EQ(params[1], 0x7F3C90u);
  EXPECT_EQ(params[2], 0xABCDu);
  // Freed only after the checks, as ids and params point into the driver's own data.
  FreeLibrary(driver);
  FreeLibrary(shim);
}

TEST(Tovet, SlotIsWrittenOnlyWhereItsMarkerStandsOnce) {
  ScratchFolder folder;
  const std::string plain = folder.Write("plain.so", std::string(8000, 'x'));
  EXPECT_FALSE(WriteResourceSlot(plain, "VELMO-RCDATA-100", "/x"));
  // Each marker has its full 4096 bytes behind it, so only the duplicate can be the reason for
  // refusal.
  const std::string twice = folder.Write(
      "twice.so", "VELMO-RCDATA-100" + std::string(4096, 0) + "VELMO-RCDATA-100" + std::string(4096, 0));
  EXPECT_FALSE(WriteResourceSlot(twice, "VELMO-RCDATA-100", "/x"));
  // Only 100 bytes follow the marker, too few for a slot.
  const std::string cut = folder.Write("cut.so", "VELMO-RCDATA-100" + std::string(100, 0));
  EXPECT_FALSE(WriteResourceSlot(cut, "VELMO-RCDATA-100", "/x"));
  const std::string ok = folder.Write("ok.so", "VELMO-RCDATA-100" + std::string(4096, 0));
  EXPECT_FALSE(WriteResourceSlot(ok, "VELMO-RCDATA-100", std::string(4096, 'p')));  // no room for its NUL
  EXPECT_TRUE(WriteResourceSlot(ok, "VELMO-RCDATA-100", "/lib/x.so"));
}

}  // namespace

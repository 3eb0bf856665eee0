/*
 * Walks /proc for processes whose executable name and starting environment mark them as hosts of
 * the given suffix, sends them SIGTERM during the walk and waits for them only afterwards, so that
 * they shut down side by side.
 */
#include "driver/mirello/tests/host_reaping.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/kernel/named_objects.h"
#include "platform/kernel/threads.h"

namespace fs = std::filesystem;

int EndServerHosts(const std::string& suffix) {
  const std::string mark = "VELMO_DRIVER_OBJECT_SUFFIX=" + suffix;
  std::vector<HANDLE> hosts;
  std::vector<pid_t> ids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A link that cannot be read, as when the process has just gone, gives an empty path and is
    // skipped here.
    if (fs::read_symlink(entry.path() / "exe", ec).filename() != "Harbel") continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    // Entries are compared whole, so suffix _a1 does not match a host of _a12.
    std::string variable;
    bool ours = false;
    while (!ours && std::getline(in, variable, '\0')) ours = variable == mark;
    if (!ours) continue;
    const pid_t pid = pid_t(std::atol(name.c_str()));
    if (HANDLE host = OpenProcess(uint32_t(pid))) {
      hosts.push_back(host);
      ids.push_back(pid);
      kill(pid, SIGTERM);
    }
  }
  for (size_t i = 0; i < hosts.size(); ++i) {
    if (WaitForSingleObject(hosts[i], 10000) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "the server host %d did not end on SIGTERM; killed\n", int(ids[i]));
      kill(ids[i], SIGKILL);
      WaitForSingleObject(hosts[i], 10000);
    }
    CloseHandle(hosts[i]);
  }
  return int(hosts.size());
}

// Started by a driver sandbox with the sandbox's object suffix, its folder and a pipe on its
// standard input: when the pipe ends (the sandbox ended, or the test process died however
// it died) it ends every server host of that sandbox, so that no server outlives its test,
// and removes the folder, which a killed test cannot remove itself.
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "driver/mirello/tests/host_reaping.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char c;
  while (read(0, &c, 1) > 0) {
  }
  EndServerHosts(argv[1]);
  if (argc >= 3 && argv[2][0] != '\0') {
    std::error_code ignored;
    std::filesystem::remove_all(argv[2], ignored);
  }
  return 0;
}

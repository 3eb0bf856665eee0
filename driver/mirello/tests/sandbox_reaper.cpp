// Started by a driver sandbox with the sandbox's object suffix and a pipe on its standard
// input: when the pipe ends (the sandbox ended, or the test process died however it died)
// it ends every server host of that sandbox, so that no server outlives its test.
#include <unistd.h>

#include "driver/mirello/tests/host_reaping.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char c;
  while (read(0, &c, 1) > 0) {
  }
  EndServerHosts(argv[1]);
  return 0;
}

// Harbel: with the single argument "*" the synthesizer server's host; every other command
// line is the tray role. Ends with 0 in every case.
#include <cstring>

#include "driver/harbel/server_host.h"
#include "driver/harbel/tray_role.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "*") == 0) {
    RunServerHost();
    return 0;
  }
  RunTray(argc, argv);
  return 0;
}

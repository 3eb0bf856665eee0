// A build without user interfaces carries only the server role.
#include "Harbel/tray_role.h"

int RunTray(int, char**) { return 0; }

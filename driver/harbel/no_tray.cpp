// A build without user interfaces carries only the server role.
#include "driver/harbel/tray_role.h"

int RunTray(int, char**) { return 0; }

// Harbel's role for every command line but "*": the tray controller, where the build has
// a user interface. Ends with 0.
#pragma once

int RunTray(int argc, char** argv);

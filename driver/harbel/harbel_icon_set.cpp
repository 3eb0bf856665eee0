// Writes Harbel's icon set for installation. Run by the build.
#include <QImage>

#include "driver/harbel/tray_controller.h"
#include "programs/common/icon_set.h"

int main(int argc, char** argv) { return WriteIconSet(argc, argv, "harbel", &HarbelIcon); }

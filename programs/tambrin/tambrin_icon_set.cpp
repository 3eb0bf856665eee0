// Writes Tambrin's icon set for installation. Run by the build.
#include "programs/common/icon_set.h"
#include "programs/tambrin/resources/tambrin_icon.h"

int main(int argc, char** argv) { return WriteIconSet(argc, argv, "tambrin", &tambrin::TambrinIcon); }

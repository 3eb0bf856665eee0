// Writes Quillon's icon set for installation. Run by the build.
#include "programs/common/icon_set.h"
#include "programs/quillon/resources/quillon_icon.h"

int main(int argc, char** argv) { return WriteIconSet(argc, argv, "quillon", &quillon::QuillonIcon); }

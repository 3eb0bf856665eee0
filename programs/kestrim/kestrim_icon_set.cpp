// Writes Kestrim's icon set for installation. Run by the build.
#include "programs/common/icon_set.h"
#include "programs/kestrim/resources/kestrim_resources.h"

int main(int argc, char** argv) { return WriteIconSet(argc, argv, "kestrim", &kestrim::KestrimIcon); }

// Writes Ondrel's icon set for installation. Run by the build.
#include "programs/common/icon_set.h"
#include "programs/ondrel/resources/ondrel_resources.h"

int main(int argc, char** argv) { return WriteIconSet(argc, argv, "ondrel", &ondrel::OndrelIcon); }

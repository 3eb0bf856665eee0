// Writes Corvane's icon set for installation. Run by the build.
#include "programs/common/icon_set.h"
#include "programs/corvane/resources/corvane_icon.h"

int main(int argc, char** argv) { return WriteIconSet(argc, argv, "corvane", &corvane::CorvaneIcon); }

// Quillon, the small player.
#include "programs/quillon/quillon.h"

int main(int argc, char** argv) { return quillon::QuillonWinMain(argc, argv); }

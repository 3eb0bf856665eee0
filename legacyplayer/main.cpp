// Quillon, the small player.
#include "legacyplayer/quillon.h"

int main(int argc, char** argv) { return quillon::QuillonWinMain(argc, argv); }

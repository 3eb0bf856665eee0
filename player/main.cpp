// Corvane: the player's start-up, message loop and exit around its one application object.
#include "player/CCorvaneApp.h"

int main(int argc, char** argv) {
  // The application object lives in the player's library; naming it here links it in.
  if (AfxGetApp() != &theApp) return 1;
  return AfxWinMain(argc, argv);
}

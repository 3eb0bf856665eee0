// Tambrin's entry point: the windowed player.
#include "programs/tambrin/CTambrinApp.h"

int main(int argc, char** argv) {
  // The application object lives in the program's library; naming it here links it in.
  if (AfxGetApp() != &theApp) return 1;
  // The session's end stops the song and gives the server its reference back.
  EndSessionOnSignals();
  return AfxWinMain(argc, argv);
}

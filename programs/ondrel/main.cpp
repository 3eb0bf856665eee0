// Ondrel's entry point: the instrument-set studio.
#include "platform/ui/ui.h"
#include "programs/ondrel/COndrelApp.h"

extern COndrelApp theApp;

int main(int argc, char** argv) {
  if (AfxGetApp() != &theApp) return 1;
  EndSessionOnSignals();
  return AfxWinMain(argc, argv);
}

// Kestrim's entry point.
#include "platform/ui/ui.h"
#include "programs/kestrim/CKestrimApp.h"

int main(int argc, char** argv) {
  // The application object lives in the editor's library; naming it here links it in.
  if (AfxGetApp() != &theApp) return 1;
  EndSessionOnSignals();
  return AfxWinMain(argc, argv);
}

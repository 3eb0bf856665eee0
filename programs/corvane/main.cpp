// Corvane's entry point. The windowless render mode ("-c") runs before anything of the
// window system exists, so that it works where there is no display; every other start is
// the windowed player's, when this build has one.
#include <cstdio>

#include "programs/corvane/corvane_program.h"

#if VELMO_WITH_UI
#include "platform/base/base.h"
#include "programs/corvane/CCorvaneApp.h"
#include "programs/corvane/CVelmoXCtrl.h"

int main(int argc, char** argv) {
  if (argc > 1 && IsHelpSwitch(argv[1])) {
    PrintUsage(stdout);
    return kExitDone;
  }
  if (argc > 1 && IsRenderChannelSwitch(argv[1])) {
    TheProgram.FindProgramFiles();
    return TheProgram.RunRenderChannel(argc, argv);
  }
  // Registering and removing the server need no window system either.
  if (const int registration = ServerRegistrationSwitch(argc - 1, argv + 1))
    return (registration == 1 ? RegisterCorvaneServer(ExecutablePath()) : UnregisterCorvaneServer()) ? 0 : 1;
  // The application object lives in the player's library; naming it here links it in.
  if (AfxGetApp() != &theApp) return 1;
  // The session's end stops the song and keeps the recent files.
  EndSessionOnSignals();
  return AfxWinMain(argc, argv);
}
#else
int main(int argc, char** argv) {
  if (argc > 1 && IsHelpSwitch(argv[1])) {
    PrintUsage(stdout);
    return kExitDone;
  }
  if (argc > 1 && IsRenderChannelSwitch(argv[1])) {
    TheProgram.FindProgramFiles();
    return TheProgram.RunRenderChannel(argc, argv);
  }
  PrintUsage(stderr);
  std::fprintf(stderr, "Corvane: the windowed player is not available in this build; use -c MIDI [WAVE]\n");
  return 1;
}
#endif

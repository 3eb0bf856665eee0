// Corvane's entry point. This build has no window: it runs the "-c" render mode only.
#include <cstdio>

#include "CCorvaneApp.h"

int main(int argc, char** argv) {
  if (argc > 1 && IsRenderChannelSwitch(argv[1])) {
    TheApp.FindProgramFiles();
    return TheApp.RunRenderChannel(argc, argv) ? 0 : 1;
  }
  std::fprintf(stderr, "Corvane: the windowed player is not available in this build; use -c MIDI [WAVE]\n");
  return 1;
}

// The parts of Corvane's start-up that every way of running it shares: where the program
// lives, its ini file and the windowless render mode ("-c"), which needs no window system.
// Used on the main thread only.
#pragma once
#include <string>

class CorvaneProgram {
 public:
  std::string ExeFolder;  // a last folder named Debug... or Release... is skipped
  std::string IniPath;    // <program>.ini in that folder (or the user's config folder)

  void FindProgramFiles();
  // The whole "-c" mode; argv as the process got it ("-c" is argument 1). 1, or 0 when
  // the command line was refused.
  int RunRenderChannel(int argc, char** argv);
  bool InitEngineForRender();
};

extern CorvaneProgram TheProgram;

// A first argument of exactly two characters, '-' or '/' and 'c' in either case.
bool IsRenderChannelSwitch(const char* argument);

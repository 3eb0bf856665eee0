// Corvane's application object: the program's folder and ini file and, in this build,
// the windowless render mode ("-c"). Used on the main thread only.
#pragma once
#include <string>

class CCorvaneApp {
 public:
  std::string ExeFolder;  // a last folder named Debug... or Release... is skipped
  std::string IniPath;    // <program>.ini in that folder (or the user's config folder)

  void FindProgramFiles();
  // The whole "-c" mode; argv as the process got it ("-c" is argument 1). 1, or 0 when
  // the command line was refused.
  int RunRenderChannel(int argc, char** argv);
  bool InitEngineForRender();
};

extern CCorvaneApp TheApp;

// A first argument of exactly two characters, '-' or '/' and 'c' in either case.
bool IsRenderChannelSwitch(const char* argument);

// The parts of Corvane's start-up that every way of running it shares: where the program
// lives, its ini file and the windowless render mode ("-c"), which needs no window system.
// Used on the main thread only.
#pragma once
#include <cstdio>
#include <string>

class CorvaneProgram {
 public:
  std::string ExeFolder;  // a last folder named Debug... or Release... is skipped
  std::string IniPath;    // <program>.ini in that folder (or the user's config folder)

  void FindProgramFiles();
  // The whole "-c" mode; argv as the process got it ("-c" is argument 1). The process's
  // exit status: kExitDone, kExitFailed when the song could not be read, rendered or
  // written, kExitUsage when the command line cannot be used.
  int RunRenderChannel(int argc, char** argv);
  bool InitEngineForRender();
};

extern CorvaneProgram TheProgram;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The command line forms, for "--help" and for a command line that cannot be used.
void PrintUsage(std::FILE* to);
// "--help" or "-h" as the first argument.
bool IsHelpSwitch(const char* argument);

// A first argument of exactly two characters, '-' or '/' and 'c' in either case.
bool IsRenderChannelSwitch(const char* argument);

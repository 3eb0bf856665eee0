// The parts of Corvane's start-up that every way of running it shares: where the program
// lives, its ini file and the choice of the windowless render mode.
#include "player/corvane_program.h"

#include "platform/base/base.h"

CorvaneProgram TheProgram;

void CorvaneProgram::FindProgramFiles() {
  const std::string executable = ExecutablePath();
  ExeFolder = ProgramFolderOf(executable);
  IniPath = IniPathFor(ProgramNameOf(executable), ExeFolder);
}

bool IsRenderChannelSwitch(const char* a) {
  return a && (a[0] == '-' || a[0] == '/') && (a[1] == 'c' || a[1] == 'C') && a[2] == 0;
}

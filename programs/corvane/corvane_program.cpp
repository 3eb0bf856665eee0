// The parts of Corvane's start-up that every way of running it shares: where the program
// lives, its ini file and the choice of the windowless render mode.
#include "programs/corvane/corvane_program.h"

#include <cstring>

#include "platform/base/base.h"

// Both paths are empty until FindProgramFiles has run, and InitEngineForRender reads them, so that
// call must come first.
CorvaneProgram TheProgram;

// ExeFolder is set first because IniPathFor takes it as an input.
void CorvaneProgram::FindProgramFiles() {
  const std::string executable = ExecutablePath();
  ExeFolder = ProgramFolderOf(executable);
  IniPath = IniPathFor(ProgramNameOf(executable), ExeFolder);
}

// The tests run left to right and stop at the first mismatch, so an empty string is not read past
// its end. "-c" and "/C" pass; "-cx" fails at the third character.
bool IsRenderChannelSwitch(const char* a) {
  return a && (a[0] == '-' || a[0] == '/') && (a[1] == 'c' || a[1] == 'C') && a[2] == 0;
}

bool IsHelpSwitch(const char* a) { return a && (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0); }

// The exit statuses in the text repeat kExitDone, kExitFailed and kExitUsage and must change with
// them.
void PrintUsage(std::FILE* to) {
  std::fputs(
      "Usage:\n"
      "  Corvane [FILE...]\n"
      "      Open the player's window with the MIDI files or play lists as its play list.\n"
      "  Corvane -c MIDI [WAVE [PID [SUFFIX]]]\n"
      "      Render MIDI without a window: into the WAVE file, or to the sound device when\n"
      "      WAVE is absent or empty. With the process id of a peer that made the event\n"
      "      \"VelmoCP_Open\" followed by SUFFIX, the sound goes to that peer through shared\n"
      "      memory instead. Exit status 0 when the song was rendered, 1 when it could not\n"
      "      be read, rendered or written, 2 for a command line that cannot be used.\n"
      "  Corvane -RegServer | -UnregServer\n"
      "      Register or remove the automation server, then end.\n"
      "  Corvane --help | -h\n"
      "      Show this text.\n",
      to);
}

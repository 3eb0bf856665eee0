// platform/shell: opening documents and starting programs as the desktop does, with argument
// vectors (never a shell command line); the Windows volume mixer and sound control programs
// ("sndvol.exe", "sndvol32.exe", "control.exe" with "mmsys.cpl") map to the desktop's mixer,
// pavucontrol or alsamixer in a terminal, and fail with SE_ERR_NOASSOC when neither is
// installed. An executable file is started with its parameters split at blanks. Any thread
// may call it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Above 32 when the document was handed to its program or the program was started;
// otherwise SE_ERR_FNF (nothing to open or no program for it) or SE_ERR_NOASSOC.
constexpr intptr_t SE_ERR_FNF = 2, SE_ERR_NOASSOC = 31;
intptr_t ShellExecute(void* owner, const char* verb, const char* file, const char* parameters,
                      const char* directory, int show);

struct ShellCall {
  std::string verb, file, parameters, directory;
};
// A hook answers instead of starting anything (tests).
using ShellExecuteHook = std::function<intptr_t(const ShellCall&)>;
void SetShellExecuteHook(ShellExecuteHook hook);

// ---- logon start --------------------------------------------------------------------------
// An entry of the desktop's autostart folder ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart) that starts a program with its arguments at every logon. The file is
// named after the entry's name; it is written to a temporary file and renamed into place.
struct AutostartEntry {
  std::string name;                      // "Name" of the entry
  std::string comment;                   // "Comment", may be empty
  std::vector<std::string> commandLine;  // the program's path, then its arguments
};
std::string AutostartFolder();
std::string AutostartPath(const std::string& name);
bool WriteAutostartEntry(const AutostartEntry& entry);
// True also when there was none.
bool RemoveAutostartEntry(const std::string& name);

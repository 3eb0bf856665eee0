// Documents open through xdg-open; the mixer programs of the original become the desktop's
// mixer when one is installed. Started programs are reaped by a small waiting thread.
#include "platform/shell/shell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/base/base.h"

extern char** environ;

namespace {

ShellExecuteHook shellHook;

bool EndsWithIgnoringCase(const std::string& s, const char* tail) {
  const std::string t = tail;
  if (s.size() < t.size()) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - t.size() + i])) != t[i]) return false;
  return true;
}

bool IsMixerProgram(const ShellCall& call) {
  if (EndsWithIgnoringCase(call.file, "sndvol.exe") || EndsWithIgnoringCase(call.file, "sndvol32.exe"))
    return true;
  return EndsWithIgnoringCase(call.file, "control.exe") && EndsWithIgnoringCase(call.parameters, "mmsys.cpl");
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string all = path;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    const std::string candidate = all.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool Spawn(const std::vector<std::string>& args, const std::string& directory) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return false;
  std::thread([pid] {
    int status;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace

void SetShellExecuteHook(ShellExecuteHook hook) { shellHook = std::move(hook); }

intptr_t ShellExecute(void*, const char* verb, const char* file, const char* parameters,
                      const char* directory, int) {
  ShellCall call{verb ? verb : "", file ? file : "", parameters ? parameters : "",
                 directory ? directory : ""};
  if (shellHook) return shellHook(call);
  if (call.file.empty()) return SE_ERR_FNF;
  if (IsMixerProgram(call)) {
    // The mixer's own tabs stand for the mixer (1, the programs' streams) and for the
    // sound settings and the master volume (3, the output devices).
    const bool devices = EndsWithIgnoringCase(call.file, "control.exe") || call.parameters.find("-f") == 0 ||
                         call.parameters.find("/t") == 0;
    if (OnPath("pavucontrol"))
      return Spawn({"pavucontrol", devices ? "--tab=3" : "--tab=1"}, "") ? 42 : SE_ERR_NOASSOC;
    if (OnPath("alsamixer") && OnPath("x-terminal-emulator"))
      return Spawn({"x-terminal-emulator", "-e", "alsamixer"}, "") ? 42 : SE_ERR_NOASSOC;
    return SE_ERR_NOASSOC;
  }
  const std::string path = NormalizeSeparators(call.file);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return SE_ERR_FNF;
  // A program is started itself, with its parameters as separate words.
  if (S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) {
    std::vector<std::string> args{path};
    std::istringstream words(call.parameters);
    for (std::string w; words >> w;) args.push_back(w);
    return Spawn(args, NormalizeSeparators(call.directory)) ? 42 : SE_ERR_NOASSOC;
  }
  if (!OnPath("xdg-open")) return SE_ERR_NOASSOC;
  return Spawn({"xdg-open", path}, NormalizeSeparators(call.directory)) ? 42 : SE_ERR_NOASSOC;
}

// Documents open through xdg-open; the mixer programs of the original become the desktop's
// mixer when one is installed. Started programs are reaped by a small waiting thread.
#include "platform/shell/shell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// xdg-open answers at once when nothing can open the address (no browser, no handler);
// one that still runs after a moment has handed it on (or is the browser itself).
intptr_t OpenThroughDesktop(const std::string& target, const std::string& directory) {
  if (!OnPath("xdg-open")) return SE_ERR_NOASSOC;
  const char* argv[] = {"xdg-open", target.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return SE_ERR_NOASSOC;
  constexpr int kAnswerMs = 3000, kSliceMs = 10;
  for (int waited = 0; waited < kAnswerMs; waited += kSliceMs) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 42 : SE_ERR_NOASSOC;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
  }
  std::thread([pid] {
    int status;
    waitpid(pid, &status, 0);
  }).detach();
  return 42;
}

bool IsWebAddress(const std::string& file) {
  const auto starts = [&](const char* prefix) { return file.rfind(prefix, 0) == 0; };
  return starts("http://") || starts("https://");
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
  if (IsWebAddress(call.file)) return OpenThroughDesktop(call.file, "");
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
  return OpenThroughDesktop(path, NormalizeSeparators(call.directory));
}

// ---- logon start ------------------------------------------------------------------------------
namespace {

// One argument of an Exec line: quoted when it holds anything but plain characters, with
// the characters the desktop entry format reserves escaped inside the quotes.
std::string ExecArgument(const std::string& arg) {
  bool plain = !arg.empty();
  for (char c : arg)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/_.+-,:=@", c))) plain = false;
  if (plain) return arg;
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // Inside a string value a backslash is itself escaped once more.
  std::string value;
  for (char c : quoted) value += c == '\\' ? std::string("\\\\") : std::string(1, c);
  // '%' starts a field code.
  std::string out;
  for (char c : value) out += c == '%' ? std::string("%%") : std::string(1, c);
  return out;
}

bool Mkdirs(const std::string& folder) {
  for (size_t i = 1; i <= folder.size(); ++i)
    if (i == folder.size() || folder[i] == '/')
      if (mkdir(folder.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return false;
  return true;
}

}  // namespace

std::string AutostartFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/autostart";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config/autostart";
}

std::string AutostartPath(const std::string& name) {
  std::string file;
  for (char c : name)
    file +=
        std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(static_cast<unsigned char>(c))) : '-';
  return AutostartFolder() + "/" + file + ".desktop";
}

bool WriteAutostartEntry(const AutostartEntry& entry) {
  if (entry.name.empty() || entry.commandLine.empty()) return false;
  for (const std::string& s : entry.commandLine)
    if (s.find_first_of("\n\r") != std::string::npos) return false;
  if (entry.name.find_first_of("\n\r") != std::string::npos ||
      entry.comment.find_first_of("\n\r") != std::string::npos)
    return false;
  if (!Mkdirs(AutostartFolder())) return false;
  std::string exec;
  for (const std::string& a : entry.commandLine) exec += (exec.empty() ? "" : " ") + ExecArgument(a);
  std::string text = "[Desktop Entry]\nType=Application\nName=" + entry.name + "\n";
  if (!entry.comment.empty()) text += "Comment=" + entry.comment + "\n";
  text += "Exec=" + exec + "\nTerminal=false\nNoDisplay=true\n";
  // Through a temporary file renamed into place; a rewritten entry keeps its permissions.
  const std::string path = AutostartPath(entry.name);
  return ReplaceFileWith(path, text, ReplacementMode(path));
}

bool RemoveAutostartEntry(const std::string& name) {
  return unlink(AutostartPath(name).c_str()) == 0 || errno == ENOENT;
}

/*
 * Drives the global Engine without its interface. StartEngine writes the settings into an ini file
 * and initialises the engine from it. Songs then play either on the calling thread into a given
 * output mode, or on the player thread into a wave file. Both ways swap the global CurrentPlayMode
 * for the run and put it back afterwards, so StartEngine must have succeeded first and runs must
 * not overlap.
 */
#include "song_render.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>

#include "file_modes.h"
#include "midi_file_info.h"
#include "play_mode.h"
#include "synth_engine.h"

bool NamedRenderSettings(const std::string& name, RenderSettings* out) {
  if (name == "defaults") {
    *out = {};
  } else if (name == "44k") {
    *out = {{{"PlayRate", 44100}}, {}};
  } else if (name == "fast") {
    *out = {{{"PlayRate", 44100}, {"OverSample", 0}, {"QualitySample", 0}}, {{"Reverb", 0}, {"Chorus", 0}}};
  } else {
    // An unknown name leaves *out as it was.
    return false;
  }
  return true;
}

std::string ExecutableFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink adds no terminating zero, so the string is built from the returned length.
  if (n <= 0) return ".";
  std::string s(path, size_t(n));
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

bool StartEngine(const std::string& iniPath, const std::string& cfgPath, const RenderSettings& settings) {
  {
    // The inner block closes the stream, and so flushes it, before Init is given the path.
    std::ofstream ini(iniPath, std::ios::trunc);
    ini << "[" << velmo::Build::kName << "]\n";
    if (!cfgPath.empty()) ini << "CfgFileName=" << cfgPath << "\n";
    for (const auto& [key, value] : settings.engine) ini << key << "=" << value << "\n";
    ini << "[Movement]\n";
    for (const auto& [key, value] : settings.movement) ini << key << "=" << value << "\n";
    if (!ini) return false;
  }
  // Errors only: the reader's information lines about every song would drown the output.
  Engine.MessageLevel = 1;
  const std::string base = ExecutableFolder();
  if (!Engine.Init(nullptr, base.c_str(), iniPath.c_str())) return false;
  Engine.LoadMovementSettings();
  return Engine.State.ToneBanks.bank0[0].patchName != nullptr || Engine.State.DefaultName != nullptr;
}

bool RenderSongs(const std::vector<std::string>& songs, CPlayMode* mode) {
  CPlayMode* saved = CurrentPlayMode;
  CurrentPlayMode = mode;
  // Open is tried only once PrepareToPlay has succeeded, and Close runs only after a successful
  // Open, even when a song ends the walk early.
  bool ok = Engine.PrepareToPlay() && mode->Open(&Engine.Params) == 0;
  if (ok) {
    for (const std::string& song : songs) {
      if (Engine.PlayFile(song.c_str(), kReadForPlay) == ResultNotRead) {
        ok = false;
        break;
      }
    }
    mode->Close();
  }
  CurrentPlayMode = saved;
  return ok;
}

bool RenderSongToWave(const std::string& song, const std::string& wavePath) {
  // Through the player thread and its play-list walk, as the interface starts it for a
  // file output.
  CPlayMode* saved = CurrentPlayMode;
  const char* savedName = WaveMode.fileName;
  WaveMode.fileName = wavePath.c_str();
  CurrentPlayMode = &WaveMode;
  Engine.PlayList.Clear();
  Engine.PlayList.Reset(1);
  Engine.PlayList.list.SetAt(0, song.c_str());
  Engine.PlayList.current = 0;
  Engine.Repeat = 0;
  Engine.Random = 0;
  bool ok = Engine.PrepareToPlay() != 0;
  if (ok) {
    ThreadHandle thread = StartThread(PlayerThreadProc, &Engine, THREAD_PRIORITY_NORMAL);
    ok = thread != nullptr;
    if (thread) {
      // The wait comes before the mode and file name are put back, since the player thread works
      // with both.
      WaitForThread(thread, INFINITE);
      CloseThreadHandle(thread);
    }
  }
  CurrentPlayMode = saved;
  // The name set above points into wavePath, so it must not stay behind once the caller's string
  // may be gone.
  WaveMode.fileName = savedName;
  return ok;
}

// Renders one song into a RIFF WAVE file through the engine, with the default
// configuration placed next to this program and one of the named settings:
//   velmo_render_song [-s defaults|44k|fast] song.mid out.wav
#include <cstdio>
#include <cstring>
#include <string>

#include "song_render.h"
#include "synth_engine.h"

int main(int argc, char** argv) {
  std::string settingsName = "defaults";
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "-s") == 0) {
    settingsName = argv[i + 1];
    i += 2;
  }
  RenderSettings settings;
  if (argc - i != 2 || !NamedRenderSettings(settingsName, &settings)) {
    std::fprintf(stderr, "usage: %s [-s defaults|44k|fast] song.mid out.wav\n", argv[0]);
    return 2;
  }
  const std::string song = argv[i], wave = argv[i + 1];
  const std::string ini = wave + ".ini";
  const bool started = StartEngine(ini, ExecutableFolder() + "/Sonvel.cfg", settings);
  const bool rendered = started && RenderSongToWave(song, wave);
  Engine.Free();
  std::remove(ini.c_str());
  if (!started) std::fprintf(stderr, "%s: the engine did not start\n", argv[0]);
  return rendered ? 0 : 1;
}

// Renders songs through the whole engine as a program does: a scratch ini file with the
// engine's keys, SynthEngine::Init over it (configuration file, settings), the play list
// and the player's walk into a file output mode. One engine per process: call these from
// the main thread of a process that runs nothing else of the engine.
#pragma once
#include <string>
#include <utility>
#include <vector>

class CPlayMode;

// Keys of the engine's ini section ("PlayRate", "OverSample", ...) and of "Movement"
// ("Reverb", "Chorus"); keys not named keep their defaults.
struct RenderSettings {
  std::vector<std::pair<std::string, int>> engine;
  std::vector<std::pair<std::string, int>> movement;
};

// The settings the checks and the timing use by name: "defaults" (an empty ini), "44k"
// (the defaults at 44.1 kHz) and "fast" (44.1 kHz, linear interpolation, no
// oversampling, no reverb or chorus). False for an unknown name.
bool NamedRenderSettings(const std::string& name, RenderSettings* out);

// Writes the ini file (with CfgFileName set to cfgPath when not empty) and starts the
// engine on it with messages to standard error. False when the configuration could not
// be read or the engine could not start.
bool StartEngine(const std::string& iniPath, const std::string& cfgPath, const RenderSettings& settings);

// Plays the songs in order through mode (the engine's current mode meanwhile) and
// returns the result of the walk: false when a song could not be read.
bool RenderSongs(const std::vector<std::string>& songs, CPlayMode* mode);

// Renders one song into a RIFF WAVE file.
bool RenderSongToWave(const std::string& song, const std::string& wavePath);

// The folder of the running executable.
std::string ExecutableFolder();

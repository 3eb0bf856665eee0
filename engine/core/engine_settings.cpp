// The engine's own settings in the program's ini file: the synthesis keys of the
// engine's section ("Sonvel", the legacy player "Quillon") and the play options of
// "Movement". Read at engine start and written by the settings pages, both with no song
// playing.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"
#include "engine/instruments/config_file.h"
#include "engine/output/play_mode.h"

VELMO_ENGINE_BEGIN

namespace {

constexpr const char* kSection = velmo::Build::kName;
constexpr const char* kMovement = "Movement";

struct Defaults {
  const char* cfgFileName;
  int playRate, overSample, qualitySample, voices, reverb, chorus;
};
// The legacy player keeps its own file name and the lighter defaults of its time.
constexpr Defaults kDefaults = kChannels == 16 ? Defaults{"Quillon.cfg", 44100, 0, 0, 128, 0, 0}
                                               : Defaults{"Sonvel.cfg", 48000, 1, 1, 256, 1, 1};
constexpr int kDefaultCtrlPsec = 1000;
constexpr int kDefaultFragmentNumber = 4;

bool FileExists(const char* path) {
  struct stat st;
  return path[0] && stat(path, &st) == 0;
}

// A hand-edited value that no rate or count can be made of takes the default.
int Positive(int value, int fallback) { return value > 0 ? value : fallback; }

}  // namespace

int SynthEngine::ReadIniInt(const char* key, int defaultValue) {
  return int(GetPrivateProfileIntA(kSection, key, defaultValue, IniPath));
}

void SynthEngine::WriteIniInt(const char* key, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  WritePrivateProfileStringA(kSection, key, text, IniPath);
}

int SynthEngine::ReadMovementInt(const char* key, int defaultValue) {
  return int(GetPrivateProfileIntA(kMovement, key, defaultValue, IniPath));
}

void SynthEngine::WriteMovementInt(const char* key, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  WritePrivateProfileStringA(kMovement, key, text, IniPath);
}

void SynthEngine::ReadCfgFileName() {
  GetPrivateProfileStringA(kSection, "CfgFileName", kDefaults.cfgFileName, CfgFileName, 260, IniPath);
}

void SynthEngine::WriteCfgFileName() {
  WritePrivateProfileStringA(kSection, "CfgFileName", CfgFileName, IniPath);
}

int SynthEngine::LoadSettings() {
  ReadCfgFileName();
  const int loadedAtMixRate = Params.MixRate;
  const int parse = ReadConfigurationFiles(this);
  if (parse != 0) {
    char text[128];
    std::snprintf(text, sizeof text, "%s コンフィグレーションファイルの読み込みに失敗しました", kSection);
    ErrorBox(text);
  }

  const int quality = ReadIniInt("QualitySample", kDefaults.qualitySample);
  const int over = ReadIniInt("OverSample", kDefaults.overSample);
  const int rate = Positive(ReadIniInt("PlayRate", kDefaults.playRate), kDefaults.playRate);
  Params.SetRate(rate, over, quality);
  Params.FragmentNumber =
      Positive(ReadIniInt("FragmentNumber", kDefaultFragmentNumber), kDefaultFragmentNumber);
  const int stereo = ReadIniInt("Stereo", 1) != 0;
  const int width = ReadIniInt("16bit", 1) & 3;
  Params.Encoding = stereo | (width << 1);
  State.Voices = std::clamp(ReadIniInt("Voices", kDefaults.voices), 1, kVoiceTable);
  State.Amplification = ReadIniInt("Amplification", 100);
  CtrlPsec = Positive(ReadIniInt("CtrlPsec", kDefaultCtrlPsec), kDefaultCtrlPsec);
  FastDecay = ReadIniInt("FastDecay", 1);
  PromptPanning = ReadIniInt("PromptPanning", 1);
  FreeInst = ReadIniInt("FreeInst", 1);
  AntiAliasing = ReadIniInt("AntiAliasing", 1);
  PreResample = ReadIniInt("PreResample", 1);

  // The default instrument was converted for the mix rate of the static defaults; its
  // steps and vibrato periods are in mix samples, so a new mix rate needs a new copy.
  if (State.DefaultInstrument && Params.MixRate != loadedAtMixRate) State.LoadDefaultInstrument();

  if (!FileExists(IniPath)) SaveSettings();
  return parse == 0 ? 1 : 0;
}

int SynthEngine::SaveSettings() {
  // A temporary switch to file output (WAVE export) is never stored.
  if (CurrentPlayMode && CurrentPlayMode->fileName) return 0;
  if (!IniPath[0]) return 0;
  WriteCfgFileName();
  WriteIniInt("PlayRate", Params.PlayRate);
  WriteIniInt("OverSample", Params.OverSample);
  WriteIniInt("FragmentNumber", Params.FragmentNumber);
  WriteIniInt("Stereo", Params.Encoding & 1);
  WriteIniInt("16bit", (Params.Encoding >> 1) & 3);
  WriteIniInt("Voices", State.Voices);
  WriteIniInt("Amplification", State.Amplification);
  WriteIniInt("CtrlPsec", CtrlPsec);
  WriteIniInt("FastDecay", FastDecay);
  WriteIniInt("PromptPanning", PromptPanning);
  WriteIniInt("FreeInst", FreeInst);
  WriteIniInt("AntiAliasing", AntiAliasing);
  WriteIniInt("PreResample", PreResample);
  WriteIniInt("QualitySample", Params.QualitySample);
  return 1;
}

void SynthEngine::LoadMovementSettings() {
  Params.Reverb = ReadMovementInt("Reverb", kDefaults.reverb);
  Params.Chorus = ReadMovementInt("Chorus", kDefaults.chorus);
  Params.DrumPower = ReadMovementInt("DrumPower", 0);
  Repeat = ReadMovementInt("Repeat", 0);
  Random = ReadMovementInt("Random", 0);
}

void SynthEngine::SaveMovementSettings() {
  WriteMovementInt("Reverb", Params.Reverb);
  WriteMovementInt("Chorus", Params.Chorus);
  // The drum power switch is offered only with the advanced menu.
  if (ReadIniInt("AdvancedMenu", 0)) WriteMovementInt("DrumPower", Params.DrumPower);
  WriteMovementInt("Repeat", Repeat);
  WriteMovementInt("Random", Random);
}

VELMO_ENGINE_END

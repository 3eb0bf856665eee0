// The engine's own settings in the program's ini file: the synthesis keys of the
// engine's section ("Sonvel", the legacy player "Quillon") and the play options of
// "Movement". Read at engine start and written by the settings pages, both with no song
// playing.
#include <limits.h>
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
constexpr Defaults kDefaults = velmo::Build::kLegacy ? Defaults{"Quillon.cfg", 44100, 0, 0, 128, 0, 0}
                                               : Defaults{"Sonvel.cfg", 48000, 1, 1, 256, 1, 1};
constexpr int kDefaultCtrlPsec = 1000;
constexpr int kDefaultFragmentNumber = 4;

bool FileExists(const char* path) {
  struct stat st;
  return path[0] && stat(path, &st) == 0;
}

// A hand-edited value that no rate or count can be made of takes the default.
int Positive(int value, int fallback) { return value > 0 ? value : fallback; }

constexpr int kMaxAmplification = 500;
constexpr int kDefaultWidth = 1;  // 16-bit

// The first cause among several writes.
struct FirstFailure {
  uint32_t error = 0;
  void operator()(bool written) {
    if (!written && !error) error = GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
  }
};

// A setting that could not be stored is told once per save, with the file and the cause.
void ReportFailedWrite(SynthEngine& engine, uint32_t error) {
  char text[PATH_MAX + 96];
  std::snprintf(text, sizeof text, "%s 設定の保存に失敗しました : %u", engine.IniPath, unsigned(error));
  engine.ErrorBox(text);
}

}  // namespace

int SynthEngine::ReadIniInt(const char* key, int defaultValue) {
  return int(GetPrivateProfileIntA(kSection, key, defaultValue, IniPath));
}

bool SynthEngine::WriteIniInt(const char* key, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return WritePrivateProfileStringA(kSection, key, text, IniPath);
}

int SynthEngine::ReadMovementInt(const char* key, int defaultValue) {
  return int(GetPrivateProfileIntA(kMovement, key, defaultValue, IniPath));
}

bool SynthEngine::WriteMovementInt(const char* key, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return WritePrivateProfileStringA(kMovement, key, text, IniPath);
}

void SynthEngine::ReadCfgFileName() {
  GetPrivateProfileStringA(kSection, "CfgFileName", kDefaults.cfgFileName, CfgFileName, 260, IniPath);
}

bool SynthEngine::WriteCfgFileName() {
  return WritePrivateProfileStringA(kSection, "CfgFileName", CfgFileName, IniPath);
}

int SynthEngine::LoadSettings() {
  ReadCfgFileName();
  const int parse = ReadConfigurationFiles(this);
  ConfigReadResult = parse;
  if (parse != 0) {
    char text[128];
    std::snprintf(text, sizeof text, "%s コンフィグレーションファイルの読み込みに失敗しました", kSection);
    ErrorBox(text);
  }

  const int quality = ReadIniInt("QualitySample", kDefaults.qualitySample);
  const int over = ReadIniInt("OverSample", kDefaults.overSample);
  const int rate = Positive(ReadIniInt("PlayRate", kDefaults.playRate), kDefaults.playRate);
  SetRate(rate, over, quality);
  Params.FragmentNumber =
      Positive(ReadIniInt("FragmentNumber", kDefaultFragmentNumber), kDefaultFragmentNumber);
  const int stereo = ReadIniInt("Stereo", 1) != 0;
  int width = ReadIniInt("16bit", kDefaultWidth);
  if (width < 0 || width > 2) {
    // 0 8-bit, 1 16-bit, 2 24-bit: any other value would fail every output mode.
    Message(1, "%s: 16bit=%d は 0 - 2 です。%d を使います", IniPath, width, kDefaultWidth);
    width = kDefaultWidth;
  }
  Params.Encoding = MakeEncoding(stereo, width);
  State.Voices = std::clamp(ReadIniInt("Voices", kDefaults.voices), 1, kVoiceTable);
  // Past the settings' range the mix would overflow the conversion to PCM.
  State.Amplification = std::clamp(ReadIniInt("Amplification", 100), 0, kMaxAmplification);
  CtrlPsec = Positive(ReadIniInt("CtrlPsec", kDefaultCtrlPsec), kDefaultCtrlPsec);
  FastDecay = ReadIniInt("FastDecay", 1);
  PromptPanning = ReadIniInt("PromptPanning", 1);
  FreeInst = ReadIniInt("FreeInst", 1);
  AntiAliasing = ReadIniInt("AntiAliasing", 1);
  PreResample = ReadIniInt("PreResample", 1);

  if (!FileExists(IniPath)) SaveSettings();
  return parse == 0 ? 1 : 0;
}

int SynthEngine::SaveSettings() {
  // A temporary switch to file output (WAVE export) is never stored.
  if (CurrentPlayMode && CurrentPlayMode->fileName) return 0;
  if (!IniPath[0]) return 0;
  // Every key is tried, so one that fails costs no other; the first cause is told.
  FirstFailure keep;
  keep(WriteCfgFileName());
  keep(WriteIniInt("PlayRate", Params.PlayRate));
  keep(WriteIniInt("OverSample", Params.OverSample));
  keep(WriteIniInt("FragmentNumber", Params.FragmentNumber));
  keep(WriteIniInt("Stereo", Params.Encoding & EncodingStereo));
  keep(WriteIniInt("16bit", EncodingWidthCode(Params.Encoding)));
  keep(WriteIniInt("Voices", State.Voices));
  keep(WriteIniInt("Amplification", State.Amplification));
  keep(WriteIniInt("CtrlPsec", CtrlPsec));
  keep(WriteIniInt("FastDecay", FastDecay));
  keep(WriteIniInt("PromptPanning", PromptPanning));
  keep(WriteIniInt("FreeInst", FreeInst));
  keep(WriteIniInt("AntiAliasing", AntiAliasing));
  keep(WriteIniInt("PreResample", PreResample));
  keep(WriteIniInt("QualitySample", Params.QualitySample));
  if (keep.error) ReportFailedWrite(*this, keep.error);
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
  FirstFailure keep;
  keep(WriteMovementInt("Reverb", Params.Reverb));
  keep(WriteMovementInt("Chorus", Params.Chorus));
  // The drum power switch is offered only with the advanced menu.
  if (ReadIniInt("AdvancedMenu", 0)) keep(WriteMovementInt("DrumPower", Params.DrumPower));
  keep(WriteMovementInt("Repeat", Repeat));
  keep(WriteMovementInt("Random", Random));
  if (keep.error) ReportFailedWrite(*this, keep.error);
}

VELMO_ENGINE_END

// Engine start and end, the preparation before every play, and the sine tables.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "engine/core/build_traits.h"
#include "engine/core/engine_rates.h"
#include "engine/core/synth_engine.h"
#include "engine/files/mapped_file.h"

VELMO_ENGINE_BEGIN

int SineTable[1024];
double SineTableF[1024];

void InitSineTables() {
  for (int i = 0; i < 1024; ++i) {
    const double s = std::sin(2.0 * std::numbers::pi * i / 1024);
    SineTable[i] = int(s * 65536);  // truncated toward zero
    SineTableF[i] = (s + 1.0) * (1.0 / 131072);
  }
}

int SynthEngine::Init(void* ownerWindow, const char* baseFolder, const char* iniPath) {
  if (!Params.AllocMixBuffers()) {
    char text[64];
    std::snprintf(text, sizeof text, "%s 再生メモリ不足です", velmo::Build::kName);
    ErrorBox(text);
    return 0;
  }
  OwnerWindow = ownerWindow;
  if (baseFolder) SetBaseFolder(baseFolder);
  if (iniPath) {
    std::snprintf(IniPath, sizeof IniPath, "%s", iniPath);
    if (MessageLevel == 0) MessageLevel = 3;
    LoadSettings();
  }
  InitSineTables();
  delete PlayerEvent;
  PlayerEvent = new LocalEvent(false, false);
  return 1;
}

void SynthEngine::Free() {
  delete PlayerEvent;
  PlayerEvent = nullptr;
  PlayList.Clear();
  FreeConfiguration();
  Params.FreeMixBuffers();
}

void SynthEngine::SetRate(int rate, int overSample, int qualitySample) {
  const int mixRate = Params.MixRate, baseRate = Params.BaseRate;
  Params.SetRate(rate, overSample, qualitySample);
  if (Params.MixRate == mixRate && Params.BaseRate == baseRate) return;
  // The bank entries load again when a song or the real-time mode marks them. The default
  // instrument is kept from the configuration's reading, so it is loaded again now; one
  // that cannot be is let go rather than played at the old rate.
  State.ReleaseAllInstruments();
  if (State.DefaultInstrument && !State.LoadDefaultInstrument()) State.ReleaseDefaultInstrument();
}

int SynthEngine::PrepareToPlay() {
  // Nothing can be mixed without the block (its allocation failed earlier).
  if (!Params.MixBlock) return 0;
  CtrlPsec = std::clamp(CtrlPsec, kMinCtrlPsec, kMaxCtrlPsec);
  ControlRatio = Params.MixRate / CtrlPsec;
  const int z = std::countr_zero(unsigned(Params.MixRate | ControlRatio));
  ReducedControlRatio = {ControlRatio >> z, Params.MixRate >> z, 16 - z};

  Params.SetupRates();
  Mailbox = 0;
  StatusText[0] = 0;
  // A start or end signal that nobody took (a thread that ended by itself) must not
  // release the first pause of the next thread. No engine thread runs here.
  if (PlayerEvent) PlayerEvent->Reset();

  for (int port = kPorts - 1; port >= 0; --port) {
    State.Ports[port].MasterVolume = 127;
    State.Ports[port].Mode = Gm;
    State.SetReverbType(port, 4);
    State.SetChorusType(port, 2);
  }
  return 1;
}

VELMO_ENGINE_END

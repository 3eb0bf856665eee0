// The output-mode base, the user's choice of modes and the mode in use.
#include "engine/output/play_mode.h"

#include <algorithm>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"
#include "engine/output/CWin95Mode.h"
#include "engine/output/file_modes.h"

VELMO_ENGINE_BEGIN

CPlayMode* CurrentPlayMode = &Win95Mode;
CPlayMode* OutputModeTable[] = {&Win95Mode, &WaveMode, &RawMode, nullptr};

// The level of the file and shared-memory modes: the mean amplitude of the sounding
// voices per side, full scale at 8191. Read by the user interface while an engine thread
// plays, so the highest voice is taken once and kept inside the table.
void CPlayMode::GetLevel(int out[2]) {
  const SynthState& s = Engine.State;
  const VoiceState* last = std::min<const VoiceState*>(s.HighestVoice, s.VoiceTable + kVoiceTable - 1);
  int64_t sum[2] = {0, 0};
  int64_t count[2] = {0, 0};
  const bool stereo = encoding & EncodingStereo;
  for (const VoiceState* v = s.VoiceTable; v <= last; ++v) {
    if (v->Status == VoiceFree) continue;
    const int pan = stereo ? v->PanMode : PanModeCentre;
    if (pan == PanModePanned) {
      sum[0] += v->LeftAmp, ++count[0];
      sum[1] += v->RightAmp, ++count[1];
    } else if (pan == PanModeLeft || pan == PanModeCentre) {
      sum[0] += v->LeftAmp, ++count[0];
    }
    if (pan == PanModeRight || pan == PanModeCentre) sum[1] += v->LeftAmp, ++count[1];
  }
  for (int side = 0; side < 2; ++side) {
    if (!count[side] || sum[side] <= 0) {
      out[side] = 0;
      continue;
    }
    const int64_t scale = count[side] * 8191;
    out[side] = int(std::min<int64_t>(32768, (sum[side] * 32768 + scale - 1) / scale));
  }
}

VELMO_ENGINE_END

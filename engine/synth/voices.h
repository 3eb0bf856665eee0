// Voice internals shared by the voice operations and the channel model: status tests,
// pan classes, drum exclusive classes, channel gain and the instrument lookup of a note.
// Render thread only, except where a comment says the user interface may read.
#pragma once
#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"

VELMO_ENGINE_BEGIN

struct InstrumentSample;

// The patch editor sounds one chosen sample of an instrument: while this is 0 or more,
// a new voice of an instrument with several samples plays that sample whatever its
// key. -1 = choose by key. Set by the editor's dialog while the render thread plays.
extern Relaxed<int> ForcedSampleIndex;

// Every status but free and cut sounds; a cut voice only ramps to silence.
constexpr bool IsSounding(int status) { return (status & 15) != 0; }
// Key down, or key down and held by sostenuto.
constexpr bool IsKeyDown(int status) { return (status & VoiceKeyDown) != 0; }
// Released voices may be stolen.
constexpr bool IsStealable(int status) {
  return status == VoiceSustained || status == VoiceSostenutoReleased || status == VoiceReleasing;
}

bool IsDrumChannel(int channel);

// (Volume+1)(Expression+1)(MasterVolume+1) / 2^28.
double ComputeChannelGain(const ChannelState& channel, const PortState& port);

// Stereo pan class of a pan 0-127, as a VoicePanMode.
int PanClass(int pan);

// Exclusive-class table of a drum set: 1, 2, 3, or 0 for none.
int DrumClassTable(int drumSet);
// Class of a key in that table, 0 for none.
int DrumExclusiveClass(int table, int key);

// The loaded instrument of an entry of a bank set: bank `bank` when it exists and the
// entry is loaded, else the same entry of bank 0; null when neither is loaded.
LoadedInstrument* FindBankInstrument(const BankSet& set, int bank, int entry);

VELMO_ENGINE_END

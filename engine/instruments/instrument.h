// Loaded instruments: a GUS patch converted into the units the voices use (16-bit
// signed data, 20.12 positions, envelope steps per control tick), shared between bank
// entries by reference count. Loading runs on the player thread or the real-time loader
// thread; the voices only read. A LoadedInstrument and its sample data belong to the
// bank entries that hold references to it and are freed with the last one.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"

VELMO_ENGINE_BEGIN

struct InstrumentEnvelopeStage {
  int32_t rate;     // step per control tick
  uint32_t offset;  // target level: file offset byte << 19
};

struct InstrumentSample {
  int16_t* data;       // n values and one guard value behind them (own block)
  uint32_t length;     // values << 12
  uint32_t loopStart;  // 20.12
  uint32_t loopEnd;    // 20.12
  uint32_t sampleRate;
  uint32_t lowFrequency, highFrequency, rootFrequency;  // 1/1000 Hz
  int32_t tune;
  int32_t scaleFrequency;
  uint32_t scaleFactor;
  uint32_t fileModes;  // the modes byte as found in the file
  uint32_t fileRootFrequency;
  uint32_t modes;  // PatchSampleModes after the load rules
  int32_t pan;     // 0-127
  int32_t note;    // fixed note, 0 = none
  int32_t isDrum;
  uint32_t playedRootFrequency;  // frequency at which the fixed note plays the data unchanged
  int32_t directPlay;            // the voice may hand out the data at step 1
  uint32_t playLength;           // 20.12: loop length when looped, else the last position
  int32_t tremoloSweepStep, tremoloRateStep, tremoloDepth;
  int32_t vibratoRateStep, vibratoSweepStep, vibratoScale, vibratoDepth;
  int32_t decayScalingStage;  // first stage whose rate follows the played pitch
  int32_t decayScaling;       // natural decay in control ticks x root frequency, 0 = none
  InstrumentEnvelopeStage envelope[6];
  double volume;
  double step;  // sampleRate * 4096 / (rootFrequency * mix rate)

  // Number of values (without the guard).
  uint32_t ValueCount() const { return (length + 4095) >> 12; }
  // Low-pass filters the data in place when the sample carries more than `outputRate`
  // can reproduce at the pitches it plays. 0 when memory ran out (data unchanged).
  int AntiAlias(int outputRate);
};

struct LoadedInstrument {
  InstrumentSample* samples;  // right behind this header, in the same block
  int32_t sampleCount;
  int32_t keyPanOffset;  // 16.16; pan(key) = (key * keyPanSlope + keyPanOffset) >> 16
  int32_t keyPanSlope;   // 16.16, 0 when the samples share one pan
  int32_t references;
};
static_assert(sizeof(LoadedInstrument) % alignof(InstrumentSample) == 0, "samples follow the header");

// Loads a patch file found along the search path (".pat" appended when needed). The
// option values are a BankEntry's (-1 = not given; modes 0 keep, 1 strip). Null after a
// level-2 message when the file is missing, not a patch, unsupported or unreadable.
LoadedInstrument* LoadPatchInstrument(int isDrum, int bank, int program, const char* name, int note, int amp,
                                      int pan, int loopMode, int envelopeMode, int tailMode);
// The same over a patch already in memory; `name` is used in messages.
LoadedInstrument* LoadPatchImage(const uint8_t* bytes, size_t size, const char* name, int isDrum, int bank,
                                 int program, int note, int amp, int pan, int loopMode, int envelopeMode,
                                 int tailMode);

// Drops one reference; the last frees every sample's data and the instrument.
void ReleaseInstrument(LoadedInstrument* instrument);

// The note a drum sample plays at when the configuration gives none, for note `key` of
// drum set `drumSet`. Entries of the drum sets naming the same patch with the same
// options are consulted. With `adjustRoot` the sample's root frequency may be moved to
// the detected note's frequency (only while it is being loaded).
int DetectDrumNote(InstrumentSample* sample, uint32_t rootFrequency, int drumSet, int key,
                   const BankEntry& entry, bool adjustRoot);

// ---- bank entries ----------------------------------------------------------------------
// While set, loading stops after the current entry; the entries not reached keep their
// markers. Set and cleared by the thread that stops the real-time mode.
extern std::atomic<int> InstrumentLoadAbort;

// The real-time queue reads entries while the loader thread fills them: the loader
// publishes each instrument with release order, readers take it with acquire order.
inline LoadedInstrument* EntryInstrument(const BankEntry& entry) {
  return std::atomic_ref<LoadedInstrument*>(const_cast<LoadedInstrument*&>(entry.instrument))
      .load(std::memory_order_acquire);
}
inline void PublishInstrument(BankEntry& entry, LoadedInstrument* instrument) {
  std::atomic_ref<LoadedInstrument*>(entry.instrument).store(instrument, std::memory_order_release);
}
inline bool IsLoadedInstrument(const LoadedInstrument* p) { return p && p != INSTRUMENT_TO_LOAD; }

// An instrument already loaded for an entry of the same kind with the same patch name and
// options, with one more reference; null when there is none. Drums without a note option
// also have to agree on the detected pitch of note `key` of set `bank`.
LoadedInstrument* FindLoadedInstrument(const BankEntry& entry, int isDrum, int bank, int key);
// Every entry of one bank (128 entries) gives up its instrument or marker.
void ReleaseBankInstruments(BankEntry* bank);

VELMO_ENGINE_END

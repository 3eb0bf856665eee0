// Loop points of real patches: every looped tone of the freepats configuration sounded
// alone, without effects, its held part measured for pitch and searched for clicks (a step between two
// output samples far larger than the steps around it). The recording itself may jump
// where its loop wraps, so each tone is judged against its own loop played ideally: the
// loop's values repeated (forwards and backwards for a bidirectional loop) at the pitch
// they were recorded at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/corpus/wave_analysis.h"
#include "engine/files/mapped_file.h"
#include "engine/instruments/config_file.h"
#include "engine/instruments/instrument.h"
#include "engine/instruments/patch_format.h"
#include "engine/midi/midi_file_info.h"
#include "engine/output/play_mode.h"
#include "engine/tests/helpers/capture_mode.h"

namespace {

constexpr size_t kClickWindow = 64;  // steps on each side that a step is compared with
constexpr double kQuiet = 4.0;       // step RMS below which nothing is judged
// A played loop may be a little rougher than the ideal one (interpolation at another
// pitch); a loop point played wrongly, even by a few values, stands far above this.
constexpr double kAllowedFactor = 1.5, kAllowedMargin = 2.0;

double NoteHz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

const InstrumentSample* SampleForKey(const LoadedInstrument* inst, int key) {
  const double mhz = 1000.0 * NoteHz(key);
  for (int i = 0; i < inst->sampleCount; ++i) {
    const InstrumentSample& s = inst->samples[i];
    if (mhz >= s.lowFrequency && mhz <= s.highFrequency) return &s;
  }
  return inst->sampleCount ? &inst->samples[0] : nullptr;
}

// The worst click of the sample's loop repeated as recorded.
double IdealLoopClicks(const InstrumentSample& s) {
  const int start = int(s.loopStart >> 12), end = int(s.loopEnd >> 12);
  if (end - start < 8) return 0;
  std::vector<int16_t> cycle(s.data + start, s.data + end);
  if (s.modes & PatchSampleModes::Bidirectional)
    for (int i = end - 2; i > start; --i) cycle.push_back(s.data[i]);
  std::vector<int16_t> looped;
  while (looped.size() < 100000) looped.insert(looped.end(), cycle.begin(), cycle.end());
  return FindClicks(looped, 0, looped.size(), kClickWindow, kQuiet).worstRatio;
}

// The pitch of sample `index`'s loop as the patch file records it, in cents from its root
// frequency: the whole number of root periods nearest to the loop's length (with its
// fractions) fills the loop exactly. NaN when the file cannot be read.
double RecordedLoopCents(const char* patchName, int index) {
  MappedFile file;
  if (!file.OpenOnSearchPath(patchName, 0)) return NAN;
  using PS = PatchSampleHeader;
  size_t at = kPatchHeaderBytes;
  for (int i = 0;; ++i) {
    if (at + PS::kSize > file.size) return NAN;
    const uint8_t* h = file.data + at;
    if (i == index) {
      const double width = (PS::modes.Get(h) & PatchSampleModes::Sixteen) ? 2 : 1;
      const uint8_t fractions = PS::loopFractions.Get(h);
      const double length = (double(PS::loopEnd.Get(h)) - PS::loopStart.Get(h)) / width +
                            ((fractions >> 4) - (fractions & 15)) / 16.0;
      const double rate = PS::sampleRate.Get(h), root = PS::rootFrequency.Get(h) / 1000.0;
      const double cycles = std::max(1.0, std::round(root * length / rate));
      return 1200 * std::log2(cycles * rate / length / root);
    }
    at += PS::kSize + PS::dataBytes.Get(h);
  }
}

struct RateSetting {
  const char* name;
  int rate, overSample, quality;
};

class LoopClicks : public ::testing::TestWithParam<RateSetting> {
 protected:
  void SetUp() override {
    InitEngineDefaults();
    Engine.MessageLevel = 1;
    const RateSetting& r = GetParam();
    Engine.Params.SetRate(r.rate, r.overSample, r.quality);
    ASSERT_EQ(Engine.Init(nullptr, nullptr, nullptr), 1);
    std::snprintf(Engine.CfgFileName, sizeof Engine.CfgFileName, "%s/examples/Sonvel.cfg", VELMO_SOURCE_DIR);
    ASSERT_EQ(ReadConfigurationFiles(&Engine), 0);
    Engine.Params.Reverb = Engine.Params.Chorus = 0;
    saved_ = CurrentPlayMode;
    CurrentPlayMode = &collect_;
  }
  void TearDown() override {
    CurrentPlayMode = saved_;
    Engine.Free();
  }

  LoadedInstrument* Load(int program, bool conditioned) {
    Engine.AntiAliasing = Engine.PreResample = conditioned;
    BankEntry& e = Engine.State.ToneBanks.bank0[program];
    e.instrument = INSTRUMENT_TO_LOAD;
    EXPECT_EQ(Engine.State.LoadMarkedInstruments(), 0);
    return IsLoadedInstrument(e.instrument) ? e.instrument : nullptr;
  }

  // One key of a program held for `seconds` and released, rendered alone.
  std::vector<int16_t> Sound(int program, int key, double seconds) {
    collect_.left.clear();
    collect_.right.clear();
    EXPECT_EQ(Engine.PrepareToPlay(), 1);
    const uint32_t rate = uint32_t(Engine.Params.MixRate), off = uint32_t(seconds * rate);
    std::vector<PlayEvent> events = {
        {0, ProgramChange, 0, uint8_t(program), 0},
        {0, NoteOn, 0, uint8_t(key), 100},
        {off, NoteOff, 0, uint8_t(key), 0},
        {off + rate / 10, EndOfSong, 0, 0, 0},
    };
    MidiFileInfo info{};
    info.rate = rate;
    info.events = events.data();
    info.eventCount = int32_t(events.size());
    info.length = events.back().time;
    Engine.PlaySong(&info);
    return collect_.left;
  }

  PcmCollectMode collect_;
  CPlayMode* saved_ = nullptr;
};

TEST_P(LoopClicks, SustainedLoopsPlayNoRougherThanRecorded) {
  constexpr double kFrom = 0.3, kTo = 1.4, kHeld = 1.5;  // seconds: past the attack, before the release
  int checked = 0;
  for (int program = 0; program < 128; ++program) {
    const char* name = Engine.State.ToneBanks.bank0[program].patchName;
    if (!name) continue;
    for (int key : {60, 84}) {
      SCOPED_TRACE(std::string(name) + " key " + std::to_string(key));
      // The recording as it is, without the loader's filtering and rate conversion.
      const LoadedInstrument* raw = Load(program, false);
      ASSERT_NE(raw, nullptr);
      const InstrumentSample* rs = SampleForKey(raw, key);
      const bool looped = rs && (rs->modes & PatchSampleModes::Looped) && rs->loopEnd > rs->loopStart;
      const double ideal = looped ? IdealLoopClicks(*rs) : 0;
      Engine.State.ReleaseAllInstruments();
      if (!looped) continue;

      const LoadedInstrument* inst = Load(program, true);
      ASSERT_NE(inst, nullptr);
      const InstrumentSample* s = SampleForKey(inst, key);
      // Output seconds until the voice first reaches the loop end: tones whose loop lies
      // beyond the judged part say nothing about it.
      const double firstWrap = s->loopEnd / (s->step * 1000.0 * NoteHz(key)) / Engine.Params.MixRate;
      const std::vector<int16_t> out = Sound(program, key, kHeld);
      Engine.State.ReleaseAllInstruments();
      if (firstWrap > kTo - 0.1) continue;

      const size_t rate = size_t(Engine.Params.PlayRate);
      const ClickReport r = FindClicks(out, size_t(kFrom * rate), size_t(kTo * rate), kClickWindow, kQuiet);
      EXPECT_LE(r.worstRatio, kAllowedFactor * ideal + kAllowedMargin)
          << "click at " << double(r.worstFrame) / double(rate) << " s; the recorded loop's worst is "
          << ideal;
      ++checked;
    }
  }
  // Most freepats tones loop within the first second: about a hundred keys are judged.
  EXPECT_GT(checked, 80) << checked;
}

// Held notes keep their pitch once their loop plays: the mean pitch of the held part (over
// whole vibrato periods) is that of the loop as the patch records it (so, where the loop
// agrees with the patch's root, the key's own frequency). Every pitched tone at a few
// keys, and the piano keys whose loop of a few hundred values shows the least change of
// its length, against the key and the attack.
TEST_P(LoopClicks, HeldNotesKeepThePitchOfTheirLoopAndAttack) {
  constexpr double kHeld = 2.0, kAllowedCents = 3.0;
  auto cents = [](double f, double g) { return 1200 * std::log2(f / g); };
  const double rate = Engine.Params.PlayRate;
  int checked = 0;
  for (int program = 0; program < 128; ++program) {
    const BankEntry& entry = Engine.State.ToneBanks.bank0[program];
    if (!entry.patchName || entry.note >= 0) continue;
    std::vector<int> keys = {48, 60, 72, 84};
    if (program == 0) keys = {48, 60, 68, 69, 70, 71, 72, 73, 74, 75, 76, 84};
    for (int key : keys) {
      SCOPED_TRACE(std::string(entry.patchName) + " key " + std::to_string(key));
      const LoadedInstrument* inst = Load(program, true);
      ASSERT_NE(inst, nullptr);
      const InstrumentSample* s = SampleForKey(inst, key);
      const bool looped = s && (s->modes & PatchSampleModes::Looped) && s->loopEnd > s->loopStart;
      // Output seconds until the voice first wraps: the attack lies before it.
      const double firstWrap =
          looped ? s->loopEnd / (s->step * 1000.0 * NoteHz(key)) / Engine.Params.MixRate : kHeld;
      const double recorded = looped ? RecordedLoopCents(entry.patchName, int(s - inst->samples)) : NAN;
      // Read before the instruments are released: the sample goes with them.
      const uint32_t loopLength = looped ? s->loopEnd - s->loopStart : 0;
      const std::vector<int16_t> out = Sound(program, key, kHeld);
      Engine.State.ReleaseAllInstruments();
      if (!looped || firstWrap < 0.15 || firstWrap > 1.2) continue;

      const double nominal = NoteHz(key);
      double attackStrength = 0, heldStrength = 0;
      const double attack = cents(MeanFrequency(out, size_t(0.04 * rate), size_t((firstWrap - 0.01) * rate),
                                                rate, nominal, &attackStrength),
                                  nominal);
      const double held = cents(MeanFrequency(out, size_t((firstWrap + 0.05) * rate),
                                              size_t((kHeld - 0.05) * rate), rate, nominal, &heldStrength),
                                nominal);
      if (heldStrength < 30 || attackStrength < 30) continue;  // silent by then, or no tone
      ASSERT_FALSE(std::isnan(recorded));
      // A long loop may hold a recorded vibrato that a window of two seconds does not
      // average; a short one sets the pitch exactly.
      if (loopLength < (2000u << 12)) {
        EXPECT_NEAR(held, recorded, kAllowedCents) << "attack " << attack;
      }
      if (program == 0 && key >= 68 && key <= 76) {
        EXPECT_NEAR(held, 0, kAllowedCents);
        EXPECT_NEAR(held, attack, kAllowedCents);
      }
      ++checked;
    }
  }
  // About 130 tones loop within the window and sound with a clear pitch.
  EXPECT_GT(checked, 100) << checked;
}

INSTANTIATE_TEST_SUITE_P(Rates, LoopClicks,
                         ::testing::Values(RateSetting{"Linear44k", 44100, 0, 0},
                                           RateSetting{"Oversampled48kTable", 48000, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

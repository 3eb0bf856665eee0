// The resampler against a per-sample model of its stepping rules, and the one-time
// conversion of loaded samples.
#include "engine/dsp/resampler.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/dsp/mix_kernels.h"
#include "engine/synth/pitch_tables.h"
#include "engine/tests/helpers/mix_setup.h"

namespace {

enum class Loop { None, Forward, Bidirectional };

// Positions and steps with 32 fraction bits, as the voice carries them.
constexpr int kExtra = 20;
struct Model {
  int64_t m;
  int64_t s;
  bool freed = false;
};
Model Fine(uint32_t position, int32_t step) { return {int64_t(position) << kExtra, int64_t(step) << kExtra}; }

int16_t Linear(const std::vector<int16_t>& d, uint32_t m) {
  const int i = int(m >> 12);
  return int16_t(d[size_t(i)] + (((d[size_t(i) + 1] - d[size_t(i)]) * int(m & 0xFFF)) >> 12));
}

// Voices play through a table as the engine sets one up: the table and its rows.
void UseTable(const int16_t* table) {
  ResampleTable = const_cast<int16_t*>(table);
  if (table) PadTableRows(table, ResampleRows);
}

int16_t Table(const std::vector<int16_t>& d, const int16_t* table, uint32_t m) {
  const int n = int(d.size()) - 1;
  const int first = int(m >> 12) - 15;
  int32_t sum = 0;
  for (int j = 0; j < 31; ++j)
    sum += table[(m & 0xFFF) * 31 + j] * d[size_t(std::clamp(first + j, 0, n - 1))];
  return sum < -(1 << 29) ? -32768 : sum >= (1 << 29) ? 32767 : int16_t(sum >> 14);
}

// The stepping rules one sample at a time: boundary first, then the value, then the step.
void Normalise(Model& v, const InstrumentSample& s, Loop loop) {
  const int64_t ls = int64_t(s.loopStart) << kExtra, le = int64_t(s.loopEnd) << kExtra;
  switch (loop) {
    case Loop::None:
      if (v.m >= int64_t(s.playLength) << kExtra) v.freed = true;
      break;
    case Loop::Forward:
      if (v.m >= le) v.m -= le - ls;
      break;
    case Loop::Bidirectional:
      if (v.s > 0 && v.m >= le) {
        v.m = 2 * le - v.m;
        v.s = -v.s;
      } else if (v.s < 0 && v.m <= ls) {
        v.m = 2 * ls - v.m;
        v.s = -v.s;
      }
      break;
  }
}

std::vector<int16_t> ModelRun(Model& v, const TestSample& t, Loop loop, int n, const int16_t* table) {
  std::vector<int16_t> out;
  for (int k = 0; k < n; ++k) {
    Normalise(v, t.sample, loop);
    if (v.freed) break;
    const uint32_t m = uint32_t(v.m >> kExtra);
    out.push_back(table ? Table(t.values, table, m) : Linear(t.values, m));
    v.m += v.s;
  }
  if (!v.freed) Normalise(v, t.sample, loop);
  return out;
}

class ResamplerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SetUpMixing({48000, false, true, true})); }
  void TearDown() override { TearDownMixing(); }
};

std::vector<int16_t> Wave(int n) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = int16_t(std::clamp(20000 * std::sin(i * 0.37) + 3 * i, -32768.0, 32767.0));
  return v;
}

TEST_F(ResamplerTest, FollowsLoopsLikeThePerSampleRules) {
  struct Case {
    const char* what;
    Loop loop;
    uint32_t loopStart, loopEnd;  // values
    uint32_t position;            // 20.12
    int32_t step;
    int request;
  };
  const Case cases[] = {
      {"no loop, asked beyond the end", Loop::None, 0, 0, 0x0800, 0x1C00, 900},
      {"no loop, fits", Loop::None, 0, 0, 0, 0x0A00, 200},
      {"forward loop, many turns", Loop::Forward, 100, 140, 0x0321, 0x1733, 1500},
      {"forward loop, step equals loop", Loop::Forward, 100, 103, 0, 0x3000, 400},
      {"bidirectional, slow", Loop::Bidirectional, 50, 180, 0x0100, 0x0F01, 1200},
      {"bidirectional, step above half the loop", Loop::Bidirectional, 200, 210, 0xC4000, 0x7801, 500},
      {"bidirectional, running backward", Loop::Bidirectional, 60, 90, 0x50000, -0x2345, 700},
  };
  std::mt19937 rng(3);
  for (const bool useTable : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (useTable ? " (table)" : " (linear)"));
      TestSample t(Wave(300), 48000, c.loopStart, c.loopEnd, c.loop == Loop::Bidirectional);
      const int16_t* table = useTable ? ResampleTable : nullptr;
      Model model = Fine(c.position, c.step);
      const std::vector<int16_t> want = ModelRun(model, t, c.loop, c.request, table);

      // The same request split into pieces of random sizes gives the same values.
      for (const bool split : {false, true}) {
        int16_t* saved = ResampleTable;
        UseTable(table);
        VoiceState* v = StartTestVoice(0, 0, &t.sample, c.step, 4, 0, 0);
        v->Position = c.position;
        std::vector<int16_t> got;
        int left = c.request;
        while (left > 0 && v->Status != 0) {
          int n = split ? std::min(left, int(rng() % 97) + 1) : left;
          const int asked = n;
          const int16_t* out = v->Resample(&n);
          got.insert(got.end(), out, out + n);
          left -= asked;
          if (n < asked) {
            EXPECT_EQ(v->Status, 0);
          }
        }
        UseTable(saved);
        EXPECT_EQ(got, want);
        EXPECT_EQ(v->Status == 0, model.freed);
        if (!model.freed) {
          EXPECT_EQ(v->FinePosition(), uint64_t(model.m));
          EXPECT_EQ(v->FineStep(), model.s);
        }
      }
    }
  }
}

TEST_F(ResamplerTest, NonLoopedSampleEndsInTheCallThatReachesItsEnd) {
  TestSample t(Wave(50));
  VoiceState* v = StartTestVoice(0, 0, &t.sample, 0x1000, 4, 0, 0);
  v->PendingNoteOns = 2;
  int n = 100;
  v->Resample(&n);
  EXPECT_EQ(n, 49);  // positions 0 … 48 lie before the last position
  EXPECT_EQ(v->Status, 0);
  EXPECT_EQ(v->PendingNoteOns, 0);
}

TEST_F(ResamplerTest, DirectPlayHandsOutTheSampleData) {
  TestSample t(Wave(100));
  VoiceState* v = StartTestVoice(0, 0, &t.sample, 0x1000, 4, 0, 0);
  v->DirectPlay = 1;
  v->Position = 10 << 12;
  int n = 60;
  EXPECT_EQ(v->Resample(&n), t.sample.data + 10);
  EXPECT_EQ(n, 60);
  EXPECT_EQ(v->Position, 70u << 12);
  EXPECT_EQ(v->Status, 1);
  n = 60;
  EXPECT_EQ(v->Resample(&n), t.sample.data + 70);
  EXPECT_EQ(n, 30);
  EXPECT_EQ(v->Status, 0);
}

TEST_F(ResamplerTest, VibratoRecomputesTheStepEveryPeriodKeepingDirection) {
  TestSample t(Wave(300), 48000, 20, 60, true);
  ResampleTable = nullptr;
  VoiceState* v = StartTestVoice(0, 0, &t.sample, -0x1100, 4, 0, 0);
  v->Position = 40 << 12;
  v->VibratoPeriod = 7;
  v->VibratoCountdown = 3;
  v->BaseStep = 5000.0;
  VoiceState shadow = *v;

  // The model: the step magnitude changes whenever the countdown runs out.
  Model model = Fine(v->Position, v->Step);
  int countdown = shadow.VibratoCountdown;
  std::vector<int16_t> want;
  for (int k = 0; k < 200; ++k) {
    Normalise(model, t.sample, Loop::Bidirectional);
    want.push_back(Linear(t.values, uint32_t(model.m >> kExtra)));
    model.m += model.s;
    if (--countdown == 0) {
      Normalise(model, t.sample, Loop::Bidirectional);
      const int64_t mag = std::max<int64_t>(shadow.UpdateVibrato(), 1);
      model.s = model.s < 0 ? -mag : mag;
      countdown = shadow.VibratoPeriod;
    }
  }
  std::vector<int16_t> got;
  for (int left = 200; left > 0;) {
    int n = std::min(left, 33);
    const int16_t* out = v->Resample(&n);
    got.insert(got.end(), out, out + n);
    left -= n;
  }
  EXPECT_EQ(got, want);
}

// At 4x oversampling a low sample's step is a few 20.12 units: rounded to them, a note
// would be off by up to a few percent. The voice advances at its computed frequency.
TEST_F(ResamplerTest, StepsKeepTheirPrecisionAtHighInternalRates) {
  ASSERT_TRUE(SetUpMixing({44100, true, false, true}));
  const int mix = Engine.Params.MixRate;
  ASSERT_EQ(mix, 176400);
  TestSample t(Wave(6000), 44100);
  t.sample.rootFrequency = 5512500;                    // a sine of 8 values a cycle
  t.sample.step = 44100.0 * 4096 / (5512500.0 * mix);  // root in millihertz, as the loader has it
  Engine.State.Channels[0].PitchBend = 8192;
  for (int note = 24; note <= 60; ++note) {
    SCOPED_TRACE(note);
    VoiceState* v = StartTestVoice(0, 0, &t.sample, 0, 4, 0, 0);
    v->Frequency = NoteFrequency[note];
    v->UpdateFrequency();
    const uint64_t from = v->FinePosition();
    for (int left = mix; left > 0;) {
      int n = std::min(left, 4000);
      v->Resample(&n);
      ASSERT_EQ(n, std::min(left, 4000));
      left -= n;
    }
    const double values = double(v->FinePosition() - from) / 4294967296.0;
    const double want = 44100.0 * (NoteFrequency[note] / 1000.0) / 5512.5;  // in one second
    EXPECT_NEAR(values / want, 1.0, 1e-4);
  }
}

// A released voice of a looped sample without an envelope leaves its loop and plays to
// the end of its data; with an envelope, or while held by a pedal, it stays in its loop.
TEST_F(ResamplerTest, ReleasedLoopWithoutEnvelopePlaysToTheEnd) {
  ResampleTable = nullptr;
  struct Case {
    const char* what;
    int status;
    bool envelope;
    bool ends;
  };
  const Case cases[] = {
      {"released, no envelope", 8, false, true},
      {"released, envelope", 8, true, false},
      {"under the sustain pedal", 4, false, false},
      {"key down", 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSample t(Wave(300), 48000, 100, 140);
    if (c.envelope) t.sample.modes |= PatchSampleModes::Envelope;
    VoiceState* v = StartTestVoice(0, 0, &t.sample, 0x1000, 4, 0, 0);
    v->Position = 120 << 12;
    v->Status = c.status;
    int n = 1000;
    const int16_t* out = v->Resample(&n);
    if (c.ends) {
      // Positions 120 ... 298: the data after the loop too, then the voice is free.
      ASSERT_EQ(n, 179);
      EXPECT_EQ(out[178], t.values[298]);
      EXPECT_EQ(v->Status, 0);
    } else {
      EXPECT_EQ(n, 1000);
      EXPECT_EQ(v->Status, c.status);
      EXPECT_LT(v->Position, 140u << 12);
    }
  }
}

TEST_F(ResamplerTest, LoopFieldsThatLieStayInsideTheData) {
  // Loop end past the data, empty or reversed loops, lying lengths, a zero step, a step
  // longer than the loop, a position far past the data. The data is a ramp of 512 per
  // value, so each linearly interpolated output tells the position it was read at (to
  // 1/512 of a value); every read must lie in the window the sample really offers.
  struct Case {
    const char* name;
    uint32_t loopStart, loopEnd;
    uint32_t modes;
    int32_t playLength;
    int32_t step;
    uint32_t start;
    bool reads;       // whether anything is played at all
    uint32_t lo, hi;  // 20.12, both inclusive
  };
  constexpr uint32_t kLooped = PatchSampleModes::Looped, kBidi = PatchSampleModes::Bidirectional;
  constexpr uint32_t kWild = 0xFFFFF000u, kLastRead = (40u << 12) - 1;
  const Case cases[] = {
      {"loop end past the data, from the start", 10u << 12, 5000u << 12, kLooped, 0, 0x1800, 0, true, 0,
       kLastRead},
      {"loop end past the data, from far past it", 10u << 12, 5000u << 12, kLooped, 0, 0x1800, kWild, true,
       10u << 12, kLastRead},
      {"bidirectional loop past the data", 10u << 12, 5000u << 12, kLooped | kBidi, 0, 0x1800, kWild, true,
       10u << 12, kLastRead},
      {"empty loop plays unlooped", 30u << 12, 30u << 12, kLooped, 0, 0x1000, 0, true, 0, 38u << 12},
      {"empty loop from far past the data", 30u << 12, 30u << 12, kLooped, 0, 0x1000, kWild, false, 0, 0},
      {"reversed bidirectional loop plays unlooped", 30u << 12, 20u << 12, kLooped | kBidi, 0, 0x1000, 0,
       true, 0, 38u << 12},
      {"length past the data", 0, 0, 0, 0x7FFFFFFF, 0x3000, 0, true, 0, kLastRead},
      {"length of all ones, zero step", 0, 0, kBidi, -5, 0, 0, true, 0, kLastRead},
      {"step longer than its loop", 5u << 12, 6u << 12, kLooped | kBidi, 0, 0x100000, kWild, true, 5u << 12,
       6u << 12},
  };
  std::vector<int16_t> ramp(40);
  for (int i = 0; i < 40; ++i) ramp[size_t(i)] = int16_t(512 * i);
  // A table that interpolates linearly (taps 15 and 16), so that the table path must walk
  // the same positions; it takes the last value where the linear path reads the guard.
  std::vector<int16_t> linearTable(31 * 4096, 0);
  for (int f = 0; f < 4096; ++f) {
    linearTable[size_t(f) * 31 + 15] = int16_t(16384 - 4 * f);
    linearTable[size_t(f) * 31 + 16] = int16_t(4 * f);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> walked[2];
    uint32_t ends[2] = {};
    for (const bool useTable : {false, true}) {
      UseTable(useTable ? linearTable.data() : nullptr);
      TestSample t(ramp);
      t.sample.loopStart = c.loopStart;
      t.sample.loopEnd = c.loopEnd;
      t.sample.modes = c.modes;
      t.sample.playLength = c.playLength;
      VoiceState* v = StartTestVoice(0, 0, &t.sample, c.step, 4, 0, 0);
      v->Position = c.start;
      for (int pass = 0; pass < 4 && v->Status; ++pass) {
        int n = 4800;
        const int16_t* out = v->Resample(&n);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 4800);
        walked[useTable].insert(walked[useTable].end(), out, out + n);
        if (v->Status) {
          EXPECT_GE(v->Position, c.lo);
          EXPECT_LE(v->Position, c.hi);
        }
      }
      ends[useTable] = v->Position;
    }
    EXPECT_EQ(!walked[0].empty(), c.reads);
    for (size_t k = 0; k < walked[0].size(); ++k) {
      const int out = walked[0][k];
      ASSERT_GE(out, 0) << k;
      const uint32_t at = uint32_t(out >> 9) << 12 | uint32_t(out & 511) << 3;
      ASSERT_GE(at + 7, c.lo) << k;
      ASSERT_LE(at, c.hi) << k;
    }
    ASSERT_EQ(walked[1].size(), walked[0].size());
    for (size_t k = 0; k < walked[0].size(); ++k)
      ASSERT_EQ(walked[1][k], std::min<int16_t>(walked[0][k], ramp.back())) << k;
    EXPECT_EQ(ends[1], ends[0]);
  }
  ResampleTable = nullptr;
}

// ---- pre-resampling ----------------------------------------------------------------------

class PreResampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::fegetround();
    std::fesetround(FE_TOWARDZERO);  // as on every engine thread
    ResampleTable = nullptr;
  }
  void TearDown() override {
    std::fesetround(saved_);
    ResampleTable = nullptr;
  }
  int saved_ = 0;
};

InstrumentSample* HeapSample(const std::vector<int16_t>& v, uint32_t rate) {
  auto* s = new InstrumentSample{};
  s->data = static_cast<int16_t*>(MemAlloc(sizeof(int16_t) * (v.size() + 1)));
  std::copy(v.begin(), v.end(), s->data);
  s->data[v.size()] = v.back();
  s->length = uint32_t(v.size()) << 12;
  s->sampleRate = rate;
  s->rootFrequency = s->playedRootFrequency = 261626;
  return s;
}

void FreeSample(InstrumentSample* s) {
  MemFree(s->data);
  delete s;
}

TEST_F(PreResampleTest, DoublingTheRateOfARampGivesItsMidpoints) {
  std::vector<int16_t> ramp(100);
  for (int i = 0; i < 100; ++i) ramp[size_t(i)] = int16_t(i * 200);
  InstrumentSample* s = HeapSample(ramp, 24000);
  s->loopStart = (10 << 12) + 0x800;
  s->loopEnd = 90 << 12;
  ASSERT_EQ(PreResample(s, 48000), 1);
  EXPECT_EQ(s->sampleRate, 48000u);
  EXPECT_EQ(s->length, 200u << 12);
  EXPECT_EQ(s->loopStart, 21u << 12);
  EXPECT_EQ(s->loopEnd, 180u << 12);
  // Cubic interpolation of a straight line stays on it, up to the last value, whose
  // neighbours are extrapolated.
  for (int i = 0; i < 200; ++i) EXPECT_NEAR(s->data[i], i * 100, 1) << i;
  FreeSample(s);
}

TEST_F(PreResampleTest, CubicInterpolationFollowsACubicCurve) {
  // Four-point cubic interpolation reproduces any cubic between its inner points. This
  // one has large quadratic and cubic terms of opposite sign, so neither term can be
  // dropped or turned round without moving the values by up to 200.
  auto curve = [](double x) { return 100 * (x - 6) * (x - 6) * (x - 6) - 300 * (x - 6) * (x - 6); };
  std::vector<int16_t> v;
  for (int i = 0; i <= 12; ++i) v.push_back(int16_t(curve(i)));
  InstrumentSample* s = HeapSample(v, 22050);
  ASSERT_EQ(PreResample(s, 29400), 1);
  const int count = int((s->length + 4095) >> 12);
  ASSERT_EQ(count, 18);
  const double increment = double(13 << 12) / count;
  double position = 0;
  int checked = 0;
  for (int i = 0; i < count; ++i, position += increment) {
    const uint32_t at = uint32_t(position);
    if ((at >> 12) < 1 || (at >> 12) > 10) continue;  // the outer values are extrapolated
    EXPECT_NEAR(s->data[i], curve(at / 4096.0), 1.0) << i;
    ++checked;
  }
  EXPECT_GE(checked, 12);
  FreeSample(s);
}

TEST_F(PreResampleTest, PlayedRootFoldsIntoTheRatio) {
  InstrumentSample* s = HeapSample(std::vector<int16_t>(441, 1000), 44100);
  s->rootFrequency = 440000;
  s->playedRootFrequency = 220000;
  ASSERT_EQ(PreResample(s, 44100), 1);
  EXPECT_EQ(s->rootFrequency, 220000u);
  EXPECT_EQ(s->length, 882u << 12);
  for (int i = 0; i < 882; ++i) ASSERT_EQ(s->data[i], 1000);
  FreeSample(s);

  s = HeapSample(std::vector<int16_t>(10, 5), 48000);
  int16_t* before = s->data;
  ASSERT_EQ(PreResample(s, 48000), 1);
  EXPECT_EQ(s->data, before);  // ratio 1: nothing changes
  FreeSample(s);
}

TEST_F(PreResampleTest, ValuesThatWouldClipAreScaledToTheLimit) {
  // A square wave overshoots between its edges with cubic interpolation.
  std::vector<int16_t> square;
  for (int i = 0; i < 64; ++i) square.push_back(i / 4 % 2 ? -32768 : 32767);
  InstrumentSample* s = HeapSample(square, 11025);
  ASSERT_EQ(PreResample(s, 44100), 1);
  const int count = int(s->length >> 12);
  int lo = 0, hi = 0;
  for (int i = 0; i < count; ++i) {
    lo = std::min<int>(lo, s->data[i]);
    hi = std::max<int>(hi, s->data[i]);
  }
  // The larger overshoot lands on its limit; the other side stays inside.
  EXPECT_TRUE(hi >= 32766 || lo <= -32767) << lo << " " << hi;
  EXPECT_LT(hi - lo, 65535);
  // Unscaled, the original values would come back at the same phases.
  EXPECT_LT(s->data[0], 32767);
  FreeSample(s);
}

TEST_F(PreResampleTest, OnlyTheSideThatClipsSetsTheScale) {
  // Overshoot above full scale while every value stays positive: a scale taken from the
  // smallest value as well would turn negative and invert the sound.
  std::vector<int16_t> v;
  for (int i = 0; i < 64; ++i) v.push_back(i / 4 % 2 ? 16000 : 32767);
  InstrumentSample* s = HeapSample(v, 11025);
  ASSERT_EQ(PreResample(s, 44100), 1);
  int lo = 32767, hi = 0;
  for (int i = 0; i < int(s->length >> 12); ++i) {
    lo = std::min<int>(lo, s->data[i]);
    hi = std::max<int>(hi, s->data[i]);
  }
  EXPECT_GT(lo, 0);
  EXPECT_GE(hi, 32766);
  FreeSample(s);
}

TEST_F(PreResampleTest, TableInterpolationIsUsedWhenPresent) {
  // A table that interpolates linearly: taps 15 and 16 only.
  std::vector<int16_t> table(31 * 4096, 0);
  for (int f = 0; f < 4096; ++f) {
    table[size_t(f) * 31 + 15] = int16_t(16384 - 4 * f);
    table[size_t(f) * 31 + 16] = int16_t(4 * f);
  }
  ResampleTable = table.data();
  std::vector<int16_t> v = {0, 4000, -4000, 8000, 100};
  InstrumentSample* s = HeapSample(v, 22050);
  ASSERT_EQ(PreResample(s, 44100), 1);
  ASSERT_EQ(s->length, 10u << 12);
  const int16_t want[10] = {0, 2000, 4000, 0, -4000, 2000, 8000, 4050, 100, 100};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s->data[i], want[i]) << i;
  FreeSample(s);
}

TEST_F(PreResampleTest, RefusesLengthsBeyondTwentyBitPositions) {
  InstrumentSample* s = HeapSample(std::vector<int16_t>(1000, 1), 1);
  int16_t* before = s->data;
  EXPECT_EQ(PreResample(s, 48000), 0);
  EXPECT_EQ(s->data, before);
  EXPECT_EQ(s->sampleRate, 1u);
  FreeSample(s);
}

}  // namespace

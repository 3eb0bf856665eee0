// The patch loader: the exact integers of every conditioning step on small fixtures,
// refusal of damaged files with the loader's messages, the whole freepats set, and a
// bounded random mutation run over real patches.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>

#include "engine/instruments/instrument.h"
#include "engine/instruments/patch_format.h"
#include "engine/tests/helpers/message_capture.h"
#include "engine/tests/helpers/patch_writer.h"

namespace {

using PM = PatchSampleModes;

// A value of -1 means that the configuration says nothing and the loader's own rule applies.
// ModeRules shows the other values: 1 strips the loop or envelope, and an envelopeMode of 0 keeps
// the envelope.
struct Options {
  int isDrum = 0, bank = 0, program = 0;
  int note = -1, amp = -1, pan = -1, loopMode = -1, envelopeMode = -1, tailMode = -1;
};

// Hands the instrument back through the loader's own release function instead of delete, since
// header and samples share one block. unique_ptr does not call this for null, so a refused file
// needs no special case.
struct Release {
  void operator()(LoadedInstrument* p) const { ReleaseInstrument(p); }
};
using Instrument = std::unique_ptr<LoadedInstrument, Release>;

// The name passed here turns up in the loader's messages, so
// DamagedFilesAreRefusedWithTheirMessage depends on "test.pat".
Instrument LoadBytes(const std::vector<uint8_t>& bytes, const Options& o = {}) {
  return Instrument(LoadPatchImage(bytes.data(), bytes.size(), "test.pat", o.isDrum, o.bank, o.program,
                                   o.note, o.amp, o.pan, o.loopMode, o.envelopeMode, o.tailMode));
}
// The built file is a temporary that is gone when this returns, while the tests go on reading the
// samples. The loaded data must therefore not point into the file image.
Instrument Load(const TestPatch& p, const Options& o = {}) { return LoadBytes(p.Build(), o); }

TestPatch OneSample(const TestPatchSample& s) {
  TestPatch p;
  p.samples = {s};
  return p;
}

// A configured amplitude of 100 gives a volume of exactly 1.0 and bypasses the loudness
// measurement. Most tests use it to keep volume out of what they check.
Options Amp100() {
  Options o;
  o.amp = 100;
  return o;
}

// What a voice relies on in every loaded sample. Reads every value and the guard, so
// the sanitizers see any block that is shorter than it claims.
void ExpectPlayable(const LoadedInstrument& inst) {
  // A fatal assertion leaves only this function; the calling test goes on, and its own loop has to
  // look for the failure if it wants to stop.
  ASSERT_GE(inst.sampleCount, 1);
  EXPECT_EQ(inst.references, 1);
  // The samples start directly behind the instrument header in the same allocation.
  EXPECT_EQ(static_cast<const void*>(inst.samples), static_cast<const void*>(&inst + 1));
  for (int i = 0; i < inst.sampleCount; ++i) {
    const InstrumentSample& s = inst.samples[i];
    ASSERT_NE(s.data, nullptr);
    uint32_t n = s.ValueCount();
    ASSERT_GE(n, 2u);
    // Positions are 20.12 fixed point in 32 bits: 0xFFFFF values times 4096 still fits, while one
    // value more would make the length wrap to 0.
    ASSERT_LE(n, 0xFFFFFu);
    int64_t sum = 0;
    // The bound is inclusive because a guard value follows the n counted ones; k == n reads it.
    for (uint32_t k = 0; k <= n; ++k) sum += s.data[k];
    // The volatile store keeps the compiler from dropping the sum and with it the reads that the
    // check exists for.
    volatile int64_t sink = sum;
    (void)sink;
    EXPECT_LE(s.loopStart, s.loopEnd);
    if (s.modes & PM::Looped) {
      // The loop end must lie strictly inside the data, so that a voice reading at it finds a
      // value there.
      EXPECT_LT(s.loopEnd, s.length);
      EXPECT_EQ(s.playLength, s.loopEnd - s.loopStart);
    } else {
      // 4096 is one value, so an unlooped sample plays up to its last value and not past it. With
      // at least two values this is never zero.
      EXPECT_EQ(s.playLength, s.length - 4096);
    }
    EXPECT_GT(s.sampleRate, 0u);
    EXPECT_GT(s.rootFrequency, 0u);
    EXPECT_TRUE(s.pan >= 0 && s.pan <= 127);
    EXPECT_TRUE(s.note >= 0 && s.note <= 127);
    // Both are computed from header fields, where a zero rate or frequency would show up as an
    // infinite or NaN result.
    EXPECT_TRUE(std::isfinite(s.step) && s.step > 0);
    EXPECT_TRUE(std::isfinite(s.volume) && s.volume >= 0);
  }
}

class PatchLoader : public ::testing::Test {
 protected:
  // Engine is global, so the tests would otherwise see each other's settings. The exact integers
  // expected below hold for these values: 44100 Hz mixing with a control step every 44 values,
  // about one millisecond.
  void SetUp() override {
    saved_ = Engine.Params;
    savedSwitches_[0] = Engine.FastDecay;
    savedSwitches_[1] = Engine.AntiAliasing;
    savedSwitches_[2] = Engine.PreResample;
    savedSwitches_[3] = Engine.ControlRatio;
    savedSwitches_[4] = Engine.CtrlPsec;
    Engine.Params.MixRate = Engine.Params.BaseRate = 44100;
    Engine.ControlRatio = 44;
    Engine.CtrlPsec = 1000;
    Engine.FastDecay = 1;
    Engine.AntiAliasing = 0;
    Engine.PreResample = 0;
  }
  // Runs after a failed fatal assertion too, so a test may change the engine settings freely and
  // return early.
  void TearDown() override {
    Engine.Params = saved_;
    Engine.FastDecay = savedSwitches_[0];
    Engine.AntiAliasing = savedSwitches_[1];
    Engine.PreResample = savedSwitches_[2];
    Engine.ControlRatio = savedSwitches_[3];
    Engine.CtrlPsec = savedSwitches_[4];
  }

  // Each test gets its own fixture object, so the capture starts empty; a test that loads several
  // files and counts messages has to clear the texts in between.
  MessageCapture messages;

 private:
  PlayParams saved_;
  // The index ties SetUp and TearDown together: fast decay, anti-aliasing, pre-resampling, control
  // ratio, control steps per second. A new switch needs an entry in both and a larger array.
  int savedSwitches_[5];
};

TEST_F(PatchLoader, DataBecomesSixteenBitSignedWithAGuardValue) {
  struct Case {
    const char* what;
    uint8_t modes;
    std::vector<uint8_t> bytes;
    std::vector<int16_t> values;
    int16_t guard;
  };
  // The guard continues the line through the last two values: 256 + (256 - 32512) = -32000, and -1
  // + (-1 - 4660) = -4662. In the unsigned 16-bit case the sum falls below the range and is held
  // at -32768. Each list begins with 0, so the ramp for a hard start does not touch the values.
  const Case cases[] = {
      {"8-bit unsigned", PM::Unsigned, {0x80, 0x00, 0xFF, 0x81}, {0, -32768, 32512, 256}, -32000},
      {"8-bit signed", 0, {0x00, 0x7F, 0x80, 0xFF}, {0, 32512, -32768, -256}, 32256},
      {"16-bit unsigned",
       PM::Sixteen | PM::Unsigned,
       {0x00, 0x80, 0xFF, 0xFF, 0x00, 0x00},
       {0, 32767, -32768},
       -32768},
      {"16-bit signed", PM::Sixteen, {0x00, 0x00, 0x34, 0x12, 0xFF, 0xFF}, {0, 0x1234, -1}, -4662},
  };
  for (const Case& c : cases) {
    TestPatchSample s;
    s.modes = c.modes;
    s.data = c.bytes;
    Instrument inst = Load(OneSample(s), Amp100());
    ASSERT_TRUE(inst) << c.what << messages.All();
    const InstrumentSample& l = inst->samples[0];
    ASSERT_EQ(l.length, c.values.size() * 4096) << c.what;
    for (size_t i = 0; i < c.values.size(); ++i)
      EXPECT_EQ(l.data[i], c.values[i]) << c.what << " value " << i;
    EXPECT_EQ(l.data[c.values.size()], c.guard) << c.what;
    // The modes of the loaded sample may change while it is conditioned; fileModes keeps the byte
    // as the file had it.
    EXPECT_EQ(l.fileModes, c.modes) << c.what;
  }
  // A silent 8-bit unsigned sample is silent after conversion.
  TestPatchSample s;
  s.modes = PM::Unsigned;
  s.data.assign(64, 0x80);
  Instrument inst = Load(OneSample(s), Amp100());
  ASSERT_TRUE(inst);
  // Index 64 is the guard, which for silence has to be silent as well.
  for (int i = 0; i <= 64; ++i) EXPECT_EQ(inst->samples[0].data[i], 0);
}

TEST_F(PatchLoader, ReversedSampleAndLoop) {
  // A ramp makes each value name its own old index, so data[0] == 999 after loading proves the
  // order at a glance.
  std::vector<int16_t> ramp(1000);
  for (int i = 0; i < 1000; ++i) ramp[i] = int16_t(i);
  TestPatchSample s;
  s.Values16(ramp);
  // The bidirectional bit also keeps the loop out of the fine tuning checked in LoopFineTuning, so
  // the positions below come from the reversal alone.
  s.modes |= PM::Looped | PM::Bidirectional | PM::Reverse | PM::Envelope;
  s.loopStart = 400;
  s.loopEnd = 1600;
  s.loopFractions = 0x53;
  Instrument inst = Load(OneSample(s), Amp100());
  ASSERT_TRUE(inst) << messages.All();
  const InstrumentSample& l = inst->samples[0];
  // Bytes 398 and 1598 before the fixed-point step; fractions 15 - 3 and 15 - 5.
  EXPECT_EQ(l.loopStart, 199u * 4096 + 12 * 256);
  EXPECT_EQ(l.loopEnd, 799u * 4096 + 10 * 256);
  EXPECT_EQ(l.data[0], 999);
  EXPECT_EQ(l.data[999], 0);
  // The data are already turned round, so the bit must be gone or the sample would count as
  // reversed a second time.
  EXPECT_FALSE(l.modes & PM::Reverse);
  EXPECT_TRUE(l.modes & PM::Looped);

  // A reversed drum loses its loop and envelope.
  Options drum = Amp100();
  // The same file is loaded again as a drum, so the difference in the result comes from that
  // option alone.
  drum.isDrum = 1;
  drum.program = 36;
  inst = Load(OneSample(s), drum);
  ASSERT_TRUE(inst) << messages.All();
  EXPECT_EQ(
      inst->samples[0].modes & (PM::Looped | PM::Bidirectional | PM::Sustain | PM::Envelope | PM::Reverse),
      0u);
  EXPECT_TRUE(messages.texts.empty()) << messages.All();
}

TEST_F(PatchLoader, TrailingInfoBlockIsCutAndPullsTheLoopEndIn) {
  TestPatchSample s;
  s.Values16(std::vector<int16_t>(100, 0));
  const uint8_t head[20] = {'L', 'I', 'S', 'T', 48,  0,   0,  0, 'I', 'N',
                            'F', 'O', 'I', 'S', 'F', 'T', 36, 0, 0,   0};
  s.data.insert(s.data.end(), head, head + 20);
  // 200 bytes of sound plus a 56-byte block: 8 bytes of header and the 48 that its size field
  // announces.
  s.data.resize(256, 'z');
  s.modes |= PM::Looped;
  s.loopStart = 20;
  s.loopEnd = 250;  // inside the block
  Instrument inst = Load(OneSample(s), Amp100());
  ASSERT_TRUE(inst) << messages.All();
  EXPECT_EQ(inst->samples[0].length, 100u * 4096);
  // Byte 250 is value 125, which no longer exists once 100 values remain. The end moves to the
  // last value, 99, because it has to stay below the length.
  EXPECT_EQ(inst->samples[0].loopEnd, 99u * 4096);
  EXPECT_EQ(inst->samples[0].data[99], 0);
}

TEST_F(PatchLoader, EnvelopeRatesAndOffsets) {
  struct Case {
    uint8_t rate;
    int fastDecay;
    int mixRate, controlRatio;
    int32_t expected;
  };
  // The step covers one control interval, so it grows with the control ratio and shrinks with the
  // mixing rate: for 0x41, 715264 x 48/44 x 44100/48000 = 716889.6, cut to 716889. Fast decay
  // doubles it, as 1408 and 2816 show. The rates 0x00 and 0xC0 still give a step above zero, so a
  // stage can end.
  const Case cases[] = {
      {0x3F, 1, 44100, 44, 184543744}, {0x3F, 0, 44100, 44, 92271872}, {0x00, 1, 44100, 44, 2877952},
      {0xC0, 1, 44100, 44, 2816},      {0xC0, 0, 44100, 44, 1408},     {0x41, 1, 44100, 44, 715264},
      {0x41, 1, 48000, 48, 716889},    {0x41, 0, 176400, 176, 357632}, {0x94, 0, 44100, 44, 470272},
  };
  for (const Case& c : cases) {
    Engine.FastDecay = c.fastDecay;
    Engine.Params.MixRate = c.mixRate;
    Engine.ControlRatio = c.controlRatio;
    TestPatchSample s;
    s.Values16(std::vector<int16_t>(10, 0));
    // The offsets run from 5 to 255 and differ by stage, so stages stored in the wrong order would
    // show. The largest, 255 shifted left by 19, still fits in 32 bits.
    for (int k = 0; k < 6; ++k) s.envelopeRate[k] = c.rate, s.envelopeOffset[k] = uint8_t(k * 50 + 5);
    Instrument inst = Load(OneSample(s), Amp100());
    ASSERT_TRUE(inst);
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(inst->samples[0].envelope[k].rate, c.expected)
          << std::hex << int(c.rate) << " fast " << c.fastDecay;
      EXPECT_EQ(inst->samples[0].envelope[k].offset, uint32_t(k * 50 + 5) << 19);
    }
  }
}

TEST_F(PatchLoader, TremoloAndVibratoSteps) {
  struct Case {
    uint8_t tremolo[3], vibrato[3];  // sweep, rate, depth
    int32_t tremoloSteps[3];         // sweep step, rate step, depth
    int32_t vibratoSteps[4];         // rate step, sweep step, scale, depth
  };
  // Depths are scaled by 128, so 30 becomes 3840 and 40 becomes 5120. A sweep of 0 gives a sweep
  // step of 0 but leaves the effect on. The vibrato step gets smaller as its rate rises: 424 at
  // rate 50, 102 at rate 255.
  const Case cases[] = {
      {{10, 20, 30}, {5, 50, 40}, {248, 17, 3840}, {424, 4788, 414, 5120}},
      {{0, 20, 30}, {0, 255, 1}, {0, 17, 3840}, {102, 0, 512, 128}},
      {{10, 20, 0}, {5, 0, 40}, {0, 0, 0}, {0, 0, 0, 0}},  // depth or rate 0: off
  };
  for (const Case& c : cases) {
    TestPatchSample s;
    s.Values16(std::vector<int16_t>(10, 0));
    s.tremoloSweep = c.tremolo[0], s.tremoloRate = c.tremolo[1], s.tremoloDepth = c.tremolo[2];
    s.vibratoSweep = c.vibrato[0], s.vibratoRate = c.vibrato[1], s.vibratoDepth = c.vibrato[2];
    Instrument inst = Load(OneSample(s), Amp100());
    ASSERT_TRUE(inst);
    const InstrumentSample& l = inst->samples[0];
    EXPECT_EQ(l.tremoloSweepStep, c.tremoloSteps[0]);
    EXPECT_EQ(l.tremoloRateStep, c.tremoloSteps[1]);
    EXPECT_EQ(l.tremoloDepth, c.tremoloSteps[2]);
    EXPECT_EQ(l.vibratoRateStep, c.vibratoSteps[0]);
    EXPECT_EQ(l.vibratoSweepStep, c.vibratoSteps[1]);
    EXPECT_EQ(l.vibratoScale, c.vibratoSteps[2]);
    EXPECT_EQ(l.vibratoDepth, c.vibratoSteps[3]);
  }
}

TEST_F(PatchLoader, PansAndKeyPanSlope) {
  TestPatchSample low, high;
  low.Values16(std::vector<int16_t>(10, 0));
  high = low;
  low.rootFrequency = 130813;   // note 48
  high.rootFrequency = 523251;  // note 72
  low.balance = 3;
  high.balance = 12;
  TestPatch p;
  // The higher sample comes first, so the slope has to follow the keys and not the order in the
  // file.
  p.samples = {high, low};
  Instrument inst = Load(p, Amp100());
  ASSERT_TRUE(inst);
  // A balance b becomes 8b + 4: 12 gives 100 and 3 gives 28. Balance 7 is taken as the centre and
  // gives 64, not 60.
  EXPECT_EQ(inst->samples[0].pan, 100);
  EXPECT_EQ(inst->samples[1].pan, 28);
  // From pan 28 at key (48 + 25) / 2 = 36 to pan 100 at key (72 + 105) / 2 = 88.
  EXPECT_EQ(inst->keyPanSlope, 90742);
  EXPECT_EQ(inst->keyPanOffset, -1431704);

  p.samples[0].balance = p.samples[1].balance = 7;
  inst = Load(p, Amp100());
  EXPECT_EQ(inst->samples[0].pan, 64);
  EXPECT_EQ(inst->samples[1].pan, 64);
  EXPECT_EQ(inst->keyPanSlope, 0);

  Options o = Amp100();
  o.pan = 20;
  // The balances differ again, so the zero slope below comes from the configured pan and not from
  // two equal samples.
  p.samples[1].balance = 12;
  inst = Load(p, o);
  EXPECT_EQ(inst->samples[0].pan, 20);
  EXPECT_EQ(inst->samples[1].pan, 20);
  EXPECT_EQ(inst->keyPanSlope, 0);
  EXPECT_EQ(inst->keyPanOffset, 0);

  p.samples = {low};
  p.samples[0].balance = 20;  // malformed: taken modulo 128
  inst = Load(p, Amp100());
  // 8 x 20 + 4 = 164 would leave the range 0 to 127 that ExpectPlayable demands; modulo 128 it is
  // 36.
  EXPECT_EQ(inst->samples[0].pan, 164 % 128);
}

TEST_F(PatchLoader, DrumNoteDetection) {
  struct Case {
    int set, key;
    uint32_t low, high, root;
    int note;
    uint32_t root2;  // root afterwards
  };
  // These are the frequencies of notes 0 and 127. A range that wide names no single note, so the
  // rules for the set, the key and the root decide.
  constexpr uint32_t kWideLow = 8176, kWideHigh = 12543854;
  // The set rules shift the root's note by amounts that depend on the key: in set 40 the root
  // 523251, note 72, becomes 70 for key 35, while 174614, note 53, becomes 55 for key 50. Where a
  // middle-C root is replaced by the key, the root frequency is rewritten too, to the 82407 of
  // note 40.
  const Case cases[] = {
      {0, 38, 72043, 74871, 73416, 38, 73416},      // low and high name one note
      {0, 40, 261626, 261626, 293665, 62, 293665},  // ... 60, but the root names another
      {0, 60, 261626, 261626, 293665, 60, 293665},  // ... unless the key is that note
      {32, 38, kWideLow, kWideHigh, 329628, 62, 329628}, {32, 38, kWideLow, kWideHigh, 311127, 63, 311127},
      {32, 41, kWideLow, kWideHigh, 466164, 63, 466164},  // other keys of 32 follow set 40
      {40, 35, kWideLow, kWideHigh, 523251, 70, 523251}, {40, 50, kWideLow, kWideHigh, 174614, 55, 174614},
      {48, 45, kWideLow, kWideHigh, 277183, 58, 277183}, {48, 54, kWideLow, kWideHigh, 277183, 61, 277183},
      {0, 40, kWideLow, kWideHigh, 261626, 40, 82407},  // a middle-C drum plays at its key
      {0, 40, kWideLow, kWideHigh, 293665, 62, 293665},
  };
  // All the numbers are -1, so no configured value gets in the way of the detection.
  BankEntry entry{nullptr, const_cast<char*>("drum.pat"), -1, -1, -1, -1, -1, -1};
  for (const Case& c : cases) {
    // A new sample for each case, because the detection may write the root frequency back into it.
    InstrumentSample s{};
    s.lowFrequency = c.low, s.highFrequency = c.high, s.rootFrequency = c.root;
    EXPECT_EQ(DetectDrumNote(&s, s.rootFrequency, c.set, c.key, entry, true), c.note)
        << "set " << c.set << " key " << c.key << " root " << c.root;
    EXPECT_EQ(s.rootFrequency, c.root2) << "set " << c.set << " key " << c.key;
  }

  // Through the loader: only the first of three samples, the detected note and the
  // frequency at which that note plays the data unchanged.
  TestPatchSample s;
  s.Values16(std::vector<int16_t>(10, 0));
  s.lowFrequency = kWideLow, s.highFrequency = kWideHigh, s.rootFrequency = 523251;
  TestPatch p;
  p.samples = {s, s, s};
  Options o = Amp100();
  o.isDrum = 1, o.bank = 40, o.program = 35;
  Instrument inst = Load(p, o);
  ASSERT_TRUE(inst) << messages.All();
  EXPECT_EQ(inst->sampleCount, 1);
  EXPECT_EQ(inst->samples[0].note, 70);
  EXPECT_EQ(inst->samples[0].isDrum, 1);
  EXPECT_EQ(inst->samples[0].playedRootFrequency, 466164u);  // note 70
  o.bank = 0;                                                // the set rule gives the root's own note
  inst = Load(p, o);
  EXPECT_EQ(inst->samples[0].note, 72);
  // The same file gives another note in another drum set: 72 here and 70 in set 40. The played
  // root frequency moves with the note.
  EXPECT_EQ(inst->samples[0].playedRootFrequency, 523251u);
  o.note = 50;  // a configured note wins
  inst = Load(p, o);
  EXPECT_EQ(inst->samples[0].note, 50);
  // 146.832 Hz is note 50. The played root follows the configured note, so the drum still sounds
  // at the pitch of its data.
  EXPECT_EQ(inst->samples[0].playedRootFrequency, 146832u);
}

TEST_F(PatchLoader, LoopFineTuning) {
  struct Case {
    const char* what;
    int16_t (*value)(int i);
    uint32_t start, end;  // values after tuning
  };
  // In the first case value 110 is 506 against 500 at value 50; two values on, both ends are 520.
  // In the second the end is 10 above the start wherever the loop is placed. In the third, value
  // 110 is 500 and already matches.
  const Case cases[] = {
      // The loop of 60 values joins exactly only when both ends move on by 2; its
      // length (the pitch played in it) stays.
      {"moves as a whole to the join", [](int i) { return int16_t(i < 100 ? 10 * i : 7 * i - 264); }, 52,
       112},
      // The ends differ by the same amount everywhere: no place is better, nothing moves
      // (a pair that shortened the loop would join, at another pitch).
      {"no better place", [](int i) { return int16_t(i < 100 ? 10 * i : 10 * i - 590); }, 50, 110},
      // Already joined with slopes that agree: nothing moves.
      {"joined", [](int i) { return int16_t(i < 100 ? 10 * i : 10 * (i - 60)); }, 50, 110},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> v(200);
    for (int i = 0; i < 200; ++i) v[i] = c.value(i);
    TestPatchSample s;
    s.Values16(v);
    s.modes |= PM::Looped;
    s.loopStart = 100;  // value 50
    s.loopEnd = 220;    // value 110
    Instrument inst = Load(OneSample(s), Amp100());
    ASSERT_TRUE(inst) << c.what;
    EXPECT_EQ(inst->samples[0].loopStart, c.start * 4096) << c.what;
    EXPECT_EQ(inst->samples[0].loopEnd, c.end * 4096) << c.what;
    // The length is checked apart from the two ends because moving just one of them would change
    // the pitch of the loop.
    EXPECT_EQ(inst->samples[0].playLength, (c.end - c.start) * 4096) << c.what;
  }
  // A bidirectional loop is left where it is.
  TestPatchSample s;
  std::vector<int16_t> v(200);
  // Values 50 and 110 are 500 and 1100, far from joining. A bidirectional loop turns round at its
  // ends instead of jumping, so that gap needs no tuning.
  for (int i = 0; i < 200; ++i) v[i] = int16_t(10 * i);
  s.Values16(v);
  s.modes |= PM::Looped | PM::Bidirectional;
  s.loopStart = 100, s.loopEnd = 220;
  Instrument inst = Load(OneSample(s), Amp100());
  EXPECT_EQ(inst->samples[0].loopStart, 50u * 4096);
  EXPECT_EQ(inst->samples[0].loopEnd, 110u * 4096);
}

TEST_F(PatchLoader, LoudnessNormalisationAndLayerAverage) {
  std::vector<int16_t> square(1000);
  for (int i = 0; i < 1000; ++i) square[i] = int16_t(i % 2 ? -1000 : 1000);
  TestPatchSample s;
  s.Values16(square);
  // No amplitude is configured here, so the volume comes from the measured loudness. The 16000 in
  // the sum is 16 times the 1000 of the square wave.
  Instrument inst = Load(OneSample(s));
  ASSERT_TRUE(inst);
  // 16 x 65536 / (16000 + 16000 + 16) = 32.7516..., then the average of it and
  // (32.7516 - 0.25)^0.89 + 0.25.
  EXPECT_NEAR(inst->samples[0].volume, 27.58146909404732, 1e-9);

  TestPatch two;
  // Both samples are equally loud, so averaging over the layer must leave both at the configured
  // 1.0.
  two.samples = {s, s};
  inst = Load(two, Amp100());
  EXPECT_EQ(inst->samples[0].volume, 1.0);
  EXPECT_EQ(inst->samples[1].volume, 1.0);
}

// The loudness counts the same loudest values wherever they lie: at the start, far into
// a quiet sample, across the boundary of a run of values, and into its last values; the
// highest and the lowest apart, and each in two groups, the second less extreme than the
// first (it still enters the lists). (3000 values at 44.1 kHz and middle C end before the
// window of the first cycle.)
TEST_F(PatchLoader, LoudnessFindsTheLoudestValuesAnywhere) {
  // Eight values from 20000, eight from 19000, eight from -15000 and eight from -14000.
  auto volumeWithPeaksAt = [](std::array<int, 4> at) {
    const int from[4] = {20000, 19000, -15000, -14000};
    std::vector<int16_t> v(3000);
    // A quiet background of 100 either way, which the groups of loud values stand out from.
    for (int i = 0; i < 3000; ++i) v[size_t(i)] = int16_t(i % 2 ? -100 : 100);
    // A position of -1 leaves its group out. Inside a group the values step towards zero, 20000
    // down to 19993 and -15000 up to -14993, so all of them differ and a missed one changes the
    // result.
    for (int g = 0; g < 4; ++g)
      for (int i = 0; at[size_t(g)] >= 0 && i < 8; ++i)
        v[size_t(at[size_t(g)] + i)] = int16_t(from[g] + (from[g] > 0 ? -i : i));
    TestPatchSample s;
    s.Values16(v);
    Instrument inst = Load(OneSample(s));
    // A real volume is not negative, so -1 marks a failed load. If loading failed throughout, the
    // comparison with the layout without peaks would catch it.
    return inst ? inst->samples[0].volume : -1.0;
  };
  const double first = volumeWithPeaksAt({0, 8, 16, 24});
  // Without this check a loudness that ignored the peaks altogether would pass the comparisons
  // below.
  EXPECT_NE(first, volumeWithPeaksAt({-1, -1, -1, -1}));
  // The groups do not overlap within a layout, so the set of values stays the same. The last
  // layout fills 2984 to 2999 and so reaches the very last value.
  const std::array<int, 4> places[] = {
      {1000, 1200, 1500, 1800}, {2012, 2540, 1980, 2300}, {2990, 2980, 30, 600}, {1700, 2000, 2984, 2992}};
  for (const auto& at : places)
    EXPECT_EQ(volumeWithPeaksAt(at), first) << at[0] << " " << at[1] << " " << at[2] << " " << at[3];
}

TEST_F(PatchLoader, HardStartIsRampedOverOneMillisecond) {
  TestPatchSample s;
  s.Values16(std::vector<int16_t>(100, 16384));
  Instrument inst = Load(OneSample(s), Amp100());
  ASSERT_TRUE(inst);
  // The ramp starts at one sixteenth and rises evenly to full level: halfway, at value 22 of 44,
  // the factor is 1/16 + 15/32 = 0.53125.
  EXPECT_EQ(inst->samples[0].data[0], 1024);
  EXPECT_NEAR(inst->samples[0].data[22], 8704, 1);  // 16384 x 0.53125, truncated
  EXPECT_EQ(inst->samples[0].data[44], 16384);      // 44100 / 1000 values ramped

  // A ramp longer than the sample stops at its end.
  s.sampleRate = 65535;
  s.Values16(std::vector<int16_t>(10, -16384));
  inst = Load(OneSample(s), Amp100());
  ASSERT_TRUE(inst);
  EXPECT_EQ(inst->samples[0].data[0], -1024);
}

TEST_F(PatchLoader, DecayAnalysis) {
  struct Case {
    const char* what;
    uint8_t offsets[3], rates[3];
    uint32_t values;
    int stage, scaling;
  };
  // The scaling is the decay time in milliseconds times the root frequency. 44100 values last 1000
  // ms; when the second stage first has to rise from 200 to 246, 715 ms are left. Three seconds
  // count as 2500 ms. A flat envelope, or a first stage that outlasts the data, gives 0.
  const Case cases[] = {
      {"falls from the first stage", {246, 200, 10}, {0x3F, 0x3F, 0x3F}, 44100, 1, 261626000},
      {"rises, then decays", {200, 246, 10}, {0x3F, 0x81, 0x3F}, 44100, 2, 715 * 261626},
      {"sustains", {246, 246, 246}, {0x3F, 0x3F, 0x3F}, 44100, 2, 0},
      {"long decay is shortened", {246, 200, 10}, {0x3F, 0x3F, 0x3F}, 3 * 44100, 1, 2500 * 261626},
      {"first stage outlasts the data", {246, 200, 10}, {0xC0, 0x3F, 0x3F}, 44100, 2, 0},
  };
  for (const Case& c : cases) {
    TestPatchSample s;
    s.Values16(std::vector<int16_t>(c.values, 0));
    s.modes |= PM::Envelope;
    for (int k = 0; k < 3; ++k) s.envelopeOffset[k] = c.offsets[k], s.envelopeRate[k] = c.rates[k];
    Options o = Amp100();
    // Without this the unlooped sample would lose its envelope, as ModeRules shows, and the decay
    // would have nothing to work on.
    o.envelopeMode = 0;  // keep the envelope of an unlooped sample
    Instrument inst = Load(OneSample(s), o);
    ASSERT_TRUE(inst) << c.what;
    EXPECT_EQ(inst->samples[0].decayScalingStage, c.stage) << c.what;
    EXPECT_EQ(inst->samples[0].decayScaling, c.scaling) << c.what;
  }
}

TEST_F(PatchLoader, ModeRules) {
  struct Case {
    const char* what;
    uint8_t modes;
    bool fastestRates;
    uint8_t lastOffset;
    int loopMode, envelopeMode;
    uint32_t expected;
  };
  const uint8_t LE = PM::Looped | PM::Envelope;
  // The rules build on each other: stripping the loop makes the sample unlooped, and an unlooped
  // sample loses sustain and envelope unless envelopeMode is 0. The last two rows set the limit
  // for the final offset: 100 drops the envelope, 99 keeps it.
  const Case cases[] = {
      {"a looped sample sustains", LE, false, 0, -1, -1, LE | PM::Sustain},
      {"strip loop", LE, false, 0, 1, -1, 0},
      {"strip loop, keep env", LE, false, 0, 1, 0, PM::Envelope},
      {"strip env", LE, false, 0, -1, 1, PM::Looped | PM::Sustain},
      {"unlooped loses sustain and envelope", PM::Sustain | PM::Envelope, false, 0, -1, -1, 0},
      {"keep env on an unlooped sample", PM::Sustain | PM::Envelope, false, 0, -1, 0,
       PM::Sustain | PM::Envelope},
      {"fastest rates drop the envelope", LE, true, 0, -1, -1, PM::Looped | PM::Sustain},
      {"a loud last stage drops the envelope", LE, false, 100, -1, -1, PM::Looped | PM::Sustain},
      {"the unused bit stays", uint8_t(0x80 | LE), false, 99, -1, -1, 0x80u | LE | PM::Sustain},
  };
  for (const Case& c : cases) {
    TestPatchSample s;
    s.Values16(std::vector<int16_t>(100, 0));
    s.modes |= c.modes;
    s.loopStart = 20, s.loopEnd = 180;
    // One slower rate is enough to keep the envelope; leaving the helper's rates as they are makes
    // the case with the fastest rates.
    if (!c.fastestRates) s.envelopeRate[0] = 0x20;
    s.envelopeOffset[5] = c.lastOffset;
    Options o = Amp100();
    o.loopMode = c.loopMode, o.envelopeMode = c.envelopeMode;
    Instrument inst = Load(OneSample(s), o);
    ASSERT_TRUE(inst) << c.what;
    // The sixteen-bit flag comes from the sample data and not from the table, so it is added to
    // each expected value.
    EXPECT_EQ(inst->samples[0].modes, c.expected | PM::Sixteen) << c.what;
    EXPECT_EQ(inst->samples[0].fileModes, uint32_t(s.modes)) << c.what;
  }
}

TEST_F(PatchLoader, EmptyLoopPlaysUnlooped) {
  TestPatchSample s;
  s.Values16(std::vector<int16_t>(100, 1000));
  s.modes |= PM::Looped | PM::Bidirectional;
  // Start and end share value 40. Kept as a loop, this would have a play length of 0, so the loop
  // and its companion bits have to go.
  s.loopStart = s.loopEnd = 80;
  Instrument inst = Load(OneSample(s), Amp100());
  ASSERT_TRUE(inst) << messages.All();
  EXPECT_EQ(inst->samples[0].modes & (PM::Looped | PM::Bidirectional | PM::Sustain), 0u);
  EXPECT_EQ(inst->samples[0].playLength, inst->samples[0].length - 4096) << "the whole sample plays";
}

TEST_F(PatchLoader, StripTailEndsAfterTheLoop) {
  TestPatchSample s;
  s.Values16(std::vector<int16_t>(100, 0));
  s.modes |= PM::Looped;
  s.loopStart = 40, s.loopEnd = 120;
  Options o = Amp100();
  o.tailMode = 1;
  Instrument inst = Load(OneSample(s), o);
  ASSERT_TRUE(inst);
  // Byte 120 is value 60, and the value at the loop end is kept: values 0 to 60 make 61. The play
  // length is the loop itself, 60 - 20.
  EXPECT_EQ(inst->samples[0].length, 61u * 4096);
  EXPECT_EQ(inst->samples[0].playLength, 40u * 4096);

  // A loop end on the data's end (as unlooped freepats samples have) never lengthens it.
  s.modes = PM::Sixteen;
  s.loopEnd = 200;
  // The end is now 100 + 15/16, so cutting one value after it would give 101 values where only 100
  // exist.
  s.loopFractions = 0xF0;
  inst = Load(OneSample(s), o);
  ASSERT_TRUE(inst);
  EXPECT_EQ(inst->samples[0].length, 100u * 4096);
  EXPECT_EQ(inst->samples[0].playLength, 99u * 4096);
}

TEST_F(PatchLoader, DrumLoopDefaultsFadeCheckAndDirectPlay) {
  // Direct play needs pre-resampled data, so the switch is on for the table; the last load of this
  // test turns it off again and expects 0.
  Engine.PreResample = 1;
  std::vector<int16_t> loudThenQuiet = TestTone(4000, 20000);
  // From value 1000 on, the tone is a fortieth as loud: a peak of 20000 becomes 500. The loop
  // below covers values 1000 to 3000 and so lies wholly in the quiet part.
  for (int i = 1000; i < 4000; ++i) loudThenQuiet[i] = int16_t(loudThenQuiet[i] / 40);
  struct Case {
    const char* what;
    std::vector<int16_t> data;
    uint8_t modes;
    int mixRate;
    uint32_t looped;
    int directPlay;
  };
  const uint8_t LE = PM::Looped | PM::Envelope;
  // Direct play goes only to drums that end up unlooped and are mixed at 48 kHz or less. The last
  // row repeats the first at 96000 Hz and loses it, although its loop is dropped in the same way.
  const Case cases[] = {
      {"silent end drops the loop", loudThenQuiet, LE, 44100, 0, 1},
      {"loud end keeps it", TestTone(4000, 20000), LE, 44100, PM::Looped, 0},
      {"no envelope: the loop is stripped", TestTone(4000, 20000), PM::Looped, 44100, 0, 1},
      {"mixing above 48 kHz plays through the resampler", loudThenQuiet, LE, 96000, 0, 0},
  };
  for (const Case& c : cases) {
    Engine.Params.MixRate = c.mixRate;
    TestPatchSample s;
    s.Values16(c.data);
    s.modes |= c.modes;
    s.loopStart = 2000, s.loopEnd = 6000;
    Options o = Amp100();
    o.isDrum = 1, o.program = 36;
    Instrument inst = Load(OneSample(s), o);
    ASSERT_TRUE(inst) << c.what << messages.All();
    EXPECT_EQ(inst->samples[0].modes & PM::Looped, c.looped) << c.what;
    EXPECT_EQ(inst->samples[0].directPlay, c.directPlay) << c.what;
  }
  Engine.PreResample = 0;
  Engine.Params.MixRate = 44100;
  TestPatchSample s;
  s.Values16(loudThenQuiet);
  Options o = Amp100();
  o.isDrum = 1, o.program = 36;
  Instrument inst = Load(OneSample(s), o);
  EXPECT_EQ(inst->samples[0].directPlay, 0);
}

TEST_F(PatchLoader, DamagedFilesAreRefusedWithTheirMessage) {
  const char* kNotPatch = "test.pat は音色ファイルではありません";
  const char* kSample0 = "音色データ 0 は読み込むことが出来ません";
  const char* kSample1 = "音色データ 1 は読み込むことが出来ません";
  // A file that loads as it stands: two samples of 200 bytes each, looped from value 10 to 90.
  // Because there are two, the message must also name the right sample.
  auto base = [] {
    TestPatchSample s;
    s.Values16(TestTone(100, 1000));
    s.modes |= PM::Looped;
    s.loopStart = 20, s.loopEnd = 180;
    TestPatch p;
    p.samples = {s, s};
    return p;
  };
  struct Case {
    const char* what;
    // The first function changes the description before the file is built, so the writer still
    // lays it out; the second damages the finished bytes.
    void (*patch)(TestPatch&);
    void (*bytes)(std::vector<uint8_t>&);
    const char* message;  // null: loads
  };
  auto none = [](TestPatch&) {};
  auto same = [](std::vector<uint8_t>&) {};
  // Some rows come in pairs: a loop end on the data's end loads when unlooped and is refused when
  // looped. The sizes are one step over a limit: 238 of 239 header bytes, 95 of 96 record bytes,
  // and 0x100000 values, whose length times 4096 would wrap to 0.
  const Case cases[] = {
      {"valid", none, same, nullptr},
      {"old identification", [](TestPatch& p) { p.version100 = true; }, same, nullptr},
      {"unlooped loop end on the data's end",
       [](TestPatch& p) { p.samples[0].modes = PM::Sixteen, p.samples[0].loopEnd = 200; }, same, nullptr},
      {"wrong identification", none, [](std::vector<uint8_t>& b) { b[3] = 'X'; }, kNotPatch},
      {"shorter than its headers", none, [](std::vector<uint8_t>& b) { b.resize(238); }, kNotPatch},
      {"two instruments", [](TestPatch& p) { p.instrumentCount = 2; }, same,
       "音色形式 2 はサポートしていません"},
      {"two layers", [](TestPatch& p) { p.layerCount = 2; }, same, "音色レイヤ 2 はサポートしていません"},
      {"no samples", [](TestPatch& p) { p.sampleCount = 0; }, same, kSample0},
      {"root frequency 0", [](TestPatch& p) { p.samples[0].rootFrequency = 0; }, same, kSample0},
      {"sample rate 0", [](TestPatch& p) { p.samples[1].sampleRate = 0; }, same, kSample1},
      {"one value", [](TestPatch& p) { p.samples[0].Values16({1000}), p.samples[0].modes = PM::Sixteen; },
       same, kSample0},
      {"no values", [](TestPatch& p) { p.samples[0].data.clear(), p.samples[0].modes = PM::Sixteen; }, same,
       kSample0},
      {"loop end on the data's end", [](TestPatch& p) { p.samples[0].loopEnd = 200; }, same, kSample0},
      {"loop end past the data", [](TestPatch& p) { p.samples[1].loopEnd = 0xFFFFFFFE; }, same, kSample1},
      {"loop start after its end",
       [](TestPatch& p) { p.samples[0].loopStart = 180, p.samples[0].loopEnd = 20; }, same, kSample0},
      {"start after end by fractions",
       [](TestPatch& p) {
         // Both points are on value 10; the start gets 8/16 and the end only 1/16, so the order is
         // wrong by the fractions alone.
         p.samples[0].loopStart = p.samples[0].loopEnd = 20, p.samples[0].loopFractions = 0x18;
       },
       same, kSample0},
      {"unlooped start after end",
       [](TestPatch& p) { p.samples[0].modes = PM::Sixteen, p.samples[0].loopStart = 190; }, same, kSample0},
      {"length beyond the file", [](TestPatch& p) { p.samples[1].dataBytes = 0xFFFFFFFF; }, same, kSample1},
      {"data cut short", none, [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }, kSample1},
      {"second record cut short", none, [](std::vector<uint8_t>& b) { b.resize(239 + 96 + 200 + 95); },
       kSample1},
      {"more values than positions hold",
       [](TestPatch& p) { p.samples[0].Values16(std::vector<int16_t>(0x100000, 0)); }, same, kSample0},
  };
  for (const Case& c : cases) {
    messages.texts.clear();
    TestPatch p = base();
    c.patch(p);
    std::vector<uint8_t> bytes = p.Build();
    c.bytes(bytes);
    Instrument inst = LoadBytes(bytes, Amp100());
    if (!c.message) {
      ASSERT_TRUE(inst) << c.what << ": " << messages.All();
      ExpectPlayable(*inst);
      // A file that loads must do so silently, so a correction reported as an error would fail
      // here.
      EXPECT_TRUE(messages.texts.empty()) << c.what << ": " << messages.All();
      continue;
    }
    EXPECT_FALSE(inst) << c.what;
    // Fatal, because the next line reads the first message. Exactly one is expected: a refusal
    // must not be reported again by a later step.
    ASSERT_EQ(messages.texts.size(), 1u) << c.what << ": " << messages.All();
    EXPECT_EQ(messages.texts[0], c.message) << c.what;
  }

  // Pre-resampling a sample recorded at 1 Hz would overflow the 20.12 length.
  Engine.PreResample = 1;
  messages.texts.clear();
  TestPatch p = base();
  // 100 values at 1 Hz last 100 seconds, which is 4410000 values at 44100 Hz, while 20.12
  // positions hold at most 1048575. The file itself is well formed; only the resampled length does
  // not fit.
  p.samples[0].sampleRate = 1;
  Options o = Amp100();
  // A configured note gives the sample one fixed pitch, for which it can be resampled ahead of
  // playing.
  o.note = 60;
  EXPECT_FALSE(Load(p, o));
  ASSERT_EQ(messages.texts.size(), 1u) << messages.All();
  EXPECT_EQ(messages.texts[0], kSample0);
}

TEST_F(PatchLoader, MissingNamesAndFiles) {
  // This entry point takes a name and reads the file itself. Both ways to fail return null and
  // leave one message each, in the order of the calls.
  EXPECT_EQ(LoadPatchInstrument(0, 0, 0, nullptr, -1, -1, -1, -1, -1, -1), nullptr);
  EXPECT_EQ(LoadPatchInstrument(0, 0, 0, "/nonexistent/velmo/nothing", -1, -1, -1, -1, -1, -1), nullptr);
  ASSERT_EQ(messages.texts.size(), 2u) << messages.All();
  EXPECT_EQ(messages.texts[0], "ファイル名がありません");
  EXPECT_EQ(messages.texts[1], "音色 /nonexistent/velmo/nothing がありません");
}

std::vector<std::filesystem::path> FreepatsFiles() {
  std::vector<std::filesystem::path> files;
  for (const char* dir : {"Tone_000", "Drum_000"}) {
    std::filesystem::path folder = std::filesystem::path(VELMO_FREEPATS_DIR) / dir;
    // A missing folder is not an error here: the list comes back empty and the tests that use it
    // skip themselves.
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().extension() == ".pat") files.push_back(e.path());
  }
  // A directory is listed in no particular order. Sorting makes the choice of files, and with it
  // the seeded mutation run, repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

Options FreepatsOptions(const std::filesystem::path& file) {
  Options o;
  o.isDrum = file.parent_path().filename() == "Drum_000";
  // atoi reads the leading digits of the file name and stops at the first other character, so the
  // number in front of the name becomes the program.
  o.program = std::atoi(file.filename().c_str());
  return o;
}

TEST_F(PatchLoader, EveryFreepatsPatchLoadsWithoutAMessage) {
  std::vector<std::filesystem::path> files = FreepatsFiles();
  if (files.empty()) GTEST_SKIP() << "freepats not installed";
  EXPECT_EQ(files.size(), 128u);
  // With both switches on, and the mixing rate four times the fixture's, the patches also pass
  // through the filter and the resampler. A ratio of 176 keeps the control step at about one
  // millisecond.
  Engine.AntiAliasing = Engine.PreResample = 1;
  Engine.Params.MixRate = 176400;
  Engine.ControlRatio = 176;
  bool pingPong = false, drumWithoutScaling = false, fractions = false;
  for (const auto& file : files) {
    std::vector<uint8_t> bytes = ReadTestFile(file.string());
    Instrument inst = LoadBytes(bytes, FreepatsOptions(file));
    ASSERT_TRUE(inst) << file << ": " << messages.All();
    ExpectPlayable(*inst);
    for (int i = 0; i < inst->sampleCount; ++i) {
      const InstrumentSample& s = inst->samples[i];
      // The file's own mode bits are read here, since the loader may have dropped the loop bits
      // from the others.
      pingPong |= (s.fileModes & PM::Bidirectional) != 0;
      drumWithoutScaling |= s.isDrum && s.scaleFactor == 0;
      fractions |= s.loopStart % 4096 != 0 || s.loopEnd % 4096 != 0;
    }
  }
  EXPECT_TRUE(messages.texts.empty()) << messages.All();
  // These three check the test itself: if the set had no such samples, loading it would say
  // nothing about those cases.
  EXPECT_TRUE(pingPong);
  EXPECT_TRUE(drumWithoutScaling);
  EXPECT_TRUE(fractions);
}

// Random damage to real patches: whatever a header says, the loader either refuses the
// file with one message or returns samples a voice can play.
TEST_F(PatchLoader, RandomMutationsOfRealPatches) {
  std::vector<std::filesystem::path> files = FreepatsFiles();
  if (files.empty()) GTEST_SKIP() << "freepats not installed";
  Engine.AntiAliasing = Engine.PreResample = 1;
  std::vector<std::vector<uint8_t>> originals;
  std::vector<Options> options;
  // Every ninth file of the sorted list gives a spread over tones and drums without reading the
  // whole set into memory.
  for (size_t i = 0; i < files.size(); i += 9) {
    std::vector<uint8_t> bytes = ReadTestFile(files[i].string());
    if (bytes.size() > 200000) continue;  // keep the run short
    originals.push_back(std::move(bytes));
    // The options stay at the same index as their file, so they are added only after the size
    // check has passed.
    options.push_back(FreepatsOptions(files[i]));
  }
  // Has to be fatal: the choice below takes a random number modulo this size.
  ASSERT_FALSE(originals.empty());

  // With a fixed seed the sequence of damage repeats from run to run. The deadline can only end it
  // sooner on a slow machine, not change its order.
  std::mt19937 random(20240607);
  const uint32_t extremes[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int loaded = 0, refused = 0;
  for (int round = 0; round < 4000 && std::chrono::steady_clock::now() < deadline; ++round) {
    size_t which = random() % originals.size();
    std::vector<uint8_t> bytes = originals[which];
    // Located before any damage and then kept, because afterwards the header may no longer lead to
    // a first sample.
    int64_t first = LocatePatchSample(bytes.data(), bytes.size(), 0);
    for (int k = 1 + random() % 3; k > 0; --k) {
      switch (random() % 4) {
        case 0:  // any byte of the headers or the first sample record
          // The vector still reaches the end of the first record here: the check at the end of the
          // loop leaves it otherwise.
          bytes[random() % std::min<size_t>(bytes.size(), size_t(first) + 96)] = uint8_t(random());
          break;
        case 1: {  // a 32-bit field of the first record set to an extreme or a near value
          static const uint32_t kFields[] = {8, 12, 16, 22, 26, 30};
          uint32_t field = kFields[random() % 6];
          // Half the time the value is the data length of the sample, off by -2 to +2. That puts
          // loop points and lengths right around the limits where an error of one would hide.
          uint32_t value = random() % 2
                               ? extremes[random() % 7]
                               : PatchSampleHeader::dataBytes.Get(bytes.data() + first) + random() % 5 - 2;
          PatchField<uint32_t>{field}.Set(bytes.data() + first, value);
          break;
        }
        case 2:  // a 16-bit rate or one of the mode bits
          // Two times in three the sample rate falls between 0 and 7, which aims at division by
          // zero and at resampled lengths that overflow.
          if (random() % 2)
            PatchSampleHeader::sampleRate.Set(bytes.data() + first,
                                              uint16_t(random() % 3 ? random() % 8 : random()));
          else
            bytes[first + 55] ^= uint8_t(1u << (random() % 8));
          break;
        default:  // cut the file anywhere
          // The new size can be anything from 0 to the full length, so the loader also meets empty
          // files and ones that stop inside a header.
          bytes.resize(random() % (bytes.size() + 1));
          break;
      }
      // Another change would write into the first record, which is no longer complete.
      if (bytes.size() < size_t(first) + 96) break;
    }
    messages.texts.clear();
    Instrument inst = LoadBytes(bytes, options[which]);
    if (inst) {
      ++loaded;
      ExpectPlayable(*inst);
    } else {
      ++refused;
      EXPECT_EQ(messages.texts.size(), 1u) << messages.All();
    }
    // Stops at the first bad file, so the log shows one case and not thousands that follow from
    // it.
    if (HasFailure()) break;
  }
  // Both outcomes have to occur: damage that was refused each time, or not once, would leave half
  // of the promise untested.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace

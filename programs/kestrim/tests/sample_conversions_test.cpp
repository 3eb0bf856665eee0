// The conversion pipeline: its marks, each step, refusals of results too large and the
// save prompt at its end.
#include <cmath>

#include "platform/base/base.h"
#include "programs/kestrim/resamplers.h"
#include "programs/kestrim/tests/helpers/test_document.h"

namespace {

using F = PatchFileHeader;
using S = PatchSampleHeader;
constexpr uint8_t kLooped = PatchSampleModes::Looped;

// The code page is UTF-8 because the Japanese message texts are compared with UTF-8 literals.
// Tests with a table of cases build a fresh TestDocument for each row instead of using doc, so one
// row's options, message boxes and modified flag can't reach the next.
class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override { SetActiveCodePageForTesting(CodePage::Utf8); }
  void Use(const TestPatch& patch) { doc.Use(PatchBytes(patch)); }
  uint32_t Rate(uint32_t i) const { return S::sampleRate.Get(doc.Record(i)); }
  uint32_t Bytes(uint32_t i) const { return S::dataBytes.Get(doc.Record(i)); }
  TestDocument doc;
};

TestPatchSample Rated(uint32_t values, uint16_t rate) {
  TestPatchSample s = Sample16(TestTone(values, 1000));
  s.sampleRate = rate;
  return s;
}

TEST_F(ConversionTest, LineEndRepairAloneRemovesEveryCrBeforeLf) {
  TestPatchSample s = Sample8(std::vector<uint8_t>(100, 0x20));
  // Ten CR LF pairs land at offsets 0, 8, ... 72, clear of the lone CR at 95. Each pair loses its
  // CR, so the image must shrink by exactly ten bytes.
  for (int k = 0; k < 10; ++k) {
    s.data[k * 8] = 0x0D;
    s.data[k * 8 + 1] = 0x0A;
  }
  s.data[95] = 0x0D;  // no LF after it
  TestPatch patch;
  patch.samples.push_back(s);
  Use(patch);
  const uint32_t size = doc.Image().size;
  doc.options.CrlfToCr = 1;
  doc.options.Make16Bit = 1;  // has no effect with the repair
  // A comment is asked for too, yet the description must stay "test patch": the repair takes the
  // place of the other steps. Widening would show in the size, which would grow instead of losing
  // ten bytes.
  doc.options.SetComment = 1;
  EXPECT_EQ(doc.Convert(), ConversionResult::Converted);
  EXPECT_EQ(doc.Image().size, size - 10);
  EXPECT_EQ(F::dataSize.Get(doc.Image().bytes), size - 10);
  EXPECT_EQ(F::description.Get(doc.Image().bytes), "test patch");
  EXPECT_NE(doc.header.text_.find("===== 変換後"), std::string::npos);
}

TEST_F(ConversionTest, WidthAndSignMarks) {
  // Bit 0x01 of modes means 16-bit data, bit 0x02 unsigned data. Widening puts the old byte in the
  // high half of a little-endian value, so 0x10 becomes the bytes 0, 0x10; going to signed takes
  // 0x80 off, so 0x90 becomes 0x10. A run of zeros at an end shrinks to one zero, and the leading
  // run does so even out of scope and without setting the modified flag.
  struct Case {
    const char* what;
    int selected;
    bool make8, make16, makeSigned;
    std::vector<uint8_t> data;
    uint8_t modes;
    std::vector<uint8_t> dataAfter;
    uint8_t modesAfter;
    bool modified;
  } cases[] = {
      {"an 8-bit sample out of scope loses its leading zero",
       1,
       false,
       false,
       false,
       {0, 0, 0, 5},
       0x00,
       {0, 5},
       0x00,
       false},
      {"both widths asked: 8 bits", -1, true, true, false, {0x10, 0x20}, 0x00, {0x10, 0x20}, 0x00, true},
      {"16 bits asked", -1, false, true, false, {0x10, 0x20}, 0x00, {0, 0x10, 0, 0x20}, 0x01, true},
      {"signed asked of unsigned 8-bit",
       -1,
       false,
       false,
       true,
       {0x80, 0x90},
       0x02,
       {0x00, 0x10},
       0x00,
       true},
      {"unsigned 8-bit stays unsigned",
       -1,
       false,
       false,
       false,
       {0x80, 0x90},
       0x02,
       {0x80, 0x90},
       0x02,
       false},
      {"trailing zeros are cut to one", -1, true, false, false, {5, 0, 0, 0}, 0x00, {5, 0}, 0x00, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDocument d;
    TestPatch patch;
    TestPatchSample s = Sample8(c.data, c.modes);
    // For the out-of-scope row the checked sample goes second and sample 0 is selected; otherwise
    // it goes first and -1 leaves the whole patch in scope. Its neighbour is 16-bit, so when 8
    // bits are asked the modified flag also covers the neighbour's narrowing, even if the checked
    // bytes come out unchanged.
    patch.samples = c.selected == 1 ? std::vector<TestPatchSample>{Sample16({100, 200}), s}
                                    : std::vector<TestPatchSample>{s, Sample16({100, 200})};
    d.Use(PatchBytes(patch));
    d.SelectSample(c.selected == 1 ? 0 : -1);
    d.options.Make8Bit = c.make8;
    d.options.Make16Bit = c.make16;
    d.options.MakeSigned = c.makeSigned;
    d.Convert();
    const uint32_t i = c.selected == 1 ? 1 : 0;
    EXPECT_EQ(d.Data(i), c.dataAfter);
    EXPECT_EQ(S::modes.Get(d.Record(i)), c.modesAfter);
    EXPECT_EQ(d.Modified(), c.modified);
    EXPECT_EQ(LayoutFault(d.Image()), "");
  }
}

TEST_F(ConversionTest, SingleToneKeepsTheSampleNearestMiddleC) {
  // Nearness is counted in notes from 60, and a tie goes to the later sample. In the last row
  // 523251 is note 72 and 130813 is note 48, both twelve away, so index 2 wins over index 0.
  struct Case {
    std::vector<uint32_t> roots;
    uint32_t kept;
  } cases[] = {
      {{261626, 277183}, 0},  // notes 60 and 61
      {{261626, 261626}, 1},  // equal: the later one
      {{0, 440000}, 1},       // a root of 0 ranks as the lowest note
      {{523251, 0, 130813}, 2},
  };
  for (const Case& c : cases) {
    TestDocument d;
    TestPatch patch;
    for (uint32_t i = 0; i < c.roots.size(); ++i) {
      // Sample i gets i + 1 values, so the length of the one left tells which it was: index 2
      // leaves three values.
      TestPatchSample s = Sample16(std::vector<int16_t>(i + 1, int16_t(i)));
      s.rootFrequency = c.roots[i];
      patch.samples.push_back(s);
    }
    d.Use(PatchBytes(patch));
    d.options.SingleTone = 1;
    d.Convert();
    ASSERT_EQ(d.Image().SampleCount(), 1u);
    EXPECT_EQ(d.Values16(0).size(), c.kept + 1);
    EXPECT_EQ(S::lowFrequency.Get(d.Record(0)), 26986u);
    EXPECT_EQ(S::highFrequency.Get(d.Record(0)), 4268980u);
    EXPECT_EQ(LayoutFault(d.Image()), "");
  }
}

TEST_F(ConversionTest, SortByPitchIsStable) {
  TestPatch patch;
  const uint32_t roots[] = {300000, 200000, 200000};
  for (int i = 0; i < 3; ++i) {
    // The single value is the sample's original index, so the data shows the new order: roots
    // 300000, 200000, 200000 give 1, 2, 0, with the equal roots in their old order.
    TestPatchSample s = Sample16({int16_t(i)});
    s.rootFrequency = roots[i];
    patch.samples.push_back(s);
  }
  Use(patch);
  doc.options.SortByPitch = 1;
  doc.Convert();
  EXPECT_EQ(doc.Values16(0), std::vector<int16_t>{1});
  EXPECT_EQ(doc.Values16(1), std::vector<int16_t>{2});
  EXPECT_EQ(doc.Values16(2), std::vector<int16_t>{0});
  EXPECT_TRUE(doc.Modified());
  EXPECT_EQ(LayoutFault(doc.Image()), "");
  // The flag is cleared so that only the second conversion could set it again.
  doc.MarkModified(false);
  doc.Convert();
  EXPECT_FALSE(doc.Modified()) << "sorted already";
}

TEST_F(ConversionTest, RateSteps) {
  struct Case {
    const char* what;
    // A pointer to member picks the one option a row switches on; thresholds and the fixed rate
    // keep their defaults. A rate equal to the limit stays: 24000 isn't doubled and 22050 isn't
    // halved, but 44101 is, with 22050.5 rounded up to 22051. Reducing divides by a whole number
    // that depends on the sample: at 44100, 150000 values give a quarter, 11025, and 100000 give a
    // third, 14700.
    int ConversionOptions::*option;
    uint32_t values;
    uint16_t rate, newRate;
  } cases[] = {
      {"double 11025", &ConversionOptions::DoubleRate, 1000, 11025, 22050},
      {"double 22050", &ConversionOptions::DoubleRate, 1000, 22050, 44100},
      {"double: the threshold stays", &ConversionOptions::DoubleRate, 1000, 24000, 24000},
      {"reduce 150000 values", &ConversionOptions::ReduceRate, 150000, 44100, 11025},
      {"reduce 100000 values", &ConversionOptions::ReduceRate, 100000, 44100, 14700},
      {"reduce 99999 values at 22050", &ConversionOptions::ReduceRate, 99999, 22050, 11025},
      {"reduce: 2999 values stay", &ConversionOptions::ReduceRate, 2999, 44100, 44100},
      {"half above 22050", &ConversionOptions::HalfRate, 1000, 44101, 22051},
      {"half: 22050 stays", &ConversionOptions::HalfRate, 1000, 22050, 22050},
      {"fixed", &ConversionOptions::FixedRate, 1000, 22050, 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDocument d;
    TestPatch patch;
    // The second sample, at 8000 Hz, would qualify for doubling or the fixed rate, so its
    // unchanged rate shows that the selection of sample 0 is respected.
    patch.samples = {Rated(c.values, c.rate), Rated(10, 8000)};
    d.Use(PatchBytes(patch));
    d.SelectSample(0);
    d.options.*c.option = 1;
    d.Convert();
    EXPECT_EQ(S::sampleRate.Get(d.Record(0)), c.newRate);
    EXPECT_EQ(S::dataBytes.Get(d.Record(0)) / 2, CubicValueCount(c.values, double(c.newRate) / c.rate));
    EXPECT_EQ(S::sampleRate.Get(d.Record(1)), 8000) << "out of scope";
    EXPECT_EQ(d.Modified(), c.newRate != c.rate);
    EXPECT_EQ(LayoutFault(d.Image()), "");
  }
}

TEST_F(ConversionTest, TrimAndShortenCutQuietData) {
  // A quiet run of equal values shrinks to one of them. After the loop, magnitudes count: 120,
  // -90, 40 falls and 60 rises again, so the cut comes after 40, while a signed comparison would
  // stop at -90. If nothing quieter follows, as with 120, 130, everything past the loop goes.
  struct Case {
    const char* what;
    int ConversionOptions::*option;
    std::vector<int16_t> values;
    uint32_t loopEnd;
    std::vector<int16_t> after;
  } cases[] = {
      {"a quiet run at the head", &ConversionOptions::TrimQuietEnds, {5, 5, 5, 9, 3000}, 0, {5, 9, 3000}},
      {"a loud head stays",
       &ConversionOptions::TrimQuietEnds,
       {2000, 2000, 2000, 9},
       0,
       {2000, 2000, 2000, 9}},
      {"a quiet run at the tail", &ConversionOptions::TrimQuietEnds, {3000, 7, 1, 1, 1}, 0, {3000, 7, 1}},
      {"after the loop: up, then down to the dip",
       &ConversionOptions::ShortenAfterLoop,
       {0, 100, 120, -90, 40, 60, 70},
       2,
       {0, 100, 120, -90, 40}},
      {"after the loop: nothing quieter",
       &ConversionOptions::ShortenAfterLoop,
       {0, 100, 120, 130},
       2,
       {0, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDocument d;
    TestPatchSample s = Sample16(c.values, 0x01 | kLooped);
    s.loopEnd = c.loopEnd;
    TestPatch patch;
    patch.samples = {s};
    d.Use(PatchBytes(patch));
    d.options.*c.option = 1;
    d.Convert();
    EXPECT_EQ(d.Values16(0), c.after);
    EXPECT_EQ(LayoutFault(d.Image()), "");
  }
}

TEST_F(ConversionTest, LowPassClampsOrWithCtrlScalesToFullScale) {
  // A square wave's Gibbs overshoot goes past full scale.
  std::vector<int16_t> square(4000);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 200) % 2 ? -32768 : 32767;
  for (bool ctrl : {false, true}) {
    SCOPED_TRACE(ctrl ? "Ctrl" : "no Ctrl");
    TestDocument d;
    TestPatch patch;
    patch.samples = {Sample16(square)};
    d.Use(PatchBytes(patch));
    d.ctrl = ctrl;
    d.options.LowPass = 1;
    d.options.LowPassHz = 4000;
    d.Convert();
    std::vector<int16_t> v = d.Values16(0);
    // The filter keeps the length, so value 300 is still the middle of the second half period, 200
    // to 399.
    ASSERT_EQ(v.size(), square.size());
    int peak = 0, clamped = 0;
    for (int16_t x : v) {
      peak = std::max(peak, std::abs(int(x)));
      clamped += x == 32767 || x == -32768;
    }
    // The middle of a half period lies far from the edges' overshoot.
    const int middle = std::abs(int(v[300]));
    // Scaling fits the largest result to full scale, which pulls the flat middle below 0.97 of it,
    // about 31784. Clamping cuts just the overshoot: many values sit at a limit and the middle
    // stays above 0.99, about 32439.
    if (ctrl) {
      EXPECT_GE(peak, 32766);
      EXPECT_LT(middle, 32767 * 0.97) << "the whole sample scaled down";
    } else {
      EXPECT_GT(clamped, 20);
      EXPECT_GT(middle, 32767 * 0.99);
    }
  }
}

TEST_F(ConversionTest, CtrlGainOfResultsOfOneSign) {
  // Every result is positive and the cubic overshoots between the loud pairs: the gain
  // comes from the largest result alone, no smallest one below 0 exists.
  std::vector<int16_t> bumps;
  for (int k = 0; k < 250; ++k) bumps.insert(bumps.end(), {20000, 32767, 32767, 20000});
  TestPatch patch;
  patch.samples = {Sample16(bumps)};
  patch.samples[0].sampleRate = 11025;
  Use(patch);
  doc.ctrl = true;
  doc.options.DoubleRate = 1;
  doc.Convert();
  int peak = 0;
  for (int16_t x : doc.Values16(0)) {
    // A result that wrapped past 32767 would turn negative, so this check also catches a gain that
    // is too large.
    ASSERT_GT(x, 0);
    peak = std::max(peak, int(x));
  }
  EXPECT_GE(peak, 32766);
}

TEST_F(ConversionTest, ReduceRateWithCtrlScalesFromTheUnchangedData) {
  // The gain's second pass must read the sample as it was, not the first pass's output
  // written over it.
  std::vector<int16_t> bumps;
  for (int k = 0; k < 1000; ++k) bumps.insert(bumps.end(), {20000, 32767, 32767, 20000});
  TestPatch patch;
  patch.samples = {Sample16(bumps)};
  const std::vector<uint8_t> bytes = PatchBytes(patch);
  std::vector<uint8_t> expected(96 + 4000 * 2 + 16);
  // Offset 239 is where the first sample header starts. The expected result goes to a buffer of
  // its own, so both passes read untouched data. The rate, (44100 + 2) / 3 = 14700, is the one the
  // conversion must pick for 4000 values at 44100.
  ASSERT_TRUE(ResampleCubic(expected.data(), bytes.data() + 239, (44100 + 2) / 3, true));
  Use(patch);
  doc.ctrl = true;
  doc.options.ReduceRate = 1;
  doc.Convert();
  const uint8_t* h = doc.Record(0);
  ASSERT_EQ(S::dataBytes.Get(h), S::dataBytes.Get(expected.data()));
  EXPECT_TRUE(std::equal(h, h + 96 + S::dataBytes.Get(h), expected.begin()));
}

TEST_F(ConversionTest, ResultsTooLargeAreRefusedAndLeaveThePatch) {
  // The first row asks for 100 * 44100 = 4410000 values. In the second, 60 semitones down is five
  // octaves, which makes 40000 values 32 times as long, 1280000. The last doubles a sample already
  // at the limit.
  struct Case {
    const char* what;
    int ConversionOptions::*option;
    int ConversionOptions::*value;
    int setting;
    uint32_t values;
    uint16_t rate;
  } cases[] = {
      {"fixed 44100 of rate 1", &ConversionOptions::FixedRate, &ConversionOptions::FixedRateHz, 44100, 100,
       1},
      {"pitch down 60", &ConversionOptions::PitchShift, &ConversionOptions::PitchShiftSemitones, -60, 40000,
       44100},
      {"double of the largest", &ConversionOptions::DoubleRate, &ConversionOptions::DoubleRateThreshold,
       30000, kPatchMaxSampleValues, 22050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDocument d;
    TestPatch patch;
    // The oversized sample comes second and the message names it (1), counting from 0. The small
    // one before it must come out untouched as well, so a refusal part way through the patch
    // leaves no half-converted data.
    patch.samples = {Sample8(std::vector<uint8_t>(10, 1)), Rated(c.values, c.rate)};
    const std::vector<uint8_t> before = PatchBytes(patch);
    d.Use(before);
    d.options.*c.option = 1;
    d.options.*c.value = c.setting;
    d.options.SetComment = 1;
    EXPECT_EQ(d.Convert(), ConversionResult::Refused);
    EXPECT_EQ(d.boxes, std::vector<std::string>{"データが大きすぎます。音色データ(1)は使用できません"});
    EXPECT_EQ(d.Bytes(), before);
    EXPECT_FALSE(d.Modified());
  }
}

TEST_F(ConversionTest, BadPatchDataIsNotConverted) {
  TestPatch patch;
  patch.samples = {Sample16({1, 2})};
  // The header claims 100 bytes where two 16-bit values take 4.
  patch.samples[0].dataBytes = 100;
  const std::vector<uint8_t> before = PatchBytes(patch);
  doc.Use(before);
  doc.options.Make8Bit = 1;
  EXPECT_EQ(doc.Convert(), ConversionResult::Refused);
  EXPECT_EQ(doc.boxes.back(), "データが壊れています。データを変換することはできません");
  EXPECT_EQ(doc.Bytes(), before);
}

TEST_F(ConversionTest, ChecksTheSamplesItWalks) {
  // waveformCount says 5; the walk goes over sampleCount's one sample.
  TestPatch patch;
  patch.samples = {Sample8({1, 2})};
  std::vector<uint8_t> bytes = PatchBytes(patch);
  F::waveformCount.Set(bytes.data(), 5);
  doc.Use(bytes);
  doc.options.Make16Bit = 1;
  EXPECT_EQ(doc.Convert(), ConversionResult::Converted);
  EXPECT_TRUE(doc.boxes.empty());
  EXPECT_EQ(S::modes.Get(doc.Record(0)) & 1, 1);
}

TEST_F(ConversionTest, CommentAndSizesAfterAChange) {
  TestPatch patch;
  patch.samples = {Sample8({1, 2})};
  Use(patch);
  doc.options.SetCommentIfChanged = 1;
  doc.options.CommentText = "converted";
  doc.Convert();
  EXPECT_FALSE(doc.Modified());
  EXPECT_EQ(F::description.Get(doc.Image().bytes), "test patch") << "nothing changed, no comment";
  doc.options.Make16Bit = 1;
  doc.Convert();
  EXPECT_EQ(F::description.Get(doc.Image().bytes), "converted");
  const uint32_t size = doc.Image().size;
  // Both sizes count the bytes from a fixed offset, 192 and 239, to the end of the image. Widening
  // two bytes to four moves that end by two, so each has to be rewritten.
  EXPECT_EQ(PatchInstrumentHeader::instrumentSize.Get(doc.Image().InstrumentHeader()), size - 192);
  EXPECT_EQ(PatchLayerHeader::layerSize.Get(doc.Image().LayerHeader()), size - 239);
}

TEST_F(ConversionTest, SavePromptAfterConversion) {
  // The conversion comes before the prompt: on Cancel the call reports Cancelled, but the patch is
  // already changed and stays marked as modified.
  struct Case {
    bool answer;  // the framework's prompt: true after Yes (saved) or No
    ConversionResult result;
    bool modified;
  } cases[] = {{true, ConversionResult::Converted, false}, {false, ConversionResult::Cancelled, true}};
  for (const Case& c : cases) {
    TestDocument d;
    TestPatch patch;
    patch.samples = {Sample8({1, 2})};
    d.Use(PatchBytes(patch));
    d.options.Make16Bit = 1;
    d.options.SaveAfterConvert = 1;
    d.promptAnswer = c.answer;
    EXPECT_EQ(d.Convert(), c.result);
    EXPECT_EQ(d.prompts, 1);
    EXPECT_EQ(d.Modified(), c.modified) << "Cancel and a failed save keep the flag";
  }
}

}  // namespace

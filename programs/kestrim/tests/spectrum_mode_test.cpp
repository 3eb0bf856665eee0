// The analysing output mode: its size by rate, where a run starts, when the transform
// runs, the reset after silence, and where a tone's peak lands. The render thread's side
// also runs under the thread sanitizer while another thread reads the peaks.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/core/synth_engine.h"
#include "programs/kestrim/CSpectrumMode.h"
#include "programs/kestrim/spectrum_geometry.h"

namespace {

std::atomic<int> repaints{0};

PlayParams Params(int rate) {
  PlayParams p{};
  p.PlayRate = rate;
  p.Encoding = 3;  // 16-bit stereo
  p.ChannelShift = 1;
  p.FragmentNumber = 4;
  p.FragmentSamples = rate / 10;
  p.FragmentsPerSecond = 10;
  return p;
}

std::vector<int32_t> Sine(int frames, double frequency, int rate, double amplitude = 1 << 26) {
  std::vector<int32_t> mix(2 * size_t(frames));
  for (int i = 0; i < frames; ++i)
    mix[2 * i] = mix[2 * i + 1] =
        int32_t(amplitude *
                std::sin(2 * 3.14159265358979323846 * frequency * i / rate + 0.5));  // no silent first frame
  return mix;
}

int LargestBin(const CSpectrumMode& mode, int channel) {
  int best = 0;
  for (int k = 1; k < mode.Size() / 2; ++k)
    if (mode.Peak(2 * k + channel) > mode.Peak(2 * best + channel)) best = k;
  return best;
}

class SpectrumModeTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMO_NULL_WAVE", "1", 1);
    PostSpectrumRepaint = [] { repaints.fetch_add(1, std::memory_order_relaxed); };
    repaints = 0;
  }
  void TearDown() override {
    mode.Close();
    PostSpectrumRepaint = nullptr;
  }
  CSpectrumMode mode;
};

TEST_F(SpectrumModeTest, SizeFollowsTheRate) {
  const struct {
    int rate, size;
  } cases[] = {{22050, 4096}, {44100, 4096}, {48000, 4096}, {48001, 8192}, {96000, 8192}, {192000, 8192}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const PlayParams p = Params(c.rate);
    ASSERT_EQ(mode.Open(&p), 0);
    EXPECT_EQ(mode.Size(), c.size);
    EXPECT_EQ(mode.Transform().Size(), c.size);
    EXPECT_TRUE(mode.HasPeaks());
    EXPECT_GT(mode.Window()[0], 0.0);
    EXPECT_DOUBLE_EQ(mode.Window()[0], mode.Window()[c.size - 1]);
    mode.Close();
    EXPECT_FALSE(mode.HasPeaks());
    EXPECT_EQ(mode.Transform().Size(), 0);
  }
}

TEST_F(SpectrumModeTest, LeadingSilenceIsSkippedAndBlocksFillInOrder) {
  const PlayParams p = Params(44100);
  ASSERT_EQ(mode.Open(&p), 0);
  // Silent but for the last 100 frames: those take positions 0 to 99.
  std::vector<int32_t> block(2 * 1000, 0);
  for (int i = 900; i < 1000; ++i) block[2 * i] = 1000 + i, block[2 * i + 1] = -(1000 + i);
  mode.Analyse(block.data(), 1000);
  EXPECT_EQ(mode.FillCount(), 100);
  const CFft::Frame* in = const_cast<CFft&>(mode.Transform()).Input();
  EXPECT_DOUBLE_EQ(in[0].lre, 1900 * mode.Window()[0]);
  EXPECT_DOUBLE_EQ(in[99].rre, -1999 * mode.Window()[99]);
  EXPECT_EQ(in[0].lim, 0.0);
  mode.Close();

  // With 1000-frame blocks the first transform (and repaint) comes in the fifth block.
  ASSERT_EQ(mode.Open(&p), 0);
  repaints = 0;
  const std::vector<int32_t> tone = Sine(5000, 440, 44100);
  for (int b = 0; b < 5; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(repaints.load(), 0);
    EXPECT_EQ(mode.Peak(2 * 41), 0.0);
    mode.Analyse(tone.data() + 2000 * b, 1000);
  }
  EXPECT_EQ(repaints.load(), 1);
  EXPECT_EQ(mode.FillCount(), 5000 - 4096);
  // The frames stayed in order: the carried-over frames start where the block left off.
  EXPECT_DOUBLE_EQ(const_cast<CFft&>(mode.Transform()).Input()[0].lre, tone[2 * 4096] * mode.Window()[0]);
}

TEST_F(SpectrumModeTest, ToneFindsItsBinAndSilenceClearsThePeaksAtTheNextNote) {
  for (int rate : {44100, 192000}) {
    SCOPED_TRACE(rate);
    const PlayParams p = Params(rate);
    ASSERT_EQ(mode.Open(&p), 0);
    const int n = mode.Size();
    const std::vector<int32_t> loud = Sine(2 * n, 440, rate);
    mode.Write(loud.data(), 2 * n);
    const int expected = int(std::lround(440.0 * n / rate));
    EXPECT_EQ(LargestBin(mode, 0), expected);
    EXPECT_EQ(LargestBin(mode, 1), expected);
    const double loudPeak = mode.Peak(2 * expected);

    // A silent block, then a quieter note: its peaks replace the louder ones.
    const std::vector<int32_t> silence(2 * 256, 0);
    mode.Write(silence.data(), 256);
    EXPECT_EQ(mode.Peak(2 * expected), loudPeak);  // kept until the next note
    const std::vector<int32_t> quiet = Sine(n, 440, rate, 1 << 20);
    mode.Write(quiet.data(), n);
    EXPECT_GT(mode.Peak(2 * expected), 0.0);
    EXPECT_LT(mode.Peak(2 * expected), loudPeak / 100);
    mode.Close();
  }
}

TEST_F(SpectrumModeTest, PaintingWhileTheRenderThreadWritesIsRaceFree) {
  const PlayParams p = Params(44100);
  ASSERT_EQ(mode.Open(&p), 0);
  const std::vector<int32_t> tone = Sine(4800, 440, 44100);
  std::atomic<bool> done{false};
  std::thread render([&] {
    for (int i = 0; i < 20; ++i) mode.Analyse(tone.data(), 4800);
    done = true;
  });
  double seen = 0;
  while (!done)
    for (int e = 0; e < mode.Size(); ++e) seen = std::max(seen, mode.Peak(e));
  render.join();
  EXPECT_GT(mode.Peak(2 * 41), 0.0);
}

// The view's curves of a document at 192000 Hz over an analyser opened at 44100 Hz: half
// the document's band lies beyond the analyser's bins, and the walk stops at its last one
// (the sanitizer run checks every read).
TEST_F(SpectrumModeTest, CurvesOfAFasterDocumentReadOnlyTheAnalysersBins) {
  const PlayParams p = Params(44100);
  ASSERT_EQ(mode.Open(&p), 0);
  std::vector<int32_t> tone = Sine(3 * mode.Size(), 440, 44100);
  mode.Write(tone.data(), 3 * mode.Size());
  const SpectrumAxis axis(0, 1280, 192000);
  for (int channel : {0, 1}) {
    int highest = -1, points = 0, lastX = -1;
    ForEachSpectrumPoint(
        axis, 380, mode.Size(), mode.Rate(), 192000, channel,
        [&](int entry) {
          highest = std::max(highest, entry);
          return mode.Peak(entry);
        },
        [&](int x, int y, bool, bool) {
          ++points;
          EXPECT_GE(y, 0);
          EXPECT_LE(y, 380);
          lastX = x;
        });
    EXPECT_EQ(highest, mode.Size() - 2 + channel);
    EXPECT_EQ(points, mode.Size() / 2 - 2);
    EXPECT_EQ(lastX, axis.X(2047 * 44100 / 4096)) << "the last bin, at 22039 Hz, well left of the axis's end";
    EXPECT_LT(lastX, 1280 - 200);
  }
}

}  // namespace

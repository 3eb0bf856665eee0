// The capturing output mode: a take fills the preview sample's two halves from the first
// sounding frame, stops when full, starts again after silence, and never writes without a
// preview sample.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/core/synth_engine.h"
#include "programs/kestrim/CPreviewCaptureMode.h"

namespace {

// Stands in for the document that owns the preview sample: values holds the left channel in its
// first half and the right channel in its second. The 0x5555 fill differs from cleared data, so a
// test can tell untouched values from ones a take has set to zero.
class FakeDocument : public CaptureDocument {
 public:
  explicit FakeDocument(int valuesPerChannel) : values(2 * size_t(valuesPerChannel), 0x5555) {}
  uint8_t* PreviewCaptureData(uint32_t* dataBytes) override {
    if (!preview) return nullptr;
    *dataBytes = uint32_t(values.size() * 2);
    return reinterpret_cast<uint8_t*>(values.data());
  }
  void PostCaptureRepaint() override { repaints.fetch_add(1, std::memory_order_relaxed); }
  // Reads atomically because the render thread may be storing into the same value; a plain read
  // there would be a data race.
  int16_t At(size_t i) const {
    return std::atomic_ref<const int16_t>(values[i]).load(std::memory_order_relaxed);
  }

  std::vector<int16_t> values;
  bool preview = true;
  std::atomic<int> repaints{0};
};

// Builds interleaved stereo in which frame i carries start + i on the left and its negative on the
// right, shifted up by the 13 bits the capture shifts down again. The silent lead doesn't restart
// the count: Ramp(200, 1, 50) first sounds at frame 50, with 51.
std::vector<int32_t> Ramp(int frames, int start, int silentLead = 0) {
  std::vector<int32_t> mix(2 * size_t(frames), 0);
  for (int i = silentLead; i < frames; ++i) {
    mix[2 * i] = (start + i) << 13;
    mix[2 * i + 1] = -((start + i) << 13);
  }
  return mix;
}

class CaptureModeTest : public testing::Test {
 protected:
  // The global pointer would otherwise outlive the document, which is local to each test body.
  void TearDown() override { CurrentCaptureDocument = nullptr; }
  CPreviewCaptureMode mode;
};

TEST_F(CaptureModeTest, TakeFillsBothHalvesFromTheFirstSoundAndStopsWhenFull) {
  FakeDocument doc(300);
  CurrentCaptureDocument = &doc;
  const std::vector<int32_t> first = Ramp(200, 1, 50);  // sounds from frame 50
  mode.Capture(first.data(), 200);
  EXPECT_EQ(mode.WritePosition(), 150);
  EXPECT_EQ(doc.At(0), 51);
  EXPECT_EQ(doc.At(300), -51);
  EXPECT_EQ(doc.At(149), 200);
  EXPECT_EQ(doc.At(150), 0);  // cleared at the take's start
  const std::vector<int32_t> second = Ramp(200, 1000);
  // Only 150 of these 200 frames still fit, so the last one stored is 1000 + 149 = 1149.
  mode.Capture(second.data(), 200);
  EXPECT_EQ(mode.WritePosition(), 300);
  EXPECT_EQ(doc.At(299), 1149);
  EXPECT_EQ(doc.At(599), -1149);
  const int repaints = doc.repaints.load();
  mode.Capture(second.data(), 200);  // full: nothing more, no repaint
  EXPECT_EQ(doc.At(299), 1149);
  EXPECT_EQ(doc.repaints.load(), repaints);
}

TEST_F(CaptureModeTest, ValuesAreTheLowSixteenBitsOfTheShiftedMixUnclipped) {
  FakeDocument doc(4);
  CurrentCaptureDocument = &doc;
  // The first frame sounds, so the take starts at index 0. 40000 wraps to -25536 in 16 bits, -(1
  // << 30) shifts to -131072 whose low half is 0, and 0x7FFFFFFF shifts to 0x3FFFF, which keeps
  // 0xFFFF, or -1.
  const std::vector<int32_t> mix = {1 << 13, -(1 << 13), 40000 << 13, -(1 << 30), 8191, -8192, 0x7FFFFFFF, 3};
  mode.Capture(mix.data(), 4);
  const int16_t expected[] = {1, -1, int16_t(uint16_t(40000)), 0, 0, -1, -1, 0};  // left, right per frame
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(doc.At(i), expected[2 * i]) << i;
    EXPECT_EQ(doc.At(4 + i), expected[2 * i + 1]) << i;
  }
}

TEST_F(CaptureModeTest, SilenceStartsANewTakeThatClearsTheSample) {
  FakeDocument doc(100);
  CurrentCaptureDocument = &doc;
  const std::vector<int32_t> note = Ramp(80, 1);
  mode.Capture(note.data(), 80);
  const std::vector<int32_t> silence(2 * 10, 0);
  mode.Capture(silence.data(), 10);
  const std::vector<int32_t> next = Ramp(20, 500);
  mode.Capture(next.data(), 20);
  EXPECT_EQ(mode.WritePosition(), 20);
  EXPECT_EQ(doc.At(0), 500);
  EXPECT_EQ(doc.At(20), 0);  // the first take's rest was cleared
  EXPECT_EQ(doc.At(79), 0);
}

TEST_F(CaptureModeTest, WithoutAPreviewSampleNothingIsWritten) {
  FakeDocument doc(100);
  doc.preview = false;
  // The same blocks run against a document that returns null and against no document at all; both
  // sound and silence must leave the values alone.
  for (CaptureDocument* target :
       {static_cast<CaptureDocument*>(&doc), static_cast<CaptureDocument*>(nullptr)}) {
    CurrentCaptureDocument = target;
    const std::vector<int32_t> note = Ramp(80, 1);
    mode.Capture(note.data(), 80);
    const std::vector<int32_t> silence(2 * 10, 0);
    mode.Capture(silence.data(), 10);
  }
  for (size_t i = 0; i < doc.values.size(); ++i) ASSERT_EQ(doc.values[i], 0x5555) << i;
  EXPECT_EQ(doc.repaints.load(), 0);
}

TEST_F(CaptureModeTest, PlaysThroughTheDeviceAndPaintsRaceFree) {
  setenv("VELMO_NULL_WAVE", "1", 1);
  FakeDocument doc(100000);
  CurrentCaptureDocument = &doc;
  PlayParams p{};
  p.PlayRate = 44100;
  p.Encoding = 3;
  p.ChannelShift = 1;
  p.FragmentNumber = 4;
  // Matches the block size written below; ten such blocks make 44100 frames, well short of the
  // 100000 that would end the take.
  p.FragmentSamples = 4410;
  p.FragmentsPerSecond = 10;
  ASSERT_EQ(mode.Open(&p), 0);
  std::atomic<bool> done{false};
  std::thread render([&] {
    for (int b = 0; b < 10; ++b) {
      const std::vector<int32_t> block = Ramp(4410, 1 + 4410 * b);
      mode.Write(block.data(), 4410);
    }
    done = true;
  });
  // Reads along while the other thread captures, moving on only past nonzero values. The count
  // itself isn't checked; the loop exists to overlap the two threads' accesses.
  int seen = 0;
  while (!done) seen += doc.At(size_t(seen) % 100000) != 0;
  // The join comes before Close and the checks, so nothing is still writing when they run.
  render.join();
  mode.Close();
  EXPECT_EQ(mode.WritePosition(), 44100);
  EXPECT_EQ(doc.At(44099), int16_t(uint16_t(44100)));
}

}  // namespace

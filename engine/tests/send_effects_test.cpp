// Reverb and chorus: the delays and feeds, impulse responses, and a long render checked
// against one plain delay line per slot.
#include "engine/dsp/send_effects.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/voice_mixer.h"
#include "engine/tests/helpers/mix_setup.h"

namespace {

class SendEffectsTest : public ::testing::Test {
 protected:
  void TearDown() override { TearDownMixing(); }
  void SetUpAt(int rate, bool stereo = true) { ASSERT_TRUE(SetUpMixing({rate, false, false, stereo})); }
};

TEST_F(SendEffectsTest, DelaysAndFeedsFromTheEffectTypes) {
  const bool full = velmo::Build::kMaxBaseRate >= 48000;
  SetUpAt(full ? 48000 : 44100);
  PlayParams& p = Engine.Params;
  PortState& port = Engine.State.Ports[0];
  ChannelState& ch = Engine.State.Channels[0];
  // Type 4 reverb, type 2 chorus; level 64, send 40, time 64, feedback 8.
  EXPECT_EQ(ReverbDelayFrames(p, port), full ? 3529 : 3242);
  EXPECT_EQ(ChorusDelayFrames(p, port), full ? 1044 : 959);
  EXPECT_EQ(ReverbFeed(p, port, ch), 58);
  ch.ChorusSend = 64;
  EXPECT_EQ(ChorusFeed(p, port, ch), 96);

  // Time 127 raises the feed by (127 + 192) / (64 + 192).
  port.ReverbTime = 127;
  ch.ReverbAmount = -1;
  EXPECT_EQ(ReverbFeed(p, port, ch), 6453 * 319 / 28416);

  // Types 6 and above read the default rows; the cache holds until invalidated.
  port.ReverbType = 9;
  EXPECT_EQ(ReverbDelayFrames(p, port), full ? 3529 : 3242);
  port.ReverbType = 0;
  port.ReverbDelay = -1;
  EXPECT_EQ(ReverbDelayFrames(p, port), full ? 1694 : 1556);

  // The switches silence an effect without touching the caches.
  p.Reverb = 0;
  p.Chorus = 0;
  EXPECT_EQ(ReverbDelayFrames(p, port), 0);
  EXPECT_EQ(ReverbFeed(p, port, ch), 0);
  EXPECT_EQ(ChorusDelayFrames(p, port), 0);
  EXPECT_EQ(ChorusFeed(p, port, ch), 0);
  EXPECT_EQ(port.ReverbDelay, full ? 1694 : 1556);

  // Delays are counted at the mix rate: one halving doubles them.
  SetUpAt(full ? 96000 : 88200);
  EXPECT_EQ(ReverbDelayFrames(p, Engine.State.Ports[0]), full ? 7058 : 6484);
}

// Renders passes of `pass` frames of one voice playing `data` on channel 0 and returns
// the mix, frames × channels.
std::vector<int32_t> Render(const std::vector<int16_t>& data, int frames, int pass, int amp) {
  TestSample t(data);
  StartTestVoice(0, 0, &t.sample, 0x1000, 1, amp, amp)->DirectPlay = 1;
  const int shift = Engine.Params.ChannelShift;
  std::vector<int32_t> out;
  for (int done = 0; done < frames; done += pass) {
    Engine.Params.MixWrite = Engine.Params.MixStart;
    Engine.MixVoices(pass);
    out.insert(out.end(), Engine.Params.MixStart, Engine.Params.MixStart + (pass << shift));
  }
  return out;
}

TEST_F(SendEffectsTest, ReverbImpulseReturnsInvertedOnePathLaterPerSide) {
  // Type 4, level 64, time 64, send 40 at the build's base rate without oversampling:
  // 48 kHz returns at 3529 and 3577 frames, Quillon's 44.1 kHz at 3242 and 3286.
  const bool full = velmo::Build::kMaxBaseRate >= 48000;
  SetUpAt(full ? 48000 : 44100);
  const int left = full ? 3529 : 3242, right = full ? 3577 : 3286;
  std::vector<int16_t> impulse(8000, 0);
  impulse[0] = 10000;
  const int amp = 4096;
  const std::vector<int32_t> y = Render(impulse, 7200, 480, amp);
  const int32_t x0 = 10000 * amp;
  const int32_t echo = -58 * (x0 >> 8);
  EXPECT_EQ(y[0], x0);
  EXPECT_EQ(y[1], x0);
  EXPECT_EQ(y[size_t(2 * left)], echo);
  EXPECT_EQ(y[size_t(2 * right + 1)], echo);
  for (int t = 1; t < 3600; ++t) {
    if (t != left) {
      ASSERT_EQ(y[size_t(2 * t)], 0) << "left " << t;
    }
    if (t != right) {
      ASSERT_EQ(y[size_t(2 * t + 1)], 0) << "right " << t;
    }
  }
  // The echo feeds back: the second return is the first one's through the same comb.
  EXPECT_EQ(y[size_t(4 * left)], -58 * (echo >> 8));
}

TEST_F(SendEffectsTest, WithReverbOffTheSlotAddsOnlyTheChorusTap) {
  for (const bool stereo : {true, false}) {
    SCOPED_TRACE(stereo ? "stereo" : "mono");
    SetUpAt(velmo::Build::kMaxBaseRate >= 48000 ? 48000 : 44100, stereo);
    Engine.Params.Reverb = 0;
    Engine.State.Channels[0].ChorusSend = 64;
    PlayParams& p = Engine.Params;
    const int C = ChorusDelayFrames(p, Engine.State.Ports[0]);
    const int G = ChorusFeed(p, Engine.State.Ports[0], Engine.State.Channels[0]);
    // Stale values in the shared delay area must never be heard.
    int32_t* area = p.SendSlots[0].delay;
    const int words = 2 * ((kChannels + 1) * DelayLineStride(p) + velmo::Build::kLongestDelay);
    for (int i = 0; i < words; ++i) area[i] = 0x0ABCDEF0 + i;

    std::vector<int16_t> impulse(20000, 0);
    impulse[0] = 12000;
    const int amp = 2048;
    const int channels = stereo ? 2 : 1;
    const std::vector<int32_t> y = Render(impulse, 9600, 2400, amp);
    const int32_t x0 = 12000 * amp;
    for (int t = 0; t < 9600; ++t) {
      for (int c = 0; c < channels; ++c) {
        const int32_t want = t == 0 ? x0 : (t == C ? G * (x0 >> 8) : 0);
        ASSERT_EQ(y[size_t(t * channels + c)], want) << "frame " << t << " side " << c;
      }
    }
  }
}

// ---- a long render against one plain delay line per slot ----------------------------------

// The effect as the signal equations state it, on a line as long as the render, so that
// no line is shared, moved or reused.
struct ReferenceSlot {
  std::vector<int32_t> left, right;
  int age = 0;
};

struct Feeder {
  int channel;
  int reverbSend, chorusSend;
  std::vector<int16_t> data;
  int amp;
  VoiceState* voice = nullptr;
};

struct LongRenderCase {
  const char* what;
  int rate;
  bool stereo;
  bool reverb, chorus;
  int wraps;
};

void LongRender(const LongRenderCase& c) {
  ASSERT_TRUE(SetUpMixing({c.rate, false, false, c.stereo}));
  PlayParams& p = Engine.Params;
  SynthState& s = Engine.State;
  p.Reverb = c.reverb;
  p.Chorus = c.chorus;
  const int S = kChannels;
  const int wrapFrames = S * DelayLineStride(p);
  const int total = c.wraps * wrapFrames + 20000;
  std::mt19937 rng(99);

  // Port 1 (where the build has it) with other effect types.
  if (kPorts > 1) {
    s.SetReverbType(1, 0);  // the channel model sets the levels; here by hand
    PortState& q = s.Ports[1];
    q.ReverbType = 0;
    q.ReverbLevel = 80;
    q.ReverbTime = 100;
    q.ChorusType = 4;
    q.ChorusLevel = 90;
    q.ChorusFeedback = 30;
    q.ReverbDelay = q.ChorusDelay = -1;
  }
  std::vector<Feeder> feeders = {{0, 40, 0, {}, 3000},
                                 {1, 100, 64, {}, 2500},
                                 {2, 100, 64, {}, 1500},
                                 {5, 127, 127, {}, 2000},
                                 {9, 0, 90, {}, 1800}};
  if (kPorts > 1) {
    feeders.push_back({17, 80, 30, {}, 2200});
    feeders.push_back({20, 10, 110, {}, 2600});
  }
  std::uniform_int_distribution<int> value(-30000, 30000);
  std::vector<TestSample*> samples;
  for (size_t i = 0; i < feeders.size(); ++i) {
    Feeder& f = feeders[i];
    ChannelState& ch = s.Channels[f.channel];
    ch.ReverbSend = f.reverbSend;
    ch.ChorusSend = f.chorusSend;
    // Positions are 20.12: a sample holds fewer than 2^20 values, so the voices start over.
    std::vector<int16_t> v(size_t(std::min(total, 900000)) + int(i) * 1000);
    for (auto& x : v) x = int16_t(value(rng));
    samples.push_back(new TestSample(v));
    f.voice = StartTestVoice(int(i) * 3, f.channel, &samples.back()->sample, 0x1000, 1, f.amp, f.amp / 2 + 7);
    f.voice->DirectPlay = 1;
  }
  // Whatever other slots left in the shared area.
  {
    const size_t words = 2 * (size_t(S + 1) * DelayLineStride(p) + velmo::Build::kLongestDelay);
    for (size_t i = 0; i < words; ++i) p.SendSlots[0].delay[i] = int32_t(rng());
  }

  // Slots of the reference, by key; a key's line is as long as the render.
  std::map<std::vector<int>, ReferenceSlot> ref;
  const int margin = velmo::Build::kLongestDelay << p.Halvings;
  const int shift = c.stereo ? 1 : 0;
  int t = 0;  // frames rendered
  std::uniform_int_distribution<int> passLength(1, velmo::Build::kMaxChunk);
  std::vector<int> silentUntil(feeders.size(), 0);
  int passIndex = 0;
  while (t < total - velmo::Build::kMaxChunk) {
    int n = passIndex % 5 == 0 ? velmo::Build::kMaxChunk : passLength(rng);
    ++passIndex;
    // Now and then a channel falls silent long enough for its slot to go idle.
    for (size_t i = 0; i < feeders.size(); ++i) {
      if (silentUntil[i] == 0 && rng() % 40 == 0) silentUntil[i] = passIndex + int(rng() % 8);
      const bool silent = silentUntil[i] > passIndex;
      if (!silent) silentUntil[i] = 0;
      feeders[i].voice->Status = silent ? 0 : 1;
      if (!silent && feeders[i].voice > s.HighestVoice) s.HighestVoice = feeders[i].voice;
      if ((feeders[i].voice->Position >> 12) + uint32_t(n) + 1 >= (feeders[i].voice->Sample->length >> 12))
        feeders[i].voice->Position = 0;
    }
    // The reference inputs of this pass, per key (channels with equal settings share).
    std::map<std::vector<int>, std::pair<std::vector<int32_t>, int>> inputs;  // key → (x, channel)
    std::vector<int32_t> want(size_t(n) << shift, 0);
    for (Feeder& f : feeders) {
      if (f.voice->Status == 0) continue;
      ChannelState& ch = s.Channels[f.channel];
      PortState& port = s.Ports[f.channel / 16];
      const bool sends =
          (p.Reverb && ch.ReverbSend && port.ReverbLevel) || (p.Chorus && ch.ChorusSend && port.ChorusLevel);
      const int pos = int(f.voice->Position >> 12);
      std::vector<int32_t>* x = &want;
      if (sends) {
        const std::vector<int> key = {port.ReverbType, port.ReverbLevel, port.ReverbTime,     ch.ReverbSend,
                                      port.ChorusType, port.ChorusLevel, port.ChorusFeedback, ch.ChorusSend};
        auto& in = inputs[key];
        if (in.first.empty()) in = {std::vector<int32_t>(size_t(n) << shift, 0), f.channel};
        x = &in.first;
      }
      const int16_t* d = f.voice->Sample->data + pos;
      for (int i = 0; i < n; ++i) {
        if (c.stereo) {
          (*x)[size_t(2 * i)] += d[i] * f.voice->LeftAmp;
          (*x)[size_t(2 * i + 1)] += d[i] * f.voice->RightAmp;
        } else {
          (*x)[size_t(i)] += d[i] * f.voice->LeftAmp;
        }
      }
    }
    uint32_t rampStep = uint32_t(p.RampLength << 16) / uint32_t(n);
    if (uint32_t(p.ModDepth << 18) < rampStep) rampStep = 0;
    for (auto& [key, in] : inputs) {
      ReferenceSlot& r = ref[key];
      if (r.left.empty()) r.left.assign(size_t(total) + 2 * size_t(margin), 0), r.right = r.left;
      if (r.age == 0) {
        // Back in use: what lies ahead of a line that has been idle is cleared.
        std::fill(r.left.begin() + t, r.left.begin() + t + margin, 0);
        std::fill(r.right.begin() + t, r.right.begin() + t + margin, 0);
      }
      r.age = p.TailCount + 1;  // fed
    }
    for (auto& [key, r] : ref) {
      if (r.age == 0) continue;
      --r.age;
      auto in = inputs.find(key);
      std::vector<int32_t> x =
          in != inputs.end() ? in->second.first : std::vector<int32_t>(size_t(n) << shift, 0);
      // The effect parameters of the key.
      PortState port{};
      port.ReverbType = key[0];
      port.ReverbLevel = key[1];
      port.ReverbTime = key[2];
      port.ChorusType = key[4];
      port.ChorusLevel = key[5];
      port.ChorusFeedback = key[6];
      port.ReverbDelay = port.ChorusDelay = -1;
      ChannelState chs{};
      chs.ReverbSend = key[3];
      chs.ChorusSend = key[7];
      chs.ReverbAmount = chs.ChorusAmount = -1;
      const int R = ReverbDelayFrames(p, port), C = ChorusDelayFrames(p, port);
      const int E = ReverbFeed(p, port, chs), G = ChorusFeed(p, port, chs);
      const int J = p.SamplesPerMs;
      uint32_t phase = 0;
      auto near = [&](int i) { return i < 0 ? 0 : (i >= n ? n - 1 : i); };
      for (int i = 0; i < n; ++i, phase += rampStep) {
        const int m = p.RampTable[phase >> 16] >> shift;
        const int at = t + i;
        if (!c.stereo) {
          r.left[size_t(at + C)] -= G * (x[size_t(near(i - m))] >> 8);
          const int32_t y = x[size_t(i)] - r.left[size_t(at)];
          want[size_t(i)] += y;
          r.left[size_t(at + R)] = E * (y >> 8);
          continue;
        }
        const int32_t xr = x[size_t(2 * near(i + m) + 1)] >> 8, xl = x[size_t(2 * near(i - m))] >> 8;
        if (E == 0 && G != 0) {
          // Chorus only: the tap is written, not accumulated.
          r.right[size_t(at + C)] = G * xr;
          r.left[size_t(at + C)] = G * xl;
          want[size_t(2 * i)] += x[size_t(2 * i)] + r.left[size_t(at)];
          want[size_t(2 * i + 1)] += x[size_t(2 * i + 1)] + r.right[size_t(at)];
          continue;
        }
        if (G != 0) {
          r.right[size_t(at + C)] -= G * xr;
          r.left[size_t(at + C)] -= G * xl;
        }
        const int32_t yl = x[size_t(2 * i)] - r.left[size_t(at)];
        want[size_t(2 * i)] += yl;
        r.left[size_t(at + R)] = E * (yl >> 8);
        const int32_t yr = x[size_t(2 * i + 1)] - r.right[size_t(at)];
        want[size_t(2 * i + 1)] += yr;
        r.right[size_t(at + R + J)] = E * (yr >> 8);
      }
    }

    p.MixWrite = p.MixStart;
    Engine.MixVoices(n);
    for (int i = 0; i < (n << shift); ++i)
      ASSERT_EQ(p.MixStart[i], want[size_t(i)])
          << c.what << ": frame " << (t + (i >> shift)) << " side " << (i & shift) << " pass " << passIndex;
    t += n;
  }
  for (TestSample* sample : samples) delete sample;
}

TEST(SendEffectsLongRender, MatchesOnePlainLinePerSlotAcrossManyWraps) {
  const int base = velmo::Build::kMaxBaseRate;
  const LongRenderCase cases[] = {
      {"stereo, reverb and chorus", base, true, true, true, 3},
      {"stereo, reverb off: chorus taps survive the move back", base, true, false, true, 3},
      {"stereo, chorus off", base, true, true, false, 2},
      {"mono, reverb and chorus", base, false, true, true, 2},
      {"mono, reverb off", base, false, false, true, 2},
      {"stereo at twice the base rate", 2 * base, true, true, true, 2},
  };
  for (const LongRenderCase& c : cases) {
    SCOPED_TRACE(c.what);
    LongRender(c);
    TearDownMixing();
    if (HasFatalFailure()) return;
  }
}

}  // namespace

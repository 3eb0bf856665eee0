// The wave device's arithmetic: buffer mapping names, accepted formats, the client's play
// clock and the server's output lengths, resampling and mixing.
#include "driver/mirello/wave_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/multimedia/multimedia.h"

namespace {

WaveFormatBytes Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
  const uint16_t align = uint16_t(channels * bits / 8);
  return WaveFormatBytes{WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits};
}

ServerOutputFormat Output(uint32_t channels, uint32_t rate, uint32_t bits) {
  const uint32_t align = channels * bits / 8;
  return ServerOutputFormat{channels, rate, rate * align, align, bits};
}

TEST(WaveMappingName, LettersForStreamAndNextBufferNumber) {
  char name[kWaveBufferMappingNameBytes];
  WaveBufferMappingName(0x12345678, 1, name);
  EXPECT_STREQ(name, "Write_Memory_MirelloBCDEFGHIAAAAAAAB");
  EXPECT_TRUE(IsWaveBufferMappingName(name, sizeof name));

  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"Write_Memory_MirelloPPPPPPPPAAAAAAAA", true},
      {"Write_Memory_MirelloPPPPPPPPAAAAAAAQ", false},   // no 4-bit digit
      {"Write_Memory_MirelloPPPPPPPPAAAAAAA", false},    // one letter short
      {"Write_Memory_MirelloPPPPPPPPAAAAAAAAA", false},  // one letter too many
      {"Global\\Memory_MirelloAAAAAAAAAAAAAAA", false},  // another object
  };
  for (const Case& c : cases) {
    char field[kWaveBufferMappingNameBytes] = {};
    std::memcpy(field, c.text, std::min(sizeof field - 1, std::strlen(c.text)));
    EXPECT_EQ(IsWaveBufferMappingName(field, sizeof field), c.valid) << c.text;
  }
  // A field filled to its end without a NUL is refused, not read past.
  char full[kWaveBufferMappingNameBytes];
  std::memset(full, 'A', sizeof full);
  std::memcpy(full, kWaveBufferMappingPrefix, kWaveBufferMappingPrefixLength);
  EXPECT_FALSE(IsWaveBufferMappingName(full, sizeof full));
}

TEST(WaveFormat, OnlyWhatTheDevicePlays) {
  struct Case {
    const char* what;
    WaveFormatBytes format;
    bool playable;
  } cases[] = {
      {"16-bit stereo 44100", Pcm(2, 44100, 16), true},
      {"8-bit mono 4000", Pcm(1, 4000, 8), true},
      {"16-bit mono 64000", Pcm(1, 64000, 16), true},
      {"24-bit", Pcm(2, 44100, 24), false},
      {"3 channels", Pcm(3, 44100, 16), false},
      {"3999 Hz", Pcm(2, 3999, 16), false},
      {"64001 Hz", Pcm(2, 64001, 16), false},
      {"block align lies", {1, 2, 44100, 176400, 2, 16}, false},
      {"byte rate lies", {1, 2, 44100, 176401, 4, 16}, false},
      {"not PCM", {3, 2, 44100, 176400, 4, 16}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlayableWaveFormat(c.format), c.playable) << c.what;
}

// 1 s of 16-bit stereo 44100 Hz posted at t = 1000 ms.
WavePlayClock Posted(uint32_t bytes) {
  WavePlayClock c{};
  c.bytesPosted = bytes;
  c.clockStart = 1000;
  return c;
}

TEST(WavePlayClock, GrowsWhilePlayingStopsWhilePausedCappedAtWhatWasWritten) {
  const uint32_t avg = 176400;
  WavePlayClock c = Posted(avg);
  struct Step {
    const char* what;
    char action;  // 'p' position, 'P' pause, 'R' restart
    uint32_t now;
    uint32_t position;
  } steps[] = {
      {"after 250 ms", 'p', 1250, 44100},
      {"after 500 ms", 'p', 1500, 88200},
      {"paused at 500 ms", 'P', 1500, 88200},
      {"still paused 1 s later", 'p', 2500, 88200},
      {"restarted", 'R', 2500, 88200},
      {"100 ms after the restart", 'p', 2600, 105840},
      {"past the written bytes", 'p', 9000, avg},
  };
  for (const Step& s : steps) {
    if (s.action == 'P') PauseWaveClock(c, s.now, avg, false);
    if (s.action == 'R') RestartWaveClock(c, s.now, avg);
    EXPECT_EQ(WaveClockPosition(c, s.now, avg), s.position) << s.what;
  }
  ResetWaveClock(c);
  EXPECT_EQ(WaveClockPosition(c, 9100, avg), 0u);
}

TEST(WavePlayClock, PauseBeforeTheFirstTenthKeepsAHeadStartAndRounding) {
  const uint32_t avg = 176400;
  WavePlayClock c = Posted(1000);  // under a tenth of a second
  PauseWaveClock(c, 1003, avg, false);
  EXPECT_EQ(c.paused, 1000u * 18000 / (avg * 8));
  EXPECT_EQ(c.pausePosition, 529u);  // 3 ms × 176.4 truncated

  WavePlayClock r = Posted(avg);
  PauseWaveClock(r, 1003, avg, true);
  EXPECT_EQ(r.pausePosition, 529u);  // 529.2 to the nearest
  WavePlayClock n = Posted(avg);
  PauseWaveClock(n, 1007, 176400, true);
  EXPECT_EQ(n.pausePosition, 1235u);  // 1234.8 to the nearest, not 1234
}

TEST(WavePlayClock, LongPositionsAreComputedIn64Bits) {
  const uint32_t avg = 176400;
  // Five and a half hours of play: ms × bytes per second passes 32 bits long before.
  WavePlayClock c = Posted(0xFFFFFFF0u);
  const uint32_t now = 1000 + 20000000;
  EXPECT_EQ(WaveClockPosition(c, now, avg), uint32_t(uint64_t(20000000) * avg / 1000));

  const WaveFormatBytes f = Pcm(2, 44100, 16);
  struct Case {
    uint32_t type;
    uint32_t position;
    uint32_t value;
    uint32_t typeAfter;
  } cases[] = {
      {TIME_MS, 4000000000u, 22675736, TIME_MS},  // position × 1000 would not fit 32 bits
      {TIME_MS, 176400, 1000, TIME_MS},          {TIME_SAMPLES, 176400, 44100, TIME_SAMPLES},
      {TIME_BYTES, 1234, 1234, TIME_BYTES},      {0x08 /* SMPTE */, 1234, 1234, TIME_BYTES},
  };
  for (const Case& k : cases) {
    uint32_t type = k.type;
    EXPECT_EQ(WavePositionAs(&type, k.position, f), k.value) << k.type;
    EXPECT_EQ(type, k.typeAfter);
  }
}

// What of a stream has been heard, from the output's record and the stream's marks: a
// stream mixed into fragments 10, 11 and 12 (1000 bytes each, the last only half a
// fragment of 100 frames), read at times into the playing fragment; records that do
// not fit together, or lie, tell nothing.
TEST(HeardStreamBytes, CountsWhatTheDeviceHasPlayed) {
  StreamHeardRecord stream{};
  stream.generation = 3;
  stream.rate = 1000;  // a frame a millisecond
  stream.fragmentFrames = 100;
  stream.first = 10;
  stream.count = 3;
  for (uint32_t k = 0; k < 3; ++k)
    stream.marks[(10 + k) % kStreamMarks] = StreamFragmentMark{10 + k, 1000 * k, 1000, k == 2 ? 50u : 100u};
  struct Case {
    uint32_t generation, played, msIntoFragment;
    bool known;
    uint32_t heard;
  } cases[] = {
      {3, 9, 50, true, 0},       // its first fragment is not playing yet
      {3, 10, 0, true, 0},       // it has just begun
      {3, 10, 25, true, 248},    // a quarter in, whole frames of 4 bytes
      {3, 11, 99, true, 1988},   // nearly through the second
      {3, 11, 500, true, 2000},  // never past the fragment
      {3, 12, 49, true, 2980},   // the last fills half a fragment
      {3, 12, 60, true, 3000},
      {3, 40, 0, true, 3000},    // all of it played
      {0, 11, 0, false, 0},      // no device plays
      {4, 11, 0, false, 0},      // the marks are of an earlier open
  };
  for (const Case& c : cases) {
    const OutputPlayedRecord output{0, c.generation, c.played, 1000};
    uint32_t heard = 12345;
    EXPECT_EQ(HeardStreamBytes(output, stream, 1000 + c.msIntoFragment, 4, &heard), c.known) << c.played;
    if (c.known) EXPECT_EQ(heard, c.heard) << c.played << " at " << c.msIntoFragment << " ms";
  }
  const OutputPlayedRecord output{0, 3, 11, 1000};
  uint32_t heard;
  StreamHeardRecord lying = stream;
  lying.marks[11 % kStreamMarks].fragment = 11 + kStreamMarks;  // overwritten since
  EXPECT_FALSE(HeardStreamBytes(output, lying, 1000, 4, &heard));
  lying = stream;
  lying.fragmentFrames = 0;
  EXPECT_FALSE(HeardStreamBytes(output, lying, 1000, 4, &heard));
  lying = stream;
  lying.count = 0xFFFFFFFF;
  EXPECT_FALSE(HeardStreamBytes(output, lying, 1000, 4, &heard));
  stream.count = 0;  // nothing mixed since a reset
  EXPECT_TRUE(HeardStreamBytes(output, stream, 1000, 4, &heard));
  EXPECT_EQ(heard, 0u);
}

TEST(WaveOutputLength, MixBytesByRateAndPlaybackRate) {
  struct Case {
    const char* what;
    ServerOutputFormat out;
    WaveFormatBytes in;
    uint32_t length;
    uint32_t rate;
    uint32_t mixBytes;
  } cases[] = {
      {"same format: two mix bytes per input byte", Output(2, 44100, 16), Pcm(2, 44100, 16), 176400, 0x10000,
       352800},
      {"1 s of 8-bit mono 22050 into 48000 stereo", Output(2, 48000, 16), Pcm(1, 22050, 8), 22050, 0x10000,
       384000},
      {"half speed doubles it", Output(2, 48000, 16), Pcm(1, 22050, 8), 22050, 0x8000, 768000},
      {"rounded up to a whole output frame", Output(2, 44100, 16), Pcm(1, 8000, 8), 3, 0x10000, 136},
      {"24-bit output counts mix bytes, not output bytes", Output(2, 48000, 24), Pcm(2, 48000, 16), 192000,
       0x10000, 384000},
      {"no playback rate, no output", Output(2, 44100, 16), Pcm(2, 44100, 16), 176400, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WaveOutputLength(c.out, c.length, c.in, c.rate), c.mixBytes) << c.what;
}

// The mix values of one buffer mixed whole.
std::vector<int32_t> MixWhole(const ServerOutputFormat& out, const std::vector<uint8_t>& data,
                              const WaveFormatBytes& in, uint32_t rate) {
  StreamMixState s;
  EXPECT_TRUE(StartWaveMix(s, out, data.data(), uint32_t(data.size()), in, rate));
  std::vector<int32_t> mix(s.outputLength / 4, 7);  // 7: what was there before
  MixClientStream(mix.data(), s, s.outputLength);
  for (int32_t& v : mix) v -= 7;
  return mix;
}

std::vector<uint8_t> Samples16(std::initializer_list<int16_t> values) {
  std::vector<uint8_t> bytes;
  for (int16_t v : values) {
    bytes.push_back(uint8_t(v & 0xFF));
    bytes.push_back(uint8_t((v >> 8) & 0xFF));
  }
  return bytes;
}

TEST(MixClientStream, DirectAndResampledPaths) {
  const int32_t u = 8192;  // one 16-bit unit in the mix
  struct Case {
    const char* what;
    ServerOutputFormat out;
    WaveFormatBytes in;
    std::vector<uint8_t> data;
    uint32_t rate;
    std::vector<int32_t> mix;
  } cases[] = {
      {"16-bit stereo at the output rate: sample for sample",
       Output(2, 44100, 16),
       Pcm(2, 44100, 16),
       Samples16({100, -200, 300, -400}),
       0x10000,
       {100 * u, -200 * u, 300 * u, -400 * u}},
      {"half speed: each frame twice, the second interpolated",
       Output(2, 44100, 16),
       Pcm(2, 44100, 16),
       Samples16({100, -200, 300, -400}),
       0x8000,
       {100 * u, -200 * u, 200 * u, -300 * u, 300 * u, -400 * u, 300 * u, -400 * u}},
      {"8-bit mono into stereo: equal on both channels",
       Output(2, 44100, 16),
       Pcm(1, 44100, 8),
       {0x80, 0xFF, 0x00},
       0x10000,
       {0, 0, 127 * 256 * u, 127 * 256 * u, -128 * 256 * u, -128 * 256 * u}},
      {"stereo into mono takes the first sample",
       Output(1, 44100, 16),
       Pcm(2, 44100, 16),
       Samples16({1000, -5, 2000, -5}),
       0x10000,
       {1000 * u, 2000 * u}},
      // (s1 - s0) × accumulator passes 32 bits here; the result must not wrap.
      {"full-swing interpolation at a large denominator",
       Output(1, 48000, 16),
       Pcm(1, 44100, 16),
       Samples16({-32768, 32767}),
       0x8000,
       {-32768 * u, -2663 * u, 27442 * u, 32767 * u, 32767 * u}},
  };
  for (const Case& c : cases) EXPECT_EQ(MixWhole(c.out, c.data, c.in, c.rate), c.mix) << c.what;
}

TEST(MixClientStream, NeverReadsPastTheBuffer) {
  // An odd length leaves a tail of output without input: the mix there stays as it was.
  const std::vector<uint8_t> data = {0x10, 0x00, 0x20};
  EXPECT_EQ(MixWhole(Output(1, 44100, 16), data, Pcm(1, 44100, 16), 0x10000),
            (std::vector<int32_t>{16 * 8192, 0}));
}

TEST(RescaleWaveMix, QueuedBuffersFollowANewOutputRate) {
  const WaveFormatBytes in = Pcm(2, 44100, 16);
  const std::vector<uint8_t> data(176400);
  StreamMixState s;
  ASSERT_TRUE(StartWaveMix(s, Output(2, 44100, 16), data.data(), uint32_t(data.size()), in, 0x10000));
  EXPECT_EQ(s.direct, 1u);
  s.consumed = 8;
  RescaleWaveMix(s, 88200, 96000, Output(2, 48000, 16), in, 0x10000);
  EXPECT_EQ(s.outputLength, 384000u);
  EXPECT_EQ(s.consumed, 16u);  // 8.7 rounded up to a whole frame
  EXPECT_EQ(s.direct, 0u);     // no longer at the output's rate
  EXPECT_EQ(s.denominator, 48000u);
}

// A resampled stream cut into many small buffers plays as the same stream in one buffer:
// each buffer goes on from the phase the last one left and its last frame leads into the
// next one's first, with no step at the joins.
TEST(MixClientStream, SmallBuffersOfAResampledStreamJoinWithoutSteps) {
  const WaveFormatBytes in = Pcm(1, 22050, 16);
  struct Case {
    const char* what;
    ServerOutputFormat out;
    uint32_t frames;  // per buffer
  } cases[] = {{"up to 48000 stereo, 10 ms buffers", Output(2, 48000, 16), 220},
               {"up to 44100 mono, odd buffers", Output(1, 44100, 16), 37},
               {"down to 16000, 5 ms buffers", Output(1, 16000, 16), 110}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t total = c.frames * 200;
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < total; ++i) {
      const int16_t v = int16_t(std::lround(20000 * std::sin(2 * M_PI * 997.0 * i / 22050)));
      data.push_back(uint8_t(v & 0xFF));
      data.push_back(uint8_t((v >> 8) & 0xFF));
    }
    const std::vector<int32_t> whole = MixWhole(c.out, data, in, 0x10000);
    // As the server does it: each buffer set up with the stream's carry and linked to the
    // one before while that one is still queued, then mixed.
    std::vector<int32_t> joined;
    WaveMixCarry carry{};
    std::vector<StreamMixState> states(total / c.frames);
    const uint32_t bytes = c.frames * 2;
    for (size_t b = 0; b < states.size(); ++b) {
      ASSERT_TRUE(StartWaveMix(states[b], c.out, data.data() + b * bytes, bytes, in, 0x10000, &carry));
      if (b) LinkWaveMix(states[b - 1], states[b]);
    }
    for (StreamMixState& st : states) {
      std::vector<int32_t> mix(st.outputLength / 4, 0);
      MixClientStream(mix.data(), st, st.outputLength);
      joined.insert(joined.end(), mix.begin(), mix.end());
    }
    // The one-buffer run ends holding its last frame; the joined one as well.
    const size_t n = std::min(whole.size(), joined.size());
    ASSERT_GT(n, whole.size() * 99 / 100);
    double signal = 0, noise = 0;
    for (size_t i = 0; i < n; ++i) {
      signal += double(whole[i]) * whole[i];
      noise += (double(joined[i]) - whole[i]) * (double(joined[i]) - whole[i]);
    }
    const double snr = noise > 0 ? 10 * std::log10(signal / noise) : 200;
    EXPECT_GT(snr, 90.0) << "dB against the stream in one buffer";
  }
}

}  // namespace

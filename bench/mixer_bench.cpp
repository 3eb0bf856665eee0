// Speed of the resampler and the voice mixer: one voice through each interpolation, and
// whole mixing passes of many voices with reverb, reported as multiples of real time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/dsp/voice_mixer.h"
#include "engine/output/play_mode.h"
#include "engine/tests/helpers/mix_setup.h"

namespace {

// Discards what it is given, as a fast device would.
class NullMode : public CPlayMode {
 public:
  NullMode() : CPlayMode("null", "null") {}
  int Open(const PlayParams*) override { return 0; }
  void Close() override {}
  void Write(const int32_t* mix, int frames) override { benchmark::DoNotOptimize(mix[frames - 1]); }
};

std::unique_ptr<TestSample> LoopedTone(int values, int rate) {
  std::vector<int16_t> v(static_cast<size_t>(values));
  for (int i = 0; i < values; ++i)
    v[size_t(i)] = int16_t(12000 * std::sin(i * 0.05) + 3000 * std::sin(i * 0.31));
  return std::make_unique<TestSample>(v, rate, values / 4, values - 8);
}

enum class Kind { Linear, Table, DirectPlay };

// One voice, one chunk per iteration: resampling and mixing into the dry mix.
void BM_Voice(benchmark::State& state) {
  const Kind kind = Kind(state.range(0));
  SetUpMixing({48000, false, kind == Kind::Table, true});
  Engine.Params.Reverb = Engine.Params.Chorus = 0;
  auto tone = LoopedTone(1 << 19, 48000);
  if (kind == Kind::DirectPlay)
    tone->sample.modes = 0, tone->sample.playLength = int32_t(tone->sample.length) - 4096;
  VoiceState* v =
      StartTestVoice(0, 0, &tone->sample, kind == Kind::DirectPlay ? 0x1000 : 0x11A3, 1, 3000, 2000);
  v->DirectPlay = kind == Kind::DirectPlay;
  PlayParams& p = Engine.Params;
  const int n = p.ChunkSamples;
  for (auto _ : state) {
    if (v->Status == VoiceFree || v->Position > (400000u << 12)) v->Status = VoiceKeyDown, v->Position = 0;
    p.MixWrite = p.MixStart;
    MixVoice(p.MixStart, v, n);
    benchmark::DoNotOptimize(p.MixStart[0]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  TearDownMixing();
}
BENCHMARK(BM_Voice)
    ->Arg(int(Kind::Linear))
    ->Arg(int(Kind::Table))
    ->Arg(int(Kind::DirectPlay))
    ->ArgName("kind");

// Whole passes: voices at assorted pitches and pans on 16 channels that all send to the
// reverb, each with its own send level (so 16 slots run their delay lines), one also to
// the chorus; chunk by chunk through the staging to a null output.
void BM_MixPass(benchmark::State& state) {
  const int voices = int(state.range(0));
  const int rate = int(state.range(1));
  const bool quality = state.range(2) != 0;
  SetUpMixing({rate, quality, quality, true});
  NullMode null;
  CurrentPlayMode = &null;
  PlayParams& p = Engine.Params;
  std::vector<std::unique_ptr<TestSample>> tones;
  for (int i = 0; i < 8; ++i) tones.push_back(LoopedTone(20000 + 3000 * i, 44100));
  std::mt19937 rng(1);
  for (int i = 0; i < voices; ++i) {
    const int step = int(0x1000 * std::pow(2.0, (int(rng() % 37) - 18) / 12.0) * 44100 / p.MixRate);
    const int pan = 1 + int(rng() % 4);
    VoiceState* v = StartTestVoice(i, i % 16, &tones[size_t(i) % 8]->sample, step, pan, 900, 700);
    v->Position = uint32_t(rng() % 15000) << 12;
  }
  for (int c = 0; c < 16; ++c) Engine.State.Channels[c].ReverbSend = 20 + 5 * c;
  Engine.State.Channels[9].ChorusSend = 40;
  const int n = p.ChunkSamples;
  for (auto _ : state) {
    p.MixWrite = p.MixStart;
    Engine.MixVoices(n);
    Engine.StageOutput(n);
    if (p.StageStart && p.StagedSamples >= p.FragmentSamples)
      p.StageWrite = p.StageStart, p.StagedSamples = 0;
  }
  state.counters["x_realtime"] =
      benchmark::Counter(double(state.iterations()) * n / p.MixRate, benchmark::Counter::kIsRate);
  state.counters["slots"] = p.ActiveSlots;
  CurrentPlayMode = nullptr;
  TearDownMixing();
}
// 44.1 kHz linear without oversampling, and 48 kHz oversampled with table interpolation.
BENCHMARK(BM_MixPass)
    ->ArgNames({"voices", "rate", "quality"})
    ->Args({16, 44100, 0})
    ->Args({64, 44100, 0})
    ->Args({256, 44100, 0})
    ->Args({16, 48000, 1})
    ->Args({64, 48000, 1})
    ->Args({256, 48000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

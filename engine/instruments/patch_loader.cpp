// The GUS patch loader: reads a patch file and conditions every sample once, so that the
// voices only read 16-bit values, 20.12 positions and precomputed steps.
//
// Every header field is outside input. A sample whose numbers cannot describe playable
// data (no rate or root, too few or too many values, loop points outside the data, a
// record beyond the end of the file) fails the whole instrument with the sample message;
// nothing of it stays allocated.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/build_traits.h"
#include "engine/core/engine_rates.h"
#include "engine/core/numeric.h"
#include "engine/dsp/lowpass.h"
#include "engine/dsp/resampler.h"
#include "engine/files/mapped_file.h"
#include "engine/instruments/instrument.h"
#include "engine/instruments/patch_format.h"
#include "engine/synth/pitch_tables.h"
#include "engine/synth/volume_table.h"

VELMO_ENGINE_BEGIN

namespace {

using PS = PatchSampleHeader;
using PM = PatchSampleModes;

constexpr uint32_t kMaxValues = 0xFFFFF;  // the most a 20.12 position can address
constexpr uint32_t kLoopBits = PM::Looped | PM::Bidirectional | PM::Sustain;
constexpr uint32_t kLoopAndEnvelopeBits = kLoopBits | PM::Envelope;

int ClampNote(int note) { return note < 0 ? 0 : (note > 127 ? 127 : note); }

double EnvelopeAmplitude(uint32_t offset) { return VolumeTable[(offset >> 19) & 255]; }

int16_t ClampValue(int64_t v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

bool SameSign(int64_t a, int64_t b) { return (a >= 0 && b >= 0) || (a <= 0 && b <= 0); }

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// The engine's rates as the loader needs them; nothing below divides by zero even when
// the settings were hand-edited into nonsense.
struct Rates {
  int64_t mix, base, controlRatio, control;
  bool fastDecay, antiAliasing, preResample;
};

Rates CurrentRates() {
  Rates r;
  r.mix = std::max(Engine.Params.MixRate, 1);
  r.base = std::max(Engine.Params.BaseRate, 1);
  // The ratio the next play will use (PrepareToPlay computes it the same way), so a patch
  // loaded between a rate change and the next play gets the right steps.
  r.control = std::clamp(Engine.CtrlPsec, kMinCtrlPsec, kMaxCtrlPsec);
  r.controlRatio = std::max<int64_t>(r.mix / r.control, 1);
  r.fastDecay = Engine.FastDecay != 0;
  r.antiAliasing = Engine.AntiAliasing != 0;
  r.preResample = Engine.PreResample != 0;
  return r;
}

struct Options {
  int isDrum, bank, program;
  int note, amp, pan, loopMode, envelopeMode, tailMode;
  BankEntry entry;  // the same name and options, for the drum-note search
};

// ---- the set rules of drum-note detection -----------------------------------------------
int SetRule(int drumSet, int key, int nr, InstrumentSample* adjust) {
  if (drumSet == 32 && key == 38) return nr == 64 ? 62 : nr;
  if (drumSet == 32 || drumSet == 40) {
    if (key == 35 && nr == 72) return 70;
    static constexpr int kPairs[][2] = {{41, 70}, {43, 66}, {45, 64}, {47, 60}, {48, 56}, {50, 53}};
    for (const auto& p : kPairs)
      if (key == p[0] && nr == p[1]) return key + nr - 48;
    return nr;
  }
  if (drumSet == 48) return (key >= 41 && key <= 53 && key + nr == 106) ? 58 : nr;
  if (nr == 60 && key >= 27 && key <= 59) {
    if (adjust) adjust->rootFrequency = NoteFrequency[key];
    return key;
  }
  return nr;
}

bool SameOptions(const BankEntry& a, const BankEntry& b) {
  return a.patchName && b.patchName && std::strcmp(a.patchName, b.patchName) == 0 && a.note == b.note &&
         a.amp == b.amp && a.pan == b.pan && a.loopMode == b.loopMode && a.envelopeMode == b.envelopeMode &&
         a.tailMode == b.tailMode;
}

// ---- conditioning steps ---------------------------------------------------------------------
void ConvertEnvelope(const uint8_t* h, InstrumentSample& s, const Rates& r) {
  for (uint32_t k = 0; k < 6; ++k) {
    int rate = PS::envelopeRate.Get(h, k);
    int range = rate >> 6, increment = rate & 63;
    int64_t i = (511 >> (3 * range)) + (int64_t(increment) << (9 - 3 * range));
    int64_t v = (std::max<int64_t>(2 * i, 1) << (r.fastDecay ? 6 : 5)) * 44100 * r.controlRatio / r.mix;
    s.envelope[k].rate = velmo::Saturate32(v);
    s.envelope[k].offset = uint32_t(PS::envelopeOffset.Get(h, k)) << 19;
  }
}

void ConvertModulation(const uint8_t* h, InstrumentSample& s, const Rates& r) {
  int64_t sweep = PS::tremoloSweep.Get(h), rate = PS::tremoloRate.Get(h), depth = PS::tremoloDepth.Get(h);
  if (rate && depth) {
    s.tremoloSweepStep = sweep ? int32_t(r.controlRatio * 0x260000 / (r.mix * sweep)) : 0;
    s.tremoloRateStep = int32_t(r.controlRatio * rate * 0x8000 / (r.mix * 38));
    s.tremoloDepth = int32_t(depth * 128);
  }
  sweep = PS::vibratoSweep.Get(h), rate = PS::vibratoRate.Get(h), depth = PS::vibratoDepth.Get(h);
  if (rate && depth) {
    int64_t k = (255 - rate) * 960 / (rate * 254) + 64;
    s.vibratoRateStep = velmo::Saturate32(r.mix * 38 / (rate * k));
    s.vibratoSweepStep =
        sweep ? velmo::Saturate32(int64_t(s.vibratoRateStep) * 38 * 65536 / (r.mix * sweep)) : 0;
    s.vibratoScale = int32_t(0x8000 / k);
    s.vibratoDepth = int32_t(depth * 128);
  }
}

// Values of a sample that count for its loudness and its decay: up to and including the
// loop end of a looped sample, else all.
uint32_t SoundingValues(const InstrumentSample& s, uint32_t n) {
  return (s.modes & PM::Looped) ? std::min<uint32_t>((s.loopEnd >> 12) + 1, n) : n;
}

void Normalise(InstrumentSample& s, uint32_t n) {
  const int16_t* d = s.data;
  uint32_t count = SoundingValues(s, n);
  int c = int(std::min<uint32_t>(s.sampleRate * 14 / 44100 + 2, 16));

  uint64_t windowStart = s.sampleRate / 16;
  uint64_t windowEnd = windowStart + uint64_t(s.sampleRate) * 1000 / s.rootFrequency * 2;
  bool window = windowEnd <= count;
  if ((s.modes & PM::Envelope) &&
      std::max(s.envelope[0].offset, s.envelope[1].offset) / 8 < s.envelope[2].offset)
    window = false;

  // The c largest values (at least 0) and the c most negative (at most 0), in order.
  int top[16] = {}, bottom[16] = {};
  uint32_t topAt = 0, bottomAt = 0;
  // Once the lists have filled, most values lie between their last entries and change
  // nothing: a block of values all inside is passed over on its extremes alone.
  constexpr uint32_t kBlock = 32;
  for (uint32_t i = 0; i < count;) {
    if (count - i >= kBlock) {
      int high = d[i], low = d[i];
      for (uint32_t j = 1; j < kBlock; ++j) high = std::max(high, int(d[i + j])), low = std::min(low, int(d[i + j]));
      if (high <= top[c - 1] && low >= bottom[c - 1]) {
        i += kBlock;
        continue;
      }
    }
    for (const uint32_t end = std::min(count, i + kBlock); i < end; ++i) {
      const int v = d[i];
      if (v > top[c - 1]) {
        if (v > top[0]) topAt = i;
        int j = c - 1;
        for (; j > 0 && top[j - 1] < v; --j) top[j] = top[j - 1];
        top[j] = v;
      } else if (v < bottom[c - 1]) {
        if (v < bottom[0]) bottomAt = i;
        int j = c - 1;
        for (; j > 0 && bottom[j - 1] > v; --j) bottom[j] = bottom[j - 1];
        bottom[j] = v;
      }
    }
  }
  // The extremes of the window (at least 0 and at most 0); it lies inside the values.
  int g = 0, m = 0;
  if (window)
    for (uint64_t i = windowStart; i < windowEnd; ++i) g = std::max(g, int(d[i])), m = std::min(m, int(d[i]));
  double plus = 0, minus = 0;
  for (int i = 0; i < c; ++i) plus += top[i], minus += bottom[i];
  s.volume = c * 65536.0 / (plus - minus + c + std::fabs(plus + minus) * 0.125);
  if (window && topAt < windowStart && bottomAt < windowStart) {
    double w = double(top[0]) - bottom[0] + 1;
    s.volume *= 12 * w / (11 * w + g - m + 1);
  }

  if (s.modes & PM::Envelope) {
    int peakStage = 0;
    for (int k = 1; k < 6; ++k)
      if (s.envelope[k].offset > s.envelope[peakStage].offset) peakStage = k;
    double a = (1 - EnvelopeAmplitude(s.envelope[2].offset) * 0.0625) /
               EnvelopeAmplitude(s.envelope[peakStage].offset);
    for (int k = peakStage < 3 ? 3 : 5; k < 6; ++k) {
      if (s.envelope[k].offset / 8 <= s.envelope[5].offset)
        s.envelope[k].offset = uint32_t(s.envelope[k].offset / a);
    }
    s.volume *= a;
  }
}

void AnalyseDecay(InstrumentSample& s, uint32_t n, const Rates& r) {
  int64_t o0 = s.envelope[0].offset, o1 = s.envelope[1].offset, o2 = s.envelope[2].offset;
  int64_t r0 = std::max(s.envelope[0].rate, 1), r1 = std::max(s.envelope[1].rate, 1);
  int64_t r2 = s.envelope[2].rate;
  if (std::max(o0, o1) / 8 < o2) return;  // the sound sustains

  bool follow = o1 >= o0;
  if (!follow && o1 != o2 && o0 - o1 > 0x3FFFFF) {
    int64_t ticks = r.controlRatio * 500000 / r.mix;
    if (ticks > 0) {
      int64_t g = 0x7F80000 / ticks;
      if (g < r1) follow = r2 < (r1 - g) * g / (g + r1);
    }
  }
  uint32_t values = (s.modes & PM::Looped) ? std::min<uint32_t>(s.loopEnd >> 12, n) : n;
  int64_t duration = int64_t(values) * r.control / s.sampleRate;
  if (o0 / r0 >= duration) {
    s.decayScaling = 0;
    return;
  }
  duration -= o0 / r0;
  if (follow)
    duration = std::max<int64_t>(duration - std::llabs(o1 - o0) / r1, 0);
  else
    s.decayScalingStage = 1;
  if (duration > 2 * r.control) duration = duration / 2 + r.control;
  s.decayScaling = velmo::Saturate32(duration * s.rootFrequency);
}

// Softens a start that would click: the first millisecond rises from a level of 1024.
void RampStart(InstrumentSample& s, uint32_t n) {
  double first = std::fabs(double(s.data[0])) * s.volume;
  if (first <= 1024) return;
  uint32_t count = std::min<uint32_t>(s.sampleRate / 1000, n);
  if (!count) return;
  double factor = 1024 / first, increment = (1 - factor) / count;
  for (uint32_t i = 0; i < count; ++i) s.data[i] = int16_t(s.data[i] * (factor + i * increment));
}

// A looped drum whose end is silent plays better without its loop.
void FadeCheck(InstrumentSample& s, uint32_t n) {
  if (!(s.modes & PM::Looped)) return;
  uint64_t l = std::min<uint64_t>(uint64_t(s.sampleRate) * 4000 / s.rootFrequency, n);
  uint64_t k = std::max<uint64_t>((((s.loopEnd - s.loopStart) >> 12) + 1) / 4, l);
  k = std::min<uint64_t>(k, n);
  for (uint64_t i = n - k; i < n; ++i)
    if (std::abs(s.data[i]) * s.volume >= 1024) return;
  s.modes &= ~kLoopAndEnvelopeBits;
}

// Moves the loop points by a few values so that the loop joins without a step.
void FineTuneLoop(InstrumentSample& s, uint32_t n) {
  const int16_t* d = s.data;
  int64_t i0 = s.loopStart >> 12, e0 = s.loopEnd >> 12;
  int64_t fs = s.loopStart & 0xFFF, fe = s.loopEnd & 0xFFF;
  if (i0 > e0 || e0 >= int64_t(n)) return;
  // The guard value stands at d[n], so every index below n has a next value.
  auto at = [&](int64_t p, int64_t f) { return int64_t(d[p]) * 4096 + f * (d[p + 1] - d[p]); };
  auto slope = [&](int64_t p) { return int64_t(d[p + 1]) - d[p]; };
  int64_t h = at(i0, fs), l = at(e0, fe);
  if (h == l && SameSign(slope(i0), slope(e0))) return;

  int64_t m = int64_t(s.sampleRate / 44100.0 * 0.02 * double(e0 - i0));
  if (m >= 3) m = 2;
  int64_t t = 2 * m + 1;
  int64_t after = int64_t(n) - e0 - 2;
  int64_t upper = after < 3 * m + 2 ? t * FloorDiv(m + after, t) : 2 * t;
  int64_t lower = i0 < 3 * m + 2 ? -t * FloorDiv(i0 + m, t) : -2 * t;

  int64_t best = std::llabs(l - h), bestMove = 0;
  for (int64_t f = lower; f <= upper; f += t) {
    int64_t g = f - m;
    int64_t startFrom = (f == lower && i0 < 5 * m + 2) ? g + 2 * m - FloorMod(i0 + m, t) : g;
    int64_t endTo = (f == upper && after < 5 * m + 2) ? g + FloorMod(m + after, t) : g + 2 * m;
    // Only the whole loop moves (both points by the same amount): its length sets the
    // pitch of everything played in it, so a pair that changed it would put the held
    // note out of tune.
    for (int64_t ds = std::max(startFrom, g); ds <= std::min(g + 2 * m, endTo); ++ds) {
      int64_t ps = i0 + ds, pe = e0 + ds;
      if (ps < 0 || pe >= int64_t(n) || !SameSign(slope(ps), slope(pe))) continue;
      int64_t diff = std::llabs(at(pe, fe) - at(ps, fs));
      if (diff < best) best = diff, bestMove = ds;
    }
  }
  s.loopStart = uint32_t(int64_t(s.loopStart) + bestMove * 4096);
  s.loopEnd = uint32_t(int64_t(s.loopEnd) + bestMove * 4096);
}

// Pre-resampling may lengthen the data; refuse what would overflow the 20.12 length.
bool ResampleFits(const InstrumentSample& s, int64_t target) {
  double d = double(target) / s.sampleRate;
  if (s.playedRootFrequency != s.rootFrequency) d *= double(s.rootFrequency) / s.playedRootFrequency;
  return double(s.length) * d < double(kMaxValues) * 4096;
}

// Reads and conditions one sample; `h` is its record and `available` the bytes after
// it. 0 when the sample cannot be used (its data, if any, stays in s.data for the caller
// to free).
int LoadSample(const uint8_t* h, uint64_t available, InstrumentSample& s, const Options& o, const Rates& r,
               uint32_t* consumed) {
  uint32_t dataBytes = PS::dataBytes.Get(h);
  uint32_t loopStart = PS::loopStart.Get(h), loopEnd = PS::loopEnd.Get(h);
  uint8_t fractions = PS::loopFractions.Get(h);
  s.length = dataBytes;
  s.sampleRate = PS::sampleRate.Get(h);
  s.lowFrequency = PS::lowFrequency.Get(h);
  s.highFrequency = PS::highFrequency.Get(h);
  s.rootFrequency = PS::rootFrequency.Get(h);
  s.tune = PS::tune.Get(h);
  s.scaleFrequency = PS::scaleFrequency.Get(h);
  s.scaleFactor = PS::scaleFactor.Get(h);
  s.fileModes = s.modes = PS::modes.Get(h);
  s.fileRootFrequency = s.rootFrequency;
  if (!s.sampleRate || !s.rootFrequency) return 0;

  s.pan = (o.pan >= 0 ? o.pan : PS::balance.Get(h) * 8 + 4) % 128;
  ConvertEnvelope(h, s, r);
  ConvertModulation(h, s, r);
  s.isDrum = o.isDrum;
  s.playedRootFrequency = 0;

  int note = o.note >= 0 ? ClampNote(o.note) : 0;
  int loopMode = o.loopMode, envelopeMode = o.envelopeMode;
  bool deferLoop = false;
  if (o.isDrum) {
    if (o.note < 0) {
      int nr = NoteOfFrequency(s.rootFrequency);
      int detected = DetectDrumNote(&s, s.rootFrequency, o.bank, o.program, o.entry, true);
      if (detected == nr) s.playedRootFrequency = s.rootFrequency;
      note = ClampNote(detected);
    }
    bool loopedWithEnvelope = (s.modes & PM::Looped) && (s.modes & PM::Envelope);
    if (loopMode >= 0) {
      if (envelopeMode < 0) envelopeMode = 1;
    } else if (envelopeMode >= 0 || (!(s.modes & PM::Reverse) && !loopedWithEnvelope)) {
      loopMode = 1;
      if (envelopeMode < 0) envelopeMode = 1;
    } else {
      deferLoop = true;
    }
  }
  s.note = note;
  if (!s.playedRootFrequency) s.playedRootFrequency = note ? NoteFrequency[note] : s.rootFrequency;

  if (s.modes & PM::Looped) s.modes |= PM::Sustain;
  if (loopMode == 1) s.modes &= ~kLoopBits;
  if (envelopeMode == 1) s.modes &= ~uint32_t(PM::Envelope);
  if (envelopeMode < 0) {
    if (!(s.modes & (PM::Looped | PM::Bidirectional))) {
      s.modes &= ~uint32_t(PM::Sustain | PM::Envelope);
    } else {
      bool allFastest = true;
      for (uint32_t k = 0; k < 6; ++k) allFastest = allFastest && PS::envelopeRate.Get(h, k) == 0x3F;
      if (allFastest || PS::envelopeOffset.Get(h, 5) > 99) s.modes &= ~uint32_t(PM::Envelope);
    }
  }

  // ---- the data ----
  if (dataBytes > available) return 0;
  *consumed = dataBytes;
  const uint8_t* raw = h + PS::kSize;
  bool sixteen = s.modes & PM::Sixteen;
  uint32_t perValue = sixteen ? 2 : 1;
  uint32_t bytes = dataBytes;
  if (HasTrailingInfoChunk(raw, bytes)) {
    bytes -= kTrailingInfoChunkBytes;
    if (bytes >= perValue) loopEnd = std::min(loopEnd, bytes - perValue);
  }
  uint32_t n = bytes / perValue;
  if (n < 2 || n > kMaxValues) return 0;
  bool looping = s.modes & (PM::Looped | PM::Bidirectional);
  if (loopEnd > bytes || (looping && loopEnd >= bytes)) return 0;

  s.data = static_cast<int16_t*>(MemAllocReported((size_t(n) + 1) * 2));
  if (!s.data) return 0;
  int16_t* d = s.data;
  if (sixteen && std::endian::native == std::endian::little) {
    std::memcpy(d, raw, size_t(n) * 2);  // little-endian values as stored
  } else {
    for (uint32_t i = 0; i < n; ++i)
      d[i] = sixteen ? int16_t(uint16_t(raw[2 * i] | (raw[2 * i + 1] << 8))) : int16_t(uint16_t(raw[i] << 8));
  }
  d[n] = 0;
  if (s.modes & PM::Unsigned)
    for (uint32_t i = 0; i < n; ++i) d[i] = int16_t(uint16_t(d[i]) ^ 0x8000);

  // From here on positions count bytes of 16-bit data.
  uint64_t length = sixteen ? bytes : uint64_t(bytes) * 2;
  uint64_t ls = sixteen ? loopStart : uint64_t(loopStart) * 2;
  uint64_t le = sixteen ? loopEnd : uint64_t(loopEnd) * 2;
  uint32_t fs = fractions & 15, fe = fractions >> 4;
  if (s.modes & PM::Reverse) {
    std::reverse(d, d + n);
    s.modes &= ~uint32_t(PM::Reverse);
    uint64_t oldStart = ls, oldEnd = le;
    // A loop end on the data's last byte would put the new start before the data.
    ls = uint64_t(std::max<int64_t>(int64_t(length) - int64_t(oldEnd) - 2, 0));
    le = uint64_t(std::max<int64_t>(int64_t(length) - int64_t(oldStart) - 2, 0));
    fs = 15 - fs, fe = 15 - fe;
    if (o.isDrum) s.modes &= ~kLoopAndEnvelopeBits;
  }
  s.length = uint32_t((length & ~uint64_t(1)) * 2048);
  s.loopStart = uint32_t((ls & ~uint64_t(1)) * 2048 + fs * 256);
  s.loopEnd = uint32_t((le & ~uint64_t(1)) * 2048 + fe * 256);
  if (s.loopStart > s.loopEnd) return 0;
  // A loop of no length would hold the voice on one point in silence: such a sample
  // plays unlooped.
  if (s.loopStart == s.loopEnd) s.modes &= ~kLoopBits;
  s.decayScalingStage = 2;
  s.decayScaling = 0;

  if (r.antiAliasing && !s.AntiAlias(int(r.mix))) return 0;
  if (r.preResample && s.note) {
    if (!ResampleFits(s, r.base) || !PreResample(&s, int(r.base))) return 0;
    if (!s.data || !s.sampleRate || !s.rootFrequency || s.loopStart > s.loopEnd) return 0;
    n = s.ValueCount();
    if (n < 2 || n > kMaxValues) return 0;
  }

  if (o.amp >= 0)
    s.volume = o.amp / 100.0;
  else
    Normalise(s, n);
  if (s.modes & PM::Envelope) AnalyseDecay(s, n, r);
  RampStart(s, n);
  s.directPlay = 0;
  if (r.preResample && s.note) {
    if (deferLoop) FadeCheck(s, n);
    s.directPlay = (r.mix > 48000 || (s.modes & PM::Looped)) ? 0 : 1;
  }
  s.data[n] = ClampValue(2 * int64_t(s.data[n - 1]) - s.data[n - 2]);
  if ((s.modes & PM::Looped) && !(s.modes & PM::Bidirectional)) FineTuneLoop(s, n);
  // Strip the tail after the loop, but never play past the data.
  if (o.tailMode == 1) s.length = std::min<uint64_t>(uint64_t(s.loopEnd) + 4096, s.length);
  s.step = double(s.sampleRate) * 4096 / (double(s.rootFrequency) * double(r.mix));
  s.playLength = (s.modes & PM::Looped) ? s.loopEnd - s.loopStart : s.length - 4096;
  return 1;
}

void AverageLayer(LoadedInstrument& inst) {
  double x = 0;
  for (int i = 0; i < inst.sampleCount; ++i) x += inst.samples[i].volume;
  x /= inst.sampleCount;
  if (x > 1.25)
    x = std::pow(x - 0.25, 0.89) + 0.25;
  else if (inst.sampleCount == 1)
    return;
  for (int i = 0; i < inst.sampleCount; ++i) inst.samples[i].volume = (x + inst.samples[i].volume) / 2;
}

// Spreads the samples' pans over the keyboard when the samples disagree about it.
void DeriveKeyPan(LoadedInstrument& inst) {
  InstrumentSample* s = inst.samples;
  int lowPan = 0, highPan = 0;
  uint32_t lowRoot = s[0].rootFrequency, highRoot = s[0].rootFrequency;
  for (int i = 1; i < inst.sampleCount; ++i) {
    if (s[i].pan < s[lowPan].pan) lowPan = i;
    if (s[i].pan > s[highPan].pan) highPan = i;
    lowRoot = std::min(lowRoot, s[i].rootFrequency);
    highRoot = std::max(highRoot, s[i].rootFrequency);
  }
  if (s[lowPan].pan != s[highPan].pan) {
    const InstrumentSample& first =
        s[highPan].rootFrequency < s[lowPan].rootFrequency ? s[highPan] : s[lowPan];
    const InstrumentSample& second = &first == &s[lowPan] ? s[highPan] : s[lowPan];
    int key1 = (NoteOfFrequency(lowRoot) + 25) / 2, key2 = (NoteOfFrequency(highRoot) + 105) / 2;
    inst.keyPanSlope = (second.pan * 65536 - first.pan * 65536) / (key2 - key1);
    inst.keyPanOffset = first.pan * 65536 - key1 * inst.keyPanSlope;
  } else if (s[0].pan == 60) {
    for (int i = 0; i < inst.sampleCount; ++i) s[i].pan = 64;
  }
}

}  // namespace

int DetectDrumNote(InstrumentSample* sample, uint32_t rootFrequency, int drumSet, int key,
                   const BankEntry& entry, bool adjustRoot) {
  int nr = NoteOfFrequency(rootFrequency);
  int nl = NoteOfFrequency(sample->lowFrequency);
  if (nl == NoteOfFrequency(sample->highFrequency)) return (nr != nl && key != nl && nl == 60) ? nr : nl;
  int rule = SetRule(drumSet, key, nr, adjustRoot ? sample : nullptr);
  if (rule != nr) return rule;
  // Other notes of the drum sets that use this patch may know its pitch better.
  const BankSet& sets = Engine.State.DrumSets;
  for (int b = 0; b < 128; ++b) {
    const BankEntry* bank = sets.banks[b];
    if (!bank) continue;
    for (int k = 0; k < 128; ++k) {
      if (!SameOptions(bank[k], entry)) continue;
      LoadedInstrument* inst = EntryInstrument(bank[k]);
      int c = IsLoadedInstrument(inst) ? (inst->sampleCount ? inst->samples[0].note : nr)
                                       : SetRule(b, k, nr, nullptr);
      if (c != nr) return c;
    }
  }
  return nr;
}

void ReleaseInstrument(LoadedInstrument* inst) {
  if (!inst || --inst->references > 0) return;
  for (int i = 0; i < inst->sampleCount; ++i)
    if (inst->samples[i].data) MemFree(inst->samples[i].data);
  MemFree(inst);
}

LoadedInstrument* LoadPatchImage(const uint8_t* bytes, size_t size, const char* name, int isDrum, int bank,
                                 int program, int note, int amp, int pan, int loopMode, int envelopeMode,
                                 int tailMode) {
  if (!name) name = "";
  if (size < kPatchHeaderBytes || !IsPatchIdentification(bytes, size)) {
    Engine.Message(2, "%s は音色ファイルではありません", name);
    return nullptr;
  }
  int instruments = PatchFileHeader::instrumentCount.Get(bytes + PatchFileHeader::kOffset);
  if (instruments >= 2) {
    Engine.Message(2, "音色形式 %d はサポートしていません", instruments);
    return nullptr;
  }
  int layers = PatchInstrumentHeader::layerCount.Get(bytes + PatchInstrumentHeader::kOffset);
  if (layers >= 2) {
    Engine.Message(2, "音色レイヤ %d はサポートしていません", layers);
    return nullptr;
  }
  int count = PatchLayerHeader::sampleCount.Get(bytes + PatchLayerHeader::kOffset);
  if (isDrum && count > 1) count = 1;
  if (count == 0) {
    // Nothing a voice could play; the voices rely on at least one sample.
    Engine.Message(2, "音色データ %d は読み込むことが出来ません", 0);
    return nullptr;
  }

  size_t blockSize = sizeof(LoadedInstrument) + size_t(count) * sizeof(InstrumentSample);
  auto* inst = static_cast<LoadedInstrument*>(MemAllocReported(blockSize));
  if (!inst) return nullptr;
  std::memset(static_cast<void*>(inst), 0, blockSize);
  inst->samples = reinterpret_cast<InstrumentSample*>(inst + 1);
  inst->sampleCount = count;
  inst->references = 1;

  Options o{isDrum, bank, program, note, amp, pan, loopMode, envelopeMode, tailMode, {}};
  o.entry = BankEntry{nullptr, const_cast<char*>(name), note, amp, pan, loopMode, envelopeMode, tailMode};
  Rates r = CurrentRates();
  uint64_t at = kPatchHeaderBytes;
  for (int i = 0; i < count; ++i) {
    uint32_t consumed = 0;
    if (at + PS::kSize > size ||
        !LoadSample(bytes + at, size - at - PS::kSize, inst->samples[i], o, r, &consumed)) {
      Engine.Message(2, "音色データ %d は読み込むことが出来ません", i);
      ReleaseInstrument(inst);
      return nullptr;
    }
    at += PS::kSize + consumed;
  }
  if (amp < 0) AverageLayer(*inst);
  inst->keyPanOffset = inst->keyPanSlope = 0;
  if (pan < 0) DeriveKeyPan(*inst);
  return inst;
}

LoadedInstrument* LoadPatchInstrument(int isDrum, int bank, int program, const char* name, int note, int amp,
                                      int pan, int loopMode, int envelopeMode, int tailMode) {
  if (!name) {
    Engine.Message(2, "ファイル名がありません");
    return nullptr;
  }
  MappedFile file;
  // An archive member that does not begin as a patch is refused from its first bytes.
  file.acceptsStart = &IsPatchIdentification;
  file.startBytes = kPatchIdentificationBytes;
  if (!file.OpenOnSearchPath(name, 1)) {
    static constexpr const char* kSuffixes[] = {".pat"};
    bool found = false;
    std::string withSuffix;  // the file may keep pointing at the name it was opened with
    for (const char* suffix : kSuffixes) {
      if (std::strlen(name) + std::strlen(suffix) >= 260) continue;
      withSuffix = std::string(name) + suffix;
      file.Close();
      if (file.OpenOnSearchPath(withSuffix.c_str(), 1)) {
        found = true;
        break;
      }
    }
    if (!found) {
      Engine.Message(2, "音色 %s がありません", name);
      return nullptr;
    }
  }
  return LoadPatchImage(file.data, file.size, name, isDrum, bank, program, note, amp, pan, loopMode,
                        envelopeMode, tailMode);
}

VELMO_ENGINE_END

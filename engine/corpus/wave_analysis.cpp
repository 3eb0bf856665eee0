/*
 * Loads 16-bit PCM wave files whole into memory and measures level, clipping, clicks and pitch.
 * ReadWave fills a WaveData, which the level and clipping measures take with its channels
 * interleaved, while the click and pitch measures take a single channel already separated. Ranges
 * are half open, an end past the data is cut back to it, and no state is kept between calls.
 */
#include "engine/corpus/wave_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Built byte by byte, so the host's byte order does not matter. The top byte is made unsigned
// first because shifting 128 or more left by 24 would overflow an int.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

bool ReadWave(const std::string& path, WaveData* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto fail = [&](const char* why) {
    *error = path + ": " + why;
    return false;
  };
  // A file that could not be opened yields no bytes and is reported here too.
  if (bytes.size() < 44) return fail("shorter than a WAVE header");
  const uint8_t* h = bytes.data();
  // The fixed offsets admit only a 16-byte format chunk followed directly by the data chunk.
  if (std::memcmp(h, "RIFF", 4) || std::memcmp(h + 8, "WAVEfmt ", 8) || std::memcmp(h + 36, "data", 4))
    return fail("not a canonical WAVE file");
  // Each size counts what follows its own field: a file of 1044 bytes must state 1036 here and
  // 1000 for the data.
  if (Get32(h + 4) != bytes.size() - 8) return fail("RIFF size differs from the file's");
  if (Get32(h + 40) != bytes.size() - 44) return fail("data size differs from the file's");
  if (Get16(h + 20) != 1 || Get32(h + 16) != 16) return fail("not PCM");
  // From here on *out is being filled, so a later failure leaves the new format beside the old
  // samples.
  out->channels = Get16(h + 22);
  out->rate = int(Get32(h + 24));
  out->bits = Get16(h + 34);
  if (out->bits != 16 || out->channels < 1 || out->channels > 2) return fail("not 16-bit mono or stereo");
  // 44100 Hz stereo needs a block align of 4 and a byte rate of 176400.
  if (Get16(h + 32) != 2 * out->channels || Get32(h + 28) != uint32_t(out->rate) * 2 * out->channels)
    return fail("block align or byte rate wrong");
  out->samples.resize((bytes.size() - 44) / 2);
  std::memcpy(out->samples.data(), h + 44, out->samples.size() * 2);
  return true;
}

double Rms(const WaveData& wave, size_t first, size_t last) {
  last = std::min(last, wave.Frames());
  // Also catches a WaveData without channels, whose Frames() is 0, before the division below.
  if (first >= last) return 0;
  double sum = 0;
  const size_t c = size_t(wave.channels);
  for (size_t i = first * c; i < last * c; ++i) sum += double(wave.samples[i]) * wave.samples[i];
  return std::sqrt(sum / double((last - first) * c));
}

std::vector<double> LoudnessContour(const WaveData& wave) {
  std::vector<double> contour;
  const size_t window = size_t(wave.rate) / 4;
  // A rate below 4 gives a window of 0, which would never advance, hence the test. A last stretch
  // shorter than the window is left out.
  for (size_t at = 0; window && at + window <= wave.Frames(); at += window)
    contour.push_back(Rms(wave, at, at + window));
  return contour;
}

size_t LongestClippedRun(const WaveData& wave) {
  size_t longest = 0;
  const size_t c = size_t(wave.channels);
  // Each channel is walked on its own, in strides of c, because interleaved neighbours belong to
  // different channels. Both extremes extend the same run.
  for (size_t ch = 0; ch < c; ++ch) {
    size_t run = 0;
    for (size_t i = ch; i < wave.samples.size(); i += c) {
      const int16_t v = wave.samples[i];
      run = (v == 32767 || v == -32768) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  return longest;
}

size_t SamplesBeyond(const WaveData& wave, int largest) {
  return size_t(std::count_if(wave.samples.begin(), wave.samples.end(),
                              [largest](int16_t v) { return std::abs(int(v)) > largest; }));
}

size_t FlatTopSamples(const WaveData& wave, int level) {
  size_t flat = 0;
  const size_t c = size_t(wave.channels);
  // Starts at the second frame, as the first has no predecessor. A plateau of n equal samples
  // therefore counts n - 1.
  for (size_t i = c; i < wave.samples.size(); ++i) {
    const int16_t v = wave.samples[i];
    flat += v == wave.samples[i - c] && std::abs(int(v)) >= level;
  }
  return flat;
}

ClickReport FindClicks(const std::vector<int16_t>& mono, size_t first, size_t last, size_t window,
                       double floor) {
  ClickReport report;
  last = std::min(last, mono.size());
  // Written as a sum because last - first would wrap for a reversed range. A range too short for
  // one full window on each side reports a ratio of 0.
  if (last < first + 2 * window + 2) return report;
  // Squared steps and their running sum, so each window costs two lookups.
  std::vector<double> step(last - first), prefix(last - first + 1, 0.0);
  for (size_t i = first + 1; i < last; ++i) {
    const double d = double(mono[i]) - mono[i - 1];
    step[i - first] = d * d;
  }
  for (size_t i = 0; i < step.size(); ++i) prefix[i + 1] = prefix[i] + step[i];
  // step[0] has no predecessor in the range and stays 0, so the first window begins at step[1].
  // With window 2 and i = 3, the prefix difference covers steps 1 to 5, and taking out step 3
  // leaves the four around it.
  for (size_t i = window + 1; i + window < step.size(); ++i) {
    const double around = prefix[i + window + 1] - prefix[i - window] - step[i];
    const double rms = std::sqrt(around / double(2 * window));
    // The floor should be above zero, as it also keeps a silent window from becoming a zero
    // divisor.
    if (rms < floor) continue;
    const double ratio = std::sqrt(step[i]) / rms;
    // Of equal ratios the earliest stays. The frame is an index into mono and names the later
    // sample of the step.
    if (ratio > report.worstRatio) report = {ratio, first + i};
  }
  return report;
}

double MeanFrequency(const std::vector<int16_t>& mono, size_t first, size_t last, double rate, double nominal,
                     double* strength) {
  last = std::min(last, mono.size());
  const double period = rate / nominal;
  // Whole periods of at least 32 samples: harmonics of the nominal pitch cancel in it.
  const size_t box = size_t(std::lround(period * std::ceil(32 / period)));
  // Starting below zero lets even a silent harmonic be taken, and a best still negative at the end
  // means that none was measured.
  double best = -1, frequency = 0;
  for (int h = 1; h <= 4 && h * nominal < rate / 2; ++h) {
    const double w = 2 * M_PI * h * nominal / rate;
    double unwrapped = 0, previous = 0, amplitude = 0;
    bool started = false;
    size_t hops = 0, from = 0, to = 0;
    for (size_t at = first; at + box <= last; at += box) {
      double re = 0, im = 0;
      for (size_t i = at; i < at + box; ++i) {
        // The reference wave runs on the absolute index, not one restarted per box, so a tone
        // exactly on the harmonic keeps the same phase in each box and only detuning moves it.
        re += mono[i] * std::cos(w * double(i));
        im -= mono[i] * std::sin(w * double(i));
      }
      const double phase = std::atan2(im, re);
      amplitude += 2 * std::hypot(re, im) / double(box);
      if (started) {
        double d = phase - previous;
        // Takes the shortest way round, so the detuning must stay under half a turn per box: with
        // 100 samples at 44100 Hz, under 220.5 Hz at the harmonic.
        d -= 2 * M_PI * std::round(d / (2 * M_PI));
        unwrapped += d;
        to = at;
      } else {
        started = true;
        from = to = at;
      }
      previous = phase;
      ++hops;
    }
    // The number of boxes is the same for each harmonic, so the higher ones could not do better.
    // Two are needed for a nonzero to - from.
    if (hops < 2) break;
    amplitude /= double(hops);
    if (amplitude > best) {
      best = amplitude;
      // One turn gained over one second adds 1 Hz at the harmonic: for h = 2 and a nominal 440 Hz,
      // (880 + 1) / 2 = 440.5 Hz.
      frequency = (h * nominal + unwrapped / (2 * M_PI) * rate / double(to - from)) / h;
    }
  }
  if (strength) *strength = best < 0 ? 0 : best;
  return frequency;
}

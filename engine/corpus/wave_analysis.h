// Reading and measuring rendered 16-bit PCM: the RIFF WAVE files the engine writes and
// what the corpus checks look for in them (level, clipped runs, clicks).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct WaveData {
  int channels = 0;
  int rate = 0;
  int bits = 0;
  std::vector<int16_t> samples;  // interleaved
  size_t Frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// Reads a canonical PCM WAVE file as the file mode writes it; the error text otherwise.
bool ReadWave(const std::string& path, WaveData* out, std::string* error);

// Root mean square of frames [first, last) over every channel.
double Rms(const WaveData& wave, size_t first, size_t last);

// Root mean square of every quarter second in turn.
std::vector<double> LoudnessContour(const WaveData& wave);

// The longest run of consecutive samples of one channel at either end of the 16-bit range.
size_t LongestClippedRun(const WaveData& wave);

// Samples whose magnitude passes `largest`, over every channel.
size_t SamplesBeyond(const WaveData& wave, int largest);

// Samples of a flat top: equal to the sample before them in their channel, both at a
// magnitude of `level` or more, as a clamp leaves a peak.
size_t FlatTopSamples(const WaveData& wave, int level);

// A click is a step between two neighbouring samples far larger than the steps around
// it: the largest ratio of |x[n] - x[n-1]| to the root mean square of the steps in a
// window of `window` samples on each side (the step itself left out), over one channel,
// ignoring places where the window's steps are below `floor` (silence).
struct ClickReport {
  double worstRatio = 0;
  size_t worstFrame = 0;
};
ClickReport FindClicks(const std::vector<int16_t>& mono, size_t first, size_t last, size_t window,
                       double floor);

// The mean frequency of a tone near `nominal` Hz over samples [first, last) of one
// channel at `rate`: the phase travelled by its strongest of the first four harmonics
// (demodulated and summed over whole periods of the nominal pitch), so a vibrato counts
// by its average frequency. `strength` gets that harmonic's mean amplitude.
double MeanFrequency(const std::vector<int16_t>& mono, size_t first, size_t last, double rate, double nominal,
                     double* strength);

// The song gain: a level from the reader's statistics that keeps dense and sparse
// songs near the same loudness.
#include <algorithm>
#include <cstdint>
#include <functional>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"
#include "engine/midi/midi_file_info.h"
#include "engine/synth/volume_table.h"

VELMO_ENGINE_BEGIN

void SynthState::ComputeAutoGain(const MidiFileInfo* info) {
  constexpr int kStatChannels = 64;
  uint32_t levels[kStatChannels];
  int n = 0;
  int perPort[4] = {};
  uint32_t loudest = 0;
  for (int i = 0; i < kStatChannels; ++i) {
    const ChannelStatistics& ch = info->channels[i];
    if (ch.level <= 0) continue;
    levels[n++] = uint32_t(ch.level);
    ++perPort[i / 16];
    loudest = std::max(loudest, uint32_t(ch.level) * uint32_t(ch.peakNotes));
  }

  // The mean of the loudest channels; with many channels only about half count.
  uint32_t c = 8220;
  if (n > 0) {
    const int used = n > 16 ? (n + 16) / 2 : n;
    std::partial_sort(levels, levels + used, levels + n, std::greater<uint32_t>());
    uint32_t sum = 0;
    for (int i = 0; i < used; ++i) sum += levels[i];
    c = sum / uint32_t(used);
  }
  const double m = 1.0 / ((96.0 * c + 8388608.0) * 0.01);
  double q = double(int64_t(loudest * m));
  double gain = m * 2097152.0;

  // Ports in use: a port with few channels is played louder; several ports together
  // are tempered, less so when their channels exceed the song's simultaneous peak.
  double portFactor = 1.0;
  int seen = 0, ports = 0;
  for (int p = 0; p < 4; ++p) {
    const int k = perPort[p];
    if (k == 0) continue;
    double v = k > 9 ? 1.0 : 1.0 + VolumeTable[(9 - k) * (33 - k) * 84 / 100 + 7];
    if (ports > 0 && seen < info->peakChannels)
      v = 1.0 - (1.0 - 0.6543900362362769 * v) * ((ports - 1) * 0.78 + 0.88) / ports;
    seen += k;
    ++ports;
    portFactor *= v;
  }
  gain *= portFactor;

  if (q > 6) {
    q = std::min(q, 12.0);
    gain *= 6.0 / ((q - 6) * 0.25 + 6);
  }
  if (info->doubledTotal != 0 && info->momentTotal != 0) {
    const double P = info->peakChannels;
    const double ratio = double(info->doubledTotal) / double(info->momentTotal);
    gain *= P / (ratio * (1.5 * P - 1.5) + P);
  }
  Gain = gain;
  AmpFactor = Amplification * gain * 13.653333333333334;
}

VELMO_ENGINE_END

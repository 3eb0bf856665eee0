// Reverb and chorus per send slot. Every slot's line lies in one shared area; lines are
// staggered by one stride and all advance by the pass length, the highest one moving
// back to the bottom when it would run past the limit.
#include "engine/dsp/send_effects.h"

#include <algorithm>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/core/numeric.h"

VELMO_ENGINE_BEGIN

namespace {

constexpr int kSlots = kChannels;

// Levels and sends are 7-bit MIDI values; kept there so that no feed turns negative.
inline int32_t Level(int v) { return velmo::Clamp(v, 0, 127); }

// The delay of a sound path of the given length, in mix frames.
int DistanceFrames(const PlayParams& p, int distance) {
  const uint64_t ms1000 = uint64_t(uint32_t(distance) * 1000u / 340u);
  const uint64_t frames = ms1000 * uint64_t(uint32_t(p.BaseRate)) / 1000000u;
  return int(frames << p.Halvings);
}

// The part of the feeds that level and send share.
int32_t SendProduct(int level, int send) {
  const int32_t l = Level(level), s = Level(send);
  return (254 - l) * (254 - s) * l * s / 16129;
}

// Longest delay plus 1 ms that a line may carry ahead of its position.
int MaxLookahead(const PlayParams& p) { return velmo::Build::kLongestDelay << p.Halvings; }

}  // namespace

int ReverbDelayFrames(const PlayParams& params, PortState& port) {
  if (port.ReverbDelay < 0)
    port.ReverbDelay = DistanceFrames(params, ReverbTypeRow(port.ReverbType).reverbDistance);
  return params.Reverb ? port.ReverbDelay : 0;
}

int ChorusDelayFrames(const PlayParams& params, PortState& port) {
  if (port.ChorusDelay < 0)
    port.ChorusDelay = DistanceFrames(params, ChorusTypeRow(port.ChorusType).chorusDistance);
  return params.Chorus ? port.ChorusDelay : 0;
}

int ReverbFeed(const PlayParams& params, const PortState& port, ChannelState& channel) {
  if (channel.ReverbAmount < 0) {
    const uint32_t base = uint32_t(SendProduct(port.ReverbLevel, channel.ReverbSend));
    const uint32_t divisor = uint32_t(ReverbTypeRow(port.ReverbType).reverbDivisor) * 256u;
    channel.ReverbAmount = int(base * uint32_t(Level(port.ReverbTime) + 192) / divisor);
  }
  return params.Reverb ? channel.ReverbAmount : 0;
}

int ChorusFeed(const PlayParams& params, const PortState& port, ChannelState& channel) {
  if (channel.ChorusAmount < 0) {
    const uint32_t base = uint32_t(SendProduct(port.ChorusLevel, channel.ChorusSend));
    const uint32_t f = uint32_t(Level(port.ChorusFeedback));
    const uint32_t divisor = uint32_t(ChorusTypeRow(port.ChorusType).chorusDivisor) * 32512u;
    channel.ChorusAmount = int(base * ((254u - f) * f + 32512u) / divisor);
  }
  return params.Chorus ? channel.ChorusAmount : 0;
}

int DelayLookahead(const PlayParams& params, PortState& port) {
  const int reverb = ReverbDelayFrames(params, port) + params.SamplesPerMs;
  const int chorus = ChorusDelayFrames(params, port);
  return std::clamp(std::max(reverb, chorus), 0, MaxLookahead(params));
}

int DelayLineStride(const PlayParams& params) {
  return velmo::Build::kMaxChunk + velmo::Build::kLongestDelay * ((1 << params.Halvings) - 1);
}

int DelayLineLimit(const PlayParams& params) {
  return kSlots * DelayLineStride(params) + velmo::Build::kMaxChunk;
}

namespace {

struct SlotEffect {
  int32_t* mix;
  const int32_t* x;
  int32_t* d;  // the line at this pass's write position
  int n;
  int reverb, reverbFeed, chorus, chorusFeed, rightExtra;
  // Chorus modulation: offset table, step per frame (16.16), largest offset.
  const int* ramp;
  int rampLimit;
  uint32_t rampStep;
  int depth;
  int rampShift;
};

inline int Offset(const SlotEffect& e, uint32_t phase) {
  const int index = std::min(int(phase >> 16), e.rampLimit);
  return std::clamp(e.ramp[index] >> e.rampShift, 0, e.depth);
}

// The modulated chorus reads stay inside this pass's input: beyond either end the
// nearest input frame stands in.
inline int Near(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

void RunMono(const SlotEffect& e) {
  const int32_t* x = e.x;
  int32_t* d = e.d;
  const int R = e.reverb, C = e.chorus, E = e.reverbFeed, G = e.chorusFeed;
  uint32_t phase = 0;
  if (R == 0) {
    // Without the reverb nothing initialises the chorus tap ahead, so it is written, not
    // accumulated.
    for (int i = 0; i < e.n; ++i, phase += e.rampStep) {
      const int m = Offset(e, phase);
      d[i + C] = G * (x[Near(i - m, e.n)] >> 8);
      e.mix[i] += x[i] + d[i];
    }
    return;
  }
  for (int i = 0; i < e.n; ++i, phase += e.rampStep) {
    const int m = Offset(e, phase);
    d[i + C] -= G * (x[Near(i - m, e.n)] >> 8);
    const int32_t y = x[i] - d[i];
    e.mix[i] += y;
    d[i + R] = E * (y >> 8);
  }
}

void RunStereo(const SlotEffect& e) {
  const int32_t* x = e.x;
  int32_t* d = e.d;
  int32_t* mix = e.mix;
  const int R = e.reverb, C = e.chorus, E = e.reverbFeed, G = e.chorusFeed;
  const int RJ = R + e.rightExtra;
  uint32_t phase = 0;
  if (G == 0 && R > 0) {
    for (int i = 0; i < e.n; ++i) {
      const int32_t yl = x[2 * i] - d[2 * i];
      mix[2 * i] += yl;
      d[2 * (i + R)] = E * (yl >> 8);
      const int32_t yr = x[2 * i + 1] - d[2 * i + 1];
      mix[2 * i + 1] += yr;
      d[2 * (i + RJ) + 1] = E * (yr >> 8);
    }
  } else if (E == 0 || R == 0) {
    for (int i = 0; i < e.n; ++i, phase += e.rampStep) {
      const int m = Offset(e, phase);
      d[2 * (i + C) + 1] = G * (x[2 * Near(i + m, e.n) + 1] >> 8);
      d[2 * (i + C)] = G * (x[2 * Near(i - m, e.n)] >> 8);
      mix[2 * i] += x[2 * i] + d[2 * i];
      mix[2 * i + 1] += x[2 * i + 1] + d[2 * i + 1];
    }
  } else {
    for (int i = 0; i < e.n; ++i, phase += e.rampStep) {
      const int m = Offset(e, phase);
      d[2 * (i + C) + 1] -= G * (x[2 * Near(i + m, e.n) + 1] >> 8);
      d[2 * (i + C)] -= G * (x[2 * Near(i - m, e.n)] >> 8);
      const int32_t yl = x[2 * i] - d[2 * i];
      mix[2 * i] += yl;
      d[2 * (i + R)] = E * (yl >> 8);
      const int32_t yr = x[2 * i + 1] - d[2 * i + 1];
      mix[2 * i + 1] += yr;
      d[2 * (i + RJ) + 1] = E * (yr >> 8);
    }
  }
}

}  // namespace

void RunSendSlots(SynthEngine& engine, int n) {
  PlayParams& p = engine.Params;
  SynthState& s = engine.State;
  if (n <= 0) return;
  const int shift = p.ChannelShift ? 1 : 0;
  const int stride = DelayLineStride(p);
  const int limit = DelayLineLimit(p);
  const int fed = p.TailCount + 1;

  auto portOf = [&](const SendSlot& slot) -> PortState& {
    return s.Ports[unsigned(slot.channel) < unsigned(kChannels) ? slot.channel / 16 : 0];
  };

  // Upkeep: the lines that would pass the limit move back by the whole area, taking the
  // part they have already written ahead with them.
  int moved = 0;
  for (int j = 0; j < kSlots; ++j) {
    SendSlot& slot = p.SendSlots[(p.SlotScanStart + j) % kSlots];
    const int u = slot.writePosition;
    if (u + n <= limit) break;
    const int to = u - kSlots * stride;
    if (slot.age != 0 && slot.delay) {
      const int frames = DelayLookahead(p, portOf(slot));
      std::memmove(slot.delay + (size_t(to) << shift), slot.delay + (size_t(u) << shift),
                   sizeof(int32_t) * (size_t(frames) << shift));
    }
    slot.writePosition = to;
    ++moved;
  }
  p.SlotScanStart = (p.SlotScanStart + moved) % kSlots;

  // The effect of every live slot, from the highest line down.
  uint32_t rampStep = uint32_t(p.RampLength << 16) / uint32_t(n);
  if (uint32_t(p.ModDepth << 18) < rampStep) rampStep = 0;
  int active = 0;
  for (int j = 0; j < kSlots; ++j) {
    SendSlot& slot = p.SendSlots[(p.SlotScanStart + j) % kSlots];
    const int position = slot.writePosition;
    slot.writePosition = position + n;
    if (slot.age == 0) continue;
    const bool wasFed = slot.age == fed;
    --slot.age;
    ++active;
    if (!slot.buffer || !slot.delay) continue;
    if (!wasFed) std::memset(slot.buffer, 0, sizeof(int32_t) * (size_t(n) << shift));

    const int c = unsigned(slot.channel) < unsigned(kChannels) ? slot.channel : 0;
    PortState& port = s.Ports[c / 16];
    ChannelState& channel = s.Channels[c];
    SlotEffect e;
    e.mix = p.MixWrite;
    e.x = slot.buffer;
    e.d = slot.delay + (size_t(position) << shift);
    e.n = n;
    const int lookahead = MaxLookahead(p);
    e.rightExtra = std::clamp(p.SamplesPerMs, 0, lookahead);
    e.reverb = std::clamp(ReverbDelayFrames(p, port), 0, std::max(lookahead - e.rightExtra, 0));
    e.chorus = std::clamp(ChorusDelayFrames(p, port), 0, lookahead);
    e.reverbFeed = ReverbFeed(p, port, channel);
    e.chorusFeed = ChorusFeed(p, port, channel);
    e.ramp = p.RampTable;
    e.rampLimit = std::clamp(p.RampLength - 1, 0, velmo::Build::kRampLength - 1);
    e.rampStep = rampStep;
    e.depth = std::max(p.ModDepth, 0);
    e.rampShift = shift;
    if (shift) {
      RunStereo(e);
    } else {
      RunMono(e);
    }
  }
  p.ActiveSlots = active;
}

VELMO_ENGINE_END

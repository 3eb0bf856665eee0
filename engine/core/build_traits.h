// Compile-time shape of one engine build: port, channel and voice counts and the
// few constants that differ between the builds. Every engine file sees exactly one
// build, chosen by name with VELMO_BUILD (64, 32, 16 or kestrim): two builds may share
// a channel count and differ in everything else.
#pragma once
#include <cstdint>

#ifndef VELMO_BUILD
#error "VELMO_BUILD must name a build: 64, 32, 16 or kestrim"
#endif

// Every engine declaration lives in an inline namespace named after the build, so code
// compiled against one build's headers and linked with another build's library fails to
// link instead of running with another layout or other limits of the same records.
#define VELMO_ENGINE_NAMESPACE_NAME_(n) build_##n
#define VELMO_ENGINE_NAMESPACE_NAME(n) VELMO_ENGINE_NAMESPACE_NAME_(n)
#define VELMO_ENGINE_BEGIN inline namespace VELMO_ENGINE_NAMESPACE_NAME(VELMO_BUILD) {
#define VELMO_ENGINE_END }

VELMO_ENGINE_BEGIN

namespace velmo {

// Corvane: four ports.
struct BuildShape_64 {
  using ChannelMask = uint64_t;
  static constexpr int kPorts = 4;
  static constexpr int kVoiceTable = 256;
  static constexpr int kDefaultVoices = 256;
  static constexpr int kMaxMixRate = 192000;  // oversampling limit
  static constexpr int kMaxBaseRate = 48000;
  static constexpr int kMaxChunk = 4800;   // K: mix frames of the largest chunk
  static constexpr int kRampLength = 480;  // 10 ms at the largest base rate
  static constexpr int kRampRate = 48000;
  static constexpr int kLongestDelay = 3577;  // M: longest reverb delay plus 1 ms
  static constexpr int kStaticFragmentSamples = 4800;
  static constexpr const char* kName = "Sonvel";
  // The legacy player's own configuration file name and lighter ini defaults.
  static constexpr bool kLegacy = false;
};

// Mirello and Ondrel: two ports, otherwise as Corvane.
struct BuildShape_32 : BuildShape_64 {
  using ChannelMask = uint32_t;
  static constexpr int kPorts = 2;
};

// Kestrim: one port, otherwise as Corvane (its rates, chunk, voices and name).
struct BuildShape_kestrim : BuildShape_64 {
  using ChannelMask = uint16_t;
  static constexpr int kPorts = 1;
};

// The one-port build with the 44.1 kHz limits and names of Quillon.
struct BuildShape_16 {
  using ChannelMask = uint16_t;
  static constexpr int kPorts = 1;
  static constexpr int kVoiceTable = 128;
  static constexpr int kDefaultVoices = 128;
  static constexpr int kMaxMixRate = 176400;
  static constexpr int kMaxBaseRate = 44100;
  static constexpr int kMaxChunk = 4410;
  static constexpr int kRampLength = 441;
  static constexpr int kRampRate = 44100;
  static constexpr int kLongestDelay = 3286;
  static constexpr int kStaticFragmentSamples = 4410;
  static constexpr const char* kName = "Quillon";
  static constexpr bool kLegacy = true;
};

#define VELMO_BUILD_SHAPE_(n) BuildShape_##n
#define VELMO_BUILD_SHAPE(n) VELMO_BUILD_SHAPE_(n)
using Build = VELMO_BUILD_SHAPE(VELMO_BUILD);

}  // namespace velmo

constexpr int kPorts = velmo::Build::kPorts;
constexpr int kChannels = kPorts * 16;
constexpr int kVoiceTable = velmo::Build::kVoiceTable;
using ChannelMask = velmo::Build::ChannelMask;

// Bit n of a channel mask; channel numbers at or above the width give 0 instead of
// an undefined shift.
constexpr ChannelMask ChannelBit(int channel) {
  return (channel >= 0 && channel < kChannels) ? ChannelMask(ChannelMask(1) << channel) : ChannelMask(0);
}

// MIDI channel 10 of every port.
constexpr ChannelMask kDefaultDrumMask = ChannelMask(0x0200020002000200ull);

static_assert(sizeof(ChannelMask) * 8 == kChannels, "one mask bit per channel");

VELMO_ENGINE_END

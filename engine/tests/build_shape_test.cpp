// The shape of each engine build, by its name: ports, channels, mask width, voice table,
// rate limits, chunk, name and static defaults, and the namespace that keeps two builds of
// one channel count from linking together.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>

#include "engine/core/synth_engine.h"

namespace {

#define VELMO_TEST_STRING_(x) #x
#define VELMO_TEST_STRING(x) VELMO_TEST_STRING_(x)
constexpr const char* kBuildName = VELMO_TEST_STRING(VELMO_BUILD);

struct Shape {
  const char* build;
  int ports, channels, maskBits, voiceTable, defaultVoices;
  int maxMixRate, maxBaseRate, maxChunk, fragmentSamples;
  const char* name;
};

constexpr Shape kShapes[] = {
    {"64", 4, 64, 64, 256, 256, 192000, 48000, 4800, 4800, "Sonvel"},
    {"32", 2, 32, 32, 256, 256, 192000, 48000, 4800, 4800, "Sonvel"},
    {"16", 1, 16, 16, 128, 128, 176400, 44100, 4410, 4410, "Quillon"},
    {"kestrim", 1, 16, 16, 256, 256, 192000, 48000, 4800, 4800, "Sonvel"},
};

TEST(BuildShape, MatchesTheBuildTableForThisBuildsName) {
  const Shape* shape = nullptr;
  for (const Shape& s : kShapes)
    if (std::strcmp(s.build, kBuildName) == 0) shape = &s;
  ASSERT_NE(shape, nullptr) << "no row for build " << kBuildName;
  EXPECT_EQ(kPorts, shape->ports);
  EXPECT_EQ(kChannels, shape->channels);
  EXPECT_EQ(int(sizeof(ChannelMask) * 8), shape->maskBits);
  EXPECT_EQ(kVoiceTable, shape->voiceTable);
  EXPECT_EQ(velmo::Build::kDefaultVoices, shape->defaultVoices);
  EXPECT_EQ(velmo::Build::kMaxMixRate, shape->maxMixRate);
  EXPECT_EQ(velmo::Build::kMaxBaseRate, shape->maxBaseRate);
  EXPECT_EQ(velmo::Build::kMaxChunk, shape->maxChunk);
  EXPECT_STREQ(velmo::Build::kName, shape->name);
  EXPECT_EQ(ChannelBit(kChannels - 1), ChannelMask(ChannelMask(1) << (kChannels - 1)));
  EXPECT_EQ(ChannelBit(kChannels), 0u) << "a channel past the build is no bit";
  EXPECT_EQ(kDefaultDrumMask & ChannelBit(9), ChannelBit(9));

  InitEngineDefaults();
  EXPECT_EQ(Engine.Params.FragmentSamples, shape->fragmentSamples);
  EXPECT_STREQ(Engine.DefaultTitle, shape->name);
}

TEST(BuildShape, EngineRecordsCarryTheBuildsNameInTheirLinkNames) {
  // Two builds of one channel count (Quillon's and Kestrim's) have differently named records,
  // so a program can never link the one's code against the other's library.
  const std::string mangled = typeid(SynthEngine).name();
  EXPECT_NE(mangled.find(std::string("build_") + kBuildName), std::string::npos) << mangled;
}

}  // namespace

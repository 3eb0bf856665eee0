// Builds GUS patch files for tests: every header field can be set, including values
// that lie about the data, so fixtures show exactly the case they test.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TestPatchSample {
  std::string waveName = "test";
  uint8_t loopFractions = 0;
  uint32_t loopStart = 0, loopEnd = 0;  // bytes
  uint16_t sampleRate = 44100;
  uint32_t lowFrequency = 8176, highFrequency = 12543854, rootFrequency = 261626;
  int16_t tune = 0;
  uint8_t balance = 7;
  uint8_t envelopeRate[6] = {63, 63, 63, 63, 63, 63};
  uint8_t envelopeOffset[6] = {246, 246, 246, 0, 0, 0};
  uint8_t tremoloSweep = 0, tremoloRate = 0, tremoloDepth = 0;
  uint8_t vibratoSweep = 0, vibratoRate = 0, vibratoDepth = 0;
  uint8_t modes = 0x01;  // 16-bit signed, not looped
  int16_t scaleFrequency = 60;
  uint16_t scaleFactor = 1024;
  std::vector<uint8_t> data;  // the sample's bytes as stored
  int64_t dataBytes = -1;     // the recorded length; -1 = data.size()

  // Stores 16-bit values (and sets the Sixteen bit).
  TestPatchSample& Values16(const std::vector<int16_t>& values);
  // Stores 8-bit bytes (and clears the Sixteen bit).
  TestPatchSample& Values8(const std::vector<uint8_t>& values);
};

struct TestPatch {
  bool version100 = false;  // "GF1PATCH100" instead of "GF1PATCH110"
  uint8_t instrumentCount = 1;
  uint8_t layerCount = 1;
  int sampleCount = -1;  // the recorded count; -1 = samples.size()
  std::vector<TestPatchSample> samples;

  std::vector<uint8_t> Build() const;
  // Writes the built file; false when it cannot be written.
  bool Write(const std::string& path) const;
};

// A 16-bit sine-like test tone of n values with the given peak.
std::vector<int16_t> TestTone(uint32_t n, int peak, uint32_t period = 100);
// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> ReadTestFile(const std::string& path);

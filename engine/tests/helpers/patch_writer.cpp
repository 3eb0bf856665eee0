/*
 * Lays out a patch file in memory: a zeroed block for the fixed headers, then for each sample its
 * header followed by its data. Fields are stored through the engine's own layout descriptions, so
 * fixtures follow the format the engine defines. Recorded counts and lengths may differ from what
 * is really there, since they affect header fields only and never how much is written. Small
 * helpers make a tone to fill samples with and read files back.
 */
#include "engine/tests/helpers/patch_writer.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "engine/instruments/patch_format.h"

TestPatchSample& TestPatchSample::Values16(const std::vector<int16_t>& values) {
  data.clear();
  for (int16_t v : values) {
    // Low byte first: -2 is stored as FE FF. Going through uint16_t keeps the bit pattern of
    // negative values.
    data.push_back(uint8_t(uint16_t(v)));
    data.push_back(uint8_t(uint16_t(v) >> 8));
  }
  modes |= PatchSampleModes::Sixteen;
  return *this;
}

TestPatchSample& TestPatchSample::Values8(const std::vector<uint8_t>& values) {
  data = values;
  // The complement is computed as int, hence the cast back to a byte; the other mode bits stay.
  modes &= uint8_t(~PatchSampleModes::Sixteen);
  return *this;
}

std::vector<uint8_t> TestPatch::Build() const {
  // Fields not set below stay zero.
  std::vector<uint8_t> out(kPatchHeaderBytes, 0);
  WritePatchIdentification(out.data());
  // Index 9 is the middle digit of the version, turning 110 into 100.
  if (version100) out[9] = '0';
  uint8_t* file = out.data() + PatchFileHeader::kOffset;
  PatchFileHeader::description.Set(file, "test patch");
  PatchFileHeader::instrumentCount.Set(file, instrumentCount);
  PatchFileHeader::voiceCount.Set(file, 14);
  PatchFileHeader::channelCount.Set(file, 1);
  PatchFileHeader::waveformCount.Set(file, uint16_t(samples.size()));
  PatchFileHeader::masterVolume.Set(file, 127);
  PatchInstrumentHeader::instrumentName.Set(out.data() + PatchInstrumentHeader::kOffset, "test");
  PatchInstrumentHeader::layerCount.Set(out.data() + PatchInstrumentHeader::kOffset, layerCount);
  // The field is one byte, so a count of 300 would be recorded as 44.
  PatchLayerHeader::sampleCount.Set(out.data() + PatchLayerHeader::kOffset,
                                    uint8_t(sampleCount >= 0 ? sampleCount : int(samples.size())));
  for (const TestPatchSample& s : samples) {
    size_t at = out.size();
    out.resize(at + PatchSampleHeader::kSize, 0);
    // Fetched anew for each sample, after the resize, because growing the vector may move its
    // bytes. It must not be used after the insert at the end of the loop.
    uint8_t* h = out.data() + at;
    using H = PatchSampleHeader;
    H::waveName.Set(h, s.waveName);
    H::loopFractions.Set(h, s.loopFractions);
    // Any value from 0 up is recorded as it stands, so a sample can claim no data or more than it
    // has.
    H::dataBytes.Set(h, uint32_t(s.dataBytes >= 0 ? s.dataBytes : int64_t(s.data.size())));
    H::loopStart.Set(h, s.loopStart);
    H::loopEnd.Set(h, s.loopEnd);
    H::sampleRate.Set(h, s.sampleRate);
    H::lowFrequency.Set(h, s.lowFrequency);
    H::highFrequency.Set(h, s.highFrequency);
    H::rootFrequency.Set(h, s.rootFrequency);
    H::tune.Set(h, s.tune);
    H::balance.Set(h, s.balance);
    for (uint32_t k = 0; k < 6; ++k) {
      H::envelopeRate.Set(h, k, s.envelopeRate[k]);
      H::envelopeOffset.Set(h, k, s.envelopeOffset[k]);
    }
    H::tremoloSweep.Set(h, s.tremoloSweep);
    H::tremoloRate.Set(h, s.tremoloRate);
    H::tremoloDepth.Set(h, s.tremoloDepth);
    H::vibratoSweep.Set(h, s.vibratoSweep);
    H::vibratoRate.Set(h, s.vibratoRate);
    H::vibratoDepth.Set(h, s.vibratoDepth);
    H::modes.Set(h, s.modes);
    H::scaleFrequency.Set(h, s.scaleFrequency);
    H::scaleFactor.Set(h, s.scaleFactor);
    out.insert(out.end(), s.data.begin(), s.data.end());
  }
  PatchFileHeader::dataSize.Set(out.data(), uint32_t(out.size()));
  return out;
}

bool TestPatch::Write(const std::string& path) const {
  std::vector<uint8_t> bytes = Build();
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

std::vector<int16_t> TestTone(uint32_t n, int peak, uint32_t period) {
  std::vector<int16_t> v(n);
  // The period is in values and must not be 0, and the peak must fit 16 bits. With a period of
  // 100, value 25 reaches the peak and value 75 its negative; fractions are cut toward zero.
  for (uint32_t i = 0; i < n; ++i) v[i] = int16_t(peak * std::sin(2 * M_PI * i / period));
  return v;
}

std::vector<uint8_t> ReadTestFile(const std::string& path) {
  // Opening at the end makes tellg return the size; the seek below goes back before reading.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return {};
  std::vector<uint8_t> bytes(size_t(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  // A short read drops everything, so callers never get a partly filled buffer.
  if (!f) bytes.clear();
  return bytes;
}

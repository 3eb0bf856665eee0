// The patch file layout: identification, field accessors, locating samples, loop
// positions, the trailing info block and the sample checks of the editor's repair.
#include "engine/instruments/patch_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/tests/helpers/patch_writer.h"

namespace {

// Gives the layout tests silent 16-bit data of a known size: each value takes two bytes, so
// Sample16(10) adds 20 bytes of data after its 96-byte record.
TestPatchSample Sample16(uint32_t values) {
  TestPatchSample s;
  s.Values16(std::vector<int16_t>(values, 0));
  return s;
}

TEST(PatchFormat, IdentificationAcceptsBothVersionsOnly) {
  TestPatch p;
  std::vector<uint8_t> file = p.Build();
  ASSERT_EQ(file.size(), 239u);  // an empty patch is exactly the three headers
  EXPECT_TRUE(IsPatchIdentification(file.data(), file.size()));
  p.version100 = true;
  std::vector<uint8_t> old = p.Build();
  EXPECT_TRUE(IsPatchIdentification(old.data(), old.size()));
  // Twelve bytes are compared, so the NUL that ends the text is checked along with its eleven
  // characters.
  EXPECT_EQ(0, std::memcmp(old.data(), "GF1PATCH100", 12));

  // Each change starts from a fresh copy, so one wrong byte alone has to cause the refusal, and
  // the intact file is still there for the length check below.
  std::vector<uint8_t> other = file;
  other[9] = '2';  // "GF1PATCH120"
  EXPECT_FALSE(IsPatchIdentification(other.data(), other.size()));
  other = file;
  other[21] = 'x';  // the NUL after the format id belongs to the identification
  EXPECT_FALSE(IsPatchIdentification(other.data(), other.size()));
  // Index 21 is the last byte of the identification, so a length of 21 is one byte short. The
  // buffer itself is complete; only the size passed in can cause the refusal.
  EXPECT_FALSE(IsPatchIdentification(file.data(), 21));
}

TEST(PatchFormat, FieldsAreLittleEndianAtTheirOffsets) {
  uint8_t h[PatchSampleHeader::kSize] = {};
  // The three values show width, order and sign: the 32-bit field at 8 puts its lowest byte 0x44
  // first, and -2 is stored at 34 as 0xFFFE, that is FE then FF.
  PatchSampleHeader::dataBytes.Set(h, 0x11223344);
  PatchSampleHeader::tune.Set(h, -2);
  PatchSampleHeader::scaleFactor.Set(h, 0xABCD);
  EXPECT_EQ(h[8], 0x44);
  EXPECT_EQ(h[11], 0x11);
  EXPECT_EQ(h[34], 0xFE);
  EXPECT_EQ(h[35], 0xFF);
  EXPECT_EQ(h[58], 0xCD);
  EXPECT_EQ(PatchSampleHeader::tune.Get(h), -2);
  EXPECT_EQ(PatchSampleHeader::scaleFactor.Get(h), 0xABCD);

  // A name of the full width has no terminator and is read as 7 bytes.
  std::memcpy(h, "ABCDEFGH", 8);
  // The eighth letter lies just behind the name, so a read that went on looking for a terminator
  // would return it too.
  EXPECT_EQ(PatchSampleHeader::waveName.Get(h), "ABCDEFG");
  PatchSampleHeader::waveName.Set(h, "ab");
  EXPECT_EQ(PatchSampleHeader::waveName.Get(h), "ab");
  // This byte held 'G' from the copy above. Setting a shorter name must clear the rest of the
  // field, not just write "ab" and one terminator.
  EXPECT_EQ(h[6], 0);
}

TEST(PatchFormat, LocatingWalksSampleCountAndStaysInsideTheFile) {
  TestPatch p;
  // The data take 20, 6 and 10 bytes. Different sizes matter here: a walk that used the wrong
  // sample's length would land on another offset than the ones expected below.
  p.samples = {Sample16(10), Sample16(3), Sample16(5)};
  std::vector<uint8_t> file = p.Build();
  PatchImage image{file.data(), uint32_t(file.size())};
  EXPECT_EQ(image.SampleCount(), 3u);
  EXPECT_EQ(LocatePatchSample(file.data(), file.size(), 0), 239);
  EXPECT_EQ(LocatePatchSample(file.data(), file.size(), 1), 239 + 96 + 20);
  // The walk adds up to 457, and the record and data found there take 96 + 10 bytes, which makes
  // the file 563 bytes long.
  EXPECT_EQ(LocatePatchSample(file.data(), file.size(), 2), 239 + 96 + 20 + 96 + 6);
  EXPECT_EQ(LocatePatchSample(file.data(), file.size(), 3), -1);
  EXPECT_EQ(image.SampleData(2), file.data() + file.size() - 10);

  // The waveform count disagreeing does not matter; the sample count is the bound.
  PatchFileHeader::waveformCount.Set(file.data(), 200);
  EXPECT_EQ(LocatePatchSample(file.data(), file.size(), 3), -1);

  // A record or data reaching past the end is not located.
  EXPECT_EQ(LocatePatchSample(file.data(), file.size() - 1, 2), -1);
  // The length is chosen to wrap: 239 + 96 + 0xFFFFFFF0 is 319 in 32 bits, which would look like a
  // place inside the file. Sample 1 is lost as well, because its position follows from the length
  // of sample 0.
  PatchSampleHeader::dataBytes.Set(file.data() + 239, 0xFFFFFFF0);
  EXPECT_EQ(LocatePatchSample(file.data(), file.size(), 0), -1);
  EXPECT_EQ(LocatePatchSample(file.data(), file.size(), 1), -1);
}

// Loop positions are stored in bytes and the fractions in sixteenths of a value. Byte 1001 is
// value 500.5, and half a value is 8/16, so with 3/16 added it equals byte 1000 with 11/16: both
// are 500.6875.
TEST(PatchFormat, SixteenBitLoopPointOnAnOddByteIsHalfAValue) {
  uint8_t a[PatchSampleHeader::kSize] = {}, b[PatchSampleHeader::kSize] = {};
  for (uint8_t* h : {a, b}) PatchSampleHeader::modes.Set(h, PatchSampleModes::Sixteen);
  PatchSampleHeader::loopStart.Set(a, 1001);
  PatchSampleHeader::loopFractions.Set(a, 3);
  PatchSampleHeader::loopStart.Set(b, 1000);
  PatchSampleHeader::loopFractions.Set(b, 11);
  EXPECT_DOUBLE_EQ(PatchLoopStartValues(a), PatchLoopStartValues(b));
  EXPECT_DOUBLE_EQ(PatchLoopStartValues(b), 500 + 11 / 16.0);
  PatchSampleHeader::loopEnd.Set(b, 30);
  // The high four bits belong to the loop end and the low four to the start. Byte 30 is value 15,
  // and 4/16 makes it 15.25.
  PatchSampleHeader::loopFractions.Set(b, 0x40);
  EXPECT_DOUBLE_EQ(PatchLoopEndValues(b), 15.25);
}

// Frequencies are in thousandths of a hertz, so 261626 is middle C and 440000 is the A of note 69.
// The values for 0 and 127 pin both ends of the key range.
TEST(PatchFormat, NoteOfFrequency) {
  EXPECT_EQ(NoteOfFrequency(261626), 60);
  EXPECT_EQ(NoteOfFrequency(440000), 69);
  EXPECT_EQ(NoteOfFrequency(8176), 0);
  EXPECT_EQ(NoteOfFrequency(12543854), 127);
  EXPECT_EQ(NoteOfFrequency(0), NoteOfFrequency(1));  // defined for a zero field
  // The result is not clamped to the key range: 0.001 Hz lies about 156 semitones below note 0, so
  // callers must be ready for negative notes.
  EXPECT_LT(NoteOfFrequency(0), 0);
}

TEST(PatchFormat, TrailingInfoChunkOnlyAtTheEnd) {
  const uint8_t head[20] = {'L', 'I', 'S', 'T', 48,  0,   0,  0, 'I', 'N',
                            'F', 'O', 'I', 'S', 'F', 'T', 36, 0, 0,   0};
  std::vector<uint8_t> data(100, 7);
  std::vector<uint8_t> tail(head, head + 20);
  // The sizes have to agree with each other: 36 bytes of text, its 8-byte header and the 4 bytes
  // of 'INFO' make 48, and the outer 8-byte header makes 56.
  tail.resize(56, 'x');
  data.insert(data.end(), tail.begin(), tail.end());
  EXPECT_TRUE(HasTrailingInfoChunk(data.data(), uint32_t(data.size())));
  // The block may be all there is. One byte less at the front, as in the next check, and its start
  // is no longer found.
  EXPECT_TRUE(HasTrailingInfoChunk(data.data() + 100, 56));
  EXPECT_FALSE(HasTrailingInfoChunk(data.data() + 101, 55));
  data.push_back(0);  // now the block is followed by sound
  EXPECT_FALSE(HasTrailingInfoChunk(data.data(), uint32_t(data.size())));
}

TEST(PatchFormat, SampleChecksInRepairOrder) {
  struct Case {
    const char* what;
    void (*change)(TestPatchSample&);
    PatchSampleFault fault;
  };
  // Each change damages one thing, but 41 bytes of 16-bit data in the last case are both odd and
  // beyond the file. The expected answer shows that the file bound is checked before the odd
  // length.
  const Case cases[] = {
      {"well formed", [](TestPatchSample&) {}, PatchSampleFault::None},
      {"odd 16-bit length", [](TestPatchSample& s) { s.data.push_back(0); }, PatchSampleFault::OddSixteenBit},
      {"odd loop of a looped sample",
       [](TestPatchSample& s) {
         s.modes |= PatchSampleModes::Looped;
         s.loopStart = 3;
         s.loopEnd = 10;
       },
       PatchSampleFault::OddSixteenBit},
      {"odd loop of an unlooped sample is harmless", [](TestPatchSample& s) { s.loopStart = 3; },
       PatchSampleFault::None},
      {"loop end at the data's end",
       [](TestPatchSample& s) {
         // The bidirectional bit alone is enough for the loop to be checked. The 20 values take 40
         // bytes, so a loop end of 40 points just behind the last value.
         s.modes |= PatchSampleModes::Bidirectional;
         s.loopEnd = 40;
       },
       PatchSampleFault::LoopOutsideData},
      {"loop start after end by fractions",
       [](TestPatchSample& s) {
         s.modes |= PatchSampleModes::Looped;
         s.loopStart = s.loopEnd = 10;
         // Both points are on value 5, so only the fractions order them: the start gets 8/16 and
         // the end 3/16, which puts the start at 5.5 behind the end at 5.1875.
         s.loopFractions = 0x38;
       },
       PatchSampleFault::LoopOutsideData},
      {"balance 16", [](TestPatchSample& s) { s.balance = 16; }, PatchSampleFault::BalanceTooLarge},
      {"data beyond the file", [](TestPatchSample& s) { s.dataBytes = 41; }, PatchSampleFault::OutsideFile},
  };
  for (const Case& c : cases) {
    TestPatch p;
    p.samples = {Sample16(20)};
    c.change(p.samples[0]);
    std::vector<uint8_t> file = p.Build();
    PatchImage image{file.data(), uint32_t(file.size())};
    EXPECT_EQ(image.CheckSample(0), c.fault) << c.what;
  }
  TestPatch big;
  // One value over the limit, with all its data present in the file, so that the count and not the
  // file bound is reported.
  big.samples = {Sample16(kPatchMaxSampleValues + 1)};
  std::vector<uint8_t> file = big.Build();
  EXPECT_EQ(CheckPatchSample(file.data(), file.size(), 0), PatchSampleFault::TooManyValues);
  // 200 bytes do not even hold the 239 bytes of headers, so this must be reported before the
  // sample count is read.
  EXPECT_EQ(CheckPatchSample(file.data(), 200, 0), PatchSampleFault::FileTooShort);
}

}  // namespace

// The primitive edits of the patch image: ranges, samples, new images and files.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/base/base.h"
#include "programs/kestrim/tests/helpers/test_document.h"

namespace {

using F = PatchFileHeader;
using S = PatchSampleHeader;
constexpr uint8_t kLooped = PatchSampleModes::Looped;

// Exercises the edits that change the image in place and the functions that make new samples,
// images and files. After an edit the tests look at three things: that LayoutFault finds the
// records and sizes consistent, that the loop points still mark the same sound, and that
// neighbouring samples are unharmed. NewSample, CopySample and NewPatchImage return memory that
// the test releases with std::free, so it must not be left to the document.
class PatchEditsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetActiveCodePageForTesting(CodePage::Utf8); }
  TestDocument doc;
};

// A byte holds its own position, so after a cut its value tells where it came from. Positions are
// unique up to 256 bytes; the sample here has 200.
std::vector<uint8_t> Ramp(uint32_t n) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = uint8_t(i);
  return v;
}

// Points behind the cut move down by its length. A point inside it goes as close to the cut as
// possible: end 15 in the range 10 to 19 lands on value 9 with fraction 15/16, so 0x11 becomes
// 0xF1. With the range 0 to 9 there is no value before the cut, so the start becomes 0 with
// fraction 0, and 0x77 becomes 0x70.
TEST_F(PatchEditsTest, DeleteRangeMovesOrPinsTheLoopPoints) {
  struct Case {
    const char* what;
    uint32_t loopStart, loopEnd, first, last;
    uint8_t fractions;
    uint32_t newStart, newEnd;
    uint8_t newFractions;
  } cases[] = {
      {"start inside the range goes to the value before it", 5, 100, 0, 9, 0x77, 0, 90, 0x70},
      {"end inside the range goes to the value before it", 2, 15, 10, 19, 0x11, 2, 9, 0xF1},
      {"points after the range move down", 50, 60, 10, 19, 0x33, 40, 50, 0x33},
      {"points before the range stay", 3, 8, 10, 19, 0x33, 3, 8, 0x33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDocument d;
    TestPatchSample s = Sample8(Ramp(200), kLooped);
    s.loopStart = c.loopStart;
    s.loopEnd = c.loopEnd;
    s.loopFractions = c.fractions;
    TestPatch patch;
    // The second sample lies behind the cut, so its record and data have to move down without
    // damage.
    patch.samples = {s, Sample8({1, 2, 3})};
    d.Use(PatchBytes(patch));
    d.DeleteRange(0, c.first, c.last);
    EXPECT_EQ(LayoutFault(d.Image()), "");
    const uint8_t* h = d.Record(0);
    EXPECT_EQ(S::dataBytes.Get(h), 200 - (c.last - c.first + 1));
    EXPECT_EQ(S::loopStart.Get(h), c.newStart);
    EXPECT_EQ(S::loopEnd.Get(h), c.newEnd);
    EXPECT_EQ(S::loopFractions.Get(h), c.newFractions);
    // The range is inclusive at both ends, so the value after last now stands at first.
    EXPECT_EQ(d.Data(0)[c.first], uint8_t(c.last + 1));
    EXPECT_EQ(d.Data(1), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(d.Modified());
    EXPECT_NE(d.header.text_.find("===== 削除後"), std::string::npos);
  }
}

TEST_F(PatchEditsTest, InsertRangeOpensAGapAndMovesTheLoop) {
  TestPatchSample s = Sample16(std::vector<int16_t>(100, 9), 0x01 | kLooped);
  s.loopStart = 0;
  s.loopEnd = 198;
  TestPatch patch;
  patch.samples = {s, Sample16({1})};
  doc.Use(PatchBytes(patch));
  // 16 values are 32 bytes, and a point exactly at the insert position moves too: the loop 0 to
  // 198 becomes 32 to 230.
  ASSERT_EQ(doc.InsertRange(0, 0, 16), 1);
  EXPECT_EQ(LayoutFault(doc.Image()), "");
  const uint8_t* h = doc.Record(0);
  EXPECT_EQ(S::dataBytes.Get(h), 232u);
  EXPECT_EQ(S::loopStart.Get(h), 32u);
  EXPECT_EQ(S::loopEnd.Get(h), 230u);
  EXPECT_EQ(doc.Values16(0)[16], 9);
  EXPECT_EQ(doc.Values16(1), std::vector<int16_t>{1});
  EXPECT_TRUE(doc.Modified());

  const std::vector<uint8_t> before = doc.Bytes();
  // The sample now has 116 values, so this asks for exactly one more than the limit.
  EXPECT_EQ(doc.InsertRange(0, 0, kPatchMaxSampleValues - 116 + 1), 0) << "past 0xFFFF0 values";
  // Position 116, right behind the last value, is allowed, as the last line of this test shows;
  // 117 would leave a hole.
  EXPECT_EQ(doc.InsertRange(0, 117, 1), 0) << "past the sample's end";
  EXPECT_EQ(doc.InsertRange(2, 0, 1), 0) << "no such sample";
  EXPECT_EQ(doc.Bytes(), before);
  EXPECT_EQ(doc.InsertRange(0, 116, kPatchMaxSampleValues - 116), 1) << "up to the limit";
}

TEST_F(PatchEditsTest, DeletingTheSelectedLastSampleSelectsTheOneBefore) {
  TestPatch patch;
  patch.samples = {Sample8({1}), Sample8({2, 2}), Sample8({3, 3, 3})};
  doc.Use(PatchBytes(patch));
  doc.SelectSample(2);
  doc.DeleteSample(2);
  EXPECT_EQ(doc.SelectedSample(), 1);
  EXPECT_EQ(LayoutFault(doc.Image()), "");
  // The selected sample 1 becomes sample 0 when the one before it goes, so the selection moves
  // down along with it.
  doc.DeleteSample(0);
  EXPECT_EQ(doc.SelectedSample(), 0);
  EXPECT_EQ(doc.Data(0), (std::vector<uint8_t>{2, 2}));
  doc.DeleteSample(0);
  EXPECT_EQ(doc.SelectedSample(), -1);
  EXPECT_EQ(doc.Image().size, 239u);
  EXPECT_EQ(LayoutFault(doc.Image()), "");
}

TEST_F(PatchEditsTest, AppendAndCopySamples) {
  doc.Use(PatchBytes(TestPatch()));
  // The wave name comes from the path: folder and extension play no part, and the rest is cut to 7
  // characters.
  uint8_t* sample = NewSample(200, "C:\\waves\\Trumpet-long.wav", 22050, 2);
  ASSERT_NE(sample, nullptr);
  for (int k = 0; k < 200; ++k) sample[96 + k] = uint8_t(k);
  // The loop end is the position of the last whole value: 200 bytes less 2 for a 16-bit value.
  EXPECT_EQ(S::loopEnd.Get(sample), 198u);
  EXPECT_EQ(S::modes.Get(sample), 0x61);
  EXPECT_EQ(S::waveName.Get(sample), "Trumpet");
  ASSERT_EQ(doc.AppendSample(sample, false), 1);
  // Released right after appending, so the checks that follow also show that the document holds
  // its own copy.
  std::free(sample);
  EXPECT_EQ(doc.Record(0) - doc.Image().bytes, 239);
  EXPECT_EQ(LayoutFault(doc.Image()), "");
  EXPECT_TRUE(doc.Modified());
  uint8_t* copy = doc.CopySample(0);
  ASSERT_NE(copy, nullptr);
  // 296 bytes are the 96 of the record header and the 200 of data.
  EXPECT_EQ(std::vector<uint8_t>(copy, copy + 296), std::vector<uint8_t>(doc.Record(0), doc.Record(0) + 296));
  // Sample 0 exists already, so 254 more bring the patch to 255, the most it can hold.
  for (int i = 1; i < 255; ++i) ASSERT_EQ(doc.AppendSample(copy, false), 1) << i;
  const std::vector<uint8_t> full = doc.Bytes();
  EXPECT_EQ(doc.AppendSample(copy, false), 0) << "a 256th sample would read back as none";
  EXPECT_EQ(doc.Bytes(), full);
  EXPECT_EQ(LayoutFault(doc.Image()), "");
  std::free(copy);
}

TEST_F(PatchEditsTest, NewImagesAndSamplesHaveTheirFixedFields) {
  // Longer than the 60 characters the description field takes, so the text has to be cut to fit.
  doc.options.CommentText = std::string(70, 'c');
  uint8_t* image = doc.NewPatchImage();
  ASSERT_NE(image, nullptr);
  PatchImage shown{image, 239};
  EXPECT_TRUE(shown.IsPatch());
  EXPECT_EQ(F::description.Get(image), std::string(60, 'c'));
  EXPECT_EQ(F::instrumentCount.Get(image), 1);
  EXPECT_EQ(F::voiceCount.Get(image), 14);
  EXPECT_EQ(F::channelCount.Get(image), 1);
  EXPECT_EQ(F::masterVolume.Get(image), 127);
  EXPECT_EQ(F::dataSize.Get(image), 239u);
  EXPECT_EQ(shown.SampleCount(), 0u);
  EXPECT_EQ(LayoutFault(shown), "");
  std::free(image);

  // The default comment is stored as the patch format's CP932.
  doc.options.CommentText = "Quillon 音色ファイル 2026/1/2";
  image = doc.NewPatchImage();
  // The option is UTF-8 text, but the file holds CP932 whatever code page is active.
  EXPECT_EQ(F::description.Get(image), "Quillon \x89\xB9\x90\x46\x83\x74\x83\x40\x83\x43\x83\x8B 2026/1/2");
  std::free(image);

  uint8_t* s = NewSample(10, nullptr, 8000, 1);
  // C++ fills the elements that are not listed with zero, so the comparison also requires the last
  // 36 bytes of the header to be zero and not left over from the allocation.
  const uint8_t expected[96] = {0,    0,    0,    0,    0,    0,    0,    0,    10,   0,    0,    0,
                                0,    0,    0,    0,    9,    0,    0,    0,    0x40, 0x1F, 0x6A, 0x69,
                                0,    0,    0xB4, 0x23, 0x41, 0,    0xFA, 0xFD, 0x03, 0,    0x00, 0x02,
                                7,    0x3F, 0x3F, 0x3F, 0xC5, 0x3F, 0x3F, 0xF6, 0xF6, 0xF6, 0x08, 0x08,
                                0x08, 0,    0xC8, 0,    0,    0xC8, 0,    0x62, 60,   0,    0,    4};
  EXPECT_EQ(std::vector<uint8_t>(s, s + 96), std::vector<uint8_t>(expected, expected + 96));
  std::free(s);
}

TEST_F(PatchEditsTest, NewPatchFilesNeverReplaceOneThatAppeared) {
  ScratchFolder folder;
  const std::string dir = folder.path() + "/";
  folder.Write("00000000.pat", "x");
  folder.Write("00000001.pat", "y");
  EXPECT_EQ(MakeUniquePatchName(dir), "00000002.pat");

  std::string written;
  // The caller passes the name it wants and gets back the one really used, which can differ if
  // that name has been taken meanwhile.
  ASSERT_EQ(doc.WriteEmptyPatch(dir + "00000002.pat", &written), 1);
  EXPECT_EQ(written, dir + "00000002.pat");
  std::vector<uint8_t> bytes = ReadBytes(written);
  ASSERT_EQ(bytes.size(), 239u);
  EXPECT_EQ(LayoutFault(PatchImage{bytes.data(), 239}), "");

  // Another program took the name after it was chosen: it keeps its file.
  ASSERT_EQ(doc.WriteEmptyPatch(dir + "00000001.pat", &written), 1);
  EXPECT_EQ(ReadWholeFile(dir + "00000001.pat"), "y");
  // 00000002 was written just above, so the next free number is 3.
  EXPECT_EQ(written, dir + "00000003.pat");
  EXPECT_EQ(ReadBytes(written).size(), 239u);

  // A folder that cannot be written: nothing is left behind.
  const std::string locked = folder.MakeFolder("locked");
  chmod(locked.c_str(), 0500);
  // Root may write in spite of the folder's mode, so the check is skipped for root.
  if (access((locked + "/probe").c_str(), F_OK) != 0 && geteuid() != 0) {
    EXPECT_EQ(doc.WriteEmptyPatch(locked + "/00000000.pat"), 0);
  }
  // Write permission comes back so that the scratch folder can be cleared away.
  chmod(locked.c_str(), 0700);
  int entries = 0;
  for (const char* name : {"00000000.pat", "00000001.pat", "00000002.pat", "00000003.pat"}) {
    entries += access((dir + name).c_str(), F_OK) == 0;
  }
  EXPECT_EQ(entries, 4);
}

TEST_F(PatchEditsTest, NewPatchFileUnderAFullDiskLeavesNothing) {
  ScratchFolder folder;
  bool ok = true;
  // An empty patch is 239 bytes, so the write breaks off after some bytes are already on the disk.
  WithFileSizeLimit(100, [&] { ok = doc.WriteEmptyPatch(folder / "00000000.pat") != 0; });
  EXPECT_FALSE(ok);
  EXPECT_NE(access((folder / "00000000.pat").c_str(), F_OK), 0);
  // The option -A lists names that start with a dot as well, so a hidden temporary file would also
  // be found.
  EXPECT_EQ(std::system(("test -z \"$(ls -A " + folder.path() + ")\"").c_str()), 0)
      << "no temporary file left";
}

}  // namespace

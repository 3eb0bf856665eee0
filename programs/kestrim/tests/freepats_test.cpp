// The patch document over a real patch set no one here wrote: every freepats patch opens,
// passes the check, saves byte for byte, and keeps its layout through every edit and every
// conversion option.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/base/base.h"
#include "programs/kestrim/tests/helpers/test_document.h"

namespace {

using S = PatchSampleHeader;

// Holds the list of installed patch files that the tests walk. Because the skip happens in SetUp,
// a test body does not run when the list is empty.
class FreepatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetActiveCodePageForTesting(CodePage::Utf8);
    files = FreepatsFiles();
    if (files.empty()) GTEST_SKIP() << "freepats is not installed (tools/setup installs it)";
  }
  std::vector<std::string> files;
};

TEST_F(FreepatsTest, EveryPatchOpensChecksAndSavesUnchanged) {
  // A partial installation would make the loop shorter and still pass, so the full count is
  // required first.
  ASSERT_EQ(files.size(), 128u);
  ScratchFolder folder;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    TestDocument d;
    ASSERT_EQ(d.LoadImageFromPath(path), PatchLoadResult::Installed);
    // The waveform count given to the check is read from the file's own header; a result of 1
    // means the patch passed.
    EXPECT_EQ(d.ValidatePatch(PatchFileHeader::waveformCount.Get(d.Image().bytes)), 1);
    // The streamed text is evaluated only when the expectation fails, so front() is not reached on
    // an empty list.
    EXPECT_TRUE(d.boxes.empty()) << d.boxes.front();
    EXPECT_NE(d.header.text_.find("サンプル: 0"), std::string::npos);
    const std::string saved = folder / "saved.pat";
    ASSERT_TRUE(d.SaveImageToPath(saved));
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing both files byte by byte.
    EXPECT_TRUE(ReadBytes(saved) == ReadBytes(path)) << "the save differs from the file";
  }
}

TEST_F(FreepatsTest, ReportsMatchTheCommittedText) {
  const std::string path = std::string(VELMO_FREEPATS_DIR) + "/Tone_000/053_Voice_Oohs.pat";
  const std::string expectedPath =
      std::string(VELMO_SOURCE_DIR) + "/programs/kestrim/tests/data/053_Voice_Oohs.report";
  TestDocument d;
  ASSERT_EQ(d.LoadImageFromPath(path), PatchLoadResult::Installed);
  d.SelectSample(2);
  d.ShowSampleInfo();
  const std::string text = d.header.text_ + "\r\n----- info -----\r\n" + d.info.text_;
  // With VELMO_WRITE_REPORT set, even to an empty value, the text replaces the committed report
  // first and the comparison below then reads what was just written. The temporary stream closes
  // at the end of the statement, before that read, and binary mode keeps the \r\n pairs unchanged.
  if (std::getenv("VELMO_WRITE_REPORT")) std::ofstream(expectedPath, std::ios::binary) << text;
  EXPECT_EQ(text, ReadWholeFile(expectedPath));
}

// Every edit and every conversion option, each on a fresh copy of every patch.
TEST_F(FreepatsTest, LayoutHoldsAfterEveryEditAndConversion) {
  using Edit = std::function<void(TestDocument&)>;
  // Builds an edit that turns on one conversion flag and converts. Flag and scope are captured by
  // value because the returned lambda outlives this call. The default scope of -1 selects no
  // single sample; the "8 bits of sample 0" entry passes 0.
  auto option = [](int ConversionOptions::*flag, int scope = -1) {
    return [flag, scope](TestDocument& d) {
      d.options.*flag = 1;
      d.SelectSample(scope);
      d.Convert();
    };
  };
  const std::vector<std::pair<const char*, Edit>> edits = {
      {"delete a range", [](TestDocument& d) { d.DeleteRange(0, 10, 1000); }},
      {"insert a range", [](TestDocument& d) { d.InsertRange(0, 5, 100); }},
      {"delete the last sample", [](TestDocument& d) { d.DeleteSample(int(d.Image().SampleCount()) - 1); }},
      {"append a copy",
       [](TestDocument& d) {
         // The copy stays the test's to free, so the document must not go on using it after
         // AppendSample.
         uint8_t* copy = d.CopySample(0);
         d.AppendSample(copy, false);
         std::free(copy);
       }},
      {"paste a range as a sample and into one",
       [](TestDocument& d) {
         // One block serves both the paste as a sample and the insertion at 50, so it is freed
         // only after the second use.
         HGLOBAL block = d.WaveBlockOf(0, 0, 99, false);
         d.ReadWaveBlock(block);
         d.InsertWaveBlock(block, 0, 50);
         GlobalFree(block);
       }},
      {"undo and redo", [](TestDocument& d) { d.SaveUndo(), d.DeleteSample(0), d.Undo(), d.Undo(); }},
      {"single tone", option(&ConversionOptions::SingleTone)},
      {"sort by pitch", option(&ConversionOptions::SortByPitch)},
      {"remove extra data", option(&ConversionOptions::RemoveExtraData)},
      {"signed", option(&ConversionOptions::MakeSigned)},
      {"16 bits", option(&ConversionOptions::Make16Bit)},
      {"8 bits", option(&ConversionOptions::Make8Bit)},
      {"8 bits of sample 0", option(&ConversionOptions::Make8Bit, 0)},
      {"shorten after the loop", option(&ConversionOptions::ShortenAfterLoop)},
      {"trim quiet ends", option(&ConversionOptions::TrimQuietEnds)},
      {"reduce the rate", option(&ConversionOptions::ReduceRate)},
      {"low-pass", option(&ConversionOptions::LowPass)},
      {"pitch shift",
       [option](TestDocument& d) {
         // The amount has to be in the options before the shared edit runs, since that edit calls
         // Convert at once.
         d.options.PitchShiftSemitones = 7;
         option (&ConversionOptions::PitchShift)(d);
       }},
      {"fixed rate", option(&ConversionOptions::FixedRate)},
      {"double rate", option(&ConversionOptions::DoubleRate)},
      {"half rate", option(&ConversionOptions::HalfRate)},
      {"comment", option(&ConversionOptions::SetComment)},
  };
  for (const std::string& path : files) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    for (const auto& [what, edit] : edits) {
      TestDocument d;
      // Each edit starts from the bytes read from disk, so a fault belongs to the named edit and
      // not to one before it.
      d.Use(bytes);
      edit(d);
      ASSERT_EQ(LayoutFault(d.Image()), "") << path << ": " << what;
      ASSERT_TRUE(d.boxes.empty()) << path << ": " << what << ": " << d.boxes.front();
    }
  }
}

TEST_F(FreepatsTest, RemoveExtraDataCutsExactlyTheInfoBlocks) {
  std::vector<std::string> cut;
  for (const std::string& path : files) {
    TestDocument d;
    d.Use(ReadBytes(path));
    std::vector<uint32_t> before;
    // The sizes are taken before Convert because it changes the records in place.
    for (uint32_t i = 0; i < d.Image().SampleCount(); ++i) before.push_back(S::dataBytes.Get(d.Record(i)));
    d.options.RemoveExtraData = 1;
    d.Convert();
    for (uint32_t i = 0; i < before.size(); ++i) {
      const uint32_t after = S::dataBytes.Get(d.Record(i));
      if (after != before[i]) {
        // The subtraction is unsigned: a sample that grew would wrap to a huge number and fail
        // here too.
        EXPECT_EQ(before[i] - after, 56u);
        cut.push_back(path.substr(std::string(VELMO_FREEPATS_DIR).size() + 1) + " " + std::to_string(i));
      }
    }
  }
  // The comparison includes order, so the file list must come in path order, with sample numbers
  // rising within a file.
  EXPECT_EQ(cut,
            (std::vector<std::string>{"Tone_000/005_Electric_Piano_2_Chorused_Yamaha_DX.pat 0",
                                      "Tone_000/053_Voice_Oohs.pat 1", "Tone_000/053_Voice_Oohs.pat 2",
                                      "Tone_000/053_Voice_Oohs.pat 3", "Tone_000/076_Bottle_Blow.pat 0"}));
}

}  // namespace

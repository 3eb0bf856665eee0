// Loading, check and repair, reports, undo and the preview image of the patch document.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/base/base.h"
#include "programs/kestrim/tests/helpers/full_disk.h"
#include "programs/kestrim/tests/helpers/test_document.h"

namespace {

using F = PatchFileHeader;
using S = PatchSampleHeader;

// Runs the load, check, report, undo and preview paths on a document built in memory. Most tests
// build image bytes with PatchBytes, hand them over with Use or LoadImage, call one operation,
// then read back the image, the two text panes and the list of message boxes. SetUp selects UTF-8
// because the expected texts are compared byte by byte. The table tests make a new TestDocument
// per case, so boxes and flags of one case can't leak into the next.
class PatchDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { SetActiveCodePageForTesting(CodePage::Utf8); }
  TestDocument doc;
};

// The reader holds a reference to the vector, which must therefore outlive it. The position sits
// behind a shared_ptr because std::function copies its callable: copies then share one position
// instead of starting again at 0.
std::function<size_t(void*, size_t)> ReadFrom(const std::vector<uint8_t>& bytes, size_t limit) {
  auto at = std::make_shared<size_t>(0);
  return [&bytes, limit, at](void* to, size_t n) -> size_t {
    // Can't wrap below zero, since the position advances by at most what was left. At the limit
    // this is 0, so the reader returns 0 as an end of file does.
    size_t left = std::min(bytes.size(), limit) - *at;
    // The 239-byte patch needs at least 35 calls: 34 of 7 bytes and one of 1. A loader that took
    // the first short read for the end would fail here.
    n = std::min({n, left, size_t(7)});  // short reads, as a pipe or a slow disk gives them
    std::memcpy(to, bytes.data() + *at, n);
    *at += n;
    return n;
  };
}

// The three results differ in what happens to the image that was there before. Installed replaces
// it, Kept leaves it and the panes alone, and Rejected drops it and empties the panes, because the
// new bytes had already arrived when they proved wrong.
TEST_F(PatchDocumentTest, LoadingInstallsRejectsOrKeeps) {
  TestPatch one;
  one.samples.push_back(Sample16({1, 2, 3}));
  const std::vector<uint8_t> good = PatchBytes(one);
  std::vector<uint8_t> version100 = good;
  // Index 9 is the second digit of the version in "GF1PATCH110", so the tag becomes "GF1PATCH100",
  // which must load as well.
  version100[9] = '0';
  std::vector<uint8_t> badMagic = good;
  badMagic[0] = 'X';
  // 100 bytes end inside the 239 bytes of headers that come before the first sample record, while
  // the tag at the front is still good.
  const std::vector<uint8_t> shortHeader(good.begin(), good.begin() + 100);
  const std::vector<uint8_t> empty = PatchBytes(TestPatch());
  struct Case {
    const char* what;
    const std::vector<uint8_t>* bytes;
    // Length and readable bytes are separate so that a file can promise more than it delivers. In
    // the oversized case nothing can be read, yet the box speaks of the size and not of a failed
    // read: the length is judged first.
    uint64_t length;  // what the file claims
    size_t readable;  // what arrives
    PatchLoadResult result;
    const char* box;  // null: none
  } cases[] = {
      {"a patch", &good, good.size(), good.size(), PatchLoadResult::Installed, nullptr},
      {"version 100", &version100, good.size(), good.size(), PatchLoadResult::Installed, nullptr},
      {"the empty patch", &empty, 239, 239, PatchLoadResult::Installed, nullptr},
      {"an empty file", &good, 0, 0, PatchLoadResult::Kept, nullptr},
      {"a short read", &good, good.size(), 200, PatchLoadResult::Kept, "データの読み込みに失敗しました"},
      {"larger than any patch", &good, kLargestPatchFile + 1, 0, PatchLoadResult::Kept,
       "データが大きすぎます"},
      {"not a patch", &badMagic, good.size(), good.size(), PatchLoadResult::Rejected,
       "データの形式が違います"},
      {"headers cut", &shortHeader, 100, 100, PatchLoadResult::Rejected,
       "データが壊れています。音色ファイルヘッダにアクセスできません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDocument d;
    // A known image, a set flag and a marker text in the pane make "left alone" distinguishable
    // from "replaced by something equal".
    d.Use(empty);
    d.MarkModified(true);
    d.header.text_ = "old";
    EXPECT_EQ(d.LoadImage(c.length, ReadFrom(*c.bytes, c.readable)), c.result);
    EXPECT_EQ(d.boxes, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    EXPECT_TRUE(d.Modified()) << "loading leaves the flag to the framework";
    switch (c.result) {
      case PatchLoadResult::Installed:
        EXPECT_EQ(d.Bytes(), *c.bytes);
        EXPECT_EQ(d.SelectedSample(), -1);
        EXPECT_EQ(d.view.resets, 1);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The prefix stops before the second version digit to fit both 110 and 100.
        EXPECT_EQ(d.header.text_.rfind("GF1PATCH1", 0), 0u) << "panes emptied, then the header";
        EXPECT_EQ(d.info.text_, "");
        break;
      case PatchLoadResult::Kept:
        EXPECT_EQ(d.Bytes(), empty);
        EXPECT_EQ(d.header.text_, "old");
        break;
      case PatchLoadResult::Rejected:
        // The former image is gone too; a rejected file doesn't bring it back.
        EXPECT_EQ(d.Image().bytes, nullptr);
        EXPECT_EQ(d.header.text_, "");
        break;
    }
  }
}

TEST_F(PatchDocumentTest, EmptyPatchReportsItsHeaderOnly) {
  std::vector<uint8_t> bytes = PatchBytes(TestPatch());
  // The size in the report equals the 239 bytes of headers, as there are no samples, and the info
  // pane stays empty because no sample is selected.
  EXPECT_EQ(doc.LoadImage(bytes.size(), ReadFrom(bytes, bytes.size())), PatchLoadResult::Installed);
  EXPECT_EQ(doc.header.text_,
            "GF1PATCH110    音色名: test\r\n"
            "Instrs: 1    Vocs: 14    Chs: 1    Wavs: 0    MstVol: 127    DataSize: 239\r\n");
  EXPECT_EQ(doc.info.text_, "");
}

// The report's labels must be converted to the active code page, while the name stored in the
// patch is copied through byte for byte. Converting the name a second time would garble it.
TEST_F(PatchDocumentTest, ReportsAreInTheActiveCodePage) {
  SetActiveCodePageForTesting(CodePage::Cp932);
  TestPatch patch;
  std::vector<uint8_t> bytes = PatchBytes(patch);
  // The instrument header follows the 129 bytes of the file header.
  PatchInstrumentHeader::instrumentName.Set(bytes.data() + 129, "\x89\xB9");  // CP932 bytes stay as they are
  doc.Use(bytes);
  doc.ReportHeader();
  // 27 bytes: 11 for the tag, 4 spaces, 6 for the three label characters at two bytes apiece, 2
  // for the colon and space, 2 for the name and 2 for the line end.
  EXPECT_EQ(doc.header.text_.substr(0, 27), "GF1PATCH110    \x89\xB9\x90\x46\x96\xBC: \x89\xB9\r\n");
  // The code page is shared by the whole process, and the tree test further down has no fixture to
  // set it again.
  SetActiveCodePageForTesting(CodePage::Utf8);
}

TEST_F(PatchDocumentTest, PathsThatAreNoRegularFileNeverBlockAndKeepTheImage) {
  ScratchFolder folder;
  const std::string fifo = folder / "pipe.pat";
  // Opening a pipe for reading normally waits until a writer comes. None comes here, so a plain
  // blocking open would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  doc.Use(PatchBytes(TestPatch()));
  for (const std::string& path : {fifo, folder.path(), folder / "missing.pat"}) {
    // Cleared per path so that the comparison below proves one box for this path and not a sum
    // over the earlier ones.
    doc.boxes.clear();
    EXPECT_EQ(doc.LoadImageFromPath(path), PatchLoadResult::Kept) << path;
    EXPECT_EQ(doc.boxes, std::vector<std::string>{"データの読み込みに失敗しました"});
    EXPECT_EQ(doc.Image().size, 239u);
  }
}

// A save that fails must leave the old contents whole, so the target can't be truncated before the
// new bytes are known to be written. The test fails the write in two ways, by a file size limit
// and by a full disk, and then lets one save succeed.
TEST_F(PatchDocumentTest, SavingKeepsTheOldFileWhenTheDiskFills) {
  ScratchFolder folder;
  const std::string path = folder / "keep.pat";
  TestPatch big;
  big.samples.push_back(Sample16(TestTone(20000, 3000)));
  const std::vector<uint8_t> bytes = PatchBytes(big);
  const std::string old = "the user's old patch";
  folder.Write("keep.pat", old);
  chmod(path.c_str(), 0640);
  doc.Use(bytes);
  // Starts as true so that the check below also fails if the callback never runs.
  bool saved = true;
  // The limit has to be smaller than the patch, or the save would simply succeed.
  WithFileSizeLimit(4096, [&] { saved = doc.SaveImageToPath(path); });
  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadWholeFile(path), old);
  {
    FullDisk full(old);
    // The full disk depends on a mount that may not be available where the test runs; the size
    // limit above covers the failing write in that case.
    if (full.mounted()) {
      EXPECT_FALSE(doc.SaveImageToPath(full.KeptFile()));
      EXPECT_EQ(ReadWholeFile(full.KeptFile()), old);
    }
  }
  ASSERT_TRUE(doc.SaveImageToPath(path));
  EXPECT_EQ(ReadBytes(path), bytes);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // 0640 is not what a new file gets under the common umask 022, which gives 0644. A save that
  // swaps in a fresh file without carrying the mode over is noticed.
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "a save keeps the file's permissions";
  for (const SavedModeCase& c : kSavedModeCases) {
    EXPECT_EQ(ModeAfterSave(c, folder / "modes.pat", old,
                            [&] { return doc.SaveImageToPath(folder / "modes.pat"); }),
              int(c.after))
        << c.what;
  }
}

// ---- check and repair ----------------------------------------------------------------------------

struct RepairCase {
  // One damaged sample and what must be in its record after a single check. The loop points count
  // bytes. The fractions byte holds sixteenths of a value, the start's in the low four bits and
  // the end's in the high four.
  const char* what;
  TestPatchSample sample;
  std::vector<std::string> boxes;
  uint32_t dataBytes, loopStart, loopEnd;
  uint8_t fractions, modes, balance;
};

TEST_F(PatchDocumentTest, ValidatePatchRepairsEachFieldWithOneBox) {
  // With 100 bytes of data the last valid loop end is 99. An end beyond it moves back and the
  // start moves by the same distance, which keeps the loop length: 10 to 100 becomes 9 to 99. For
  // 5 to 200 the distance is 101, so the start stops at 0.
  auto looped8 = [](uint32_t start, uint32_t end) {
    TestPatchSample s = Sample8(std::vector<uint8_t>(100, 0x10), PatchSampleModes::Looped);
    s.loopStart = start;
    s.loopEnd = end;
    return s;
  };
  // An odd byte position lies half a value, or 8/16, past an even one, and the repair moves that
  // half into the fraction. Start 1001 with 3/16 becomes 1000 with 11/16 (0x0B). With 9/16 the sum
  // is 17/16, which carries into the next value: 1002 with 1/16. End 21 with 9/16 likewise becomes
  // 22 with 1/16.
  auto looped16 = [](uint32_t start, uint32_t end, uint8_t fractions) {
    TestPatchSample s = Sample16(std::vector<int16_t>(2000, 7), 0x01 | PatchSampleModes::Looped);
    s.loopStart = start;
    s.loopEnd = end;
    s.loopFractions = fractions;
    return s;
  };
  TestPatchSample equalPoints = looped8(40, 40);
  // Both points are on byte 40, so the fractions decide the order. The start is lowered to the
  // end's 4, giving 0x44.
  equalPoints.loopFractions = 0x4C;  // start 12, end 4
  TestPatchSample pan = Sample8({1, 2, 3});
  pan.balance = 0x27;
  // No position is valid in a sample without data, so points and fractions go to 0 and the loop
  // flag is cleared: modes 0x05 becomes 0x01.
  TestPatchSample emptyLoop = Sample16({}, 0x01 | PatchSampleModes::Looped);
  emptyLoop.loopStart = 4;
  emptyLoop.loopEnd = 8;
  emptyLoop.loopFractions = 0x33;
  TestPatchSample startAfterEnd = looped8(60, 50);
  // The start 60 is pulled back to the end 50 and takes over the end's fraction 9 in place of its
  // own 2, giving 0x99.
  startAfterEnd.loopFractions = 0x92;
  const char* loopBox = "ループの位置が不正です。音色データ(0)の位置を調整しました。";
  const RepairCase cases[] = {
      {"loop end at the data's end", looped8(10, 100), {loopBox}, 100, 9, 99, 0, 0x04, 7},
      {"loop end far beyond", looped8(5, 200), {loopBox}, 100, 0, 99, 0, 0x04, 7},
      {"equal points, start fraction above the end's", equalPoints, {loopBox}, 100, 40, 40, 0x44, 0x04, 7},
      {"start after end", startAfterEnd, {loopBox}, 100, 50, 50, 0x99, 0x04, 7},
      {"balance 0x27",
       pan,
       {"パンの位置が不正です。音色データ(0)の位置を調整しました。"},
       3,
       0,
       0,
       0,
       0x00,
       7},
      {"odd 16-bit loop start, low fraction",
       looped16(1001, 2000, 0x03),
       {"16BIT のループ開始位置が不正です。音色データ(0)を調整しました。"},
       4000,
       1000,
       2000,
       0x0B,
       0x05,
       7},
      {"odd 16-bit loop start, high fraction",
       looped16(1001, 2000, 0x09),
       {"16BIT のループ開始位置が不正です。音色データ(0)を調整しました。"},
       4000,
       1002,
       2000,
       0x01,
       0x05,
       7},
      {"odd 16-bit loop end",
       looped16(10, 21, 0x90),
       {"16BIT のループ終了位置が不正です。音色データ(0)を調整しました。"},
       4000,
       10,
       22,
       0x10,
       0x05,
       7},
      {"a loop without a value", emptyLoop, {loopBox}, 0, 0, 0, 0x00, 0x01, 7},
      {"a good sample", Sample16({1, 2}), {}, 4, 0, 0, 0, 0x01, 7},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestDocument d;
    TestPatch patch;
    patch.samples.push_back(c.sample);
    d.Use(PatchBytes(patch));
    // 1 means the patch can be used, and repaired samples count as usable.
    EXPECT_EQ(d.ValidatePatch(1), 1);
    EXPECT_EQ(d.boxes, c.boxes);
    const uint8_t* h = d.Record(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(S::dataBytes.Get(h), c.dataBytes);
    EXPECT_EQ(S::loopStart.Get(h), c.loopStart);
    EXPECT_EQ(S::loopEnd.Get(h), c.loopEnd);
    EXPECT_EQ(S::loopFractions.Get(h), c.fractions);
    EXPECT_EQ(S::modes.Get(h), c.modes);
    EXPECT_EQ(S::balance.Get(h), c.balance);
    EXPECT_FALSE(d.Modified()) << "repairs mark the patch only when the option says so";
    // The second pass must find nothing to do. If a repair left a value that the check still
    // refuses, the user would get the same box again and again.
    EXPECT_EQ(d.ValidatePatch(1), 1);
    EXPECT_EQ(d.boxes.size(), c.boxes.size()) << "a repaired sample passes";
  }
}

// Dropping a byte from a middle sample moves everything behind it. The sample's size, the total
// size in the file header and the place of the next record have to change together, or the walk
// from record to record goes astray.
TEST_F(PatchDocumentTest, OddSixteenBitSampleInTheMiddleLosesItsLastByte) {
  TestPatch patch;
  patch.samples = {Sample16({1, 2}), Sample16(std::vector<int16_t>(500, 3)), Sample16({4, 5})};
  patch.samples[1].data.push_back(0xEE);  // 1001 bytes
  std::vector<uint8_t> bytes = PatchBytes(patch);
  doc.Use(bytes);
  // With the option set the repair marks the document as modified; the table test above covers the
  // default, where it doesn't.
  doc.options.RepairMarksModified = 1;
  EXPECT_EQ(doc.ValidatePatch(3), 1);
  EXPECT_EQ(doc.boxes,
            std::vector<std::string>{"16BIT のデータサイズが不正です。音色データ(1)を調整しました。"});
  EXPECT_EQ(doc.Image().size, bytes.size() - 1);
  EXPECT_EQ(F::dataSize.Get(doc.Image().bytes), bytes.size() - 1);
  EXPECT_EQ(S::dataBytes.Get(doc.Record(1)), 1000u);
  // Headers, then two records of 96 bytes with 4 and 1000 bytes of data: the third record starts
  // at 1435, one byte lower than before.
  EXPECT_EQ(doc.Record(2) - doc.Image().bytes, 239 + 96 + 4 + 96 + 1000);
  EXPECT_EQ(doc.Values16(2), (std::vector<int16_t>{4, 5}));
  EXPECT_EQ(LayoutFault(doc.Image()), "");
  EXPECT_TRUE(doc.Modified());
}

TEST_F(PatchDocumentTest, ValidatePatchStopsAtRecordsOrDataOutsideTheImage) {
  TestPatch lying;
  lying.samples.push_back(Sample16(std::vector<int16_t>(10, 1)));
  lying.samples[0].dataBytes = 1001;  // odd and beyond the image: nothing may move
  TestPatch tooMany;
  tooMany.samples.push_back(Sample16({1}));
  // The header promises two samples while only one record follows.
  tooMany.sampleCount = 2;
  TestPatch huge;
  // One value above the limit. This gives a warning but still returns 1, unlike the damaged
  // layouts, which return 0.
  huge.samples.push_back(Sample8(std::vector<uint8_t>(kPatchMaxSampleValues + 1, 0x80)));
  const std::vector<uint8_t> two = PatchBytes(tooMany);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // The caller passes the number of samples to check. With 0 the lying record is not looked at,
    // so the result is 1 without a box.
    int count, result;
    std::vector<std::string> boxes;
  } cases[] = {
      {"data beyond the image",
       PatchBytes(lying),
       1,
       0,
       {"データが壊れています。音色(0)にアクセスできません"}},
      {"a record beyond the image",
       PatchBytes(tooMany),
       2,
       0,
       {"データが壊れています。音色データヘッダ(1)にアクセスできません"}},
      {"headers cut",
       std::vector<uint8_t>(two.begin(), two.begin() + 200),
       1,
       0,
       {"データが壊れています。音色ファイルヘッダにアクセスできません"}},
      {"too many values go on",
       PatchBytes(huge),
       1,
       1,
       {"データが大きすぎます。音色データ(0)は使用できません"}},
      {"a count of 0", PatchBytes(lying), 0, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDocument d;
    d.Use(c.bytes);
    EXPECT_EQ(d.ValidatePatch(c.count), c.result);
    EXPECT_EQ(d.boxes, c.boxes);
    // Neither a refusal nor a warning may change a byte. In the first case the odd size alone
    // would call for a repair, so the bounds have to be tested before it.
    EXPECT_EQ(d.Bytes(), c.bytes);
  }
}

// ---- reports --------------------------------------------------------------------------------------

TEST_F(PatchDocumentTest, SampleReportPrintsEveryField) {
  // 0x65 sets bits 0x40, 0x20, 0x04 and 0x01, which the last report line spells out as envelope,
  // sustain, loop and 16 bit. The clear bits are printed too, by their opposite names.
  TestPatchSample s = Sample16(std::vector<int16_t>(100, 0), 0x65);
  s.waveName = "Piano_C4";  // 7 characters are kept
  s.loopStart = 20;
  s.loopEnd = 180;
  // Fractions are printed as hundredths of a byte, cut and not rounded. For the start, 3/16 of a
  // two-byte value is 0.375 byte, so 20 prints as 20.37. For the end, 15/16 is 1.875 bytes, so 180
  // prints as 181.87.
  s.loopFractions = 0xF3;
  s.sampleRate = 44100;
  s.lowFrequency = 26986;
  s.rootFrequency = 261626;
  s.highFrequency = 4268980;
  s.tune = -3;
  s.balance = 9;
  s.scaleFrequency = -60;
  s.tremoloRate = 0xC8;
  TestPatch patch;
  patch.samples.push_back(s);
  doc.Use(PatchBytes(patch));
  std::string text;
  ASSERT_EQ(doc.ReportSample(0, text), 1);
  EXPECT_EQ(text,
            "\r\nサンプル: 0    音色名: Piano_C    オフセット: 0000EF    サイズ: 200\r\n"
            "ループ開始: 20.37(3)    ループ終了: 181.87(15)    ループ接点: 0.0000\r\n"
            "サンプル周波数: 44100    Low: 26.986    Root: 261.626    High: 4268.980\r\n"
            "Detune: -3    Balance: 9    Scale Freq: -60    Factor: 1024\r\n"
            "ERt: 3F 3F 3F 3F 3F 3F EVl: F6 F6 F6 00 00 00 S/R/D AM: 00 C8 00 FM: 00 00 00\r\n"
            "Modes: 65 Envlp/Sustn/NoRev/SnDir/Loopd/Signd/16bit\r\n");
  doc.SelectSample(0);
  doc.ShowSampleInfo();
  EXPECT_EQ(doc.info.text_, text);
}

TEST_F(PatchDocumentTest, ReportsOfLyingRecordsStayInsideTheImage) {
  TestPatchSample s = Sample8({1, 2, 3, 4}, PatchSampleModes::Looped);
  s.loopStart = 0xFFFFFFF0u;  // hundredths of it need 64 bits
  s.loopEnd = 2;
  // A record is found by stepping over the data sizes of those before it. This size therefore puts
  // record 1 outside the image, although its bytes are there.
  s.dataBytes = 1000000;  // far beyond the image
  TestPatch patch;
  patch.samples.push_back(s);
  patch.samples.push_back(Sample8({1}));
  doc.Use(PatchBytes(patch));
  std::string text;
  ASSERT_EQ(doc.ReportSample(0, text), 1);
  EXPECT_NE(text.find("ループ開始: 4294967280.00(0)    ループ終了: 2.00(0)\r\n"), std::string::npos) << text;
  EXPECT_EQ(doc.ReportSample(1, text), 0);
  EXPECT_EQ(doc.boxes,
            std::vector<std::string>{"データが壊れています。音色データヘッダ(1)にアクセスできません"});
  doc.boxes.clear();
  // Sample 0 still gets into the pane; the single box comes from sample 1.
  doc.ReportAllSamples();
  EXPECT_EQ(doc.boxes.size(), 1u) << "the report stops before the sample that fails";
  EXPECT_NE(doc.header.text_.find("サンプル: 0"), std::string::npos);
}

// The loop is smooth when the value at its end equals the value at its start. A point between two
// values is interpolated and the result counts sixteenths: start 0 plus 8/16 between 0 and 100 is
// 50, the end is 100, so the difference is 50 * 16 = 800.
TEST_F(PatchDocumentTest, LoopJunctionDifferenceInSixteenthsOfAValue) {
  struct Case {
    const char* what;
    TestPatchSample sample;
    // Unlike the fields in the record, these positions count values and not bytes.
    uint32_t s;
    int fs;
    uint32_t e;
    int fe;
    // The number of data bytes really present, which may be less than the record claims. With 4
    // bytes only the values 0 and 100 count. Start 1 reads 100; end 1000 falls back to the last
    // value and continues its slope by 15/16 to 193.75, and 93.75 * 16 = 1500.
    uint64_t inImage;
    int expected;
  } cases[] = {
      {"equal values", Sample16({5, 5, 5, 5}), 0, 0, 2, 0, 8, 0},
      {"a step", Sample16({0, 100, 200, 300}), 0, 0, 2, 0, 8, 3200},
      {"fractions interpolate", Sample16({0, 100, 200, 300}), 0, 8, 1, 0, 8, 800},
      {"the value after the last is extrapolated", Sample16({0, 10, 20, 30}), 0, 0, 3, 8, 8, 560},
      {"unsigned 16-bit", Sample16({int16_t(0x8000), int16_t(0x8010)}, 0x03), 0, 0, 1, 0, 4, 256},
      {"signed 8-bit", Sample8({0xFF, 0x01}), 0, 0, 1, 0, 2, 32},
      {"unsigned 8-bit", Sample8({0x80, 0x90}, 0x02), 0, 0, 1, 0, 2, 256},
      {"points past the image read its last value", Sample16({0, 100, 200, 300}), 1, 0, 1000, 15, 4, 1500},
      {"no value", Sample16({}), 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TestPatch patch;
    patch.samples.push_back(c.sample);
    std::vector<uint8_t> bytes = PatchBytes(patch);
    EXPECT_EQ(LoopJunctionDifference(bytes.data() + 239, c.s, c.fs, c.e, c.fe, c.inImage), c.expected)
        << c.what;
  }
}

TEST_F(PatchDocumentTest, LogOperationWritesASixtyCharacterTitleAndTheReports) {
  TestPatch patch;
  patch.samples.push_back(Sample16({1, 2}));
  doc.Use(PatchBytes(patch));
  doc.LogOperation("削除後");
  // Six characters before the title, three of title, a space and 50 signs make 60. Characters are
  // counted, not bytes: the title takes 9 bytes in UTF-8.
  const std::string line = "===== 削除後 " + std::string(50, '=');
  EXPECT_EQ(doc.header.text_.rfind("\r\n" + line + "\r\n\r\nGF1PATCH110    音色名: test\r\n", 0), 0u)
      << doc.header.text_;
  EXPECT_NE(doc.header.text_.find("サンプル: 0"), std::string::npos);
  std::string longTitle(70, 'x');
  doc.header.text_.clear();
  doc.LogOperation(longTitle.c_str());
  // A title that is too long is cut after 54 characters, leaving no room for closing signs. The 2
  // and the 4 are the line ends around the title line.
  EXPECT_EQ(doc.header.text_.substr(0, 2 + 60 + 4), "\r\n===== " + std::string(54, 'x') + "\r\n\r\n");
  doc.header.text_.clear();
  doc.LogOperation(nullptr);
  // Without a title the title line is left out and the reports start at once.
  EXPECT_EQ(doc.header.text_.rfind("GF1PATCH110", 0), 0u);
}

TEST_F(PatchDocumentTest, HeaderPaneKeepsItsNewestEntriesPastTheLimit) {
  TestPatch patch;
  patch.samples.push_back(Sample16({1, 2}));
  doc.Use(PatchBytes(patch));
  // The filling has no line start of its own, so the first place where the pane can be cut cleanly
  // is the new entry. Cutting just enough bytes to meet the limit would leave a tail of the
  // filling in front.
  doc.header.text_ = std::string(PatchDocument::kHeaderPaneLimit, 'a');
  doc.LogOperation("設定後");
  EXPECT_LE(doc.header.text_.size(), PatchDocument::kHeaderPaneLimit);
  EXPECT_EQ(doc.header.text_.rfind("\r\n===== 設定後", 0), 0u) << "cut where an entry starts";
}

// ---- undo and preview -----------------------------------------------------------------------------

TEST_F(PatchDocumentTest, UndoSwapsImageAndSelectionsAndTwiceRedoes) {
  TestPatch patch;
  patch.samples = {Sample16({1, 2}), Sample16({3, 4})};
  const std::vector<uint8_t> before = PatchBytes(patch);
  doc.Use(before);
  doc.SelectSample(1);
  doc.view.selection = {1, 2, 5, 2};
  // The document hands tree items around as plain pointers, so the address of a local is enough to
  // recognise the one it saved.
  int item = 0;
  doc.tree.item = &item;
  doc.SaveUndo();
  EXPECT_EQ(doc.Snapshot().fileItem, &item);
  doc.DeleteSample(1);
  doc.view.selection = {0, -1, -1, -1};
  const std::vector<uint8_t> after = doc.Bytes();
  doc.MarkModified(false);  // as after a save
  // Undo puts the saved state in place and keeps the present one in its stead, which is why a
  // second call works as redo. The selections travel with the image, since a sample number is
  // valid only for the image it was made in.
  doc.Undo();
  EXPECT_EQ(doc.Bytes(), before);
  EXPECT_EQ(doc.SelectedSample(), 1);
  EXPECT_EQ(doc.view.selection.end, 5);
  EXPECT_TRUE(doc.Modified()) << "closing must not drop the undone state";
  doc.Undo();
  EXPECT_EQ(doc.Bytes(), after);
  EXPECT_EQ(doc.SelectedSample(), 0);
  EXPECT_EQ(doc.view.selection.start, -1);
  doc.ClearUndo();
  EXPECT_FALSE(doc.HasUndo());
  // With nothing saved, Undo has to leave the image as it is.
  doc.Undo();
  EXPECT_EQ(doc.Bytes(), after);
}

TEST_F(PatchDocumentTest, PreviewImageHoldsOneSilentCaptureSampleAndLeavesThePatchAlone) {
  TestPatch patch;
  patch.samples.push_back(Sample16({1, 2}));
  doc.Use(PatchBytes(patch));
  doc.SelectSample(0);
  doc.ToggleTonePreview();
  ASSERT_TRUE(doc.PreviewOn());
  EXPECT_FALSE(doc.Modified());
  EXPECT_EQ(doc.PreviewSample(), 0);
  // While the preview is on, the current image is the preview's own, so the patch itself is
  // neither shown nor marked as modified.
  EXPECT_EQ(&doc.CurrentImage(), &doc.PreviewImage());
  EXPECT_EQ(LayoutFault(doc.PreviewImage()), "");
  const uint8_t* h = doc.PreviewImage().SampleHeader(0);
  ASSERT_NE(h, nullptr);
  // 2097120 bytes are 0xFFFF0 values of 16 bits, the most a sample may hold.
  EXPECT_EQ(S::dataBytes.Get(h), 0x1FFFE0u);
  EXPECT_EQ(S::sampleRate.Get(h), 44100);
  EXPECT_EQ(S::modes.Get(h), 0x61);
  EXPECT_NE(doc.header.text_.find("===== 音色プレビュー表示"), std::string::npos);
  EXPECT_NE(doc.info.text_.find("サイズ: 2097120"), std::string::npos) << "the preview's sample is shown";
  doc.ToggleTonePreview();
  EXPECT_FALSE(doc.PreviewOn());
  EXPECT_EQ(doc.PreviewSample(), -1);
  EXPECT_NE(doc.header.text_.find("===== 音色プレビュー解除"), std::string::npos);
  // With the preview off, the info pane is back at the patch's selected sample, whose two values
  // take 4 bytes.
  EXPECT_NE(doc.info.text_.find("サイズ: 4"), std::string::npos);
}

}  // namespace

namespace {

TEST(PatchDocumentTree, OpeningWalksTheTreeAlongThePathIgnoringCase) {
  TestDocument doc;
  using Node = MemoryTree::Node;
  // Built from the leaf upwards because a braced list copies the nodes it is given. Changes to
  // these locals later on would not reach the tree, so the checks below go through doc.tree.
  Node file{"Piano.PAT", "/home/u/Pats/Piano.PAT", {}};
  Node other{"other", "/home/u/other", {}};
  Node pats{"pats", "/home/u/Pats", {other, file}};
  Node home{"home", "/home", {Node{"u", "/home/u", {pats}}}};
  doc.tree.roots = {Node{"/", "/", {Node{"etc", "/etc", {}}, home}}};
  doc.ShowFileInTree("/home/U/Pats/piano.pat");
  ASSERT_NE(doc.tree.item, nullptr);
  EXPECT_EQ(doc.tree.PathOf(doc.tree.item), "/home/u/Pats/Piano.PAT");
  EXPECT_TRUE(doc.tree.roots[0].expanded);
  // Child 1 of the root is "home", as "etc" comes first; from there the way leads through "u" to
  // "pats".
  EXPECT_TRUE(doc.tree.roots[0].children[1].children[0].children[0].expanded);
  EXPECT_FALSE(doc.tree.roots[0].children[0].expanded) << "only the folders on the way";
  // The current item has the path already: no walk.
  doc.ShowFileInTree("/home/u/Pats/Piano.PAT");
  // Still one selection in total, so the second call did not select again.
  EXPECT_EQ(doc.tree.selections, 1);
  // A path the tree does not hold selects nothing.
  doc.tree.item = nullptr;
  doc.ShowFileInTree("/home/u/none/x.pat");
  EXPECT_EQ(doc.tree.item, nullptr);
}

}  // namespace

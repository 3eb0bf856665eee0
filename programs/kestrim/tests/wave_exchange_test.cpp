// WAVE export, import, insertion and the clipboard's memory blocks of the patch document.
#include <cstring>
#include <memory>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/base/base.h"
#include "programs/kestrim/tests/helpers/test_document.h"

namespace {

using S = PatchSampleHeader;

// Low byte first, as WAVE files store numbers: 0xFFFE becomes FE FF. Bits above the sixteenth are
// dropped. The braces build the string from two characters, so zero bytes are kept.
std::string U16(uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
// The id must be four characters long. The size counts the body alone, and no pad byte follows an
// odd body.
std::string Chunk(const std::string& id, const std::string& body) {
  return id + U32(uint32_t(body.size())) + body;
}
// Builds the 16-byte PCM form of the chunk body. The byte rate and frame size are derived from the
// other values: one channel of 16 bits at 44100 Hz gives 88200 and 2. Cases that need a longer
// body append to the result.
std::string Fmt(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t tag = 1) {
  return U16(tag) + U16(channels) + U32(rate) + U32(rate * channels * bits / 8) + U16(channels * bits / 8) +
         U16(bits);
}
// The RIFF size covers the form name and everything after it. With four data bytes and nothing
// between, that is 4 + 24 + 12 = 40.
std::string Wave(const std::string& fmtBody, const std::string& data, const std::string& between = "") {
  return Chunk("RIFF", "WAVE" + Chunk("fmt ", fmtBody) + between + Chunk("data", data));
}

// A memory file over a copy of the bytes in a block of exactly their size.
class MemoryWave {
 public:
  // The room is extra zeroed space behind the bytes, and it counts as part of the file. Tests that
  // write pass an empty string and the space they need; tests that read leave it at 0, so the file
  // ends exactly where the bytes do.
  explicit MemoryWave(const std::string& bytes, size_t room = 0)
      : block_(new char[std::max<size_t>(1, bytes.size() + room)]()) {
    std::memcpy(block_.get(), bytes.data(), bytes.size());
    MMIOINFO info;
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = block_.get();
    info.cchBuffer = int32_t(bytes.size() + room);
    file_ = mmioOpen(nullptr, &info, MMIO_READWRITE);
    size_ = bytes.size() + room;
  }
  // The destructor body runs before the members are destroyed, so the file is closed while its
  // buffer still exists.
  ~MemoryWave() { mmioClose(file_, 0); }
  HMMIO get() const { return file_; }
  std::string Bytes(size_t n) const { return std::string(block_.get(), std::min(n, size_)); }

 private:
  std::unique_ptr<char[]> block_;
  HMMIO file_ = nullptr;
  size_t size_ = 0;
};

class WaveTest : public ::testing::Test {
 protected:
  // Each test starts with a patch that has no samples, so the first one imported gets index 0.
  void SetUp() override {
    SetActiveCodePageForTesting(CodePage::Utf8);
    doc.Use(PatchBytes(TestPatch()));
  }
  TestDocument doc;
};

// In the modes, bit 0 means 16-bit values and bit 1 unsigned ones. WAVE wants 16-bit signed and
// 8-bit unsigned, so the other two forms have their top bit flipped: 0x8001 becomes 1, 0x7FFF
// becomes 0xFFFF and the 8-bit 5 becomes 0x85.
TEST_F(WaveTest, WritesTheHeaderAndTheValuesInWaveForm) {
  struct Case {
    const char* what;
    TestPatchSample sample;
    // Both ends are value indexes, not byte offsets, and the last is included: 5 to 5 writes one
    // value.
    uint32_t first, last;
    std::string data;
  } cases[] = {
      {"16-bit signed as it is", Sample16({1, -2, 3}), 0, 2, U16(1) + U16(0xFFFE) + U16(3)},
      {"16-bit unsigned made signed", Sample16({int16_t(0x8001), 0x7FFF}, 0x03), 0, 1, U16(1) + U16(0xFFFF)},
      {"8-bit unsigned as it is", Sample8({0x80, 0x90}, 0x02), 1, 1, "\x90"},
      {"8-bit signed made unsigned, one value, no pad byte", Sample8({0, 1, 2, 3, 4, 5, 6}), 5, 5, "\x85"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDocument d;
    TestPatch patch;
    patch.samples = {c.sample};
    patch.samples[0].sampleRate = 22050;
    d.Use(PatchBytes(patch));
    const uint32_t per = c.sample.modes & 1 ? 2 : 1;
    MemoryWave file("", 100);
    ASSERT_EQ(d.WriteWaveRange(file.get(), 0, c.first, c.last), 1);
    const std::string expected =
        Chunk("RIFF", "WAVE" + Chunk("fmt ", Fmt(1, 22050, 8 * per)) + Chunk("data", c.data));
    EXPECT_EQ(file.Bytes(expected.size() + 1).substr(0, expected.size()), expected);
    // The block was zeroed and is longer than the result, so a stray non-zero byte directly behind
    // the data would show here.
    EXPECT_EQ(file.Bytes(100)[expected.size()], '\0') << "nothing after the data";
    if (c.data.size() == 1) {
      EXPECT_EQ(expected.size(), 45u);
    }
  }
  // The golden header of 16-bit mono at 44100 Hz with 4 data bytes.
  TestPatch patch;
  patch.samples = {Sample16({0x1234, 0x5678})};
  doc.Use(PatchBytes(patch));
  MemoryWave file("", 48);
  ASSERT_EQ(doc.WriteWaveRange(file.get(), 0, 0, 1), 1);
  // Spelled out by hand so that a mistake in the helpers above cannot hide one in the writer. 40
  // is 36 bytes of header after the size field plus 4 of data, 44 AC is 44100 and 88 58 01 is
  // 88200, each low byte first.
  const uint8_t golden[48] = {'R',  'I',  'F', 'F', 40,   0,    0, 0, 'W',  'A',  'V',  'E',
                              'f',  'm',  't', ' ', 16,   0,    0, 0, 1,    0,    1,    0,
                              0x44, 0xAC, 0,   0,   0x88, 0x58, 1, 0, 2,    0,    16,   0,
                              'd',  'a',  't', 'a', 4,    0,    0, 0, 0x34, 0x12, 0x78, 0x56};
  EXPECT_EQ(file.Bytes(48), std::string(reinterpret_cast<const char*>(golden), 48));
  // 46 bytes hold the 44-byte header and only one of the two values.
  MemoryWave tooSmall("", 46);
  EXPECT_EQ(doc.WriteWaveRange(tooSmall.get(), 0, 0, 1), 0) << "a write that does not fit fails";
  // The sample has values 0 and 1, so a range ending at 2 is refused although the file has room
  // for it.
  EXPECT_EQ(doc.WriteWaveRange(file.get(), 0, 1, 2), 0) << "past the sample";
}

TEST_F(WaveTest, RoundTripsKeepTheValuesInWaveForm) {
  struct Case {
    TestPatchSample sample;
    std::vector<uint8_t> read;  // what comes back: 16-bit signed or 8-bit unsigned
    // An imported sample takes the form WAVE uses, whatever the source was: 16-bit values come
    // back with bit 1 clear (0x61), 8-bit ones with it set (0x62).
    uint8_t modes;
  } cases[] = {
      {Sample16({-5, 0, 32767}), {0xFB, 0xFF, 0, 0, 0xFF, 0x7F}, 0x61},
      {Sample16({int16_t(0x8000), int16_t(0xFFFF)}, 0x03), {0, 0, 0xFF, 0x7F}, 0x61},
      {Sample8({0x00, 0x7F, 0x80}), {0x80, 0xFF, 0x00}, 0x62},
      {Sample8({0x00, 0x7F, 0x80}, 0x02), {0x00, 0x7F, 0x80}, 0x62},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    TestDocument d;
    TestPatch patch;
    patch.samples = {c.sample};
    d.Use(PatchBytes(patch));
    // The data is counted in bytes, so 16-bit samples are halved to get values; the last index
    // passed below is one less.
    const uint32_t values = uint32_t(c.sample.data.size() / (c.sample.modes & 1 ? 2 : 1));
    const std::string path = folder / "round.wav";
    HMMIO out = mmioOpen(path.c_str(), nullptr, MMIO_WRITE | MMIO_CREATE);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(d.WriteWaveRange(out, 0, 0, values - 1), 1);
    // Closed before it is opened again, so that everything written has reached the file.
    mmioClose(out, 0);
    HMMIO in = mmioOpen(path.c_str(), nullptr, MMIO_READ);
    ASSERT_EQ(d.ReadWaveAsSamples(in, path.c_str()), 1);
    mmioClose(in, 0);
    // The import is appended behind the original, which keeps index 0.
    EXPECT_EQ(d.Data(1), c.read);
    EXPECT_EQ(S::modes.Get(d.Record(1)), c.modes);
    // The name comes from the path without its folder and is cut to seven characters, so
    // "round.wav" loses its last two.
    EXPECT_EQ(S::waveName.Get(d.Record(1)), "round.w");
    EXPECT_EQ(LayoutFault(d.Image()), "");
    EXPECT_TRUE(d.Modified());
  }
}

TEST_F(WaveTest, StereoBecomesTwoSamplesLeftFirst) {
  std::string data;
  // Frames are interleaved, left then right. The two channels hold different ranges, so swapped or
  // mixed channels would be noticed.
  for (int f = 0; f < 1000; ++f) data += U16(uint32_t(f)) + U16(uint32_t(0x8000 + f));
  MemoryWave file(Wave(Fmt(2, 32000, 16), data));
  ASSERT_EQ(doc.ReadWaveAsSamples(file.get(), nullptr), 1);
  ASSERT_EQ(doc.Image().SampleCount(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    // 1000 frames of one 16-bit value per channel.
    EXPECT_EQ(S::dataBytes.Get(doc.Record(i)), 2000u);
    EXPECT_EQ(S::modes.Get(doc.Record(i)), 0x61);
    EXPECT_EQ(S::sampleRate.Get(doc.Record(i)), 32000);
    // Without a path there is nothing to name the samples after.
    EXPECT_EQ(S::waveName.Get(doc.Record(i)), "");
  }
  EXPECT_EQ(doc.Values16(0)[999], 999);
  EXPECT_EQ(doc.Values16(1)[1], int16_t(0x8001));
  EXPECT_EQ(LayoutFault(doc.Image()), "");
}

TEST_F(WaveTest, MalformedOrUnusableWavesChangeNothing) {
  const std::string mono = std::string(10, '\x40');
  const std::string good = Wave(Fmt(1, 8000, 8), mono);
  struct Case {
    const char* what;
    std::string bytes;
    // Serves three checks: the return value, the number of samples in a patch that began empty,
    // and whether the document counts as modified. The case cut at 30 bytes keeps only 10 of the
    // 16 bytes of its fmt body.
    int result;
  } cases[] = {
      {"a good one", good, 1},
      {"an 18-byte fmt with its extra size", Wave(Fmt(1, 8000, 8) + U16(0), mono), 1},
      {"a chunk before the data", Wave(Fmt(1, 8000, 8), mono, Chunk("LIST", "INFOxxxx")), 1},
      {"a 20-byte fmt", Wave(Fmt(1, 8000, 8) + U32(0), mono), 0},
      {"not PCM", Wave(Fmt(1, 8000, 8, 3), mono), 0},
      {"no channel", Wave(Fmt(0, 8000, 8), mono), 0},
      {"three channels", Wave(Fmt(3, 8000, 8), mono), 0},
      {"24 bits", Wave(Fmt(1, 8000, 24), mono), 0},
      {"a rate a sample cannot hold", Wave(Fmt(1, 96000, 8), mono), 0},
      {"no data chunk", Chunk("RIFF", "WAVE" + Chunk("fmt ", Fmt(1, 8000, 8))), 0},
      {"no fmt chunk", Chunk("RIFF", "WAVE" + Chunk("data", mono)), 0},
      {"not a WAVE form", Chunk("RIFF", "AVI " + Chunk("fmt ", Fmt(1, 8000, 8))), 0},
      {"cut in the fmt chunk", good.substr(0, 30), 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDocument d;
    d.Use(PatchBytes(TestPatch()));
    MemoryWave file(c.bytes);
    EXPECT_EQ(d.ReadWaveAsSamples(file.get(), nullptr), c.result);
    EXPECT_EQ(d.Image().SampleCount(), uint32_t(c.result));
    EXPECT_EQ(d.Modified(), c.result == 1);
    EXPECT_TRUE(d.boxes.empty());
  }
  // A data chunk that claims more than there is gives what is there.
  std::string lying = good;
  // The data size is the four bytes just before the ten data bytes, so this is its low byte, at
  // offset 54 - 10 - 4 = 40. It now claims 200 bytes instead of 10.
  lying[lying.size() - mono.size() - 4] = char(200);
  MemoryWave file(lying);
  EXPECT_EQ(doc.ReadWaveAsSamples(file.get(), nullptr), 1);
  EXPECT_EQ(S::dataBytes.Get(doc.Record(0)), 10u);
}

TEST_F(WaveTest, TooManyFramesAreCutWithABoxAndFullPatchesRefuse) {
  MemoryWave big(Wave(Fmt(1, 8000, 8), std::string(kPatchMaxSampleValues + 10, '\x80')));
  // Cutting is not a failure: the import still returns 1, and the user is told by a single box.
  ASSERT_EQ(doc.ReadWaveAsSamples(big.get(), nullptr), 1);
  EXPECT_EQ(doc.boxes, std::vector<std::string>{"データが大きすぎます。先頭の部分を使用します"});
  EXPECT_EQ(S::dataBytes.Get(doc.Record(0)), kPatchMaxSampleValues);

  TestPatch full;
  // 254 samples leave one free place below the limit of 255. The stereo file needs two and is
  // refused as a whole, without its left channel being added; the mono file then takes the last
  // place.
  for (int i = 0; i < 254; ++i) full.samples.push_back(Sample8({1}));
  doc.Use(PatchBytes(full));
  const std::vector<uint8_t> before = doc.Bytes();
  MemoryWave stereo(Wave(Fmt(2, 8000, 8), "abcd"));
  EXPECT_EQ(doc.ReadWaveAsSamples(stereo.get(), nullptr), 0) << "two channels need two places";
  EXPECT_EQ(doc.Bytes(), before);
  MemoryWave mono(Wave(Fmt(1, 8000, 8), "ab"));
  EXPECT_EQ(doc.ReadWaveAsSamples(mono.get(), nullptr), 1);
  EXPECT_EQ(doc.Image().SampleCount(), 255u);
}

TEST_F(WaveTest, InsertWaveConvertsTheFirstChannelToTheSamplesForm) {
  std::string bytes8;
  // Left counts up from 0 and right stays at 200, so a value taken from the wrong channel stands
  // out.
  for (int f = 0; f < 100; ++f) bytes8 += char(f), bytes8 += char(200);  // stereo: right ignored
  const std::string wave8 = Wave(Fmt(2, 8000, 8), bytes8);
  const std::string wave16 = Wave(Fmt(1, 8000, 16), U16(0x1234) + U16(0xFF80));
  struct Case {
    const char* what;
    TestPatchSample sample;
    const std::string* wave;
    uint32_t frames;
    // Low byte first. Frame 0 of the 8-bit wave is 0, the lowest unsigned value, and becomes the
    // lowest value of each form: 0x8000 signed 16-bit, 0x80 signed 8-bit, 0 unsigned. The 16-bit
    // 0x1234 becomes 0x9234 when made unsigned; 8-bit samples keep just its high byte, 0x12 signed
    // or 0x92 unsigned.
    std::vector<uint8_t> firstInserted;  // the bytes of the first new value
  } cases[] = {
      {"8-bit into 16-bit signed", Sample16(std::vector<int16_t>(20, 7)), &wave8, 100, {0x00, 0x80}},
      {"8-bit into 16-bit unsigned", Sample16(std::vector<int16_t>(20, 7), 0x03), &wave8, 100, {0x00, 0x00}},
      {"8-bit into 8-bit signed", Sample8(std::vector<uint8_t>(20, 7)), &wave8, 100, {0x80}},
      {"8-bit into 8-bit unsigned", Sample8(std::vector<uint8_t>(20, 7), 0x02), &wave8, 100, {0x00}},
      {"16-bit into 16-bit unsigned", Sample16(std::vector<int16_t>(20, 7), 0x03), &wave16, 2, {0x34, 0x92}},
      {"16-bit into 8-bit signed", Sample8(std::vector<uint8_t>(20, 7)), &wave16, 2, {0x12}},
      {"16-bit into 8-bit unsigned", Sample8(std::vector<uint8_t>(20, 7), 0x02), &wave16, 2, {0x92}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDocument d;
    TestPatch patch;
    patch.samples = {c.sample};
    d.Use(PatchBytes(patch));
    MemoryWave file(*c.wave);
    // Returns the number of frames inserted, not 1 as the import does. Position 10 lies in the
    // middle of the 20 values, so both the old values before it and those after it must survive.
    ASSERT_EQ(d.InsertWave(file.get(), 0, 10), c.frames);
    const uint32_t per = c.sample.modes & 1 ? 2 : 1;
    std::vector<uint8_t> data = d.Data(0);
    ASSERT_EQ(data.size(), (20 + c.frames) * per);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 10 * per, data.begin() + 11 * per), c.firstInserted);
    // The old values are all 7, and the low byte comes first, so this byte is 7 in the 8-bit and
    // the 16-bit forms alike.
    EXPECT_EQ(data[(10 + c.frames) * per], 7) << "value 10 onward moved up";
    EXPECT_NE(d.header.text_.find("===== 挿入後"), std::string::npos);
    EXPECT_EQ(LayoutFault(d.Image()), "");
  }
  // The 8-bit frames into 16-bit signed: each byte × 256 − 0x8000.
  TestDocument d;
  TestPatch patch;
  patch.samples = {Sample16(std::vector<int16_t>(20, 7))};
  d.Use(PatchBytes(patch));
  MemoryWave file(wave8);
  ASSERT_EQ(d.InsertWave(file.get(), 0, 10), 100u);
  // Frame 0 gives -32768 and frame 99 gives 25344 - 32768 = -7424.
  for (int f = 0; f < 100; ++f) ASSERT_EQ(d.Values16(0)[10 + f], int16_t(f * 256 - 0x8000)) << f;
  // Losing 50 bytes takes away 25 stereo frames of two bytes each, while the chunk still claims
  // all 200 bytes.
  MemoryWave bad(wave8.substr(0, wave8.size() - 50));
  const std::vector<uint8_t> before = d.Bytes();
  EXPECT_EQ(d.InsertWave(bad.get(), 0, 0), 100u - 25) << "the frames that are there";
  // A format tag other than 1 is not PCM, so no frame is inserted.
  MemoryWave refused(Wave(Fmt(1, 8000, 8, 2), "ab"));
  EXPECT_EQ(d.InsertWave(refused.get(), 0, 0), 0u);
}

TEST_F(WaveTest, ClipboardBlocksRoundTrip) {
  TestPatch patch;
  TestPatchSample named = Sample16({10, 20, 30, 40, 50});
  // The source has a name so that the empty name of the pasted sample proves it was not carried
  // over.
  named.waveName = "named";
  patch.samples = {named};
  doc.Use(PatchBytes(patch));
  // Values 1 to 3, both included, are three 16-bit values: the 6 bytes behind the 44 of header.
  HGLOBAL range = doc.WaveBlockOf(0, 1, 3, false);
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(GlobalSize(range), 44u + 6);
  ASSERT_EQ(doc.ReadWaveBlock(range), 1);
  EXPECT_EQ(doc.Values16(1), (std::vector<int16_t>{20, 30, 40}));
  EXPECT_EQ(S::waveName.Get(doc.Record(1)), "") << "a pasted sample has no name";
  // Position 5 is just behind the last of the five values, so inserting there appends. Reading the
  // block earlier did not use it up: it can be pasted again and stays the caller's to free.
  ASSERT_EQ(doc.InsertWaveBlock(range, 0, 5), 3u);
  EXPECT_EQ(doc.Values16(0), (std::vector<int16_t>{10, 20, 30, 40, 50, 20, 30, 40}));
  GlobalFree(range);
  // With the last argument true the range is ignored: 0 to 0 would be one value, yet the block
  // holds all three of the pasted sample.
  HGLOBAL whole = doc.WaveBlockOf(1, 0, 0, true);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(GlobalSize(whole), 44u + 6);
  GlobalFree(whole);
  // There are only two samples by now, so index 5 gives no block; neither does a range whose first
  // value lies after its last.
  EXPECT_EQ(doc.WaveBlockOf(5, 0, 0, true), nullptr);
  EXPECT_EQ(doc.WaveBlockOf(0, 3, 2, false), nullptr);
}

}  // namespace

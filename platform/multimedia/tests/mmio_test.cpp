// RIFF file I/O: the chunk walk over well-formed and lying input, the same bytes through a
// disk file and a memory block, and writing with patched chunk sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/multimedia/multimedia.h"

namespace {

// Low byte first, as RIFF stores its sizes: 1000 (0x3E8) becomes E8 03 00 00. The string is built
// from a character list, so zero bytes stay in it instead of ending it.
std::string U32(uint32_t v) {
  return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

// Writes the declared size as given and adds no pad byte, so a case can make the header disagree
// with the data that follows.
std::string Chunk(const std::string& id, const std::string& data, uint32_t declared) {
  return id + U32(declared) + data;
}
// The honest chunk: the size is taken from the data, and odd data gets a pad byte that the size
// does not count. "xyz" declares 3 but takes 4 + 4 + 3 + 1 = 12 bytes.
std::string Chunk(const std::string& id, const std::string& data) {
  std::string c = Chunk(id, data, uint32_t(data.size()));
  if (data.size() & 1) c += '\0';
  return c;
}

// 24 bytes in all, an 8-byte header and 16 bytes of filler. The walk only needs to find this chunk
// and never reads its contents.
const std::string kFmt = Chunk("fmt ", std::string(16, '\x01'));
const std::string kData = "abcdef";

// The form's size counts the "WAVE" type and the body but not the first 8 bytes. The parameter is
// 64 bits wide so that -1 can mean "work it out" while 0xFFFFFFF0 is still passed on as a claim.
std::string Riff(const std::string& body, int64_t declared = -1) {
  return "RIFF" + U32(declared < 0 ? uint32_t(4 + body.size()) : uint32_t(declared)) + "WAVE" + body;
}

// What a reader of a WAVE finds: the form, its "fmt " chunk, and the "data" chunk's size and
// the bytes a read of the declared size gives.
struct Walk {
  bool form = false, format = false, data = false;
  uint32_t dataSize = 0;
  std::string dataRead;
};

// Expects the handle at the start of the input. Each failed step returns what was found so far,
// and the handle stays the caller's to close.
Walk WalkWave(HMMIO h) {
  Walk w;
  MMCKINFO form;
  form.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  if (mmioDescend(h, &form, nullptr, MMIO_FINDRIFF) != 0) return w;
  w.form = true;
  MMCKINFO chunk;
  chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
  if (mmioDescend(h, &chunk, &form, MMIO_FINDCHUNK) == 0) {
    w.format = true;
    // Leaves the fmt chunk, so that the next search starts at the chunk after it.
    mmioAscend(h, &chunk, 0);
  } else {
    // The failed search has moved past the chunks, so go back to the first one. The form's data
    // begins with its 4-byte type, hence offset 8 + 4 = 12 for a form at the start of the file.
    mmioSeek(h, int32_t(form.dwDataOffset + 4), SEEK_SET);
  }
  chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
  if (mmioDescend(h, &chunk, &form, MMIO_FINDCHUNK) != 0) return w;
  w.data = true;
  // The size as the descent reports it, which the cases expect to be cut to what is there: 6 for a
  // chunk that declares 1000.
  w.dataSize = chunk.cksize;
  // Read what the file claims, as a careless reader would; only the bytes there come back.
  std::vector<char> buffer(1 << 16);
  const int32_t n = mmioRead(h, buffer.data(), int32_t(std::min<size_t>(buffer.size(), 0x10000)));
  // The read does not stop at the chunk's end, so the surplus is cut here. With "trailing bytes"
  // after the form it returns 6 + 14 = 20 bytes, of which the chunk owns 4.
  if (n > 0) w.dataRead.assign(buffer.data(), size_t(std::min<int32_t>(n, int32_t(chunk.cksize))));
  return w;
}

struct Case {
  const char* name;
  std::string bytes;
  bool form, format, data;
  uint32_t dataSize;
  std::string dataRead;
};

// The lying sizes are built from the parts. A form of 4 + 24 + 8 + 4 = 40 bytes leaves room for 4
// of the 6 data bytes, and one of 4 + 24 = 28 ends just before the data header. A junk chunk that
// claims 4 GB swallows the data chunk behind it, so that one must not be found.
std::vector<Case> Cases() {
  const std::string wave = Riff(kFmt + Chunk("data", kData));
  return {
      {"well-formed", wave, true, true, true, 6, kData},
      {"odd chunk with pad before the data", Riff(kFmt + Chunk("odd ", "xyz") + Chunk("data", kData)), true,
       true, true, 6, kData},
      {"data claims more than the file holds", Riff(kFmt + Chunk("data", kData, 1000)), true, true, true, 6,
       kData},
      {"data claims more than the form holds",
       Riff(kFmt + Chunk("data", kData, 100), 4 + int64_t(kFmt.size()) + 8 + 4) + "trailing bytes", true,
       true, true, 4, "abcd"},
      {"form ends before the data chunk", Riff(kFmt + Chunk("data", kData), 4 + int64_t(kFmt.size())), true,
       true, false, 0, ""},
      {"form claims more than the file", Riff(kFmt + Chunk("data", kData), 0xFFFFFFF0), true, true, true, 6,
       kData},
      {"chunk before the data claims 4 GB",
       Riff(kFmt + Chunk("junk", "1234", 0xFFFFFFFE) + Chunk("data", kData)), true, true, false, 0, ""},
      {"data header cut short", Riff(kFmt) + "dat", true, true, false, 0, ""},
      {"data size cut short", Riff(kFmt) + "data" + std::string("\x06\x00", 2), true, true, false, 0, ""},
      {"form header cut short", "RIFF" + U32(100) + "WA", false, false, false, 0, ""},
      {"four bytes", "RIFF", false, false, false, 0, ""},
      {"empty", "", false, false, false, 0, ""},
      {"another form", "RIFF" + U32(4) + "AVI ", false, false, false, 0, ""},
      {"no fmt chunk", Riff(Chunk("data", kData)), true, false, true, 6, kData},
  };
}

// Takes over the handle and closes it. A failed ASSERT leaves only this helper, so the remaining
// cases still run.
void ExpectWalk(const Case& c, HMMIO h) {
  ASSERT_NE(h, nullptr);
  const Walk w = WalkWave(h);
  EXPECT_EQ(w.form, c.form);
  EXPECT_EQ(w.format, c.format);
  EXPECT_EQ(w.data, c.data);
  EXPECT_EQ(w.dataSize, c.dataSize);
  EXPECT_EQ(w.dataRead, c.dataRead);
  EXPECT_EQ(mmioClose(h, 0), 0u);
}

TEST(Mmio, ChunkWalkOverWellFormedAndLyingInputThroughFileAndMemory) {
  ScratchFolder folder;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("disk file");
      const std::string path = folder.Write("case.wav", c.bytes);
      ExpectWalk(c, mmioOpen(path.c_str(), nullptr, MMIO_READ));
    }
    {
      SCOPED_TRACE("memory block");
      // A block of exactly the input's size, so a read past it is seen by the sanitizer.
      std::unique_ptr<char[]> block(new char[std::max<size_t>(c.bytes.size(), 1)]);
      std::memcpy(block.get(), c.bytes.data(), c.bytes.size());
      MMIOINFO info;
      info.fccIOProc = FOURCC_MEM;
      info.pchBuffer = block.get();
      // The size comes from the input and not from the block: the empty case has a one-byte block
      // but declares 0 bytes.
      info.cchBuffer = int32_t(c.bytes.size());
      ExpectWalk(c, mmioOpen(nullptr, &info, MMIO_READ));
    }
  }
}

// Writes a WAVE as the editor does: form, fmt chunk, data chunk created with a wrong size
// that the ascent corrects, and the form's size patched by the ascent too.
void WriteWave(HMMIO h, const std::string& data, bool* ok) {
  // Once a step fails, ok stays false and the && chains skip the later calls. The form is ascended
  // last because its size covers both chunks.
  MMCKINFO form;
  form.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  *ok = mmioCreateChunk(h, &form, MMIO_CREATERIFF) == 0;
  MMCKINFO chunk;
  chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
  chunk.cksize = 16;
  *ok = *ok && mmioCreateChunk(h, &chunk, 0) == 0 && mmioWrite(h, std::string(16, '\x01').data(), 16) == 16 &&
        mmioAscend(h, &chunk, 0) == 0;
  chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
  chunk.cksize = 0;
  *ok = *ok && mmioCreateChunk(h, &chunk, 0) == 0 &&
        mmioWrite(h, data.data(), int32_t(data.size())) == int32_t(data.size()) &&
        mmioAscend(h, &chunk, 0) == 0;
  *ok = *ok && mmioAscend(h, &form, 0) == 0;
}

TEST(Mmio, WritingPatchesTheSizesOfCreatedChunksOnDiskAndInMemory) {
  const std::string expected = Riff(kFmt + Chunk("data", kData));
  // 12 bytes of form header, 24 of fmt chunk and 8 of data header make 44.
  ASSERT_EQ(expected.size(), 44u + kData.size());
  ScratchFolder folder;
  const std::string path = folder / "out.wav";
  HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_WRITE | MMIO_CREATE);
  ASSERT_NE(h, nullptr);
  bool ok = false;
  WriteWave(h, kData, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(mmioClose(h, 0), 0u);
  std::ifstream in(path, std::ios::binary);
  std::stringstream disk;
  disk << in.rdbuf();
  EXPECT_EQ(disk.str(), expected);

  // The block has exactly the expected size, and its filler would show up in the comparison
  // wherever a byte was not written.
  std::vector<char> block(expected.size(), '\x55');
  MMIOINFO info;
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = block.data();
  info.cchBuffer = int32_t(block.size());
  h = mmioOpen(nullptr, &info, MMIO_READWRITE);
  ASSERT_NE(h, nullptr);
  WriteWave(h, kData, &ok);
  EXPECT_TRUE(ok);
  // Compared while the handle is still open, so the data and the patched sizes must already be in
  // the block itself.
  EXPECT_EQ(std::string(block.begin(), block.end()), expected);
  // The bytes written read back as the same WAVE through the same handle.
  EXPECT_EQ(mmioSeek(h, 0, SEEK_SET), 0);
  const Walk w = WalkWave(h);
  EXPECT_TRUE(w.format);
  EXPECT_EQ(w.dataRead, kData);
  mmioClose(h, 0);
}

TEST(Mmio, AMemoryFileStaysInsideItsBlock) {
  std::vector<char> block(10, 'x');
  MMIOINFO info;
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = block.data();
  info.cchBuffer = int32_t(block.size());
  HMMIO h = mmioOpen(nullptr, &info, MMIO_READWRITE);
  ASSERT_NE(h, nullptr);
  // The block is 10 bytes long. Position 10, its end, is allowed, but 11 is not.
  EXPECT_EQ(mmioSeek(h, 11, SEEK_SET), -1);
  EXPECT_EQ(mmioSeek(h, -1, SEEK_SET), -1);
  EXPECT_EQ(mmioSeek(h, 8, SEEK_SET), 8);
  EXPECT_EQ(mmioWrite(h, "abcd", 4), 2);  // only what fits
  // With no room left the write fails with -1 instead of reporting 0 bytes. A read at the end,
  // below, does return 0.
  EXPECT_EQ(mmioWrite(h, "abcd", 4), -1);
  char buffer[8];
  EXPECT_EQ(mmioSeek(h, 0, SEEK_END), 10);
  EXPECT_EQ(mmioRead(h, buffer, 8), 0);
  EXPECT_EQ(mmioSeek(h, -3, SEEK_END), 7);
  EXPECT_EQ(mmioRead(h, buffer, 8), 3);
  // Bytes 7 to 9: one untouched x and the two letters that fitted.
  EXPECT_EQ(std::string(buffer, 3), "xab");
  // A chunk created near the end cannot write its header past the block.
  EXPECT_EQ(mmioSeek(h, 6, SEEK_SET), 6);
  MMCKINFO chunk;
  chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
  // Only 4 bytes remain from position 6, and a chunk header needs 8.
  EXPECT_NE(mmioCreateChunk(h, &chunk, 0), 0u);
  mmioClose(h, 0);
  // Only the bytes before the chunk are compared, as the failed call may have written part of its
  // header after them.
  EXPECT_EQ(std::string(block.begin(), block.end()).substr(0, 6), "xxxxxx");
}

TEST(Mmio, OpenFailuresSayWhy) {
  MMIOINFO info;
  EXPECT_EQ(mmioOpen("/nonexistent/folder/x.wav", &info, MMIO_READ), nullptr);
  EXPECT_EQ(info.wErrorRet, MMIOERR_FILENOTFOUND);
  // A memory file without a buffer. The test asks for some error code but does not fix which.
  MMIOINFO memory;
  memory.fccIOProc = FOURCC_MEM;
  EXPECT_EQ(mmioOpen(nullptr, &memory, MMIO_READ), nullptr);
  EXPECT_NE(memory.wErrorRet, 0u);
}

}  // namespace

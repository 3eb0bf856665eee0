// The output modes: the wave-out mode on the null device and on a real ALSA device of
// the test's own, the raw and WAVE file modes, their failures, and the meters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/dsp/pcm_convert.h"
#include "engine/output/CWin95Mode.h"
#include "engine/output/file_modes.h"
#include "engine/output/play_mode.h"
#include "engine/play/player.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Collects the text of each message box. The lock is needed because boxes are raised from other
// threads too, such as the async writer and the player thread, while the test thread reads.
struct CapturedMessages : MessageSink {
  std::mutex mutex;
  std::vector<std::string> texts;
  void ShowBox(void*, const char*, const char* text) override {
    std::lock_guard lock(mutex);
    texts.push_back(text);
  }
  void SetTitle(void*, const char*) override {}
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex);
    // Taking the texts empties the list, so each table case sees just its own messages.
    return std::exchange(texts, {});
  }
};

// Reaches the fields the tests watch.
struct TestWin95Mode : CWin95Mode {
  using CWin95Mode::device;
  using CWin95Mode::fragmentsDone;
  using CWin95Mode::fragmentsWritten;
};
struct TestRawMode : CRawMode {
  using CRawMode::fd;
  explicit TestRawMode(const char* file) : CRawMode("raw", file) {}
};
// Opens up the byte count, so that a test can put the file close to 4 GiB without writing that
// much, and the descriptor, so that a test can make writes fail.
struct TestWaveMode : CWaveMode {
  using CWaveMode::dataBytes;
  using CWaveMode::fd;
  explicit TestWaveMode(const char* file) : CWaveMode("wave", file) {}
};

// Bit 0 of the encoding is stereo and the bits above it are the width code, one less than the
// bytes per sample: 3 is stereo 16-bit, 5 stereo 24-bit, 0 mono 8-bit. The ring is fixed at four
// fragments, which the fragment counts in the tests below build on. Fields not set here stay zero.
PlayParams Params(int rate, int encoding, int fragmentFrames, int fragmentsPerSecond) {
  PlayParams p{};
  p.PlayRate = rate;
  p.Encoding = encoding;
  p.ChannelShift = encoding & 1;
  p.FragmentNumber = 4;
  p.FragmentSamples = fragmentFrames;
  p.FragmentsPerSecond = fragmentsPerSecond;
  return p;
}

// Mix values over more than full scale, so that clipping is part of what is compared.
std::vector<int32_t> Block(int frames, int channels, int seed) {
  std::vector<int32_t> mix(size_t(frames) * size_t(channels));
  // The values run from -0x12000000 to 0x11FFFFFF while full scale is 0x10000000, so roughly one
  // in nine clips. The unsigned products wrap by definition, which makes a block the same on every
  // run; another seed gives other data.
  for (size_t i = 0; i < mix.size(); ++i)
    mix[i] = int32_t((uint32_t(i) * 2654435761u + uint32_t(seed) * 40503u) % 0x24000000u) - 0x12000000;
  return mix;
}

// The reference conversion the output modes are compared with. Width codes are 0 to 2; another
// code would leave the bytes zero.
Bytes ToPcm(const std::vector<int32_t>& mix, int widthCode) {
  Bytes out(mix.size() * size_t(widthCode + 1));
  if (widthCode == 0) MixToPcm8(out.data(), mix.data(), int(mix.size()));
  if (widthCode == 1) MixToPcm16(reinterpret_cast<int16_t*>(out.data()), mix.data(), int(mix.size()));
  if (widthCode == 2) MixToPcm24(out.data(), mix.data(), int(mix.size()));
  return out;
}

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Digits must come in pairs, with spaces just between pairs, because each step takes two
// characters without looking for the end of the string.
Bytes FromHex(const char* hex) {
  Bytes out;
  for (const char* p = hex; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

// Each byte is widened before its shift, so a top byte of 0x80 or more does not shift into the
// sign of an int.
uint32_t Le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

class OutputModes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() / ("velmo_output_" + std::to_string(getpid()));
    fs::create_directories(folder_);
    Engine.MessageLevel = 3;
    SetMessageSink(&messages_);
    // The machine's own sound setup plays no part: only the null device, or the ALSA
    // configuration a test writes.
    UseAlsaConfig("");
    setenv("VELMO_NULL_WAVE", "1", 1);
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    Engine.MessageLevel = 0;
    Engine.StatusText[0] = 0;
    // Some tests remove this variable, so it is put back for whatever runs next in the process.
    setenv("VELMO_NULL_WAVE", "1", 1);
    unsetenv("ALSA_CONFIG_PATH");
    fs::remove_all(folder_);
  }
  // Every call writes a new file name, so a later configuration does not overwrite an earlier one.
  // The stream is a temporary: it is flushed and closed before the environment points to its file.
  void UseAlsaConfig(const std::string& text) {
    const fs::path path = folder_ / ("asound" + std::to_string(++configs_) + ".conf");
    std::ofstream(path) << text;
    setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
  }
  // The preferred ALSA device writes what it is given, raw, into a file; its slave
  // discards it at once. False when libasound cannot be used here.
  bool UseAlsaFileDevice(const fs::path& out) {
    // The null device has to be switched off before the devices are counted, or the count would
    // not speak for ALSA.
    unsetenv("VELMO_NULL_WAVE");
    UseAlsaConfig("pcm.!default {\n type file\n slave.pcm \"discard\"\n file \"" + out.string() +
                  "\"\n format \"raw\"\n}\npcm.discard { type null }\n");
    return waveOutGetNumDevs() > 0;
  }
  std::string Path(const char* name) const { return (folder_ / name).string(); }

  fs::path folder_;
  int configs_ = 0;
  CapturedMessages messages_;
};

// ---- file modes -----------------------------------------------------------------------------

TEST_F(OutputModes, WaveFilesCarryTheCanonicalHeaderAndTheRawData) {
  // The headers are spelled out byte by byte rather than computed. For mono 8-bit, 1000 frames are
  // 1000 data bytes (E8030000) and the RIFF size is 36 more, 1036 (0C040000). For stereo 24-bit,
  // 480 frames of 6 bytes are 2880 (400B0000).
  struct Case {
    const char* what;
    int encoding, rate, frames, block;
    const char* header;
  };
  const Case cases[] = {
      {"mono 8-bit", 0, 22050, 1000, 300,
       "52494646 0C040000 57415645 666D7420 10000000 0100 0100 22560000 22560000 0100 0800 64617461 "
       "E8030000"},
      {"stereo 16-bit, one second", 3, 44100, 44100, 4410,
       "52494646 34B10200 57415645 666D7420 10000000 0100 0200 44AC0000 10B10200 0400 1000 64617461 "
       "10B10200"},
      {"stereo 24-bit", 5, 48000, 480, 100,
       "52494646 640B0000 57415645 666D7420 10000000 0100 0200 80BB0000 00650400 0600 1800 64617461 "
       "400B0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string wavePath = Path("song.wav"), rawPath = Path("song.raw");
    CWaveMode wave("wave", wavePath.c_str());
    CRawMode raw("raw", rawPath.c_str());
    const PlayParams p = Params(c.rate, c.encoding, 4410, 10);
    ASSERT_EQ(wave.Open(&p), 0);
    ASSERT_EQ(raw.Open(&p), 0);
    Bytes expected;
    // The blocks need not fit the length evenly: 1000 frames in blocks of 300 are written as 300,
    // 300, 300 and 100. The seed changes with each block, so a lost, repeated or swapped block
    // shows up in the comparison.
    for (int done = 0, seed = 0; done < c.frames; done += c.block, ++seed) {
      const int n = std::min(c.block, c.frames - done);
      const std::vector<int32_t> mix = Block(n, 1 + (c.encoding & 1), seed);
      wave.Write(mix.data(), n);
      raw.Write(mix.data(), n);
      const Bytes pcm = ToPcm(mix, c.encoding >> 1);
      expected.insert(expected.end(), pcm.begin(), pcm.end());
    }
    wave.Close();
    raw.Close();
    const Bytes file = ReadAll(wavePath);
    ASSERT_EQ(file.size(), 44 + expected.size());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 44), FromHex(c.header));
    // The RIFF size leaves out the first 8 bytes, the tag and the size field itself.
    EXPECT_EQ(Le32(file, 4), file.size() - 8);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 44));
    EXPECT_EQ(ReadAll(rawPath), expected);
  }
  EXPECT_TRUE(messages_.Take().empty());
}

// A descriptor that refuses writes takes the place of the file's own, so the file is a
// real one that a failure must remove.
void BreakWrites(int fd, const std::string& path) {
  const int readOnly = open(path.c_str(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  // dup2 closes the mode's own descriptor and puts the read-only one under the same number. The
  // mode goes on using that number and can close it as usual, but every write through it fails.
  ASSERT_GE(dup2(readOnly, fd), 0);
  close(readOnly);
}

TEST_F(OutputModes, WriteFailuresAreReportedAtCloseAndTheFileRemoved) {
  const std::string path = Path("broken.wav");
  // The RIFF size is the data size plus 36 and must fit 32 bits, so the data limit lies 36 below
  // the largest uint32.
  const uint32_t kLargest = 0xFFFFFFFFu - 36;  // data bytes a WAVE file can describe
  struct Case {
    const char* what;
    bool wave;
    // The first hook runs between opening and writing, the second between writing and closing, so
    // a failure can be placed in either the data or the final patch of the sizes.
    std::function<void(TestWaveMode&, TestRawMode&)> before, beforeClose;
    const char* message;  // null: the file is kept
  };
  const auto none = [](TestWaveMode&, TestRawMode&) {};
  // The two 4 GiB cases differ by one byte. Starting from the limit less 399, the 400 bytes
  // written end one past it and are refused; starting from the limit less 400, they end exactly on
  // it and the file is kept.
  const Case cases[] = {
      {"raw data cannot be written", false, [&](TestWaveMode&, TestRawMode& r) { BreakWrites(r.fd, path); },
       none, " ファイル書き込みエラー : 6"},
      {"WAVE data cannot be written", true, [&](TestWaveMode& w, TestRawMode&) { BreakWrites(w.fd, path); },
       none, " ファイル書き込みエラー : 6"},
      {"WAVE sizes cannot be patched at close", true, none,
       [&](TestWaveMode& w, TestRawMode&) { BreakWrites(w.fd, path); }, " ファイル書き込みエラー : 6"},
      {"data would pass 4 GiB", true, [&](TestWaveMode& w, TestRawMode&) { w.dataBytes = kLargest - 399; },
       none, " ファイル書き込みエラー : 223"},
      {"data ends exactly at 4 GiB", true,
       [&](TestWaveMode& w, TestRawMode&) { w.dataBytes = kLargest - 400; }, none, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestWaveMode wave(path.c_str());
    TestRawMode raw(path.c_str());
    // Both objects name the same path, but just the chosen one is opened. The cast gives both arms
    // of the conditional a common type.
    CPlayMode& mode = c.wave ? static_cast<CPlayMode&>(wave) : raw;
    const PlayParams p = Params(44100, 3, 4410, 10);
    ASSERT_EQ(mode.Open(&p), 0);
    c.before(wave, raw);
    const std::vector<int32_t> mix = Block(100, 2, 1);  // 400 bytes
    mode.Write(mix.data(), 100);
    // An empty write must neither add a second message after a failure nor change the sizes of a
    // file that is kept.
    mode.Write(mix.data(), 0);
    c.beforeClose(wave, raw);
    mode.Close();
    if (c.message) {
      EXPECT_EQ(messages_.Take(), std::vector<std::string>{path + c.message});
      EXPECT_FALSE(fs::exists(path));
    } else {
      EXPECT_TRUE(messages_.Take().empty());
      const Bytes file = ReadAll(path);
      // The count was raised by hand, so the real file holds just these 400 bytes although its
      // header describes nearly 4 GiB.
      ASSERT_EQ(file.size(), 44u + 400u);
      EXPECT_EQ(Le32(file, 4), 0xFFFFFFFFu);
      EXPECT_EQ(Le32(file, 40), kLargest);
    }
    // The kept file is deleted so that the next case starts without one; for the failed cases
    // there is nothing left to remove.
    fs::remove(path);
  }
}

// Counts milliseconds. The tests move it by hand, so the one-second rule is checked without
// sleeping.
uint32_t fakeNow = 0;
uint32_t FakeClock() { return fakeNow; }

// While a WAVE file is written its sizes follow the data at least once a second of the
// clock, so a render killed at any moment leaves a valid file of what it wrote.
TEST_F(OutputModes, WaveSizesFollowTheDataWhileWriting) {
  // Installed before Open, so that any time the mode notes there already comes from the fake
  // clock.
  SetClockForTesting(FakeClock);
  fakeNow = 5000;
  const std::string path = Path("growing.wav");
  TestWaveMode wave(path.c_str());
  const PlayParams p = Params(44100, 3, 4410, 10);
  ASSERT_EQ(wave.Open(&p), 0);
  const std::vector<int32_t> mix = Block(100, 2, 1);  // 400 bytes
  wave.Write(mix.data(), 100);
  fakeNow += 999;
  wave.Write(mix.data(), 100);
  EXPECT_EQ(Le32(ReadAll(path), 40), 0u) << "not yet a second";
  // Now exactly 1000 ms have passed since the file was opened at 5000. The next write must bring
  // the sizes up to date with its own bytes included: three blocks of 400 make 1200.
  fakeNow += 1;
  wave.Write(mix.data(), 100);
  Bytes file = ReadAll(path);
  ASSERT_EQ(file.size(), 44u + 1200u);
  EXPECT_EQ(Le32(file, 4), 36u + 1200u);
  EXPECT_EQ(Le32(file, 40), 1200u);
  fakeNow += 5000;
  // This block must land behind the earlier data although the sizes near the start of the file
  // were just rewritten.
  wave.Write(mix.data(), 100);
  EXPECT_EQ(Le32(ReadAll(path), 40), 1600u);
  wave.Close();
  // Puts the normal clock back for the tests that follow.
  SetClockForTesting(nullptr);
}

// The first write that fails stops the song: nothing renders on into a file that can take
// nothing more.
TEST_F(OutputModes, FailedWriteStopsTheSong) {
  const std::string path = Path("stop.wav");
  TestWaveMode wave(path.c_str());
  const PlayParams p = Params(44100, 3, 4410, 10);
  ASSERT_EQ(wave.Open(&p), 0);
  // Cleared first, so that a command left over from elsewhere cannot pass for the stop expected
  // below.
  Engine.Mailbox = 0;
  BreakWrites(wave.fd, path);
  const std::vector<int32_t> mix = Block(100, 2, 1);
  wave.Write(mix.data(), 100);
  // The command is compared by its low byte alone.
  EXPECT_EQ(Engine.Mailbox.load() & 0xFF, CmdStop);
  // The stop must not stay behind for a later test that runs the player thread.
  Engine.Mailbox = 0;
  wave.Close();
  // Close reports the failed write. The message is dropped here, since the write failure test
  // checks its text.
  messages_.Take();
}

// ---- opening -------------------------------------------------------------------------------

TEST_F(OutputModes, EachOpenFailureShowsItsMessage) {
  const std::string missing = Path("no such folder/out.wav");
  TestWin95Mode holder;  // keeps the null device, which plays one stream at a time
  struct Case {
    const char* what;
    CPlayMode* mode;
    PlayParams params;
    std::function<void()> arrange;
    std::string message;
  };
  CWaveMode wave("wave", missing.c_str());
  CRawMode raw("raw", missing.c_str());
  TestWin95Mode device;
  const PlayParams good = Params(44100, 3, 4410, 10);
  // Encoding 7 is stereo with width code 3, one beyond the three widths the conversions know, so
  // the device mode has to refuse it. The last case needs the holder to own the null device before
  // the second mode tries to open it.
  const Case cases[] = {
      {"WAVE file in a missing folder", &wave, good, [] {}, missing + " ファイルオープンエラー : 3"},
      {"raw file in a missing folder", &raw, good, [] {}, missing + " ファイルオープンエラー : 3"},
      {"no wave-out device", &device, good, [] { unsetenv("VELMO_NULL_WAVE"); },
       "オーディオデバイスがありません"},
      {"a format no device takes", &device, Params(44100, 7, 4410, 10), [] {},
       "オーディオデータ形式が違います"},
      {"the device is in use", &device, good, [&] { ASSERT_EQ(holder.Open(&good), 0); },
       "オーディオデバイスをオープンできません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set again for each case, ahead of arrange, because one case removes the variable and the
    // later ones need the null device.
    setenv("VELMO_NULL_WAVE", "1", 1);
    c.arrange();
    EXPECT_EQ(c.mode->Open(&c.params), -1);
    EXPECT_EQ(messages_.Take(), std::vector<std::string>{c.message});
    // Runs after every case, including those in which the holder was never opened, and frees the
    // device for the next one.
    holder.Close();
  }
  // A failed open leaves the device mode closed and ready to open again.
  setenv("VELMO_NULL_WAVE", "1", 1);
  ASSERT_EQ(device.Open(&good), 0);
  EXPECT_NE(device.device.load(), nullptr);
  device.Close();
  EXPECT_EQ(device.device.load(), nullptr);
  EXPECT_TRUE(messages_.Take().empty());
}

// ---- the wave-out mode on a real ALSA device ------------------------------------------------

TEST_F(OutputModes, AlsaDeviceReceivesWhatTheRawModeWritesInWholeFragments) {
  const fs::path alsaOut = folder_ / "alsa.raw";
  if (!UseAlsaFileDevice(alsaOut)) GTEST_SKIP() << "no usable libasound";
  constexpr int kFragment = 441;
  struct Case {
    const char* what;
    int encoding;
  };
  const Case cases[] = {{"mono 8-bit", 0}, {"stereo 16-bit", 3}, {"stereo 24-bit", 5}};
  // A full fragment, a block of more than two fragments, and a short last block.
  const int blocks[] = {kFragment, 2 * kFragment + 118, kFragment, 100};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(alsaOut);
    const std::string rawPath = Path("same.raw");
    CRawMode raw("raw", rawPath.c_str());
    TestWin95Mode device;
    const PlayParams p = Params(44100, c.encoding, kFragment, 100);
    ASSERT_EQ(device.Open(&p), 0);
    ASSERT_EQ(raw.Open(&p), 0);
    const int channels = 1 + (c.encoding & 1);
    for (int i = 0; i < 4; ++i) {
      const std::vector<int32_t> mix = Block(blocks[i], channels, i);
      device.Write(mix.data(), blocks[i]);
      raw.Write(mix.data(), blocks[i]);
    }
    device.Drain();
    // The blocks of 441, 1000, 441 and 100 frames take 1, 3, 1 and 1 fragments. No write shares a
    // fragment with the one before it, which makes six.
    EXPECT_EQ(device.fragmentsDone.load(), 6);
    int level[2];
    device.GetLevel(level);
    EXPECT_EQ(level[0], 0);
    EXPECT_EQ(level[1], 0);
    // Both modes are closed before their files are read, so that nothing is still held in a
    // buffer.
    device.Close();
    raw.Close();

    // The device got the same PCM, each piece of a fragment padded with silence.
    const Bytes same = ReadAll(rawPath);
    const size_t frameBytes = size_t(channels) * size_t((c.encoding >> 1) + 1);
    Bytes expected;
    size_t at = 0;
    for (int frames : blocks)
      for (int left = frames; left > 0; left -= kFragment) {
        // The 1000-frame block splits into 441, 441 and 118 frames. In stereo 16-bit the last
        // piece is 472 bytes, and the resize adds 1292 to fill the fragment of 1764. Silence is
        // 0x80 for unsigned 8-bit samples and zero for the signed wider ones.
        const size_t piece = size_t(std::min(left, kFragment)) * frameBytes;
        expected.insert(expected.end(), same.begin() + long(at), same.begin() + long(at + piece));
        expected.resize(expected.size() + kFragment * frameBytes - piece, c.encoding >> 1 ? 0x00 : 0x80);
        at += piece;
      }
    // All of the raw file has been used up, so the expectation leaves no data out.
    ASSERT_EQ(at, same.size());
    EXPECT_EQ(ReadAll(alsaOut), expected);
  }
  EXPECT_TRUE(messages_.Take().empty());
}

// ---- the wave-out mode on the null device ---------------------------------------------------

// One fragment (0.1 s at 44100 Hz, stereo 16-bit) whose every frame has the levels of k.
std::vector<int32_t> LevelFragment(int k) {
  std::vector<int32_t> mix(4410 * 2);
  for (size_t i = 0; i < mix.size(); i += 2) {
    // Full scale is 1 << 28, so the shift by 13 turns 16-bit sample values into mix values. The
    // right side is negative to show that a level is a magnitude. Up to k = 8 (32000) nothing
    // clips.
    mix[i] = (4000 * k) << 13;
    mix[i + 1] = -(2000 * k) << 13;
  }
  return mix;
}

TEST_F(OutputModes, DevicePlaysInRealTimeWithLevelsFollowingThePosition) {
  TestWin95Mode device;
  const PlayParams p = Params(44100, 3, 4410, 10);
  ASSERT_EQ(device.Open(&p), 0);
  // Starts at values no level can have, so a call that writes nothing is noticed.
  int level[2] = {-1, -1};
  device.GetLevel(level);
  EXPECT_EQ(level[0], 0);  // nothing queued yet
  EXPECT_EQ(level[1], 0);

  // The meters read from another thread, as the user interface does.
  std::atomic<bool> stop{false};
  std::vector<std::pair<int, int>> seen;
  std::thread meters([&] {
    while (!stop) {
      int l[2];
      device.GetLevel(l);
      // Polling every 5 ms sees a 100 ms fragment many times, so a pair is recorded just when it
      // changes. Silence before and after the sound is left out. The list needs no lock because
      // the test thread reads it after the join.
      if ((l[0] || l[1]) && (seen.empty() || seen.back() != std::pair(l[0], l[1])))
        seen.emplace_back(l[0], l[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const auto start = Clock::now();
  // Six fragments do not fit the ring of four, so the later writes have to wait until the device
  // gives one back.
  for (int k = 1; k <= 6; ++k) device.Write(LevelFragment(k).data(), 4410);
  device.Drain();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  meters.join();

  // There is no upper limit, since a busy machine may take longer. The lower one proves that the
  // writes and the drain together wait for the sound.
  EXPECT_GE(seconds, 0.55);  // 0.6 s of sound
  std::vector<std::pair<int, int>> expected;
  for (int k = 1; k <= 6; ++k) expected.emplace_back(4000 * k, 2000 * k);
  // An exact match means that the meters showed every fragment once, in order, without running
  // ahead or falling back.
  EXPECT_EQ(seen, expected);
  device.GetLevel(level);
  EXPECT_EQ(level[0], 0);
  device.Close();
  EXPECT_TRUE(messages_.Take().empty());
}

TEST_F(OutputModes, PauseHoldsResetReturnsAtOnceAndDrainIsBounded) {
  TestWin95Mode device;
  const PlayParams p = Params(44100, 3, 4410, 10);
  ASSERT_EQ(device.Open(&p), 0);

  device.Write(LevelFragment(1).data(), 4410);
  device.Write(LevelFragment(2).data(), 4410);
  device.Pause(true);
  // Read after the pause has taken effect; read before it, a fragment ending in between would look
  // like progress during the pause.
  const int done = device.fragmentsDone;
  int held[2];
  device.GetLevel(held);
  // Longer than the 200 ms that were queued, so without the pause both fragments would have
  // finished.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(device.fragmentsDone.load(), done);
  int later[2];
  device.GetLevel(later);
  EXPECT_EQ(later[0], held[0]);
  device.Pause(false);
  device.Drain();
  EXPECT_EQ(device.fragmentsDone.load(), device.fragmentsWritten.load());

  for (int k = 1; k <= 4; ++k) device.Write(LevelFragment(k).data(), 4410);
  device.Reset();
  // Fragments dropped by a reset count as done as well, so done equals written whenever the queue
  // is empty, however it became so.
  EXPECT_EQ(device.fragmentsDone.load(), device.fragmentsWritten.load());
  device.GetLevel(later);
  EXPECT_EQ(later[0], 0);

  // A paused device completes nothing; the drain gives up instead of waiting for ever,
  // and closing takes the fragments back before freeing them.
  device.Close();
  const PlayParams small = Params(44100, 3, 441, 100);
  ASSERT_EQ(device.Open(&small), 0);
  // 882 frames fill two of the smaller 441-frame fragments, 20 ms of sound. They are still queued
  // when the pause comes.
  device.Write(LevelFragment(1).data(), 882);
  device.Pause(true);
  device.Drain();
  // Unequal counts show that the drain returned by giving up and not because the sound had ended.
  EXPECT_NE(device.fragmentsDone.load(), device.fragmentsWritten.load());
  device.Close();
  EXPECT_EQ(device.device.load(), nullptr);
  // The null device takes one stream at a time, so this open also proves that the close after the
  // abandoned drain let go of it.
  ASSERT_EQ(device.Open(&p), 0);
  device.Close();
  EXPECT_TRUE(messages_.Take().empty());
}

TEST_F(OutputModes, AFailedWriteGivesItsFragmentBack) {
  TestWin95Mode device;
  const PlayParams p = Params(44100, 3, 441, 100);
  ASSERT_EQ(device.Open(&p), 0);
  // A first round, so that every fragment comes back marked done.
  const std::vector<int32_t> mix = Block(441, 2, 0);
  for (int i = 0; i < 4; ++i) device.Write(mix.data(), 441);
  device.Drain();

  // Kept so that the real device can be put back before Close, which has to work on the handle
  // that was opened.
  HWAVEOUT real = device.device;
  device.device = reinterpret_cast<HWAVEOUT>(&device);  // a handle the device layer does not know
  // Six failing writes against a ring of four: if a failure kept its fragment, the fifth write
  // would wait for ever. They run on another thread so that the test can notice this.
  auto writes = std::async(std::launch::async, [&] {
    for (int i = 0; i < 6; ++i) device.Write(mix.data(), 441);
  });
  if (writes.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "a failed write kept its fragment; the ring ran dry";
    // Returning would hang as well, because the destructor of a future from std::async waits for
    // its thread. The process is ended without running destructors.
    std::_Exit(1);
  }
  EXPECT_EQ(messages_.Take(), std::vector<std::string>(6, "オーディオヘッダを書き込むことが出来ません"));
  // Failed writes are not counted; the four are those of the first round.
  EXPECT_EQ(device.fragmentsWritten.load(), 4);
  device.device = real;
  device.Write(mix.data(), 441);
  device.Close();
  // Four fragments from the first round and the one written with the real handle. Close leaves
  // none outstanding.
  EXPECT_EQ(device.fragmentsDone.load(), 5);
}

// ---- a song through the player thread --------------------------------------------------

bool WaitUntil(const std::function<bool()>& done, int ms) {
  // The condition is tested before the deadline each time round, so it is checked at least once
  // even when the time is already up.
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (!done())
    if (Clock::now() > until)
      return false;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return true;
}

TEST_F(OutputModes, SongPlaysInRealTimeAndFollowsTheMailbox) {
  ASSERT_EQ(Engine.Init(nullptr, nullptr, nullptr), 1);
  TestWin95Mode device;
  CPlayMode* const previousMode = CurrentPlayMode;
  // Points to a local object, so the former mode has to be put back before this test returns.
  CurrentPlayMode = &device;
  Engine.PlayList.Reset(1);
  Engine.PlayList.list.SetAt(0, VELMO_SOURCE_DIR "/examples/demo.mid");
  auto start = [&] {
    // The list is rewound because the song is started twice.
    Engine.PlayList.current = 0;
    EXPECT_EQ(Engine.PrepareToPlay(), 1);
    ThreadHandle thread = StartThread(PlayerThreadProc, &Engine, THREAD_PRIORITY_ABOVE_NORMAL);
    Engine.PlayerThread = thread;
    // The player thread signals this event once it has started; the same event later releases a
    // pause.
    EXPECT_EQ(Engine.PlayerEvent->Wait(2000), WAIT_OBJECT_0);  // started
    return thread;
  };

  ThreadHandle thread = start();
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  // Paced by the device: the mix runs ahead of what is heard by the ring at most.
  EXPECT_GE(Engine.PositionSeconds.load(), 1);
  EXPECT_LE(Engine.PositionSeconds.load(), 2);
  // The seek and the stop below rely on enough of the song being left at this point.
  ASSERT_GT(Engine.SongSeconds.load(), 4);

  PostPlayCommand(CmdPause);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The player thread has had 300 ms to take the command before the counts are read. After that
  // neither may move: no new fragments are mixed and none that are queued play on.
  const int written = device.fragmentsWritten, done = device.fragmentsDone;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(device.fragmentsWritten.load(), written);
  EXPECT_EQ(device.fragmentsDone.load(), done);
  Engine.PlayerEvent->Set();  // the user interface releases the pause
  EXPECT_TRUE(WaitUntil([&] { return device.fragmentsDone > done; }, 1000));

  // Seek close to the end and let the song finish: the walk ends, the close drains.
  const int near = Engine.SongSeconds - 1;
  PostPlayCommand(CmdSeekTo, near);
  // Compared with >=, since the position may already have moved past the target when it is polled.
  EXPECT_TRUE(WaitUntil([&] { return Engine.PositionSeconds >= near; }, 1000));
  // Time for the last second of the song and for the queued sound to drain, with plenty to spare.
  ASSERT_EQ(WaitForThread(thread, 8000), WAIT_OBJECT_0);
  CloseThreadHandle(thread);
  EXPECT_EQ(Engine.PlayerThread.load(), nullptr);
  EXPECT_EQ(device.device.load(), nullptr);
  EXPECT_EQ(device.fragmentsDone.load(), device.fragmentsWritten.load());

  // Stop drops what is queued and ends the walk at once.
  thread = start();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto stopped = Clock::now();
  PostPlayCommand(CmdStop);
  ASSERT_EQ(WaitForThread(thread, 5000), WAIT_OBJECT_0);
  // The song is longer than four seconds and has run for about 0.3, so an end this early can come
  // from nothing but the stop.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopped).count(), 1.5);
  CloseThreadHandle(thread);
  EXPECT_EQ(device.device.load(), nullptr);

  // The thread has ended, so nothing uses the local device any more when the old mode returns.
  CurrentPlayMode = previousMode;
  Engine.Free();
  // Without a configuration the song's instruments are missing; the output says nothing.
  for (const std::string& m : messages_.Take())
    if (m.find("音色") == std::string::npos) ADD_FAILURE() << m;
}

// ---- levels from the voices ----------------------------------------------------------------

TEST(BaseLevel, MeanVoiceAmplitudePerSide) {
  struct Voice {
    int status, panMode, left, right;
  };
  struct Case {
    const char* what;
    int encoding;
    std::vector<Voice> voices;
    int left, right;
  };
  // A level is about four times the mean amplitude of the voices that sound on that side, so 8191
  // gives 32768. In the third case from left only to centre, the left side has 8191 and 2000, mean
  // 5095.5, giving 20385; the right has 4000 and 2000, giving 12002. Each 99 is a right amplitude
  // that must be ignored, since these pan modes use the left one.
  const Case cases[] = {
      {"no voices", 3, {}, 0, 0},
      {"free voices do not count", 3, {{0, 1, 8191, 8191}}, 0, 0},
      {"panned: both amplitudes", 3, {{1, 1, 8191, 0}, {8, 1, 4095, 8191}}, 24575, 16384},
      {"left only, right only, centre",
       3,
       {{1, 2, 8191, 99}, {1, 3, 4000, 99}, {1, 4, 2000, 99}},
       20385,
       12002},
      {"mono puts the left amplitude on both sides", 2, {{1, 1, 1000, 8191}, {1, 3, 3000, 0}}, 8001, 8001},
      {"loud voices stop at full scale", 3, {{1, 4, 9000, 0}}, 32768, 32768},
  };
  SynthState& s = Engine.State;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t i = 0; i < c.voices.size(); ++i) {
      VoiceState& v = s.VoiceTable[i];
      v.Status = c.voices[i].status;
      v.PanMode = c.voices[i].panMode;
      v.LeftAmp = c.voices[i].left;
      v.RightAmp = c.voices[i].right;
    }
    // Points at the last voice filled in, not one past it.
    s.HighestVoice = s.VoiceTable + c.voices.size() - 1;
    // Never opened: the level here comes from the encoding and the voice table alone, so no file
    // is needed.
    CRawMode mode;
    mode.encoding = c.encoding;
    int level[2];
    mode.GetLevel(level);
    EXPECT_EQ(level[0], c.left);
    EXPECT_EQ(level[1], c.right);
    // Frees the whole table, so that voices of a longer case do not count in a shorter one after
    // it.
    for (VoiceState& v : s.VoiceTable) v.Status = 0;
  }
  // Leaves the shared engine state without voices for later tests.
  s.HighestVoice = s.NoVoice();
}

}  // namespace

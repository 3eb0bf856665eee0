// The wave-out functions on the null device and, where libasound works, on an ALSA
// configuration of the test's own whose output PCM writes into a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/multimedia/multimedia.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Derives the block size and the byte rate, since a format where they disagree is refused. Stereo,
// 16 bits at 44100 Hz gives 4 bytes a frame and 176400 bytes a second.
WAVEFORMATEX Pcm(int channels, int bits, int rate) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = uint16_t(channels);
  f.wBitsPerSample = uint16_t(bits);
  f.nSamplesPerSec = uint32_t(rate);
  f.nBlockAlign = uint16_t(channels * bits / 8);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  return f;
}

// Records the completions a device reports.
struct Completions {
  // Guards the two vectors, which the feeder thread fills while the test reads the count. The open
  // and close counters are atomic because Proc raises them without the lock.
  std::mutex mutex;
  std::vector<WAVEHDR*> done;
  // The flags as they stood during each callback, at the same index as the header in done.
  std::vector<uint32_t> flagsSeen;
  std::atomic<int> opens{0}, closes{0};

  // The instance value carries the Completions object, so that object must outlive the open
  // device. WOM_DONE arrives on the device's feeder thread, while WOM_OPEN and WOM_CLOSE come from
  // inside the open and close calls.
  static void Proc(HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t) {
    auto* self = reinterpret_cast<Completions*>(instance);
    if (message == WOM_OPEN) ++self->opens;
    if (message == WOM_CLOSE) ++self->closes;
    if (message != WOM_DONE) return;
    auto* h = reinterpret_cast<WAVEHDR*>(param1);
    std::lock_guard lock(self->mutex);
    self->done.push_back(h);
    // Read atomically because the device code also changes this field through an atomic_ref.
    self->flagsSeen.push_back(std::atomic_ref<uint32_t>(h->dwFlags).load());
  }
  size_t Count() {
    std::lock_guard lock(mutex);
    return done.size();
  }
  // Polls every millisecond and takes the lock only inside Count, so the callback can get in
  // between. Returns false when the time runs out.
  bool WaitFor(size_t n, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Count() < n)
      if (Clock::now() > until)
        return false;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
};

// The header points into the vector's own storage. Moving a Buffer keeps that storage, but the
// header itself gets a new address, so a vector of these must stop growing before any header is
// handed to a device.
struct Buffer {
  std::vector<char> data;
  WAVEHDR header{};
  explicit Buffer(size_t bytes, char fill = 0) : data(bytes, fill) {
    header.lpData = data.data();
    header.dwBufferLength = uint32_t(bytes);
  }
};

uint32_t Position(HWAVEOUT device) {
  MMTIME t{};
  t.wType = TIME_BYTES;
  EXPECT_EQ(waveOutGetPosition(device, &t, sizeof t), MMSYSERR_NOERROR);
  // The type is checked again because the function changes it when it answers in another unit than
  // the one asked for.
  EXPECT_EQ(t.wType, TIME_BYTES);
  return t.u.cb;
}

// Chooses which devices exist: the null device or not, and an ALSA configuration file
// of the test's own so that the machine's sound setup plays no part.
class DeviceSetup : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of each other's folder. The
  // null device is not switched on here, so a test that does not choose it relies on
  // VELMO_NULL_WAVE being set already.
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("velmo_wave_out_" + std::to_string(getpid()));
    fs::create_directories(folder_);
    UseAlsaConfig("");
  }
  void TearDown() override {
    // Leaves the null device on for the tests that follow in this process.
    setenv("VELMO_NULL_WAVE", "1", 1);
    unsetenv("ALSA_CONFIG_PATH");
    fs::remove_all(folder_);
  }
  void UseNullDevice(bool on) {
    if (on)
      setenv("VELMO_NULL_WAVE", "1", 1);
    else
      unsetenv("VELMO_NULL_WAVE");
  }
  void UseAlsaConfig(const std::string& text) {
    // Every call gets a new file name, so a second configuration within a test is not mistaken for
    // the first.
    const fs::path path = folder_ / ("asound" + std::to_string(++configs_) + ".conf");
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the environment names it.
    std::ofstream(path) << text;
    setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
  }
  // "default" writes what it plays, raw, into the file; its slave discards it at once.
  fs::path UseAlsaFileDevice() {
    const fs::path out = folder_ / "alsa_out.raw";
    // The exclamation mark makes this definition replace any earlier default. The plugin_only
    // entry carries a hint but belongs to no card, which the listing test needs.
    UseAlsaConfig("pcm.!default {\n type file\n slave.pcm \"discard\"\n file \"" + out.string() +
                  "\"\n format \"raw\"\n}\n"
                  "pcm.discard { type null }\n"
                  "pcm.plugin_only {\n type null\n hint { show on description \"Not a card\" }\n}\n");
    return out;
  }

  fs::path folder_;
  int configs_ = 0;
};

TEST_F(DeviceSetup, NullDeviceIsListedOnlyWhenAskedFor) {
  UseNullDevice(false);
  // This call builds the device list anew, while the other functions use the list made last. It
  // must therefore come first after each change of the environment.
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
  WAVEOUTCAPS caps;
  EXPECT_EQ(waveOutGetDevCaps(0, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  WAVEFORMATEX f = Pcm(2, 16, 44100);
  HWAVEOUT device = nullptr;
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);

  UseNullDevice(true);
  ASSERT_EQ(waveOutGetNumDevs(), 1u);
  ASSERT_EQ(waveOutGetDevCaps(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Velmo null output");
  EXPECT_TRUE(caps.dwSupport & WAVECAPS_LRVOLUME);
  // A query opens nothing, so it is answered before the null handle would be refused.
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
}

TEST_F(DeviceSetup, NullDevicePlaysAtRealTimePaceAndCompletesInOrder) {
  ASSERT_EQ(waveOutGetNumDevs(), 1u);
  WAVEFORMATEX f = Pcm(2, 16, 44100);
  Completions c;
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &f, reinterpret_cast<uintptr_t>(&Completions::Proc),
                        reinterpret_cast<uintptr_t>(&c), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  // WOM_OPEN is delivered before waveOutOpen returns, so no wait is needed.
  EXPECT_EQ(c.opens, 1);
  const size_t fragment = 4410 * 4;  // 0.1 s
  std::vector<Buffer> buffers;
  // All buffers exist before the first write, because growth of the vector would move headers the
  // device already holds.
  for (int i = 0; i < 4; ++i) buffers.emplace_back(fragment);
  const auto start = Clock::now();
  for (Buffer& b : buffers) {
    ASSERT_EQ(waveOutPrepareHeader(device, &b.header, sizeof b.header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &b.header, sizeof b.header), MMSYSERR_NOERROR);
  }
  uint32_t last = 0;
  bool monotonic = true;
  // The time limit turns a device that never finishes into a failed count below instead of an
  // endless loop.
  while (c.Count() < 4 && Clock::now() - start < std::chrono::seconds(10)) {
    const uint32_t now = Position(device);
    monotonic &= now >= last;
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_EQ(c.Count(), 4u);
  EXPECT_TRUE(monotonic);
  EXPECT_GE(seconds, 0.38);  // 0.4 s of sound cannot finish much sooner
  // The position must rest at 4 * 17640 = 70560 bytes, however much time passes after the last
  // buffer.
  EXPECT_EQ(Position(device), 4 * fragment);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c.done[i], &buffers[i].header);
    // WHDR_INQUEUE is already cleared when the callback runs, so a program may reuse the header
    // from there on.
    EXPECT_EQ(c.flagsSeen[i], WHDR_DONE | WHDR_PREPARED);
  }
  for (Buffer& b : buffers)
    EXPECT_EQ(waveOutUnprepareHeader(device, &b.header, sizeof b.header), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  EXPECT_EQ(c.closes, 1);
}

TEST_F(DeviceSetup, PauseHoldsThePositionAndResetReturnsEverything) {
  // One byte a frame and 8000 bytes a second, so buffer sizes translate directly into time.
  WAVEFORMATEX f = Pcm(1, 8, 8000);
  Completions c;
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &f, reinterpret_cast<uintptr_t>(&Completions::Proc),
                        reinterpret_cast<uintptr_t>(&c), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  Buffer a(800), b(8000);  // 0.1 s and 1 s
  for (Buffer* x : {&a, &b}) {
    ASSERT_EQ(waveOutPrepareHeader(device, &x->header, sizeof x->header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &x->header, sizeof x->header), MMSYSERR_NOERROR);
  }
  ASSERT_TRUE(c.WaitFor(1, 5000));
  ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
  const uint32_t held = Position(device);
  // A header completes only once the played bytes reach its end, so after the first completion the
  // position is at least 800.
  EXPECT_GE(held, 800u);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(Position(device), held);
  EXPECT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GT(Position(device), held);

  // The second buffer lasts a full second and is still with the device, so neither the device nor
  // the header can be let go.
  EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(device, &b.header, sizeof b.header), WAVERR_STILLPLAYING);
  ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  // Everything is back when the reset returns, well before the second buffer's end.
  EXPECT_EQ(c.Count(), 2u);
  EXPECT_EQ(std::atomic_ref<uint32_t>(b.header.dwFlags).load(), WHDR_DONE | WHDR_PREPARED);
  // A reset also starts the byte count over.
  EXPECT_EQ(Position(device), 0u);
  // Both headers are still prepared. Closing only asks that none is queued or playing.
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

TEST_F(DeviceSetup, MisusesGiveTheirResultCodes) {
  WAVEFORMATEX f = Pcm(2, 16, 48000);
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  // 0.1 s at 192000 bytes a second, long enough for the second write below to find the header
  // still in use.
  Buffer b(19200);

  HWAVEOUT second = nullptr;
  EXPECT_EQ(waveOutOpen(&second, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
  EXPECT_EQ(waveOutWrite(device, &b.header, sizeof b.header), WAVERR_UNPREPARED);
  EXPECT_EQ(waveOutPrepareHeader(device, &b.header, sizeof b.header - 1), MMSYSERR_INVALPARAM);
  ASSERT_EQ(waveOutPrepareHeader(device, &b.header, sizeof b.header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(device, &b.header, sizeof b.header), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutWrite(device, &b.header, sizeof b.header), WAVERR_STILLPLAYING);
  // Takes the header back, as the close would otherwise be refused with WAVERR_STILLPLAYING.
  EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  // The header is still prepared, so the closed handle is the only thing wrong here. Handles are
  // looked up in the table of open devices, which no longer has this one.
  EXPECT_EQ(waveOutWrite(device, &b.header, sizeof b.header), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_INVALHANDLE);

  struct Case {
    const char* what;
    WAVEFORMATEX format;
    uint32_t flags;
    MMRESULT expected;
  };
  WAVEFORMATEX float32 = Pcm(2, 32, 44100);
  // Consistent except for the byte rate, which should be 44100 * 4 = 176400, so that field alone
  // causes the refusal.
  WAVEFORMATEX lying = Pcm(2, 16, 44100);
  lying.nAvgBytesPerSec = 1;
  WAVEFORMATEX quad = Pcm(4, 16, 44100);
  const Case cases[] = {
      {"32-bit samples", float32, WAVE_FORMAT_QUERY, WAVERR_BADFORMAT},
      {"byte rate that disagrees", lying, WAVE_FORMAT_QUERY, WAVERR_BADFORMAT},
      {"four channels", quad, WAVE_FORMAT_QUERY, WAVERR_BADFORMAT},
      {"unknown callback kind", Pcm(2, 16, 44100), 0x50000, MMSYSERR_INVALFLAG},
  };
  for (const Case& k : cases)
    EXPECT_EQ(waveOutOpen(&device, 0, &k.format, 0, 0, k.flags), k.expected) << k.what;
  EXPECT_EQ(waveOutOpen(&device, 7, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
}

// ---- ALSA -----------------------------------------------------------------------------------

std::vector<char> ReadAll(const fs::path& path) {
  // Stream buffer iterators keep every byte, whitespace included. A file that cannot be opened
  // gives an empty vector.
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DeviceSetup, AlsaListsTheDefaultOutputOnlyWhenItOpens) {
  // Otherwise the null device would be counted as well and the ALSA results would not show.
  UseNullDevice(false);
  UseAlsaFileDevice();
  if (waveOutGetNumDevs() == 0) GTEST_SKIP() << "no usable libasound";
  // Only "default": a hinted PCM that is no card's own output is not a device.
  EXPECT_EQ(waveOutGetNumDevs(), 1u);
  UseAlsaConfig("pcm.plugin_only {\n type null\n hint { show on description \"Not a card\" }\n}\n");
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
}

TEST_F(DeviceSetup, AlsaDeviceReceivesTheBytesWrittenScaledByTheVolume) {
  UseNullDevice(false);
  const fs::path out = UseAlsaFileDevice();
  if (waveOutGetNumDevs() == 0) GTEST_SKIP() << "no usable libasound";
  WAVEFORMATEX f = Pcm(2, 16, 44100);
  ASSERT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  Completions c;
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &f, reinterpret_cast<uintptr_t>(&Completions::Proc),
                        reinterpret_cast<uintptr_t>(&c), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  // Three buffers of a ramp, the last one short and with a part frame that cannot play;
  // the second one is written after the right side was set to half volume.
  std::vector<Buffer> buffers;
  // Two buffers of 0.1 s, then 250 whole frames and 2 bytes over.
  for (size_t bytes : {17640u, 17640u, 1002u}) buffers.emplace_back(bytes);
  // The ramp rises by 7 a sample and wraps from positive to negative early in the second buffer,
  // so the scaled part holds samples of both signs.
  int16_t value = -30000;
  for (Buffer& b : buffers)
    for (size_t i = 0; i + 1 < b.data.size(); i += 2, value = int16_t(value + 7))
      std::memcpy(&b.data[i], &value, 2);
  std::vector<char> expected;
  for (int i = 0; i < 3; ++i) {
    Buffer& b = buffers[size_t(i)];
    ASSERT_EQ(waveOutPrepareHeader(device, &b.header, sizeof b.header), MMSYSERR_NOERROR);
    // The low word is the left side and the high word the right, so 0x8000FFFF halves only the
    // right.
    ASSERT_EQ(waveOutSetVolume(device, i == 1 ? 0x8000FFFFu : 0xFFFFFFFFu), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &b.header, sizeof b.header), MMSYSERR_NOERROR);
    // The volume applies when data is fed to the device, not when it is written. Without this wait
    // the next change could reach the current buffer.
    ASSERT_TRUE(c.WaitFor(size_t(i) + 1, 5000));
    std::vector<char> played = b.data;
    played.resize(b.data.size() / 4 * 4);
    if (i == 1)
      for (size_t k = 2; k < played.size(); k += 4) {
        int16_t v;
        std::memcpy(&v, &played[k], 2);
        // The same multiply and shift as in the device code. It rounds down, so -3 becomes -2,
        // where a division by two would give -1.
        v = int16_t(v * 0x8000 >> 16);
        std::memcpy(&played[k], &v, 2);
      }
    expected.insert(expected.end(), played.begin(), played.end());
  }
  // 17640 + 17640 + 1000 = 36280; the 2 bytes of part frame are never counted as submitted.
  EXPECT_EQ(Position(device), expected.size());
  for (Buffer& b : buffers) waveOutUnprepareHeader(device, &b.header, sizeof b.header);
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  // Read only after the close, which destroys the sink and so ends the output to the file.
  EXPECT_EQ(ReadAll(out), expected);
}

}  // namespace

// "Sonvel WAVE Out" with the server's command thread, its wave streams and the client
// side in one process: formats, play-out and completions, the play clock, reset, close,
// and the server's checks of what a client sends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/mirello/command_server.h"
#include "driver/mirello/request_client.h"
#include "driver/mirello/server_wave_mode.h"
#include "driver/mirello/wave_client.h"
#include "driver/mirello/wave_server.h"
#include "engine/tests/helpers/scratch_files.h"
#include "platform/base/base.h"

namespace {

// Counted last in Callback, after doneOrder has its entry, so a test that has seen the count reach
// n may read the first n entries of doneOrder, a plain vector, without a lock. SetUp clears these
// globals for each test.
std::atomic<int> doneCount{0};
std::atomic<int> opened{0}, closed{0};
std::vector<WAVEHDR*> doneOrder;
// Plain variables shared with the callback. A test sets both before the write that leads to the
// callback, and leaves them alone afterwards.
uintptr_t chainInstance = 0;
WAVEHDR* chainNext = nullptr;
// Read by the server's command thread, set by the test thread.
std::atomic<HWAVEOUT> realDevice{nullptr};

// For WOM_DONE the first parameter is the address of the finished header, which is how doneOrder
// records the order in which buffers come back. Open and close messages are only counted.
void Callback(uintptr_t, uint32_t message, uintptr_t, uintptr_t param1, uintptr_t) {
  if (message == WOM_OPEN) ++opened;
  if (message == WOM_CLOSE) ++closed;
  if (message != WOM_DONE) return;
  doneOrder.push_back(reinterpret_cast<WAVEHDR*>(param1));
  ++doneCount;
  // An application that writes its next buffer from the callback.
  if (WAVEHDR* next = chainNext) {
    // Cleared before the write, so the chain ends after one link: when the chained buffer
    // completes in turn, the callback finds null here and does not write it again.
    chainNext = nullptr;
    WaveDeviceMessage(0, WODM_WRITE, chainInstance, reinterpret_cast<uintptr_t>(next), sizeof(WAVEHDR));
  }
}

// The derived fields always agree with each other: 2 channels of 16 bits give an alignment of 4
// and 44100 × 4 = 176400 bytes a second. A format refused in a test is therefore refused for its
// channels, rate or width, not for a contradiction between its fields.
WAVEFORMATEX Format(uint16_t channels, uint32_t rate, uint16_t bits) {
  const uint16_t align = uint16_t(channels * bits / 8);
  return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

class WaveDevice : public ::testing::Test {
 protected:
  // The order matters. The suffix with the process id comes first because the driver objects are
  // named through it, and it keeps test processes running side by side apart. The handlers are in
  // place before the command thread starts, and the client opens the objects only once the server
  // has created them.
  void SetUp() override {
    setenv("VELMO_DRIVER_OBJECT_SUFFIX", ("-wave-" + std::to_string(getpid())).c_str(), 1);
    doneCount = 0;
    opened = closed = 0;
    doneOrder.clear();
    chainNext = nullptr;
    server.SetHandler(kWaveControl, &HandleWaveControl);
    // The result is dropped because the client posts buffers without waiting for a reply. A buffer
    // that is refused is reported through the stream's finish semaphore instead.
    server.SetHandler(kWaveBuffer, [](CommandServer&, const RequestView& request, ReplyWriter&) {
      QueueWaveBuffer(request);
    });
    ASSERT_TRUE(server.CreateServerObjects());
    WaveServerHooks hooks;
    // Asked through the atomic at each call, so a test can give the server a device, or take it
    // away, while the command thread runs.
    hooks.outputDevice = [] { return realDevice.load(); };
    ASSERT_TRUE(StartWaveServer(hooks));
    // Fragments of 441 frames, 100 a second: 441 × 100 = 44100, so each lasts 10 ms.
    SetServerOutputFormat(ServerOutputFormat{2, 44100, 176400, 4, 16}, 441, 100);
    ASSERT_TRUE(client.OpenServerObjects());
    ASSERT_TRUE(server.StartCommandThread());
    InitWaveClient(WaveClientHost{&client, &GetTickCount, false});
  }
  void TearDown() override {
    CloseAllPcmStreams();
    SetWaveOutputRunning(false);

    // Quit has to be allowed before it is posted. If the block can't be had within 2 s nothing is
    // posted, and the wait below then reports the thread that did not end. The wave server is
    // stopped only after that wait, so that no request is being handled while it goes away.
    server.AllowQuit();
    if (client.AcquireCommandBlock(2000)) client.PostAsyncRequest(kQuit, 0);
    EXPECT_TRUE(server.WaitForCommandThread(5000));
    server.ForgetCommandThread();
    StopWaveServer();
    client.CloseServerObjects();
  }

  // The format is taken by reference and its address handed on, not a copy. An extensible format
  // depends on this, since the driver reads the extension that lies behind the WAVEFORMATEX. The
  // new stream's instance is written to *instance, which a refusal or a query leaves as it was.
  uint32_t Open(const WAVEFORMATEX& format, uintptr_t* instance, uint32_t flags = CALLBACK_FUNCTION) {
    WAVEOPENDESC desc{};
    desc.hWave = this;
    desc.lpFormat = &format;
    desc.dwCallback = reinterpret_cast<uintptr_t>(&Callback);
    return WaveDeviceMessage(0, WODM_OPEN, reinterpret_cast<uintptr_t>(instance),
                             reinterpret_cast<uintptr_t>(&desc), flags);
  }
  uint32_t Write(uintptr_t instance, WAVEHDR* h) {
    return WaveDeviceMessage(0, WODM_WRITE, instance, reinterpret_cast<uintptr_t>(h), sizeof *h);
  }
  uint32_t Position(uintptr_t instance, uint32_t type = TIME_BYTES) {
    MMTIME t{};
    t.wType = type;
    EXPECT_EQ(WaveDeviceMessage(0, WODM_GETPOS, instance, reinterpret_cast<uintptr_t>(&t), sizeof t), 0u);
    // The members of the union share their storage, so this also returns the value for the other
    // 32-bit types: milliseconds when TIME_MS was asked for.
    return t.u.cb;
  }
  // Polls every 2 ms until the counter is at least the value, or gives up after ms. The unsigned
  // subtraction stays right when the tick count wraps around.
  static bool WaitFor(const std::atomic<int>& counter, int value, uint32_t ms) {
    const uint32_t start = GetTickCount();
    while (counter.load() < value) {
      if (GetTickCount() - start > ms) return false;
      Sleep(2);
    }
    return true;
  }

  // Declared before the client, and so destroyed after it.
  CommandServer server;
  RequestClient client{nullptr, &GetTickCount};
};

// A buffer ready to be written. The count is in 16-bit samples over both channels, not in frames:
// 8820 samples are 4410 stereo frames, 17640 bytes or 100 ms at 44100 Hz. The header points into
// the samples and the driver is given the header's own address, so a Buffer must neither be copied
// nor moved nor destroyed while it is queued.
struct Buffer {
  std::vector<int16_t> samples;
  WAVEHDR header{};
  explicit Buffer(size_t count, int16_t value = 0) : samples(count, value) {
    header.lpData = reinterpret_cast<char*>(samples.data());
    header.dwBufferLength = uint32_t(count * 2);
    // Set by hand in place of a prepare call; a header without this flag is refused with
    // WAVERR_UNPREPARED.
    header.dwFlags = WHDR_PREPARED;
  }
};

TEST_F(WaveDevice, OpensOnlyPlayableFormatsAndAQueryMakesNoStream) {
  struct Case {
    const char* what;
    WAVEFORMATEX format;
    uint32_t result;
  } cases[] = {
      {"16-bit stereo 44100", Format(2, 44100, 16), 0},
      {"24-bit", Format(2, 44100, 24), WAVERR_BADFORMAT},
      {"3 channels", Format(3, 44100, 16), WAVERR_BADFORMAT},
      {"3999 Hz", Format(2, 3999, 16), WAVERR_BADFORMAT},
      {"64001 Hz", Format(2, 64001, 16), WAVERR_BADFORMAT},
  };
  for (const Case& c : cases) {
    // Starts at zero, so that a value other than zero afterwards means a stream was made and has
    // to be closed.
    uintptr_t instance = 0;
    EXPECT_EQ(Open(c.format, &instance), c.result) << c.what;
    if (instance) {
      EXPECT_EQ(WaveDeviceMessage(0, WODM_CLOSE, instance, 0, 0), 0u);
    }
  }
  // One of the five formats opens, so one message of each kind is due: a refused open must not
  // call back at all.
  EXPECT_EQ(opened.load(), 1);
  EXPECT_EQ(closed.load(), 1);
  uintptr_t instance = 0;
  EXPECT_EQ(Open(Format(2, 44100, 16), &instance, CALLBACK_FUNCTION | WAVE_FORMAT_QUERY), 0u);
  EXPECT_EQ(instance, 0u);
  EXPECT_EQ(ClientStreamCount(), 0);

  // The extensible form of 16-bit PCM, with the PCM sub-format.
  WAVEFORMATEXTENSIBLE ext{};
  ext.Format = Format(2, 44100, 16);
  ext.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  // The size of what follows the WAVEFORMATEX: 2 bytes of valid bits, 4 of channel mask and 16 of
  // sub-format.
  ext.Format.cbSize = 22;
  ext.wValidBitsPerSample = 16;
  const uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  std::memcpy(ext.SubFormat, pcm, 16);
  EXPECT_EQ(Open(ext.Format, &instance, CALLBACK_FUNCTION | WAVE_FORMAT_QUERY), 0u);
  // Twelve valid bits in a 16-bit container: the rest of the format is still acceptable, so this
  // field alone must cause the refusal.
  ext.wValidBitsPerSample = 12;
  EXPECT_EQ(Open(ext.Format, &instance, CALLBACK_FUNCTION | WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);

  EXPECT_EQ(WaveDeviceMessage(1, WODM_GETNUMDEVS, 0, 0, 0), MMSYSERR_BADDEVICEID);
  WAVEOUTCAPSW caps;
  // The fill shows which bytes the driver wrote. The manufacturer, product and version fields take
  // 2 + 2 + 4 = 8 bytes, so with a size of 8 the name right behind them must keep the fill.
  std::memset(&caps, 0xEE, sizeof caps);
  EXPECT_EQ(WaveDeviceMessage(0, WODM_GETDEVCAPS, 0, reinterpret_cast<uintptr_t>(&caps), 8), 0u);
  EXPECT_EQ(caps.wPid, 2);
  EXPECT_EQ(caps.szPname[0], 0xEEEE) << "a short buffer gets only its size";
}

TEST_F(WaveDevice, BuffersCompleteInOrderAtRealTimePaceWithTheClockFollowing) {
  uintptr_t instance = 0;
  ASSERT_EQ(Open(Format(2, 44100, 16), &instance), 0u);
  Buffer a(8820), b(8820), c(8820);  // 100 ms each
  const uint32_t writtenAt = GetTickCount();
  EXPECT_EQ(Write(instance, &a.header), 0u);
  // The header is still in the queue. Taking it twice would hand one buffer back twice.
  EXPECT_EQ(Write(instance, &a.header), WAVERR_STILLPLAYING);
  Buffer unprepared(4);
  unprepared.header.dwFlags = 0;
  EXPECT_EQ(Write(instance, &unprepared.header), WAVERR_UNPREPARED);
  EXPECT_EQ(Write(instance, &b.header), 0u);
  EXPECT_EQ(Write(instance, &c.header), 0u);
  // Refused while buffers are queued, and without harm to the stream: the steps below go on using
  // it.
  EXPECT_EQ(WaveDeviceMessage(0, WODM_CLOSE, instance, 0, 0), WAVERR_STILLPLAYING);

  // The position moves on while the buffers play; a busy machine may take a while to
  // run the play-out at all.
  const uint32_t first = Position(instance);
  uint32_t later = first;
  for (const uint32_t start = GetTickCount(); later == first && GetTickCount() - start < 3000;) {
    Sleep(5);
    later = Position(instance);
  }
  EXPECT_GT(later, first);
  EXPECT_LE(later, 3u * 17640);
  ASSERT_TRUE(WaitFor(doneCount, 3, 3000));
  // The three buffers last 300 ms; the 50 ms less leave room for the last one coming back a little
  // before its end.
  EXPECT_GE(GetTickCount() - writtenAt, 250u) << "handed back faster than they play";
  EXPECT_EQ(doneOrder, (std::vector<WAVEHDR*>{&a.header, &b.header, &c.header}));
  EXPECT_EQ(a.header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  Sleep(50);
  EXPECT_EQ(Position(instance), 3u * 17640) << "capped at what was written";
  // 3 × 17640 = 52920 bytes, at 176400 bytes a second, are 300 ms.
  EXPECT_EQ(Position(instance, TIME_MS), 300u);
  EXPECT_EQ(WaveDeviceMessage(0, WODM_CLOSE, instance, 0, 0), 0u);
  EXPECT_EQ(ClientStreamCount(), 0);
}

TEST_F(WaveDevice, ResetHandsBackEveryBufferBeforeItAnswers) {
  uintptr_t instance = 0;
  ASSERT_EQ(Open(Format(2, 44100, 16), &instance), 0u);
  std::vector<Buffer> buffers;
  // Room for all five up front, so that adding one does not move the others.
  buffers.reserve(5);
  for (int i = 0; i < 5; ++i) buffers.emplace_back(88200);  // 0.5 s each
  for (Buffer& b : buffers) ASSERT_EQ(Write(instance, &b.header), 0u);
  // Playback rates are 16.16 fixed point: 0x8000 is half speed and 0x10000 is normal speed, to
  // which the reset must return.
  uint32_t rate = 0x8000;
  EXPECT_EQ(WaveDeviceMessage(0, WODM_SETPLAYBACKRATE, instance, rate, 0), 0u);
  EXPECT_EQ(WaveDeviceMessage(0, WODM_GETPLAYBACKRATE, instance, reinterpret_cast<uintptr_t>(&rate), 0), 0u);
  EXPECT_EQ(rate, 0x8000u);
  EXPECT_EQ(WaveDeviceMessage(0, WODM_RESET, instance, 0, 0), 0u);
  // Read without waiting, on purpose: the callbacks must have run by the time the reset returns.
  // Each buffer holds 176400 bytes, a second of sound, so they can't have come back by simply
  // playing out.
  EXPECT_EQ(doneCount.load(), 5);
  EXPECT_EQ(WaveDeviceMessage(0, WODM_GETPLAYBACKRATE, instance, reinterpret_cast<uintptr_t>(&rate), 0), 0u);
  EXPECT_EQ(rate, 0x10000u);
  EXPECT_EQ(Position(instance), 0u);
  EXPECT_EQ(WaveDeviceMessage(0, WODM_CLOSE, instance, 0, 0), 0u);
}

TEST_F(WaveDevice, TheNextBufferMayBeWrittenFromTheDoneCallback) {
  uintptr_t instance = 0;
  ASSERT_EQ(Open(Format(2, 44100, 16), &instance), 0u);
  Buffer a(441), b(441);
  // Both are set before the first write, because the callback may run on another thread as soon as
  // that buffer is queued.
  chainInstance = instance;
  chainNext = &b.header;
  ASSERT_EQ(Write(instance, &a.header), 0u);
  ASSERT_TRUE(WaitFor(doneCount, 2, 3000)) << "the callback's write deadlocked or was lost";
  EXPECT_EQ(WaveDeviceMessage(0, WODM_CLOSE, instance, 0, 0), 0u);
}

TEST_F(WaveDevice, StreamsAreMixedIntoTheOutputWhileItRuns) {
  // With the output marked as running, the server no longer plays streams out against the clock by
  // itself. The buffer stays queued until MixClientStreams takes it, which the test does by hand
  // here.
  SetWaveOutputRunning(true);
  uintptr_t instance = 0;
  ASSERT_EQ(Open(Format(2, 44100, 16), &instance), 0u);
  Buffer a(4, 0);
  a.samples = {100, -200, 300, -400};
  // Set again in case the assignment gave the vector new storage. The length in the header still
  // fits, as there are four samples as before.
  a.header.lpData = reinterpret_cast<char*>(a.samples.data());
  ASSERT_EQ(Write(instance, &a.header), 0u);
  std::vector<int32_t> mix(882, 0);
  uint32_t got = 0;
  // The buffer may reach the server's queue some time after the write returns, so mixing is tried
  // again for up to 200 × 5 ms.
  for (int i = 0; i < 200 && got == 0; ++i) {
    Sleep(5);
    got = MixClientStreams(mix.data());
  }
  // Counted in bytes of the mix, not of the buffer: four samples of 4 bytes each.
  EXPECT_EQ(got, 16u);
  // One 16-bit unit is 8192 in the mix. The fifth value shows that nothing was added behind the
  // end of the buffer.
  EXPECT_EQ(std::vector<int32_t>(mix.begin(), mix.begin() + 5),
            (std::vector<int32_t>{100 * 8192, -200 * 8192, 300 * 8192, -400 * 8192, 0}));
  ASSERT_TRUE(WaitFor(doneCount, 1, 3000));
  EXPECT_EQ(WaveDeviceMessage(0, WODM_CLOSE, instance, 0, 0), 0u);
}

// Requests as a client might send them, straight to the server.
class WaveServerChecks : public WaveDevice {
 protected:
  // Sends one control message past the wave client and its own checks, and returns the server's
  // answer. The reply lies in the shared request block, so it is copied out, and its length read,
  // before the block is released to the next client.
  ControlReply Control(uint32_t message, uint64_t argument, uint64_t second = 0) {
    WaveControlRequest r{};
    r.message = message;
    r.argument = argument;
    r.second = second;
    EXPECT_NE(client.AcquireCommandBlock(2000), nullptr);
    client.WritePayload(&r, sizeof r);
    ControlReply reply{};
    EXPECT_EQ(client.PostSyncRequest(kWaveControl, sizeof r, 5000), RequestResult::kDone);
    std::memcpy(&reply, client.block()->reply.data, sizeof reply);
    EXPECT_EQ(client.ReplyLength(), 96u);
    client.ReleaseCommandBlock();
    return reply;
  }
};

TEST_F(WaveServerChecks, StreamIdsAreLookedUpAndUnknownOnesRefused) {
  const ControlReply open = Control(WODM_OPEN, 0, 1);
  ASSERT_EQ(open.result, 0u);
  EXPECT_EQ(ClientStreamCount(), 1);
  // An id one above the open stream's belongs to no stream. The pause and close below then show
  // that these refusals left the real stream untouched.
  for (uint32_t message : {WODM_PAUSE, WODM_RESTART, WODM_RESET, WODM_CLOSE})
    EXPECT_EQ(Control(message, open.value + 1).result, MMSYSERR_INVALHANDLE) << message;
  EXPECT_EQ(Control(WODM_PAUSE, open.value).result, 0u);
  EXPECT_EQ(Control(WODM_CLOSE, open.value).result, 0u);
  EXPECT_EQ(Control(WODM_CLOSE, open.value).result, MMSYSERR_INVALHANDLE) << "closed twice";
  EXPECT_EQ(ClientStreamCount(), 0);

  WaveBufferRequest buffer{};
  buffer.driverHandle = 1;
  buffer.streamId = open.value;
  // Handed to the server's function directly on the test's thread, because its result is not
  // visible to a client that posts the buffer as a request.
  RequestView view{0, kWaveBuffer, sizeof buffer, reinterpret_cast<const uint8_t*>(&buffer)};
  EXPECT_EQ(QueueWaveBuffer(view), MMSYSERR_INVALHANDLE);
  // The stream id is still the closed one, yet the answer changes to MMSYSERR_INVALPARAM: the
  // length is checked before anything in the request is used.
  view.length = 127;
  EXPECT_EQ(QueueWaveBuffer(view), MMSYSERR_INVALPARAM);
}

TEST_F(WaveServerChecks, DeviceMessagesOnlyThoseTheDeviceOffersAndOnlyWhileOutputRuns) {
  // No output device is set yet, so the message has nowhere to go and the answer is busy, not
  // unsupported.
  EXPECT_EQ(Control(WODM_SETVOLUME, 0xFFFF).result, MMSYSERR_HANDLEBUSY);
  WAVEFORMATEX f = Format(2, 44100, 16);
  HWAVEOUT opened = nullptr;
  ASSERT_EQ(waveOutOpen(&opened, 0, &f, 0, 0, 0), 0u);
  realDevice = opened;
  EXPECT_EQ(Control(WODM_SETVOLUME, 0x80008000u).result, 0u);
  const ControlReply volume = Control(WODM_GETVOLUME, 0);
  EXPECT_EQ(volume.result, 0u);
  EXPECT_EQ(volume.value, 0x80008000u);
  EXPECT_EQ(Control(WODM_BREAKLOOP, 0).result, 0u);
  // Messages whose parameters are addresses in the server (capabilities, position, play
  // rate, writes) are never passed to its device for a client.
  for (uint32_t message : {WODM_GETDEVCAPS, WODM_WRITE, WODM_GETPOS, WODM_GETPLAYBACKRATE, 99u})
    EXPECT_EQ(Control(message, 0x1000, 0x1000).result, MMSYSERR_NOTSUPPORTED) << message;
  // Taken away before the device is closed, so that the command thread can't be given a closed
  // handle through the hook.
  realDevice = nullptr;
  waveOutClose(opened);
}

TEST_F(WaveServerChecks, AMappingShorterThanItsRequestIsRefusedAndTheBufferHandedBack) {
  SetWaveOutputRunning(true);  // nothing drains: only the refusal can hand it back
  const ControlReply open = Control(WODM_OPEN, 0, 1);
  ASSERT_EQ(open.result, 0u);
  char semaphoreName[64];
  // The stream's finish semaphore is named by the id in upper-case hex without padding. The server
  // signals it for a buffer it hands back, so the test can see a refusal just as a client would.
  std::snprintf(semaphoreName, sizeof semaphoreName, "%s%X", kFinishSemaphorePrefix, uint32_t(open.value));
  HANDLE finish = OpenSemaphoreA(DriverObjectName(semaphoreName).c_str());
  ASSERT_NE(finish, nullptr);

  // In the first two cases the name is good and the mapping too short, in the second by a single
  // byte. In the third the mapping is large enough, so only its name can be the reason.
  struct Case {
    const char* what;
    uint32_t mappingBytes;
    uint32_t statedBytes;
    bool namedWell;
  } cases[] = {
      {"one page stated as 1 MB", 4096, 1 << 20, true},
      {"16 bytes stated as 17", 16, 17, true},
      {"a name that is not a buffer's", 4096, 16, false},
  };
  uint32_t number = 0;
  for (const Case& c : cases) {
    WaveBufferRequest buffer{};
    buffer.bufferLength = c.statedBytes;
    buffer.bufferNumber = number;
    buffer.driverHandle = 1;
    buffer.streamId = open.value;
    buffer.playbackRate = 0x10000;
    buffer.format = WaveFormatBytes{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16};
    // The name carries the number after the one in the request: the first buffer has number 0 and
    // a mapping name made from 1.
    WaveBufferMappingName(uint32_t(open.value), ++number, buffer.mappingName);
    // Index 20 is the first letter behind the 20 characters of the prefix. The digits are written
    // as A to P, so a Z can't be one. The mapping is then created under this very name, so that it
    // does exist and is not refused for being absent.
    if (!c.namedWell) buffer.mappingName[20] = 'Z';
    HANDLE mapping = CreateFileMappingA(c.mappingBytes, DriverObjectName(buffer.mappingName).c_str());
    ASSERT_NE(mapping, nullptr);
    ASSERT_NE(client.AcquireCommandBlock(2000), nullptr);
    client.WritePayload(&buffer, sizeof buffer);
    ASSERT_EQ(client.PostAsyncRequest(kWaveBuffer, sizeof buffer), RequestResult::kDone);
    EXPECT_EQ(WaitForSingleObject(finish, 3000), WAIT_OBJECT_0) << c.what << ": not handed back";
    // Handing the buffer back is not enough: it must not have been queued as well, or the mixer
    // would read past the end of the mapping.
    std::vector<int32_t> mix(882);
    EXPECT_EQ(MixClientStreams(mix.data()), 0u) << c.what << ": queued for mixing";
    CloseHandle(mapping);
  }
  CloseHandle(finish);
  EXPECT_EQ(Control(WODM_CLOSE, open.value).result, 0u);
}

// The server's output mode on the null device, which captures what it plays.
class ServerMode : public WaveDevice {
 protected:
  // The variables are set before the base class starts the server and are removed only after it
  // has been torn down, so the null device is there for the whole life of the server.
  void SetUp() override {
    setenv("VELMO_NULL_WAVE", "1", 1);
    capture = scratch / "capture.wav";
    setenv("VELMO_NULL_WAVE_CAPTURE", capture.c_str(), 1);
    WaveDevice::SetUp();
  }
  void TearDown() override {
    WaveDevice::TearDown();
    unsetenv("VELMO_NULL_WAVE_CAPTURE");
    unsetenv("VELMO_NULL_WAVE");
  }
  // The server's output on the null device, 44.1 kHz stereo 16-bit, in fragments of 10 ms,
  // running.
  static bool OpenOutput(int fragments) {
    ServerWaveMode.deviceId = NullDevice();
    PlayParams params{};
    params.PlayRate = 44100;
    params.Encoding = 3;
    params.ChannelShift = 1;
    params.FragmentNumber = fragments;
    params.FragmentSamples = 441;
    params.FragmentsPerSecond = 100;
    if (ServerWaveMode.Open(&params) != 0) return false;
    SetWaveOutputRunning(true);
    return true;
  }
  static uint32_t NullDevice() {
    // A writable copy, because FindOutputDevice writes the name of the device it chose back into
    // the buffer.
    char name[32] = "Velmo null output";
    return FindOutputDevice(name, sizeof name);
  }
  // The 16-bit samples of the capture, behind its 44-byte header.
  std::vector<int16_t> Captured() const {
    // To be called after the mode is closed, when the capture is complete. Without a file it
    // returns nothing, which the callers' check of the size then catches.
    std::vector<int16_t> out;
    FILE* f = std::fopen(capture.c_str(), "rb");
    if (!f) return out;
    std::fseek(f, 44, SEEK_SET);
    int16_t v;
    while (std::fread(&v, 2, 1, f) == 1) out.push_back(v);
    std::fclose(f);
    return out;
  }

  ScratchFolder scratch;
  std::string capture;
};

TEST_F(ServerMode, FindsTheNamedDeviceOrWritesTheFirstRealOnesNameBack) {
  const uint32_t count = waveOutGetNumDevs();
  const uint32_t null = NullDevice();
  ASSERT_LT(null, count);
  // Nothing configured, a device that is gone, and the driver's own wave device. The last must
  // never be chosen: its streams are mixed into the server's output, which would then be fed back
  // into itself.
  for (const char* configured : {"", "no such device", "Sonvel WAVE Out"}) {
    char name[32];
    std::snprintf(name, sizeof name, "%s", configured);
    const uint32_t id = FindOutputDevice(name, sizeof name);
    ASSERT_LT(id, count) << configured;
    WAVEOUTCAPS caps;
    ASSERT_EQ(waveOutGetDevCaps(id, &caps, sizeof caps), 0u);
    EXPECT_STREQ(name, caps.szPname) << configured << ": the chosen name is written back";
    EXPECT_STRNE(name, "Sonvel WAVE Out");
  }
  unsetenv("VELMO_NULL_WAVE");
  // Checked only on a machine without other devices. With none to choose from, the returned 0
  // equals the device count and so is no valid id, and the configured name is kept.
  if (waveOutGetNumDevs() == 0) {
    char name[32] = "Velmo null output";
    EXPECT_EQ(FindOutputDevice(name, sizeof name), 0u) << "no device: the count";
    EXPECT_STREQ(name, "Velmo null output");
  }
}

TEST_F(ServerMode, ClientStreamsAreMixedIntoEveryFragmentItPlays) {
  ASSERT_TRUE(OpenOutput(4));
  // The engine's own output: 500 on both channels; a short block is padded with silence.
  std::vector<int32_t> mix(882, 500 * 8192);
  // 300 of the 441 frames: the capture must begin with 600 samples of 500, followed by 282 of
  // silence up to 882.
  ServerWaveMode.Write(mix.data(), 300);
  uintptr_t instance = 0;
  ASSERT_EQ(Open(Format(2, 44100, 16), &instance), 0u);
  Buffer a(2 * 882);  // 20 ms: two fragments
  for (size_t i = 0; i < a.samples.size(); i += 2) {
    a.samples[i] = 1000;
    a.samples[i + 1] = -1000;
  }
  ASSERT_EQ(Write(instance, &a.header), 0u);
  // The same block is passed each time. Were the client's sound added to the caller's memory, it
  // would turn up again in later fragments and the count of mixed frames below would be too high.
  for (int i = 0; i < 100 && doneCount.load() == 0; ++i) ServerWaveMode.Write(mix.data(), 441);
  ServerWaveMode.Write(mix.data(), 441);
  ServerWaveMode.Close();
  SetWaveOutputRunning(false);
  ASSERT_EQ(doneCount.load(), 1) << "the buffer never came back through the mode";

  const std::vector<int16_t> out = Captured();
  // At least three fragments: the padded one and the two that carry the client's buffer.
  ASSERT_GE(out.size(), 2u * 441 * 3);
  for (size_t i = 0; i < 600; ++i) ASSERT_EQ(out[i], 500) << "at " << i;
  for (size_t i = 600; i < 882; ++i) ASSERT_EQ(out[i], 0) << "padding at " << i;
  size_t mixed = 0;
  for (size_t i = 882; i + 1 < out.size(); i += 2) {
    // The engine's 500 plus the client's 1000 on the left and -1000 on the right. Any other frame
    // must be the engine's sound alone, so a frame mixed twice or on one channel only fails below.
    if (out[i] == 1500 && out[i + 1] == -500) {
      ++mixed;
    } else {
      ASSERT_EQ(out[i], 500) << "at " << i;
      ASSERT_EQ(out[i + 1], 500) << "at " << i;
    }
  }
  EXPECT_EQ(mixed, 882u) << "every frame of the client's buffer, once";
  EXPECT_EQ(WaveDeviceMessage(0, WODM_CLOSE, instance, 0, 0), 0u);
}

// The output runs 8 fragments of 10 ms ahead of what is heard. The buffers come back as
// they are mixed (a client with less buffered than that latency must be able to write
// on), but the position only passes what the device has played.
TEST_F(ServerMode, ThePositionMovesOnlyAsTheDevicePlays) {
  ASSERT_TRUE(OpenOutput(8));
  std::vector<int32_t> silence(882, 0);
  for (int i = 0; i < 8; ++i) ServerWaveMode.Write(silence.data(), 441);  // the device's queue is full

  uintptr_t instance = 0;
  ASSERT_EQ(Open(Format(2, 44100, 16), &instance), 0u);
  constexpr int kBuffers = 6;
  constexpr uint32_t kFragmentBytes = 441 * 4;
  std::vector<Buffer> buffers;
  buffers.reserve(kBuffers);
  for (int i = 0; i < kBuffers; ++i) buffers.emplace_back(882, int16_t(100 + i));  // 10 ms, one fragment
  for (Buffer& b : buffers) ASSERT_EQ(Write(instance, &b.header), 0u);
  // Nothing of the stream can be in a fragment written before this.
  const uint32_t before = ServerWaveMode.FragmentsWritten();
  uint32_t ahead = 0, mixedWhenAllBack = 0;
  for (int i = 0; i < 300; ++i) {
    ServerWaveMode.Write(silence.data(), 441);
    // Notes the fragment count once, at the first look that finds all buffers back; zero means not
    // yet noted.
    if (doneCount.load() == kBuffers && mixedWhenAllBack == 0) mixedWhenAllBack = ServerWaveMode.FragmentsWritten();
    const uint32_t position = Position(instance);
    // Read after the position: at least what was played when it was taken.
    const uint32_t played = ServerWaveMode.FragmentsPlayed();
    // The most of the stream that can have been heard in full fragments. With 8 written before and
    // 10 played, that is 2 × 1764 = 3528 bytes, and the position may be at most one fragment
    // further, at 5292. The comparison comes first because the difference is unsigned.
    const uint32_t heard = played > before ? std::min(played - before, uint32_t(kBuffers)) * kFragmentBytes : 0;
    // The fragment playing now counts in part.
    if (position > heard + kFragmentBytes) ahead = std::max(ahead, position - heard - kFragmentBytes);
    if (position == uint32_t(kBuffers) * 1764) break;
  }
  EXPECT_EQ(ahead, 0u) << "the position ran ahead of what the device played";
  EXPECT_EQ(Position(instance), uint32_t(kBuffers) * 1764) << "all of it, once played";
  ASSERT_EQ(doneCount.load(), kBuffers);
  // Six buffers fill six fragments, with one more allowed for the callback to arrive. Held back
  // until they were played, they would return about eight fragments later, the length of the
  // device's queue.
  EXPECT_LE(mixedWhenAllBack, before + uint32_t(kBuffers) + 1) << "the buffers came back only once played";
  ServerWaveMode.Close();
  SetWaveOutputRunning(false);
  EXPECT_EQ(WaveDeviceMessage(0, WODM_CLOSE, instance, 0, 0), 0u);
}

TEST_F(ServerMode, AMeasurementOnADeviceThatKeepsUpAnswersTwoFragmentsOfTenMs) {
  MeasureBufferRequest request{};
  request.recordSize = sizeof request;
  request.deviceId = NullDevice();
  request.sampleRate = 44100;
  request.widthCode = 1;
  request.stereo = 1;
  // A value that differs from the device measured, so that a measurement which changed the
  // server's own mode would show.
  ServerWaveMode.deviceId = 7;
  ASSERT_EQ(MeasureBufferSize(&request), 1);
  EXPECT_EQ(request.fragmentCount, 2u);
  EXPECT_EQ(request.fragmentMs, 10u);
  EXPECT_LE(request.smallestSpare, 2u);
  EXPECT_EQ(ServerWaveMode.deviceId, 7u) << "the server's mode is left alone";

  // Ids run from 0 to the count less one, so the count itself is the first that names no device.
  request.deviceId = waveOutGetNumDevs();  // no such device: nothing opens
  EXPECT_EQ(MeasureBufferSize(&request), kMeasureDeviceBusy);
}

}  // namespace

// An application that plays a sine through "Sonvel WAVE Out" by loading a driver library
// (the 64-bit library or the 32-bit shim) and calling its `wodMessage` as the system
// would. Built 64-bit and 32-bit from this one source.
//   wave_test_client <library> <hz> <rate> <channels> <ms> [hang]
// Prints "stream <id>" once open, "posted" after the first buffer, and at the end
// "done <n> failed <n> close <result> heard <position at the last completion> of <bytes>".
// With hang it stops after the first buffer until killed. With
// orphan it waits after them for SIGUSR1 (the test kills the server meanwhile), then
// resets and closes: "reset <result> close <result> done <n>". With <n>x<ms> it keeps n
// buffers of that many milliseconds in turn (default 4x100).
//   wave_test_client <library> midi <ms>
// Opens "Sonvel MIDI Out" through the library's `modMessage`, prints "port <index>",
// holds the port that long and closes it ("closed <result>"). With survive it waits
// instead for SIGUSR1 (the test replaces the server meanwhile), then sends a note a
// few times over and prints the port it plays on now ("port <index>"), and stays.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/mirello/midi_client.h"
#include "driver/mirello/wave_client.h"
#include "platform/multimedia/multimedia.h"

namespace {

std::atomic<int> done{0};
volatile sig_atomic_t goOn = 0;

// The position in bytes read as each buffer came back, the last one's kept.
using WaveMessage = uint32_t (*)(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t);
WaveMessage positionDriver = nullptr;
uintptr_t positionStream = 0;
std::atomic<uint32_t> lastDonePosition{0};

uint32_t PositionAtDone() {
  MMTIME t{};
  t.wType = TIME_BYTES;
  if (positionDriver(0, WODM_GETPOS, positionStream, reinterpret_cast<uintptr_t>(&t), sizeof t) != 0) return 0;
  return t.u.cb;
}

void Callback(uintptr_t, uint32_t message, uintptr_t, uintptr_t, uintptr_t) {
  if (message == WOM_DONE) {
    if (positionDriver) lastDonePosition.store(PositionAtDone());
    done.fetch_add(1);
    done.notify_all();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  void* library = dlopen(argv[1], RTLD_NOW);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  using Entry = int (*)(void*, uint32_t, void*);
  using Message = uint32_t (*)(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t);
  auto entry = reinterpret_cast<Entry>(dlsym(library, "DllMain"));
  auto wod = reinterpret_cast<Message>(dlsym(library, "wodMessage"));
  if (!entry || !wod || !entry(library, 1, nullptr)) return 4;
  if (std::strcmp(argv[2], "midi") == 0) {
    auto mod = reinterpret_cast<Message>(dlsym(library, "modMessage"));
    if (!mod) return 6;
    MIDIOPENDESC desc{};
    uintptr_t instance = 0;
    const uint32_t opened =
        mod(0, MODM_OPEN, reinterpret_cast<uintptr_t>(&instance), reinterpret_cast<uintptr_t>(&desc), 0);
    if (opened != 0) {
      std::printf("open failed %u\n", opened);
      return 5;
    }
    auto* port = reinterpret_cast<MidiPortRecord*>(instance);
    std::printf("port %u\n", port->portIndex);
    std::fflush(stdout);
    if (argc > 4 && std::strcmp(argv[4], "survive") == 0) {
      signal(SIGUSR1, [](int) { goOn = 1; });
      while (!goOn) pause();
      int sent = 0;
      for (int i = 0; i < 20; ++i, usleep(50000))
        if (mod(0, MODM_DATA, instance, 0x90 | 60 << 8 | 100 << 16, 0) == 0) ++sent;
      std::printf("port %u sent %d\n", port->portIndex, sent);
      std::fflush(stdout);
      for (;;) pause();
    }
    usleep(useconds_t(std::atoi(argv[3])) * 1000);
    const uint32_t closed = mod(0, MODM_CLOSE, instance, 0, 0);
    entry(library, 0, nullptr);
    std::printf("closed %u\n", closed);
    return closed == 0 ? 0 : 1;
  }
  if (argc < 6) return 2;
  const double hz = std::atof(argv[2]);
  const uint32_t rate = uint32_t(std::atoi(argv[3]));
  const uint16_t channels = uint16_t(std::atoi(argv[4]));
  const uint32_t ms = uint32_t(std::atoi(argv[5]));
  const bool hang = argc > 6 && std::strcmp(argv[6], "hang") == 0;
  const bool orphan = argc > 6 && std::strcmp(argv[6], "orphan") == 0;
  if (orphan) {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    signal(SIGUSR1, [](int) { goOn = 1; });
  }

  WAVEFORMATEX format{WAVE_FORMAT_PCM, channels, rate, rate * 2u * channels, uint16_t(2 * channels), 16, 0};
  WAVEOPENDESC desc{};
  desc.hWave = &desc;
  desc.lpFormat = &format;
  desc.dwCallback = reinterpret_cast<uintptr_t>(&Callback);
  uintptr_t instance = 0;
  const uint32_t opened = wod(0, WODM_OPEN, reinterpret_cast<uintptr_t>(&instance),
                              reinterpret_cast<uintptr_t>(&desc), CALLBACK_FUNCTION);
  if (opened != 0) {
    std::printf("open failed %u\n", opened);
    return 5;
  }
  positionDriver = wod;
  positionStream = instance;
  std::printf("stream %llx\n",
              static_cast<unsigned long long>(reinterpret_cast<ClientPcmStream*>(instance)->shared.streamId));
  std::fflush(stdout);

  // Buffers in turn, each written again once it came back.
  int kBuffers = 4;
  uint32_t bufferMs = 100;
  if (argc > 6 && std::strchr(argv[6], 'x')) {
    kBuffers = std::max(1, std::min(64, std::atoi(argv[6])));
    bufferMs = uint32_t(std::max(1, std::atoi(std::strchr(argv[6], 'x') + 1)));
  }
  const uint32_t frames = rate * bufferMs / 1000;
  std::vector<std::vector<int16_t>> data(kBuffers, std::vector<int16_t>(size_t(frames) * channels));
  std::vector<WAVEHDR> headers(size_t(kBuffers), WAVEHDR{});
  uint64_t frame = 0;
  int posted = 0, failed = 0;
  const int wanted = int(ms / bufferMs);
  auto post = [&](int i) {
    for (uint32_t f = 0; f < frames; ++f, ++frame) {
      const int16_t v = int16_t(std::lround(8192 * std::sin(2 * M_PI * hz * double(frame) / rate)));
      for (int c = 0; c < channels; ++c) data[i][size_t(f) * channels + c] = v;
    }
    headers[i].lpData = reinterpret_cast<char*>(data[i].data());
    headers[i].dwBufferLength = frames * 2u * channels;
    headers[i].dwFlags = WHDR_PREPARED;
    if (wod(0, WODM_WRITE, instance, reinterpret_cast<uintptr_t>(&headers[i]), sizeof(WAVEHDR)) == 0)
      ++posted;
    else
      ++failed;
  };
  for (int i = 0; i < kBuffers && posted < wanted; ++i) post(i);
  std::printf("posted\n");
  std::fflush(stdout);
  if (hang)
    for (;;) pause();
  if (orphan) {
    while (!goOn) pause();
    const uint32_t reset = wod(0, WODM_RESET, instance, 0, 0);
    const uint32_t closed = wod(0, WODM_CLOSE, instance, 0, 0);
    std::printf("reset %u close %u done %d\n", reset, closed, done.load());
    return 0;
  }
  int next = 0;
  while (done.load() < wanted && failed == 0) {
    const int d = done.load();
    if (posted < wanted && d > posted - kBuffers) {
      post(next);
      next = (next + 1) % kBuffers;
    } else {
      done.wait(d);  // until the next buffer comes back
    }
  }
  const uint32_t closed = wod(0, WODM_CLOSE, instance, 0, 0);
  entry(library, 0, nullptr);
  std::printf("done %d failed %d close %u heard %u of %llu\n", done.load(), failed, closed,
              lastDonePosition.load(), static_cast<unsigned long long>(frame * 2u * channels));
  return failed == 0 && closed == 0 ? 0 : 1;
}

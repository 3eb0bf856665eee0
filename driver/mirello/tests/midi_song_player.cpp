// An application of the suite that knows nothing of Mirello: it plays a Standard MIDI
// File through the platform's MIDI-out functions to the preferred device, as any program
// would, with sleep-based timing.
//   midi_song_player play <song.mid> <seconds> [<ms>]  the song's first seconds after a
//                                                pause of ms, then all notes off
//   midi_song_player notes <count>               that many single notes; prints "note <ms>"
//                                                with the clock just before each note-on
//   midi_song_player opens                       three opens, then volume set and read back;
//                                                prints "open <result>" and "volume <hex>"
//   midi_song_player list                        prints "midi <name>" and "wave <name>" for
//                                                every MIDI-out and wave-out device
// Prints the device's name first ("device <name>"); exit 0 when every message was taken.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "platform/multimedia/multimedia.h"

namespace {

struct TimedMessage {
  double ms;
  std::vector<uint8_t> bytes;  // a channel message, or F0 ... for system exclusive
};

uint32_t VarLen(const std::vector<uint8_t>& d, size_t& at, size_t end) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && at < end; ++i) {
    const uint8_t c = d[at++];
    v = v << 7 | (c & 0x7F);
    if (!(c & 0x80)) break;
  }
  return v;
}

// Every track's channel and system-exclusive messages with their times, tempo changes
// applied (from any track, as a format-1 file keeps them in its first).
bool ReadSong(const std::string& path, std::vector<TimedMessage>* out) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (d.size() < 14 || std::memcmp(d.data(), "MThd", 4) != 0) return false;
  const uint32_t division = uint32_t(d[12]) << 8 | d[13];
  if (division == 0 || (division & 0x8000)) return false;
  struct Raw {
    uint64_t tick;
    bool tempo;
    uint32_t value;
    std::vector<uint8_t> bytes;
  };
  std::vector<Raw> raw;
  size_t at = 8 + (uint32_t(d[4]) << 24 | uint32_t(d[5]) << 16 | uint32_t(d[6]) << 8 | d[7]);
  while (at + 8 <= d.size()) {
    const uint32_t length =
        uint32_t(d[at + 4]) << 24 | uint32_t(d[at + 5]) << 16 | uint32_t(d[at + 6]) << 8 | d[at + 7];
    const bool track = std::memcmp(&d[at], "MTrk", 4) == 0;
    at += 8;
    const size_t end = std::min(d.size(), at + length);
    uint64_t tick = 0;
    uint8_t status = 0;
    while (track && at < end) {
      tick += VarLen(d, at, end);
      if (at >= end) break;
      uint8_t b = d[at];
      if (b == 0xFF) {
        if (at + 2 > end) break;
        const uint8_t type = d[at + 1];
        at += 2;
        const uint32_t n = VarLen(d, at, end);
        if (type == 0x51 && n == 3 && at + 3 <= end)
          raw.push_back({tick, true, uint32_t(d[at]) << 16 | uint32_t(d[at + 1]) << 8 | d[at + 2], {}});
        at += n;
        if (type == 0x2F) break;
        continue;
      }
      if (b == 0xF0 || b == 0xF7) {
        ++at;
        const uint32_t n = VarLen(d, at, end);
        if (b == 0xF0 && at + n <= end) {
          std::vector<uint8_t> sysex = {0xF0};
          sysex.insert(sysex.end(), d.begin() + long(at), d.begin() + long(at + n));
          raw.push_back({tick, false, 0, sysex});
        }
        at += n;
        continue;
      }
      if (b & 0x80) {
        status = b;
        ++at;
      }
      if (!status) break;
      const int kind = status >> 4;
      const size_t dataBytes = (kind == 0xC || kind == 0xD) ? 1 : 2;
      if (at + dataBytes > end) break;
      std::vector<uint8_t> m = {status, d[at]};
      if (dataBytes == 2) m.push_back(d[at + 1]);
      at += dataBytes;
      raw.push_back({tick, false, 0, m});
    }
    at = end;
  }
  std::stable_sort(raw.begin(), raw.end(), [](const Raw& a, const Raw& b) { return a.tick < b.tick; });
  double ms = 0, msPerTick = 500.0 / division;
  uint64_t last = 0;
  for (const Raw& r : raw) {
    ms += double(r.tick - last) * msPerTick;
    last = r.tick;
    if (r.tempo)
      msPerTick = r.value / 1000.0 / division;
    else
      out->push_back({ms, r.bytes});
  }
  return true;
}

void WaitUntil(uint32_t start, double ms) {
  for (;;) {
    const double now = double(timeGetTime() - start);
    if (now >= ms) return;
    if (ms - now < 1) return;
    Sleep(uint32_t(std::min(ms - now, 20.0)));
  }
}

int Fail(const char* what, MMRESULT r) {
  std::fprintf(stderr, "midi_song_player: %s failed (%u)\n", what, r);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool bare = argc >= 2 && (std::strcmp(argv[1], "opens") == 0 || std::strcmp(argv[1], "list") == 0);
  if (argc < 2 || (!bare && argc < 3)) {
    std::fprintf(stderr,
                 "usage: midi_song_player play <song.mid> <seconds> [<ms>] | notes <count> | opens | list\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "list") {
    for (uint32_t id = 0; id < midiOutGetNumDevs(); ++id) {
      MIDIOUTCAPS m;
      if (midiOutGetDevCaps(id, &m, sizeof m) == MMSYSERR_NOERROR) std::printf("midi %s\n", m.szPname);
    }
    for (uint32_t id = 0; id < waveOutGetNumDevs(); ++id) {
      WAVEOUTCAPS w;
      if (waveOutGetDevCaps(id, &w, sizeof w) == MMSYSERR_NOERROR) std::printf("wave %s\n", w.szPname);
    }
    return 0;
  }
  MIDIOUTCAPS caps;
  if (midiOutGetNumDevs() == 0) return Fail("listing the devices", 0);
  MMRESULT r = midiOutGetDevCaps(MIDI_MAPPER, &caps, sizeof caps);
  if (r != MMSYSERR_NOERROR) return Fail("midiOutGetDevCaps", r);
  std::printf("device %s\n", caps.szPname);
  std::fflush(stdout);
  if (mode == "opens") {
    HMIDIOUT h[3] = {};
    for (HMIDIOUT& one : h) std::printf("open %u\n", midiOutOpen(&one, MIDI_MAPPER, 0, 0, CALLBACK_NULL));
    uint32_t volume = 0;
    const MMRESULT set = midiOutSetVolume(h[0], 0xFFFF1234u);
    const MMRESULT got = midiOutGetVolume(h[0], &volume);
    std::printf("volume %u %u %08X\n", set, got, volume);
    for (HMIDIOUT one : h)
      if (one) midiOutClose(one);
    HMIDIOUT again = nullptr;
    std::printf("reopen %u\n", midiOutOpen(&again, MIDI_MAPPER, 0, 0, CALLBACK_NULL));
    midiOutSetVolume(again, 0xFFFF);
    midiOutClose(again);
    return 0;
  }
  HMIDIOUT out = nullptr;
  r = midiOutOpen(&out, MIDI_MAPPER, 0, 0, CALLBACK_NULL);
  if (r != MMSYSERR_NOERROR) return Fail("midiOutOpen", r);
  int failures = 0;
  auto shortMsg = [&](uint32_t m) { failures += midiOutShortMsg(out, m) != MMSYSERR_NOERROR; };
  if (mode == "play" && argc >= 4) {
    std::vector<TimedMessage> song;
    if (!ReadSong(argv[2], &song)) return Fail("reading the song", 0);
    const double limit = std::atof(argv[3]) * 1000.0;
    if (argc >= 5) Sleep(uint32_t(std::atoi(argv[4])));
    const uint32_t start = timeGetTime();
    for (TimedMessage& m : song) {
      if (m.ms > limit) break;
      WaitUntil(start, m.ms);
      if (m.bytes[0] == 0xF0) {
        MIDIHDR header{};
        header.lpData = reinterpret_cast<char*>(m.bytes.data());
        header.dwBufferLength = uint32_t(m.bytes.size());
        midiOutPrepareHeader(out, &header, sizeof header);
        failures += midiOutLongMsg(out, &header, sizeof header) != MMSYSERR_NOERROR;
        midiOutUnprepareHeader(out, &header, sizeof header);
      } else {
        uint32_t word = 0;
        for (size_t i = 0; i < m.bytes.size(); ++i) word |= uint32_t(m.bytes[i]) << (8 * i);
        shortMsg(word);
      }
    }
    WaitUntil(start, limit);
    for (uint32_t ch = 0; ch < 16; ++ch) {
      shortMsg(0xB0 | ch | 64 << 8);   // sustain off
      shortMsg(0xB0 | ch | 123 << 8);  // all notes off
      shortMsg(0xB0 | ch | 120 << 8);  // all sound off
    }
    std::printf("sent until %u\n", timeGetTime() - start);
  } else if (mode == "notes") {
    const int count = std::atoi(argv[2]);
    shortMsg(0xC0 | 0 << 8);  // piano
    Sleep(300);
    for (int i = 0; i < count; ++i) {
      const uint32_t before = timeGetTime();
      shortMsg(0x90 | 60 << 8 | 127 << 16);
      std::printf("note %u\n", before);
      Sleep(40);
      shortMsg(0x80 | 60 << 8);
      shortMsg(0xB0 | 120 << 8);  // all sound off: silence before the next note
      Sleep(160);
    }
  } else {
    return Fail("the mode", 0);
  }
  midiOutClose(out);
  std::printf("failures %d\n", failures);
  return failures == 0 ? 0 : 1;
}

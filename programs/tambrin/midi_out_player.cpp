// Reading, timing and sending of Tambrin's player.
#include "programs/tambrin/midi_out_player.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/midi/merge_runs.h"
#include "platform/base/base.h"

VELMO_ENGINE_BEGIN

namespace {

constexpr uint8_t kGmSystemOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
// Times are kept in a signed millisecond count that the timing adds slices to.
constexpr uint32_t kLongestSongMs = 0x7FFFFFFF - 2000;

bool IsMeta(const MidiOutEvent* e, uint8_t type) {
  return e->data && e->message >= 2 && e->data[0] == 0xFF && e->data[1] == type;
}

uint32_t ReadBigEndian(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

MidiOutPlayer::MidiOutPlayer() = default;

MidiOutPlayer::~MidiOutPlayer() {
  Join();
  if (deviceOpen) CloseDevice();
  FreeList();
  playList.Clear();
}

uint32_t MidiOutPlayer::Now() const { return clock ? clock() : timeGetTime(); }

void MidiOutPlayer::Nap(uint32_t ms) const {
  if (sleep)
    sleep(ms);
  else
    Sleep(ms);
}

void MidiOutPlayer::Message(int level, const char* format, ...) {
  if (level > 3) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (MessageRepeatAllows(level, text)) Show(text);
}

void MidiOutPlayer::Show(const char* text) {
  if (sink)
    sink->ShowBox(owner, caption.c_str(), text);
  else
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text);
}

// ---- reading -------------------------------------------------------------------------

MidiOutEvent* MidiOutPlayer::NewEvent(uint32_t dataBytes) {
  auto* e = static_cast<MidiOutEvent*>(MemAlloc(sizeof(MidiOutEvent) + dataBytes));
  if (!e) return nullptr;
  e->time = readTick;
  e->port = readPort;
  e->message = dataBytes;
  e->data = dataBytes ? reinterpret_cast<uint8_t*>(e + 1) : nullptr;
  e->next = nullptr;
  return e;
}

void MidiOutPlayer::FreeList() {
  readRuns.push_back(head);
  for (MidiOutEvent* run : readRuns) {
    for (MidiOutEvent* e = run; e;) {
      MidiOutEvent* next = e->next;
      MemFree(e);
      e = next;
    }
  }
  readRuns.clear();
  head = nullptr;
  nextEvent = nullptr;
}

bool MidiOutPlayer::Skip(uint32_t n) {
  if (n > file.size - file.position) return false;
  file.position += n;
  return true;
}

int MidiOutPlayer::ReadVarLen(uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = file.ReadByte();
    if (c < 0) break;
    v = (v << 7) | uint32_t(c & 0x7F);
    if (!(c & 0x80)) break;
  }
  *value = v;
  return 1;
}

int MidiOutPlayer::ReadHeader() {
  const char* name = fileName.c_str();
  if (file.size - file.position < 14 || std::memcmp(file.data + file.position, "MThd", 4) != 0 ||
      ReadBigEndian(file.data + file.position + 4, 4) < 6) {
    Message(2, "%s は MIDI ファイルではありません", name);
    return 0;
  }
  const uint8_t* h = file.data + file.position;
  const uint32_t headerLength = ReadBigEndian(h + 4, 4);
  const uint32_t format = ReadBigEndian(h + 8, 2);
  const uint32_t tracks = ReadBigEndian(h + 10, 2);
  const uint32_t division = ReadBigEndian(h + 12, 2);
  file.position += 14;
  ticksPerSecond = 0;
  uint32_t quarter = division;
  if (division & 0x8000) {
    // SMPTE time: the high byte is minus the frames per second (-29 is 30 drop-frame,
    // 29.97 frames), the low byte the ticks per frame; ticks have a fixed length.
    const int frames = -int(int8_t(division >> 8));
    const uint32_t ticksPerFrame = division & 0xFF;
    ticksPerSecond = frames == 29 ? 30000.0 / 1001.0 * ticksPerFrame : double(frames) * ticksPerFrame;
    quarter = ticksPerSecond >= 2 ? uint32_t(ticksPerSecond / 2) : 0;
  }
  // A division of 0 would make every tick last forever.
  if (quarter == 0) {
    Message(2, "%s は MIDI ファイルではありません", name);
    return 0;
  }
  if (format > 2) {
    Message(2, "%s: 未知の MIDI ファイル形式 %d", name, int(format));
    return 0;
  }
  if (!Skip(headerLength - 6)) file.position = file.size;  // the track read reports it

  FreeList();
  readTick = 0;
  latestTick = 0;
  readPort = 0;
  head = NewEvent(0);
  if (!head) return 0;
  const uint32_t count = tracks ? tracks : 1;
  for (uint32_t t = 0; t < count; ++t) {
    if (ReadTrack(format == 2) != 0) {
      FreeList();
      return 0;
    }
  }
  MergeRuns();
  ToMilliseconds(quarter);
  return head ? 1 : 0;
}

int MidiOutPlayer::ReadTrack(int append) {
  const char* name = fileName.c_str();
  if (file.size - file.position < 8) {
    Message(2, "%s トラックヘッダの読み込みに失敗しました", name);
    return -1;
  }
  if (std::memcmp(file.data + file.position, "MTrk", 4) != 0) {
    Message(2, "%s MIDI ファイルは壊れています", name);
    return -2;
  }
  file.position += 8;
  // Format 2 plays its tracks one after another. A track's running status is its own.
  readTick = append ? latestTick : 0;
  runningStatus[0] = runningStatus[1] = 0;
  MidiOutEvent start{};
  MidiOutEvent* tail = &start;
  int result;
  for (;;) {
    const int r = ReadEvent(&tail);
    if (r == 0) {
      result = 0;  // end of track
      break;
    }
    if (r < 0) {
      // A length that runs past the data, or an event cut short.
      if (r == -1) Message(2, "%s MIDI ファイルは壊れています", name);
      result = -2;
      break;
    }
  }
  // Kept even after a failure, so that FreeList frees it.
  if (start.next) readRuns.push_back(start.next);
  return result;
}

void MidiOutPlayer::MergeRuns() {
  MergeRunsBehind(head, readRuns);
  readRuns.clear();
}

// 1 an event was read (and inserted or skipped), 0 end of track, -1 broken data, -2 a
// failure already reported.
int MidiOutPlayer::ReadEvent(MidiOutEvent** tail) {
  const char* name = fileName.c_str();
  uint32_t delta = 0;
  ReadVarLen(&delta);
  // Saturating: a song that long is cut at its latest time by the conversion anyway.
  readTick = readTick > UINT32_MAX - delta ? UINT32_MAX : readTick + delta;
  const int first = file.ReadByte();
  if (first < 0) {
    Message(2, "%s: ReadMidiEvent: %d", name, int(GetLastError()));
    return -2;
  }
  const uint8_t c = uint8_t(first);
  MidiOutEvent* e = nullptr;
  if (c == 0xF0) {
    uint32_t n = 0;
    ReadVarLen(&n);
    if (n > file.size - file.position) return -1;
    e = NewEvent(n + 1);
    if (!e) return -1;
    e->data[0] = 0xF0;
    std::memcpy(e->data + 1, file.data + file.position, n);
    file.position += n;
  } else if (c == 0xF7) {
    uint32_t n = 0;
    ReadVarLen(&n);
    return Skip(n) ? 1 : -1;
  } else if (c == 0xFF) {
    const int type = file.ReadByte();
    if (type < 0) return -1;
    uint32_t n = 0;
    ReadVarLen(&n);
    if (n > file.size - file.position) return -1;
    const uint8_t* bytes = file.data + file.position;
    file.position += n;  // a meta event takes exactly its length, whatever its type
    if (type == 0x21) {
      if (n >= 1) readPort = bytes[0] & 1;
      return 1;
    }
    if (type == 0x2F) return 0;
    if (type != 0x51) return 1;
    e = NewEvent(n + 2);
    if (!e) return -1;
    e->data[0] = 0xFF;
    e->data[1] = 0x51;
    std::memcpy(e->data + 2, bytes, n);
  } else {
    uint8_t& running = runningStatus[readPort];
    int data1;
    if (c & 0x80) {
      const uint32_t kind = (c >> 4) & 7;
      if (kind == 7) {
        // Realtime and common system bytes have no place in a file; they take no data.
        Message(2, "未処理: status 0x%02X", int(kind));
        return 1;
      }
      running = uint8_t(kind << 4 | (c & 15));
      data1 = file.ReadByte();
      if (data1 < 0) return -1;
    } else {
      data1 = c;
    }
    const uint32_t kind = running >> 4;
    const uint32_t status = 0x80 + running;
    uint32_t message = status | uint32_t(data1 & 0x7F) << 8;
    if (kind <= 3 || kind == 6) {
      const int data2 = file.ReadByte();
      if (data2 < 0) return -1;
      message |= uint32_t(data2 & 0x7F) << 16;
    }
    e = NewEvent(0);
    if (!e) return -1;
    e->message = message;
  }
  // Ticks of one track only grow: the track is one run, merged with the others at the end.
  (*tail)->next = e;
  *tail = e;
  if (e->time > latestTick) latestTick = e->time;
  return 1;
}

void MidiOutPlayer::ToMilliseconds(uint32_t division) {
  msPerTickPerMicrosecond = 1000.0 / (double(division) * 1000000.0);
  // Microseconds are summed exactly and only then cut to milliseconds: a double sum of
  // per-tick steps lands a hair under whole milliseconds (250 ms became 249).
  const uint64_t perMs = uint64_t(division) * 1000;
  const uint64_t longest = uint64_t(kLongestSongMs) * perMs;
  uint64_t tempo = 500000;
  uint64_t sum = 0;  // tick x microseconds per quarter note
  uint32_t previousTick = 0;
  uint32_t previousTime = 0;
  MidiOutEvent* last = head;
  for (MidiOutEvent* e = head; e; e = e->next) {
    const uint32_t tick = e->time;
    if (ticksPerSecond > 0) {
      // Time code: every tick lasts the same, whatever tempo events the file holds.
      e->time = uint32_t(std::min(double(tick) * 1000.0 / ticksPerSecond, double(kLongestSongMs)));
    } else if (tick != previousTick) {
      const uint64_t step = uint64_t(tick - previousTick) * tempo;
      sum = step > longest - sum ? longest : sum + step;
      e->time = uint32_t(sum / perMs);
    } else {
      e->time = previousTime;
    }
    if (IsMeta(e, 0x51) && e->message >= 5) tempo = ReadBigEndian(e->data + 2, 3);
    previousTick = tick;
    previousTime = e->time;
    last = e;
  }
  readTick = last->time;
  MidiOutEvent* end = NewEvent(2);
  if (!end) {
    FreeList();
    return;
  }
  end->time = last->time;
  end->data[0] = 0xFF;
  end->data[1] = 0x2F;
  last->next = end;
  songLengthMs = int32_t(end->time);
}

// ---- sending ---------------------------------------------------------------------------

void MidiOutPlayer::SendLong(const uint8_t* bytes, uint32_t n) {
  if (!deviceOpen || n > kMidiOutLongLimit) return;
  const int i = nextHeader;
  MidiOutHeader& h = ring.headers[i];
  if (ring.inUse[i]) {
    // The device may still read the buffer: wait for it to come back, within reason.
    for (int waited = 0; !(__atomic_load_n(&h.dwFlags, __ATOMIC_ACQUIRE) & kMidiHeaderDone); ++waited) {
      if (waited >= 1000) return;
      Nap(1);
    }
  }
  std::memcpy(h.lpData, bytes, n);
  h.dwBufferLength = n;
  __atomic_fetch_and(&h.dwFlags, ~kMidiHeaderDone, __ATOMIC_RELEASE);
  ring.inUse[i] = true;
  backend->LongData(&h);
  nextHeader = (i + 1) % kMidiOutHeaders;
}

void MidiOutPlayer::SelectPort(uint32_t port) {
  if (port == lastPortSelected) return;
  const uint8_t portSelect[3] = {0xFF, 0x21, uint8_t(port)};
  SendLong(portSelect, 3);
  lastPortSelected = port;
}

void MidiOutPlayer::SendShort(uint32_t port, uint32_t message) {
  SelectPort(port);
  const uint32_t status = message & 0xFF;
  if (status >= 0x80 && status <= 0xEF) lastKind[port & 1] = uint8_t((status >> 4) & 7);
  if (deviceOpen) backend->ShortData(message);
}

// True when a later event before the seek target sets the same thing again, so that a
// silent replay sends only the last of them.
bool MidiOutPlayer::Superseded(const MidiOutEvent* event) const {
  const uint32_t status = event->message & 0xFF;
  const bool controller = (status & 0xF0) == 0xB0;
  const MidiOutEvent* e = event->next;
  for (int i = 0; i < 128 && e && int32_t(e->time) < seekTarget; ++i, e = e->next) {
    if (e->data || e->port != event->port || (e->message & 0xFF) != status) continue;
    if (!controller || ((e->message >> 8) & 0xFF) == ((event->message >> 8) & 0xFF)) return true;
  }
  return false;
}

int MidiOutPlayer::SendEvent(MidiOutEvent* event, bool sounding) {
  if (event == head || IsMeta(event, 0x51)) return 0;
  if (IsMeta(event, 0x2F)) {
    // The position goes on to the next whole second; then the last notes ring out.
    const int r = WaitUntil(999 - positionMs % 1000);
    if (r == ResultStop) return ResultStop;
    const int rung = RingOut(kRingOutMs);
    return rung ? rung : ResultSongEnded;
  }
  if (event->data) {
    SelectPort(event->port);
    SendLong(event->data, event->message);
    return 0;
  }
  const uint32_t kind = (event->message >> 4) & 7;
  if (!sounding) {
    if (kind <= 2) return 0;
    if (Superseded(event)) return 0;
  }
  SendShort(event->port, event->message);
  return 0;
}

void MidiOutPlayer::Rewind(int32_t targetMs) {
  if (lastPortSelected != 0) SelectPort(0);
  SendLong(kGmSystemOn, sizeof kGmSystemOn);
  if (deviceOpen) backend->Reset();
  seekTarget = targetMs;
  MidiOutEvent* e = head;
  while (e && int32_t(e->time) < targetMs) {
    SendEvent(e, false);
    e = e->next;
  }
  nextEvent = e;
  positionMs = targetMs;
  positionSeconds = targetMs / 1000;
  clockBase = Now() - uint32_t(targetMs);
}

int MidiOutPlayer::RingOut(uint32_t ms) {
  for (uint32_t waited = 0; waited < ms;) {
    const uint32_t slice = std::min<uint32_t>(100, ms - waited);
    Nap(slice);
    waited += slice;
    const int32_t word = mailbox.exchange(0);
    const int code = word & 0xFF;
    if (code == CmdPause) {
      mailbox.store(word);
      return 0;
    }
    if (code != 0 && code != CmdBack1s && code != CmdForward1s && code != CmdSeekTo) return code;
  }
  return 0;
}

int MidiOutPlayer::WaitUntil(int32_t deltaMs) {
  if (deltaMs < 0) deltaMs = 0;
  const int32_t target = positionMs + deltaMs;
  int32_t slice = 100 - sleptInSlice;
  uint32_t now;
  int32_t left;
  for (;;) {
    now = Now();
    left = int32_t(clockBase + uint32_t(target) - now);
    if (left < -200) {
      // Far behind (the machine stalled): drop the lost time instead of playing fast; the
      // song goes on from where it was, so what follows keeps its spacing.
      clockBase = now - uint32_t(positionMs);
      left = int32_t(clockBase + uint32_t(target) - now);
    }
    if (left < 0) left = 0;
    if (left < slice) break;
    Nap(uint32_t(slice));
    sleptInSlice = 0;
    positionMs = int32_t(now + uint32_t(slice) - clockBase);
    positionSeconds = positionMs / 1000;
    const int32_t word = mailbox.exchange(0);
    const int code = word & 0xFF;
    const int32_t value = int32_t(uint32_t(word) >> 8);
    if (code == CmdPause) {
      for (uint32_t port = 2; port-- > 0;)
        for (uint32_t ch = 0; ch < 16; ++ch) SendShort(port, 0xB0 | ch | 120u << 8);
      resumeEvent.Wait(0xFFFFFFFFu);
      clockBase = Now() - uint32_t(positionMs);
    } else if (code == CmdBack1s || code == CmdForward1s || code == CmdSeekTo) {
      int32_t to;
      if (code == CmdBack1s)
        to = positionMs - (positionMs < 1000 ? positionMs : 1000);
      else if (code == CmdForward1s)
        to = positionMs + 1000;
      else
        to = value * 1000;
      if (to >= songLengthMs) return ResultNext;
      Rewind(to);
      return ResultSeeked;
    } else if (code != 0) {
      return code;
    }
    slice = 100;
  }
  Nap(uint32_t(left));
  sleptInSlice += left;
  positionMs = target;
  positionSeconds = target / 1000;
  return 0;
}

// ---- files, device and play list ------------------------------------------------------

int MidiOutPlayer::PlayFile(const char* name, int play) {
  if (!name || !*name) {
    Message(2, "ファイル名がありません");
    return ResultNotRead;
  }
  fileName = name;
  if (!file.OpenDiskFile(name) && !file.OpenArchiveMember(name)) {
    Message(2, "%s ファイルオープンエラー : %d", name, int(GetLastError()));
    return ResultNotRead;
  }
  readPort = 0;
  int ok;
  {
    // A damaged file repeats its message in every event; it is shown three times and
    // then once with its count, not once per byte.
    MessageRepeatScope repeats([this](int, const char* text) { Show(text); });
    ok = ReadHeader();
  }
  file.Close();
  if (!ok) return ResultNotRead;
  positionMs = 0;
  positionSeconds = 0;
  songSeconds = songLengthMs / 1000;
  if (!play) {
    FreeList();
    return 0;
  }
  songsStarted += 1;
  if (songStarted) songStarted(songStartedContext, name);
  sleptInSlice = 0;
  Rewind(0);
  int result = 0;
  while (result == 0) {
    while (nextEvent && int32_t(nextEvent->time) <= positionMs) {
      MidiOutEvent* e = nextEvent;
      nextEvent = e->next;
      result = SendEvent(e, true);
      if (result) break;
    }
    if (result) break;
    if (!nextEvent) {
      result = ResultSongEnded;
      break;
    }
    result = WaitUntil(int32_t(nextEvent->time) - positionMs);
    if (result == ResultSeeked) result = 0;
  }
  FreeList();
  return result;
}

int MidiOutPlayer::OpenDevice() {
  if (!backend) return -1;
  if (deviceOpen) CloseDevice();
  uint32_t id = uint32_t(deviceId);
  if (deviceId == -1) {
    uint32_t preferred = 0;
    if (backend->GetPreferredDevice(&preferred) && preferred < backend->GetNumDevs())
      id = preferred;
    else
      id = kMidiMapper;
  }
  if (!backend->Open(id)) return -1;
  deviceOpen = true;
  // A newly opened device listens on its first port.
  lastPortSelected = 0;
  nextHeader = 0;
  for (MidiOutHeader& h : ring.headers) {
    h = MidiOutHeader{};
    h.lpData = static_cast<char*>(std::calloc(1, kMidiOutLongLimit));
    h.dwBufferLength = kMidiOutLongLimit;
    if (!h.lpData || !backend->PrepareHeader(&h)) return -1;
  }
  for (bool& b : ring.inUse) b = false;
  return 0;
}

void MidiOutPlayer::CloseDevice() {
  for (int i = 0; i < kMidiOutHeaders; ++i) {
    MidiOutHeader& h = ring.headers[i];
    if (h.dwFlags & kMidiHeaderPrepared) backend->UnprepareHeader(&h);
    std::free(h.lpData);
    h = MidiOutHeader{};
    ring.inUse[i] = false;
  }
  if (deviceOpen) backend->Close();
  deviceOpen = false;
}

void MidiOutPlayer::PlayListLoop() {
  if (OpenDevice() < 0) {
    CloseDevice();
    Message(2, "MIDI デバイスのオープンに失敗しました");
    return;
  }
  auto valid = [this] { return playList.current >= 0 && playList.current < playList.list.count; };
  while ((mailbox.load() & 0xFF) != CmdStop && valid()) {
    if (random) {
      playList.current = PickRandomIndex(playList.shuffle);
      if (!valid()) break;
    }
    const int r = PlayFile(playList.list.items[playList.current], 1);
    if (r == ResultNotRead || r == ResultStop) break;
    if (random) continue;
    const int last = playList.list.count - 1;
    if (r == ResultPrevious) {
      if (playList.current > 0)
        playList.current = playList.current - 1;
      else if (repeat)
        playList.current = last;
      else
        break;
    } else if (playList.current < last) {
      playList.current = playList.current + 1;
    } else if (repeat) {
      playList.current = 0;
    } else {
      break;
    }
  }
  CloseDevice();
}

uint32_t MidiOutPlayer::ThreadProc(void* argument) {
  auto* self = static_cast<MidiOutPlayer*>(argument);
  self->resumeEvent.Set();
  Sleep(0);
  self->PlayListLoop();
  self->running.store(false, std::memory_order_release);
  self->resumeEvent.Set();
  return 0;
}

bool MidiOutPlayer::Start() {
  if (thread) {
    if (IsRunning()) return false;
    Join();
  }
  resumeEvent.Reset();
  running.store(true, std::memory_order_release);
  thread = StartThread(&MidiOutPlayer::ThreadProc, this, THREAD_PRIORITY_ABOVE_NORMAL);
  if (!thread) {
    running.store(false, std::memory_order_release);
    return false;
  }
  resumeEvent.Wait(5000);
  return true;
}

void MidiOutPlayer::Join(int timeout) {
  if (!thread) return;
  WaitThreadExit(thread, timeout);
  CloseThreadHandle(thread);
  thread = nullptr;
}

VELMO_ENGINE_END

// The play road: the player thread, the play-list walk, reading and playing one file,
// the compute loop between events, the command mailbox, the silent seek and the end
// of a song. Everything here runs on the player thread except PostPlayCommand and
// SynthEngine::WaitPastStartPosition, which the user interface calls.
#include "engine/play/player.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"
#include "engine/midi/midi_file_info.h"
#include "engine/output/play_mode.h"
#include "engine/synth/voices.h"

VELMO_ENGINE_BEGIN

namespace {

SentMessagePump sentMessagePump = nullptr;

constexpr int kCodeMask = 0xFF;

// Seek targets and limits in mix samples; seconds from the mailbox (24 bits) or the
// settings times the rate do not fit in 32 bits.
uint64_t SecondsToSamples(int64_t seconds, int rate) {
  return seconds <= 0 ? 0 : uint64_t(seconds) * uint32_t(rate);
}

}  // namespace

void SetSentMessagePump(SentMessagePump pump) { sentMessagePump = pump; }

void PostPlayCommand(int code, int value) {
  Engine.Mailbox.exchange(int((uint32_t(value) << 8) | (uint32_t(code) & kCodeMask)));
}

uint32_t PlayerThreadProc(void* argument) {
  auto* engine = static_cast<SynthEngine*>(argument);
  if (engine->PlayerEvent) engine->PlayerEvent->Set();
  Sleep(0);
  engine->PlayListLoop();
  if (engine->PlayerEvent) engine->PlayerEvent->Set();
  engine->PlayerThread = nullptr;
  return 0;
}

bool SynthEngine::IsCurrentIndexValid() const {
  return PlayList.current >= 0 && PlayList.current < PlayList.list.count;
}

int PickRandomIndex(ShuffleTable* table) {
  if (!table || table->count <= 0) return 0;
  const int count = table->count;
  if (table->remaining <= 0 || table->remaining > count) {
    std::memset(table->played, 0, size_t(count));
    table->remaining = count;
  }
  const int m = table->remaining;
  table->remaining = m - 1;
  int n = int(((GetTickCount() * 214013u) >> 15) % uint32_t(m));
  for (int i = 0; i < count; ++i) {
    if (table->played[i]) continue;
    if (n-- == 0) {
      table->played[i] = 1;
      return i;
    }
  }
  // Fewer unplayed flags than the count says: start a new round.
  std::memset(table->played, 0, size_t(count));
  table->remaining = count - 1;
  const int i = int(GetTickCount() % uint32_t(count));
  table->played[i] = 1;
  return i;
}

void SynthEngine::PlayListLoop() {
  CPlayMode* mode = CurrentPlayMode;
  if (!mode || mode->Open(&Params) < 0) {
    ErrorBox("オーディオデバイスのオープンに失敗しました");
    UpdateTitle();
    return;
  }
  while ((Mailbox & kCodeMask) != CmdStop && IsCurrentIndexValid()) {
    if (Random) {
      PlayList.current = PickRandomIndex(PlayList.shuffle);
      // A shuffle table longer than the list would pick past its end.
      if (!IsCurrentIndexValid()) break;
    }
    const int r = PlayFile(PlayList.list.items[PlayList.current], kReadForPlay);
    if (r == ResultNotRead || r == ResultStop) break;
    if (Random) continue;
    const int last = PlayList.list.count - 1;
    if (r == ResultPrevious) {
      if (PlayList.current > 0)
        PlayList.current = PlayList.current - 1;
      else if (Repeat)
        PlayList.current = last;
      else
        break;
    } else {
      if (PlayList.current < last)
        PlayList.current = PlayList.current + 1;
      else if (Repeat)
        PlayList.current = 0;
      else
        break;
    }
  }
  mode->Close();
}

int SynthEngine::PlayFile(const char* name, int mode) {
  StatusText[0] = 0;
  MidiFileInfo info{};
  info.rate = uint32_t(Params.MixRate);
  info.synthState = &State;
  SongTitle[0] = 0;
  info.title = SongTitle;
  info.titleSize = sizeof SongTitle;
  SongText[0] = 0;
  info.text = SongText;
  info.textSize = sizeof SongText;
  if (MessageLevel >= 0) {
    info.status = StatusText;
    info.statusSize = sizeof StatusText;
  }
  const int ok = LoadMidiFile(name, &info, mode);
  PositionSeconds = 0;
  SongSeconds = int((uint64_t(info.length) + uint32_t(Params.MixRate) - 1) / uint32_t(Params.MixRate));
  if (!ok) {
    if (mode == kReadForPlay) UpdateTitle();
    MemFree(info.events);
    return ResultNotRead;
  }
  int r = ResultContinue;
  if (mode == kReadForPlay) {
    const int failed = State.LoadMarkedInstruments();
    if (RefuseSilentSong && failed > 0 && !State.AnyInstrumentLoaded()) {
      Message(2, "%s: 音色が一つも読み込めませんでした (無音になります)", name);
      MemFree(info.events);
      return ResultNotRead;
    }
    UpdateTitle();
    r = PlaySong(&info);
    if (FreeInst) State.ReleaseAllInstruments();
  }
  MemFree(info.events);
  return r;
}

int SynthEngine::PlaySong(MidiFileInfo* info) {
  State.ComputeAutoGain(info);
  SongSamples = info->length;
  Events = info->events;
  if (!info->events) return ResultSongEnded;
  SkipTo(uint32_t(std::min<uint64_t>(SecondsToSamples(StartSecond, Params.MixRate), SongSamples)));

  // The device starts with one fragment of silence. A fragment may be longer than the
  // mix buffer (oversampled high rates), so it comes from a zero block of its own.
  CPlayMode* mode = CurrentPlayMode;
  if (mode && !mode->fileName && Params.FragmentSamples > 0) {
    const size_t values = size_t(Params.FragmentSamples) << Params.ChannelShift;
    if (auto* silence = static_cast<int32_t*>(MemCalloc(values, sizeof(int32_t)))) {
      mode->Write(silence, Params.FragmentSamples);
      MemFree(silence);
    }
  }

  int r;
  for (;;) {
    const PlayEvent& event = *EventCursor;
    if (event.time > SampleTime) {
      r = ComputeSamples(int(std::min<uint32_t>(event.time - SampleTime, INT_MAX)));
      if (r != ResultContinue && r != ResultSeeked) break;
      continue;  // after a seek the cursor has moved
    }
    r = ApplyEvent(event, 1);
    if (r != ResultContinue) break;
    ++EventCursor;
  }
  Events = nullptr;
  return r;
}

int SynthEngine::ComputeSamples(int n) {
  PlayParams& p = Params;
  int c = p.ChunkSamples - p.MixedSamples;
  while (c <= n) {
    MixVoices(c);
    StageOutput(p.ChunkSamples);
    PositionSeconds = int(SampleTime / uint32_t(p.MixRate));
    p.MixedSamples = 0;
    p.MixWrite = p.MixStart;
    if (p.StageStart && p.StagedSamples >= p.FragmentSamples) {
      p.StageWrite = p.StageStart;
      p.StagedSamples = 0;
    }
    const int r = HandleControl();
    n -= c;
    if (r != ResultContinue) return r;
    c = p.ChunkSamples;
  }
  if (n > 0) {
    MixVoices(n);
    p.MixWrite += size_t(n) << p.ChannelShift;
    p.MixedSamples += n;
  }
  return ResultContinue;
}

int SynthEngine::HandleControl() {
  CPlayMode* mode = CurrentPlayMode;
  const uint32_t rate = uint32_t(Params.MixRate);
  if (EndSecond > 0 && SampleTime > SecondsToSamples(EndSecond, Params.MixRate)) {
    if (mode) mode->Reset();
    return ResultNext;
  }
  if ((Mailbox & kCodeMask) == 0) return ResultContinue;
  const uint32_t word = uint32_t(Mailbox.exchange(0));
  const int code = int(word & kCodeMask);
  const uint32_t value = word >> 8;

  // Seeks whose target lies at or past the end give Next.
  auto seek = [this](uint64_t target) {
    if (target >= SongSamples) return int(ResultNext);
    SkipTo(uint32_t(target));
    return int(ResultSeeked);
  };

  switch (code) {
    case CmdStop:
      if (mode) mode->Reset();
      return ResultStop;
    case CmdPause:
      // Without the event nobody could release the pause.
      if (!PlayerEvent) return ResultContinue;
      if (mode) mode->Pause(true);
      PlayerEvent->Wait(INFINITE);
      if (mode) mode->Pause(false);
      return ResultContinue;
    case CmdPreviousOrRestart:
      if (uint64_t(SampleTime) >= 2 * uint64_t(rate)) return seek(0);
      [[fallthrough]];
    case CmdPrevious:
      if (mode) mode->Reset();
      return ResultPrevious;
    case CmdRestart:
      return seek(0);
    case CmdBack1s:
      return seek(SampleTime > rate ? SampleTime - rate : 0);
    case CmdForward1s:
      return seek(uint64_t(SampleTime) + rate);
    case CmdNext:
      if (mode) mode->Reset();
      return ResultNext;
    case CmdSeekTo:
      return seek(uint64_t(value) * rate);
    case CmdSetAmplification: {
      // The amplification's range; a larger factor would overflow the voice amplitudes.
      State.Amplification = int(std::min<uint32_t>(value, 500));
      State.AmpFactor = State.Amplification * State.Gain * 13.653333333333334;
      for (VoiceState* v = State.FirstVoice(); v <= State.HighestVoice; ++v)
        if (IsSounding(v->Status)) v->RampAmplitude();
      return ResultContinue;
    }
    default:
      return code;
  }
}

void SynthEngine::SkipTo(uint32_t sampleTime) {
  Params.ResetStaging();
  State.ResetChannels(0, Gm);
  EventCursor = Events;
  // The real-time mode has no event array; a seek there only resets.
  if (Events) {
    while (EventCursor->time < sampleTime) {
      if (ApplyEvent(*EventCursor, 0) != ResultContinue) break;
      ++EventCursor;
    }
  }
  SampleTime = sampleTime;
  PositionSeconds = int(sampleTime / uint32_t(Params.MixRate));
}

int SynthEngine::PlayEndOfSong() {
  PlayParams& p = Params;
  const int fragment = p.FragmentSamples << p.OverSampleShift;
  // Let the voices ring out, at most two seconds.
  for (int pass = 0; State.HighestVoice >= State.FirstVoice() && pass < 2 * p.FragmentsPerSecond; ++pass)
    if (ComputeSamples(fragment) == ResultStop) return ResultStop;
  for (VoiceState* v = State.FirstVoice(); v <= State.HighestVoice; ++v)
    if (IsSounding(v->Status)) v->Cut();
  // The effect tail.
  if (ComputeSamples(fragment * p.TailCount + p.MixRate / 125) == ResultStop) return ResultStop;

  // Flush what has not reached the output: the staged frames (a partly mixed chunk is
  // dropped), or without staging the frames of the current chunk.
  if (p.StageStart) {
    if (p.StagedSamples > 0) StageOutput(-1);
  } else if (p.MixedSamples > 0) {
    StageOutput(p.MixedSamples);
  }
  PositionSeconds = int(SampleTime / uint32_t(p.MixRate));
  p.MixWrite = p.MixStart;
  p.MixedSamples = 0;
  p.StageWrite = p.StageStart;
  p.StagedSamples = 0;
  return ResultSongEnded;
}

void SynthEngine::WaitPastStartPosition(int savedRandom, int savedStartSecond) {
  constexpr uint32_t kLimit = 3000, kSlice = 10;
  const uint32_t start = GetTickCount();
  while (PlayerThread.load() && (!Events.load() || PositionSeconds < StartSecond)) {
    if (GetTickCount() - start >= kLimit) break;
    if (sentMessagePump)
      sentMessagePump(kSlice);
    else
      Sleep(kSlice);
  }
  StartSecond = savedStartSecond;
  Random = savedRandom;
}

VELMO_ENGINE_END

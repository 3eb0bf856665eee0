// The two passes that finish a song once all tracks are merged: the analysis (gain
// statistics, doubled channels, the channel-16 drum rule) and the event building (sample
// times, dropped events, drum-channel changes, the instruments to load).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"
#include "engine/midi/drum_channels.h"
#include "engine/midi/midi_reader.h"

VELMO_ENGINE_BEGIN

namespace {

constexpr bool IsChannelEvent(int type) { return type >= NoteOn && type <= VelocitySense; }

struct AnalysisChannel {
  int volume = 100;
  int velocity = 0;
  int expression = 127;
  int pan = 64;
  int level = 0;
  int sounding = 0;
  int peak = 0;
  int64_t keySum = 0;
  uint32_t lastTick = 0;
  uint32_t pedalTick = 0;  // 0: pedal up
  int released = 0;
};

// The loudness the gain control expects from a channel at its current settings.
int ChannelLevel(const AnalysisChannel& c) {
  const double u = std::abs(2 * c.pan - 127) / 127.0;
  const double v = double(c.velocity + 1) * (c.expression + 1) * (c.volume + 1) / 2097152.0;
  return int((1 - 0.28 * u) * (0.37 * v + 0.63) * v * 2097152.0 * (1 + u));
}

// Per channel of the doubled-channel pass: channels that play the same first key with
// the same program and pan at one moment are doubled.
struct MomentKey {
  int pan = 64;
  int program = 0;
  int firstKey = -1;
  bool operator==(const MomentKey&) const = default;
};

uint32_t SaturatedTime(double samples) { return samples >= 4294967295.0 ? UINT32_MAX : uint32_t(samples); }

}  // namespace

void MidiFileReader::Analyze() {
  AnalysisChannel ch[kChannels];
  uint8_t channel16[kPorts];
  std::memset(channel16, 1, sizeof channel16);
  const SynthState* synth = info->synthState;
  int sounding = 0;
  int64_t loudest = 0;
  NotedChannelMask = 0;
  info->peakChannels = 0;
  info->momentTotal = 0;
  info->doubledTotal = 0;

  for (const MidiEventNode* n = list.first->next; n; n = n->next) {
    const int type = EventType(n->event);
    const int channel = EventChannel(n->event);
    const int d1 = EventData1(n->event), d2 = EventData2(n->event);
    if (type == SystemReset) {
      if (d1 != Gm) std::memset(channel16, 0, sizeof channel16);
      continue;
    }
    if (!IsChannelEvent(type) || channel >= kChannels) continue;
    AnalysisChannel& c = ch[channel];
    const int midiChannel = channel & 15;
    uint8_t& drumVote = channel16[channel / 16];
    if (n->time != c.lastTick) {
      c.lastTick = n->time;
      if (c.pedalTick == 0) c.released = 0;
    }
    if (midiChannel == 10 || midiChannel == 11) std::memset(channel16, 0, sizeof channel16);

    bool levelChanged = false;
    switch (type) {
      case NoteOn:
        if (c.sounding++ == 0) info->peakChannels = std::max(info->peakChannels, ++sounding);
        c.keySum += d1;
        c.velocity = d2;
        c.peak = std::max(c.peak, c.sounding + c.released);
        NotedChannelMask |= ChannelBit(channel);
        if (midiChannel == 15) {
          if (d1 < 25 || d1 > 108)
            drumVote = 0;
          else
            drumVote |= 2;
        }
        levelChanged = true;
        break;
      case NoteOff:
        if (c.sounding == 0) break;
        if (--c.sounding == 0) {
          c.level = 0;
          --sounding;
        }
        c.keySum -= d1;
        if (c.pedalTick == 0 || uint64_t(n->time) < uint64_t(c.pedalTick) + division) ++c.released;
        break;
      case Volume:
      case Pan:
      case Expression:
        (type == Volume ? c.volume : type == Pan ? c.pan : c.expression) = d1;
        if (type == Pan && midiChannel == 15 && d1 != 64) drumVote = 0;
        levelChanged = c.sounding > 0;
        break;
      case Sustain:
        c.pedalTick = d1 >= 64 ? n->time : 0;
        break;
      case BankSelect:
      case PartBankSelect:
      case DrumPart:
        if (midiChannel == 15) drumVote = 0;
        break;
      case ProgramChange:
        if (midiChannel == 15) {
          if (synth && synth->DrumSets.banks[d1])
            drumVote |= 4;
          else
            drumVote = 0;
        }
        break;
      default:
        break;
    }
    if (levelChanged) {
      c.level = ChannelLevel(c);
      int64_t sum = 0;
      for (const AnalysisChannel& a : ch) sum += a.level;
      if (sum > loudest) {
        loudest = sum;
        for (int i = 0; i < kChannels; ++i) info->channels[i].level = ch[i].level;
      }
    }
  }

  PairedChannelMask = 0;
  for (int i = 0; i < kChannels; ++i) {
    const AnalysisChannel& c = ch[i];
    info->channels[i].peakNotes = c.sounding > 0 ? c.peak - c.sounding + 1 : c.peak;
    if (c.sounding == 0 && c.keySum == 0) PairedChannelMask |= ChannelBit(i);
  }

  // MIDI channel 16 of a port counts as a drum channel when its notes lie in the drum
  // range and nothing else on the port says otherwise.
  FileDrumMask = DefaultDrumMask;
  if (DefaultDrumsFlag) {
    for (int port = 0; port < kPorts; ++port) {
      int vote = channel16[port];
      if (NotedChannelMask & ChannelBit(port * 16 + 9)) vote &= ~4;
      if (vote == 3) FileDrumMask |= ChannelBit(port * 16 + 15);
    }
  }

  // Doubled channels, moment by moment (a moment: the note-ons of one tick).
  MomentKey keys[kChannels];
  int keyed[kChannels];  // channels holding a first key in the open moment
  int keyedCount = 0;
  bool momentOpen = false;
  uint32_t moment = 0;
  for (const MidiEventNode* n = list.first->next; n; n = n->next) {
    const int type = EventType(n->event);
    const int channel = EventChannel(n->event);
    if (!IsChannelEvent(type) || channel >= kChannels) continue;
    if (type == Pan) keys[channel].pan = EventData1(n->event);
    if (type == ProgramChange) keys[channel].program = EventData1(n->event);
    if (type != NoteOn) continue;
    if (momentOpen && n->time != moment) {
      info->momentTotal += info->peakChannels;
      std::sort(keyed, keyed + keyedCount);
      for (int a = 0; a < keyedCount; ++a) {
        MomentKey& j = keys[keyed[a]];
        if (j.firstKey < 0) continue;
        int count = 0;
        for (int b = a + 1; b < keyedCount; ++b) {
          MomentKey& k = keys[keyed[b]];
          if (k == j) {
            k.firstKey = -1;
            ++count;
          }
        }
        if (count) info->doubledTotal += std::min(count + 1, info->peakChannels);
        j.firstKey = -1;
      }
      keyedCount = 0;
    }
    moment = n->time;
    momentOpen = true;
    if (keys[channel].firstKey < 0) {
      keys[channel].firstKey = EventData1(n->event);
      keyed[keyedCount++] = channel;
    }
  }
}

namespace {

struct BuildChannel {
  int bank;  // the drum set on a drum channel
  int pendingBank;
  int program;
};

void MarkNeededEntry(SynthState* synth, const BuildChannel& c, int channel, int key) {
  if (!synth) return;
  const bool drum = DrumChannelMask & ChannelBit(channel);
  if (!drum && c.program < 0) return;  // the default instrument is always loaded
  BankSet& set = drum ? synth->DrumSets : synth->ToneBanks;
  BankEntry* bank = set.banks[c.bank & 127];
  if (!bank) bank = set.bank0;
  BankEntry& entry = bank[drum ? key & 127 : c.program & 127];
  if (!entry.instrument) entry.instrument = INSTRUMENT_TO_LOAD;
}

}  // namespace

int MidiFileReader::BuildEvents() {
  const bool headerOnly = flags & kReadFlagHeaderOnly;
  SynthState* synth = info->synthState;
  PlayEvent* out = nullptr;
  if (!headerOnly) {
    DrumChannelMask = FileDrumMask;
    out = static_cast<PlayEvent*>(ReaderAlloc(size_t(list.nodeCount) * sizeof(PlayEvent)));
    if (!out) return 0;
  }
  const int startProgram = synth && synth->DefaultInstrument ? -1 : 0;
  BuildChannel channels[kChannels];
  for (BuildChannel& c : channels) c = BuildChannel{0, -1, startProgram};
  uint8_t modes[kPorts];
  std::memset(modes, Gm, sizeof modes);

  // Samples per tick at a tempo, multiplied out before the division so that the truncating
  // rounding mode costs no sample where the result is exact.
  const double tickDivisor = double(division) * 1000000.0;
  auto samplesPerTickAt = [&](uint32_t tempo) {
    if (ticksPerSecond > 0) return double(info->rate) / ticksPerSecond;
    return double(tempo) * double(info->rate) / tickDivisor;
  };
  double samplesPerTick = samplesPerTickAt(500000);
  double clock = 0;
  uint32_t now = 0;
  uint32_t previousTick = 0;
  bool started = false;  // the first sounding note-on was passed
  int32_t stored = 0;

  for (const MidiEventNode* n = list.first->next; n; n = n->next) {
    // The time runs from the first note; the span since the previous event still goes
    // at the tempo that held during it.
    if (n->time != previousTick && started) {
      clock += double(n->time - previousTick) * samplesPerTick;
      now = SaturatedTime(clock);
    }
    previousTick = n->time;

    const PackedEvent e = n->event;
    const int type = EventType(e);
    const int channel = EventChannel(e);
    const int d1 = EventData1(e);
    if (type == Tempo) {
      samplesPerTick = samplesPerTickAt(EventTempo(e));
      continue;
    }
    bool keep = true;
    if (!headerOnly) {
      if (type == SystemReset) {
        for (int p = channel; p < kPorts; ++p) modes[p] = uint8_t(d1);
        for (int i = channel * 16; i < kChannels; ++i) channels[i] = BuildChannel{0, -1, startProgram};
      } else if (IsChannelEvent(type) && channel < kChannels) {
        BuildChannel& c = channels[channel];
        const int mode = modes[channel / 16];
        if (MutedChannelMask & ChannelBit(channel)) {
          keep = false;
        } else if (type == NoteOn) {
          if (flags & kReadFlagMarkInstruments) MarkNeededEntry(synth, c, channel, d1);
        } else if (type == BankSelect || type == PartBankSelect) {
          // XG reserves the banks below 126 of MIDI channel 10 for its drum kits.
          if (type == BankSelect && mode == Xg && (channel & 15) == 9 && d1 < 126)
            keep = false;
          else if (d1 == c.pendingBank)
            keep = false;
          else
            c.pendingBank = d1;
        } else if (type == ProgramChange) {
          int bank = c.pendingBank;
          const bool pending = bank != -1;
          if (pending) {
            c.pendingBank = -1;
            if (ApplyBankDrumSwitch(mode, channel, bank) == 1) bank = -1;
          }
          if (DrumChannelMask & ChannelBit(channel)) {
            const int set = MapDrumProgram(mode, d1);
            if (!pending && set == c.bank && set == d1)
              keep = false;
            else
              c.bank = set;
          } else if (!pending && d1 == c.program) {
            keep = false;
          } else {
            if (bank != -1) c.bank = bank;
            c.program = d1;
          }
        } else if (type == DrumPart) {
          SetDrumChannel(channel, d1 != 0);
        }
      }
    }
    if (!keep) continue;
    if (type == NoteOn) started = true;
    if (out) out[stored] = UnpackEvent(now, e);
    ++stored;
  }

  if (out) out[stored] = PlayEvent{now, EndOfSong, 0, 0, 0};
  info->events = out;
  info->eventCount = stored + 1;
  info->length = now;
  return 1;
}

VELMO_ENGINE_END

// The channel and port model: every playable event applied to the port and channel
// records and passed on to the sounding voices; resets for GM, GM2, GS and XG; the
// effect type rows; and the read-only channel queries of the user interfaces.
// Events are applied on the render thread only. The queries run on the user-interface
// thread without locks and serve display only.
#include <algorithm>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/instruments/instrument.h"
#include "engine/midi/drum_channels.h"
#include "engine/synth/effect_types.h"
#include "engine/synth/voices.h"

// Play events change the port and channel records first; the voices then take their new level, pan
// or pitch from those records, so within an event the store comes before the voice walk.
// ApplyEvent handles port-wide events, then channel events, and with sound at 0 it keeps the
// records current without starting, releasing or ramping notes. Values derived from the records
// are cached: -1 marks a stale effect amount or delay and 0 a stale pitch factor, while
// ChannelGain is recomputed on the spot. The queries at the end only read the records and voices.
VELMO_ENGINE_BEGIN

const EffectType EffectTypeTable[kEffectTypes] = {
    {12000, 104, 64, 80, {0, 0}, 5800, 97, 64, 0, {0, 0}},    //
    {14000, 105, 64, 56, {0, 0}, 6600, 99, 64, 5, {0, 0}},    //
    {16000, 106, 64, 64, {0, 0}, 7400, 101, 64, 8, {0, 0}},   //
    {21000, 109, 64, 72, {0, 0}, 8200, 103, 64, 16, {0, 0}},  //
    {25000, 111, 64, 64, {0, 0}, 9000, 105, 64, 64, {0, 0}},  //
    {10000, 103, 64, 88, {0, 0}, 5000, 95, 64, 112, {0, 0}},
};

namespace {

// The names are string literals, so the caller owns nothing and the pointer stays valid. A number
// without a case gets the default text, never null.
const char* DrumSetName(int set) {
  switch (set) {
    case 0:
      return "Standard drums";
    case 1:
      return "Standard drums 2";
    case 8:
      return "Room drums";
    case 9:
      return "Hip Hop drums";
    case 10:
      return "Jungle drums";
    case 11:
      return "Techno drums";
    case 15:
      return "Gated drums";
    case 16:
      return "Power drums";
    case 17:
      return "Power drums 2";
    case 18:
      return "Power drums 3";
    case 24:
      return "Electric drums";
    case 25:
      return "TR-808 drums";
    case 26:
      return "DANCE drums";
    case 27:
      return "CR-78 drums";
    case 28:
      return "TR-606 drums";
    case 29:
      return "TR-707 drums";
    case 30:
      return "TR-909 drums";
    case 32:
      return "Jazz drums";
    case 40:
      return "Brush drums";
    case 48:
      return "Orchestra drums";
    case 49:
      return "ETHNIC drums";
    case 50:
      return "KICK & SNARE drums";
    case 53:
      return "CYMBAL & CLAPS drums";
    case 56:
      return "SFX drums";
    case 57:
      return "RHYTHM FX drums";
    case 58:
      return "RHYTHM FX 2 drums";
    case 127:
      return "CM-64/32L drums";
    default:
      return "Unknown drum bank";
  }
}

// Copies text into out (size bytes), cut on a character boundary.
void CopyName(char* out, size_t size, const char* text) {
  // The size must be at least 1, or size - 1 would wrap round to a huge room. With size 8,
  // "Standard drums" is cut to at most 7 bytes, which leaves one for the terminator.
  const size_t n = CutToCharBoundary(text, std::strlen(text), size - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

// One past the last port that a port-wide setting on port p reaches: the following
// ports as long as they run in p's mode.
int PropagationEnd(const SynthState& s, int p) {
  // The run ends at the first port in another mode, and a later port back in p's mode is not
  // reached: from port 0, modes A, A, B, A give 2. p itself must be a valid port.
  int end = p + 1;
  while (end < kPorts && s.Ports[end].Mode == s.Ports[p].Mode) ++end;
  return end;
}

// UpdateAmplitude reads only the cached gain, so this has to follow every change of volume,
// expression or master volume. With all three at 127 the gain is 128 * 128 * 128 / 2^28 = 1/128,
// which a VelocityFactor of 128 brings back to 1.0.
void UpdateChannelGain(SynthState& s, int c) {
  s.Channels[c].ChannelGain = ComputeChannelGain(s.Channels[c], s.Ports[c >> 4]);
}

// Runs f on every voice of channel c whose status passes the test, highest first.
template <typename Test, typename F>
void ForChannelVoices(SynthState& s, int c, Test test, F f) {
  // The bound keeps the walk inside the table. Each voice is tested once, before f runs on it, so
  // f may change the status or free the voice without upsetting the walk.
  VoiceState* const top = std::min(s.HighestVoice, s.VoiceTable + kVoiceTable - 1);
  for (VoiceState* v = top; v >= s.VoiceTable; --v)
    if (v->Channel == c && test(v->Status)) f(*v);
}

// The highest voice of channel c on key k whose status passes the test.
template <typename Test>
VoiceState* FindKeyVoice(SynthState& s, int c, int key, Test test) {
  VoiceState* const top = std::min(s.HighestVoice, s.VoiceTable + kVoiceTable - 1);
  for (VoiceState* v = top; v >= s.VoiceTable; --v)
    if (v->Channel == c && v->Note == key && test(v->Status)) return v;
  return nullptr;
}

constexpr auto Sounding = [](int status) { return IsSounding(status); };
constexpr auto KeyDown = [](int status) { return IsKeyDown(status); };

// A p that is no port and lies above 3 stores no volume and covers all ports: 4 recomputes every
// channel gain, higher values leave the gains alone, and with sound set both ramp all sounding
// voices to the level that the current gains and AmpFactor give.
void ApplyMasterVolume(SynthState& s, int p, int volume, int sound) {
  int first = 0, end = kPorts;
  if (p < kPorts) {
    first = p;
    end = PropagationEnd(s, p);
    for (int q = first; q < end; ++q) s.Ports[q].MasterVolume = volume;
  } else if (p <= 3) {
    return;  // a port this build does not have
  }
  // The gains come before the voices, because RampAmplitude works from the cached ChannelGain and
  // would otherwise ramp to the old level.
  if (p <= 4)
    for (int c = first * 16; c < end * 16; ++c) UpdateChannelGain(s, c);
  if (!sound) return;
  VoiceState* const top = std::min(s.HighestVoice, s.VoiceTable + kVoiceTable - 1);
  for (VoiceState* v = top; v >= s.VoiceTable; --v) {
    const int port = v->Channel >> 4;
    if (IsSounding(v->Status) && port >= first && port < end) v->RampAmplitude();
  }
}

}  // namespace

// ---- ports and resets -----------------------------------------------------------------------

void SynthState::SetReverbType(int port, int type) {
  if (port < 0 || port >= kPorts) return;
  PortState& p = Ports[port];
  // A type outside 0 to 5 borrows row 4, but ReverbType keeps the number given: type 9 is stored
  // as 9 with level 64 and time 64. Level and time are overwritten, so a level or time event has
  // to come after the type event to count.
  const EffectType& row = ReverbTypeRow(type);
  p.ReverbType = type;
  p.ReverbLevel = row.reverbLevel;
  p.ReverbTime = row.reverbTime;
  // No delay worked out for the former type may survive the change.
  p.ReverbDelay = -1;
}

void SynthState::SetChorusType(int port, int type) {
  if (port < 0 || port >= kPorts) return;
  PortState& p = Ports[port];
  // The fallback here is row 2: type 7 is stored as 7 with level 64 and feedback 8.
  const EffectType& row = ChorusTypeRow(type);
  p.ChorusType = type;
  p.ChorusLevel = row.chorusLevel;
  p.ChorusFeedback = row.chorusFeedback;
  p.ChorusDelay = -1;
}

// The member pointers let one loop serve six events: field is the port value to set, cacheField
// the per-channel amount that depends on it.
void SynthState::SetPortEffect(const PlayEvent& event, int PortState::*field, int ChannelState::*cacheField) {
  const int p = event.channel;
  if (p >= kPorts) return;
  const int end = PropagationEnd(*this, p);
  for (int q = p; q < end; ++q) {
    // A type brings its own level, time or feedback, so it goes through its setter; the other
    // values are stored directly.
    if (field == &PortState::ReverbType)
      SetReverbType(q, event.data1);
    else if (field == &PortState::ChorusType)
      SetChorusType(q, event.data1);
    else
      Ports[q].*field = event.data1;
    for (int c = q * 16; c < q * 16 + 16; ++c) Channels[c].*cacheField = -1;
  }
}

// Resets firstPort and all ports after it; earlier ports keep their settings. The channels' cached
// gains and effect amounts are left to ResetChannels, which calls this first.
void SynthState::ResetPorts(int firstPort, int mode) {
  for (int p = kPorts - 1; p >= std::max(firstPort, 0); --p) {
    Ports[p].MasterVolume = 127;
    Ports[p].Mode = uint8_t(mode);
    SetReverbType(p, mode == Xg ? 0 : 4);
    SetChorusType(p, mode == Xg ? 0 : 2);
  }
}

// ApplyEvent passes a multiple of 16, so ports and channels are reset together. The ports come
// first because ComputeChannelGain below reads their new MasterVolume.
void SynthState::ResetChannels(int first, int mode) {
  if (first < 0 || first >= kChannels) return;
  ResetPorts(first / 16, mode);

  // Bits first and up are set. With first = 16, channels 0 to 15 keep their present drum flags and
  // the rest return to those of FileDrumMask.
  const ChannelMask later = ChannelMask(~ChannelMask(0) << first);
  DrumChannelMask = ChannelMask((DrumChannelMask & ~later) | (FileDrumMask & later));

  for (int c = first; c < kChannels; ++c) {
    ChannelState& ch = Channels[c];
    ch.Bank = 0;
    // Program -1 makes NoteInstrument play the default instrument, so it is used only when there
    // is one.
    ch.Program = DefaultInstrument ? -1 : 0;
    ch.Volume = 100;
    ch.Sustain = 0;
    // -1 means no channel pan: StartPan then takes the instrument's key pan or the sample's own.
    ch.Pan = -1;
    ch.Expression = 127;
    ch.Mono = 0;
    ch.Modulation = 0;
    ch.Pressure = 0;
    ch.PitchBend = 8192;
    // From 64 up the range is 64 plus semitones, so 66 is two semitones; below 64 UpdateFrequency
    // divides the bend by 64 - BendRange instead.
    ch.BendRange = 66;
    ch.PendingBank = -1;
    ch.ReverbSend = 40;
    ch.ChorusSend = 0;
    ch.FineTune = 64;
    ch.CoarseTune = 64;
    ch.VelocityOffset = 64;
    ch.Port = &Ports[c >> 4];
    ch.SlotIndex = c;
    ch.ReverbAmount = -1;
    ch.ChorusAmount = -1;
    ch.ChannelGain = ComputeChannelGain(ch, Ports[c >> 4]);
    // PitchFactor returns a product of powers of two, which is above zero, so 0 is free to mean
    // that the factor must be worked out at its next use.
    ch.TuneFactor = 0;
    ch.BendFactor = 0;
  }

  // Voices of the reset channels are freed at once, without a fade and whatever the sound flag
  // says. The scan covers the whole table to find the highest voice still in use on the earlier
  // channels; if none is left, HighestVoice becomes NoVoice().
  VoiceState* highest = NoVoice();
  for (VoiceState* v = VoiceTable; v < VoiceTable + kVoiceTable; ++v) {
    if (v->Status != VoiceFree && v->Channel >= first) {
      v->Status = VoiceFree;
      v->PendingNoteOns = 0;
      v->RampLeft = v->RampLeftStep = v->RampRight = v->RampRightStep = v->RampRemaining = 0;
    }
    if (v->Status != VoiceFree) highest = v;
  }
  HighestVoice = highest;
}

// ---- events -----------------------------------------------------------------------------------

int SynthEngine::ApplyEvent(const PlayEvent& e, int sound) {
  SynthState& s = State;
  const int d1 = e.data1, d2 = e.data2;

  // Port-wide events carry the port in the channel byte.
  switch (e.type) {
    case MasterVolume:
      ApplyMasterVolume(s, e.channel, d1, sound);
      return 0;
    case ReverbType:
      s.SetPortEffect(e, &PortState::ReverbType, &ChannelState::ReverbAmount);
      return 0;
    case ReverbLevel:
      s.SetPortEffect(e, &PortState::ReverbLevel, &ChannelState::ReverbAmount);
      return 0;
    case ReverbTime:
      s.SetPortEffect(e, &PortState::ReverbTime, &ChannelState::ReverbAmount);
      return 0;
    case ChorusType:
      s.SetPortEffect(e, &PortState::ChorusType, &ChannelState::ChorusAmount);
      return 0;
    case ChorusLevel:
      s.SetPortEffect(e, &PortState::ChorusLevel, &ChannelState::ChorusAmount);
      return 0;
    case ChorusFeedback:
      s.SetPortEffect(e, &PortState::ChorusFeedback, &ChannelState::ChorusAmount);
      return 0;
    case SystemReset:
      // The event names the first port, and the reset runs on to the last one: port 1 resets
      // channels 16 and up.
      if (e.channel < kPorts) s.ResetChannels(e.channel * 16, d1);
      return 0;
    case EndOfSong:
      if (sound) return PlayEndOfSong();
      SampleTime = e.time;
      return ResultSongEnded;
    default:
      break;
  }
  // This relies on the order of the event types: a channel event outside NoteOn to VelocitySense
  // is dropped here, whatever cases stand below.
  if (e.type < NoteOn || e.type > VelocitySense) return 0;

  const int c = e.channel;
  if (c >= kChannels) return 0;  // a channel this build does not have
  ChannelState& ch = s.Channels[c];
  const int mode = s.Ports[c >> 4].Mode;

  switch (e.type) {
    case NoteOn:
      if (sound) s.NoteOn(e);
      break;
    case NoteOff:
      if (sound) {
        // A repeated note-on of a held key stacked a count on the sounding voice: each
        // note-off takes one back, except that on channels whose notes are not all paired
        // only a note-off at the note-on's own time does.
        VoiceState* v = FindKeyVoice(s, c, d1, KeyDown);
        if (!v) break;
        // Key 60 struck twice leaves one held voice with a count of 1. On a paired channel the
        // first note-off lowers it to 0 and the second releases the voice; on an unpaired one, a
        // note-off at another time releases it straight away.
        if (v->PendingNoteOns > 0 && ((PairedChannelMask & ChannelBit(c)) || e.time == v->NoteOnTime))
          --v->PendingNoteOns;
        else
          v->Release();
      }
      break;
    case KeyPressure:
      if (sound)
        if (VoiceState* v = FindKeyVoice(s, c, d1, Sounding)) v->ApplyModulation(d2, 0);
      break;
    case BankSelect:
      // On the tenth channel of an XG port only banks 126 and up pass; a lower number leaves the
      // pending bank as it was. PartBankSelect has no such filter.
      if (mode == Xg && (c & 15) == 9 && d1 < 126) break;
      ch.PendingBank = d1;
      break;
    case PartBankSelect:
      ch.PendingBank = d1;
      break;
    case Modulation:
      ch.Modulation = d1;
      if (sound) ForChannelVoices(s, c, Sounding, [d1](VoiceState& v) { v.ApplyModulation(d1, 1); });
      break;
    case Volume:
    case Expression:
      (e.type == Volume ? ch.Volume : ch.Expression) = d1;
      UpdateChannelGain(s, c);
      if (sound) ForChannelVoices(s, c, Sounding, [](VoiceState& v) { v.RampAmplitude(); });
      break;
    case Pan:
      ch.Pan = d1;
      // Without PromptPanning the sounding voices keep their pan, and the new value counts from
      // the next note-on.
      if (sound && PromptPanning) {
        const bool drum = IsDrumChannel(c);
        ForChannelVoices(s, c, Sounding, [d1, drum](VoiceState& v) {
          // On a drum channel the sample's own place in the kit is kept: pan 100 with a sample pan
          // of 30 gives 66.
          v.Pan = std::clamp(drum ? d1 + v.Sample->pan - 64 : d1, 0, 127);
          v.RampAmplitude();
        });
      }
      break;
    case Sustain:
      // Stored before the voices are visited, since Release reads the pedal from the channel and
      // would take the wrong branch with the old value.
      ch.Sustain = d1;
      if (sound) {
        // Lifting releases what the pedal held; pressing catches voices still above
        // their sustain level (Release does both by the pedal's new position).
        const int held = d1 < 64 ? VoiceSustained : VoiceReleasing;
        ForChannelVoices(
            s, c, [held](int status) { return status == held; }, [](VoiceState& v) { v.Release(); });
      }
      break;
    case Sostenuto:
      if (sound) {
        // Pressing catches only the keys down at that moment; later notes are not held. On
        // lifting, a key still down returns to normal, and one already let go gets the release
        // that was put off. No channel field records this pedal, so without sound the event leaves
        // no trace.
        if (d1 > 63) {
          ForChannelVoices(
              s, c, [](int status) { return status == VoiceKeyDown; },
              [](VoiceState& v) { v.Status = VoiceSostenutoHeld; });
        } else {
          ForChannelVoices(
              s, c,
              [](int status) { return status == VoiceSostenutoHeld || status == VoiceSostenutoReleased; },
              [](VoiceState& v) {
                if (v.Status == VoiceSostenutoHeld)
                  v.Status = VoiceKeyDown;
                else
                  v.Release();
              });
        }
      }
      break;
    case ReverbSend:
      ch.ReverbSend = d1;
      ch.ReverbAmount = -1;
      break;
    case ChorusSend:
      ch.ChorusSend = d1;
      ch.ChorusAmount = -1;
      break;
    case AllSoundsOff:
      if (sound) ForChannelVoices(s, c, Sounding, [](VoiceState& v) { v.Cut(); });
      break;
    case ResetControllers:
      ch.Volume = 100;
      ch.Sustain = 0;
      ch.Expression = 127;
      ch.PitchBend = 8192;
      ch.BendFactor = 0;
      ch.Modulation = 0;
      ch.Pressure = 0;
      UpdateChannelGain(s, c);
      break;
    case AllNotesOff:
      // Unlike AllSoundsOff this respects the pedals: with the sustain pedal down, Release leaves
      // the voices sustained.
      if (sound) ForChannelVoices(s, c, KeyDown, [](VoiceState& v) { v.Release(); });
      break;
    case MonoPoly:
      // A value of 0 selects mono, in which NoteOn cuts the channel's other voices.
      ch.Mono = d1 == 0 ? 1 : 0;
      break;
    case PitchWheel:
      // The centre is 64 * 128 + 0 = 8192. BendFactor must be cleared before the voices update:
      // the first one then works it out and the others reuse it.
      ch.PitchBend = d2 * 128 + d1;
      ch.BendFactor = 0;
      if (sound) ForChannelVoices(s, c, Sounding, [](VoiceState& v) { v.UpdateFrequency(); });
      break;
    case ProgramChange: {
      int bank = ch.PendingBank;
      if (bank != -1) {
        ch.PendingBank = -1;
        // A result of 1 means the bank number is used up and must not be stored as a tone bank.
        // The drum test below comes after this call, so it sees the channel's drum flag as the
        // call left it.
        if (ApplyBankDrumSwitch(mode, c, bank) == 1) bank = -1;
      }
      if (IsDrumChannel(c)) {
        // Drum notes are looked up by Program alone, which holds the mapped set; Bank keeps the
        // number as it was sent.
        ch.Bank = d1;
        ch.Program = MapDrumProgram(mode, d1);
      } else {
        ch.Program = d1;
        if (bank != -1) ch.Bank = bank;
      }
      break;
    }
    case ChannelPressure:
      ch.Pressure = d1;
      if (sound) ForChannelVoices(s, c, Sounding, [d1](VoiceState& v) { v.ApplyModulation(d1, 0); });
      break;
    case BendRange:
      ch.BendRange = d1;
      // Sounding voices are not updated here; they follow the new range when their frequency is
      // next computed.
      ch.BendFactor = 0;
      break;
    case FineTune:
      ch.FineTune = uint8_t(d1);
      ch.TuneFactor = 0;
      break;
    case CoarseTune:
      ch.CoarseTune = uint8_t(d1);
      ch.TuneFactor = 0;
      break;
    case DrumPart:
      SetDrumChannel(c, d1 != 0);
      break;
    case VelocitySense:
      ch.VelocityOffset = d1;
      break;
    default:
      break;
  }
  return 0;
}

// ---- queries ------------------------------------------------------------------------------------

int SynthState::GetChannelInstrumentName(int channel, char* outName, size_t outSize) {
  if (!outName || outSize == 0) return 0;
  // Emptied first, so every early return leaves a valid string. The result is 1 only for a drum
  // channel; a tone channel returns 0 even when a name was written.
  outName[0] = 0;
  if (channel < 0 || channel >= kChannels) return 0;
  const ChannelState& ch = Channels[channel];
  if (DrumChannelMask & ChannelBit(channel)) {
    int set = ch.Program;
    // FindBankInstrument likewise falls back to bank 0 when a set is absent, so the name matches
    // what is heard.
    if (set < 0 || set > 127 || !DrumSets.banks[set]) set = 0;
    CopyName(outName, outSize, DrumSetName(set));
    return 1;
  }
  if (ch.Program == -1) {
    CopyName(outName, outSize, "Default program");
    return 0;
  }
  if (ch.Program < 0 || ch.Program > 127) return 0;
  const BankEntry* entry = nullptr;
  if (ch.Bank >= 0 && ch.Bank < 128 && ToneBanks.banks[ch.Bank] &&
      ToneBanks.banks[ch.Bank][ch.Program].instrument)
    entry = &ToneBanks.banks[ch.Bank][ch.Program];
  else if (ToneBanks.bank0[ch.Program].instrument)
    entry = &ToneBanks.bank0[ch.Program];
  if (entry && entry->patchName) CopyName(outName, outSize, entry->patchName);
  return 0;
}

// Fills out, which must hold kChannels values, with 0 to 32768 for each channel from the mean
// velocity of its voices and the three volumes, and returns the number of voices in use.
int SynthState::GetChannelLevels(int* out) {
  int64_t velocity[kChannels] = {};
  int voices[kChannels] = {};
  int total = 0;
  VoiceState* const top = std::min<VoiceState*>(HighestVoice, VoiceTable + kVoiceTable - 1);
  for (const VoiceState* v = VoiceTable; v <= top; ++v) {
    // One read, so the number checked is the index used even if the render thread reuses the slot
    // meanwhile.
    const int c = v->Channel;
    if (v->Status == VoiceFree || c < 0 || c >= kChannels) continue;
    velocity[c] += v->Velocity;
    ++voices[c];
    ++total;
  }
  constexpr int64_t k127To4 = int64_t(127) * 127 * 127 * 127;
  for (int c = 0; c < kChannels; ++c) {
    if (voices[c] == 0) {
      out[c] = 0;
      continue;
    }
    const ChannelState& ch = Channels[c];
    // One voice at velocity 127 with volume 100, expression 127 and master volume 127 gives 32768
    // * 100 / 127, rounded up to 25802. Rounding up keeps a very quiet channel at 1 rather than 0.
    // The products need 64 bits.
    const int64_t num = int64_t(32768) * ch.Volume * ch.Expression * Ports[c >> 4].MasterVolume * velocity[c];
    const int64_t den = int64_t(voices[c]) * k127To4;
    out[c] = int(std::clamp<int64_t>((num + den - 1) / den, 0, 32768));
  }
  return total;
}

// Only entries with a patch name and no instrument are marked; loaded or already marked entries
// stay as they are, and banks that do not exist are skipped.
void SynthState::MarkAllInstruments() {
  for (BankSet* set : {&ToneBanks, &DrumSets})
    for (int b = 0; b < 128; ++b)
      if (BankEntry* bank = set->banks[b])
        for (int e = 0; e < 128; ++e)
          if (bank[e].patchName && !bank[e].instrument) bank[e].instrument = INSTRUMENT_TO_LOAD;
}

VELMO_ENGINE_END

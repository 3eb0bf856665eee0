// The 8-byte playable event: what the MIDI reader, the real-time queue and the live
// decoder produce and the channel model applies. Plain data, any thread.
#pragma once
#include <cstdint>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

enum PlayEventType : uint8_t {
  NoteOn = 1,
  NoteOff = 2,
  KeyPressure = 3,
  BankSelect = 4,
  Modulation = 5,
  Volume = 6,
  Pan = 7,
  Expression = 8,
  Sustain = 9,
  Sostenuto = 10,
  ReverbSend = 11,
  ChorusSend = 12,
  AllSoundsOff = 13,
  ResetControllers = 14,
  AllNotesOff = 15,
  MonoPoly = 16,
  PitchWheel = 17,
  ProgramChange = 18,
  ChannelPressure = 19,
  BendRange = 20,
  FineTune = 21,
  CoarseTune = 22,
  PartBankSelect = 23,
  DrumPart = 24,
  VelocitySense = 25,
  MasterVolume = 26,
  ReverbType = 27,
  ReverbLevel = 28,
  ReverbTime = 29,
  ChorusType = 30,
  ChorusLevel = 31,
  ChorusFeedback = 32,
  SystemReset = 33,
  Tempo = 34,
  EndOfSong = 35,
};

enum PortMode : uint8_t { Gm = 1, Gm2 = 3, Gs = 0x41, Xg = 0x43 };

struct PlayEvent {
  uint32_t time;    // mix samples from the first note (file), or a millisecond stamp (queue)
  uint8_t type;     // PlayEventType
  uint8_t channel;  // port*16 + channel; the port for types 26-33; tempo bits 0-7 for Tempo
  uint8_t data1;
  uint8_t data2;
};
static_assert(sizeof(PlayEvent) == 8, "PlayEvent is an 8-byte record");

VELMO_ENGINE_END

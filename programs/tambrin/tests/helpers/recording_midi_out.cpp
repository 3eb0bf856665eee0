/*
 * Turns calls on the MIDI output into text by passing them through one recording method, which
 * stamps each entry with the current virtual time and appends it to the log. A short message is
 * logged before its callback runs, and a sleep moves the clock before its callback runs, so a
 * test's hook sees the new state and may push time further itself. Resetting the clock also drops
 * the sleep hook.
 */
#include "programs/tambrin/tests/helpers/recording_midi_out.h"

#include <cstdio>

namespace virtual_clock {
std::atomic<uint32_t> now{100000};
std::function<void(uint32_t)> onSleep;
uint32_t Now() { return now; }
void Sleep(uint32_t ms) {
  now += ms;
  if (onSleep) onSleep(now);
}
void Reset(uint32_t start) {
  now = start;
  onSleep = nullptr;
}
}  // namespace virtual_clock

namespace {
std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    s += b;
  }
  return s;
}
}  // namespace

void RecordingMidiOut::Record(std::string text) {
  log.push_back({virtual_clock::now.load(), std::move(text)});
}

bool RecordingMidiOut::GetPreferredDevice(uint32_t* deviceId) {
  if (preferred < 0) return false;
  *deviceId = uint32_t(preferred);
  return true;
}

bool RecordingMidiOut::Open(uint32_t deviceId) {
  if (failOpen) return false;
  // Signed, so the id 0xFFFFFFFF is logged as "open -1".
  Record("open " + std::to_string(int32_t(deviceId)));
  return true;
}

bool RecordingMidiOut::PrepareHeader(MidiOutHeader* header) {
  header->dwFlags |= kMidiHeaderPrepared;
  return true;
}

void RecordingMidiOut::UnprepareHeader(MidiOutHeader* header) { header->dwFlags &= ~kMidiHeaderPrepared; }

void RecordingMidiOut::ShortData(uint32_t message) {
  const uint8_t b[3] = {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16)};
  // Statuses Cx and Dx carry one data byte: 0xC0 >> 4 is 0xC, and & 7 leaves 4, so two bytes are
  // written.
  const int kind = (b[0] >> 4) & 7;
  Record(Hex(b, kind == 4 || kind == 5 ? 2 : 3));
  if (onShort) onShort(message);
}

void RecordingMidiOut::LongData(MidiOutHeader* header) {
  Record(Hex(reinterpret_cast<const uint8_t*>(header->lpData), header->dwBufferLength));
  header->dwFlags |= kMidiHeaderDone;
}

std::vector<std::string> RecordingMidiOut::Texts() const { return TextsFrom(""); }

std::vector<std::string> RecordingMidiOut::TextsFrom(const std::string& from) const {
  std::vector<std::string> out;
  bool on = from.empty();
  for (const Entry& e : log) {
    if (!on && e.text == from) on = true;
    if (on) out.push_back(e.text);
  }
  return out;
}

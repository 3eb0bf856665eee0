/*
 * Builds the table of 128 note names once during static initialisation; the lookups return
 * references into it and clamp numbers outside it.
 */
#include "programs/kestrim/note_names.h"

#include "engine/instruments/patch_format.h"

namespace {

std::array<std::string, 128> BuildNames() {
  static const char* const kClasses[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  std::array<std::string, 128> names;
  // Note 60 gives class 0 and octave 60 / 12 - 1 = 4, "C4".
  for (int n = 0; n < 128; ++n) names[size_t(n)] = kClasses[n % 12] + std::to_string(n / 12 - 1);
  return names;
}

}  // namespace

const std::array<std::string, 128> NoteName = BuildNames();

const std::string& NoteNameOf(int note) { return NoteName[size_t(note < 0 ? 0 : note > 127 ? 127 : note)]; }

const std::string& NoteNameOfFrequency(uint32_t millihertz) {
  return NoteNameOf(NoteOfFrequency(millihertz));
}

// The names of the 128 MIDI notes, "C-1" to "G9", as the tree's labels and the header and
// frequency dialogs show them. Constant data; any thread.
#pragma once
#include <array>
#include <cstdint>
#include <string>

// Note n: the pitch class (n mod 12) and the octave n / 12 - 1.
extern const std::array<std::string, 128> NoteName;
// The name of a note number; notes below 0 show as "C-1", above 127 as "G9", so a
// frequency with no note of its own still names one.
const std::string& NoteNameOf(int note);
// The name of the note nearest a frequency in 1/1000 Hz.
const std::string& NoteNameOfFrequency(uint32_t millihertz);

// The preview dialog's keyboard range: which of its five octave ranges holds the current
// sample's root, and the keyboard transpose of a range. Pure; any thread.
#pragma once
#include <cstdint>

#include "engine/instruments/patch_format.h"

// Item 0 ("C1-C2-C3") up to 4 ("C5-C6-C7"); the middle one without a sample. The note is
// the nearest one to the root, so a root of 0 or below note 0 lands on the lowest range.
inline int PreviewOctaveItem(bool hasSample, uint32_t rootMillihertz) {
  if (!hasSample) return 2;
  const int note = NoteOfFrequency(rootMillihertz);
  const int octave = note < 0 ? 0 : note / 12;
  return octave <= 2 ? 0 : octave >= 8 ? 4 : octave - 3;
}

// The keyboard's 15 white keys then start at C of octave item + 1 (MIDI 24 + 12 item).
inline int PreviewOctaveTranspose(int item) { return item * 12 - 24; }

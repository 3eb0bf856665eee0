// The preview dialog's octave range from a sample's root frequency, including roots with
// no sensible note.
#include "programs/kestrim/preview_octave.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

uint32_t RootOfNote(int note) { return uint32_t(std::lround(440000.0 * std::pow(2.0, (note - 69) / 12.0))); }

TEST(PreviewOctave, RangeFromTheRoot) {
  EXPECT_EQ(PreviewOctaveItem(true, 261626), 2);  // middle C
  EXPECT_EQ(PreviewOctaveTranspose(2), 0);
  EXPECT_EQ(PreviewOctaveItem(false, 261626), 2);  // no sample
  EXPECT_EQ(PreviewOctaveItem(true, 0), 0);        // a root of 0 has no note: the lowest range
  EXPECT_EQ(PreviewOctaveItem(true, 1), 0);        // far below note 0
  const struct {
    int firstNote, lastNote, item;
  } ranges[] = {{0, 35, 0}, {36, 47, 0}, {48, 59, 1}, {60, 71, 2}, {72, 83, 3}, {84, 95, 4}, {96, 127, 4}};
  for (const auto& r : ranges)
    for (int note = r.firstNote; note <= r.lastNote; ++note)
      EXPECT_EQ(PreviewOctaveItem(true, RootOfNote(note)), r.item) << note;
  EXPECT_EQ(PreviewOctaveTranspose(0), -24);
  EXPECT_EQ(PreviewOctaveTranspose(4), 24);
}

}  // namespace

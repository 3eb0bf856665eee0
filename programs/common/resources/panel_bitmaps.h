// The pictures of the display panel, drawn pixel by pixel at start so that they are the
// same on every machine: the panel picture with its digit glyphs, the three meter bars and
// the strip of port lamps. User-interface thread; the caller owns the images.
#pragma once
#include <QImage>

namespace corvane {

// Where a panel's counters put their first digits; their labels and separators are drawn
// beside them.
struct CounterPlaces {
  int song, count, positionMinutes, positionSeconds, lengthMinutes, lengthSeconds, voices, peakVoices;
};
// The player's own places (panel_display.h).
CounterPlaces PlayerCounterPlaces();

// 634 x 68, 8 bits with a colour table that holds every colour the panel shows.
QImage MakePanelPicture(const CounterPlaces& places);
inline QImage MakePanelPicture() { return MakePanelPicture(PlayerCounterPlaces()); }
// 8 x 40 bars, drawn bottom up: tone channel, drum channel, output.
QImage MakeToneMeterPicture();
QImage MakeDrumMeterPicture();
QImage MakeOutputMeterPicture();
// Five 25 x 10 lamps side by side: off, GM, GS, XG, GM2.
QImage MakePortLampPicture();

}  // namespace corvane

// What the player's display panel shows and where: the places of its elements on the panel
// picture, the engine values it shows, and the drawing of only what changed since the last
// refresh, from cached values. User-interface thread. The engine is read without locks
// while the player thread changes it: a torn or stale value only shows for one refresh.
#pragma once
#include <cstdint>
#include <string>

#include "engine/core/synth_engine.h"

namespace panel {

// The panel picture and its glyph sheet: digit d is the 8 x 8 cell at (9 d + 8, 56).
constexpr int kPictureWidth = 634, kPictureHeight = 68;
constexpr int kGlyphSize = 8, kGlyphX = 8, kGlyphPitch = 9, kGlyphY = 56;

// Counters, their digit counts and x positions; all of them at y bottom - 64.
constexpr int kCounterRise = 64;
constexpr int kSongX = 30, kCountX = 67, kPositionMinutesX = 126, kPositionSecondsX = 144,
              kLengthMinutesX = 165, kLengthSecondsX = 183, kVoicesX = 516, kPeakVoicesX = 571;

// Meters: columns 8 pixels wide whose bars stand on bottom - 14 and are at most 40 high.
constexpr int kMeterWidth = 8, kMeterRows = 40, kMeterBase = 14;
constexpr int kOutputMeterX = 605;
inline int ChannelMeterX(int channel) { return 17 + 9 * channel + 3 * (channel / 16); }
inline int OutputMeterX(int side) { return kOutputMeterX + 9 * side; }

// Port lamps: five 25 x 10 pictures side by side (off, GM, GS, XG, GM2), port p at
// (207 + 27 p, 3).
constexpr int kLampWidth = 25, kLampHeight = 10, kLampPictures = 5;
constexpr int kLampX = 207, kLampPitch = 27, kLampY = 3;

// Colours as 0x00BBGGRR.
constexpr uint32_t kMeterBackground = 0x008484;
constexpr uint32_t kOutputPeak = 0x80FF80, kTonePeak = 0x80FFFF, kDrumPeak = 0x80C0FF;

}  // namespace panel

// Where the panel draws: its picture, with copies from the glyph sheet (the panel picture
// itself) and the meter and lamp pictures.
class PanelCanvas {
 public:
  enum Sheet { Glyphs, ToneMeter, DrumMeter, OutputMeter, PortLamps };
  virtual ~PanelCanvas() = default;
  // Copies the cx x cy block at sx, sy of the sheet to x, y of the picture.
  virtual void Copy(int x, int y, int cx, int cy, Sheet sheet, int sx, int sy) = 0;
  virtual void Fill(int x, int y, int cx, int cy, uint32_t color) = 0;
};

// Draws n decimal digits of value right to left, the rightmost at x + (n - 1) x 8; leading
// zeros are drawn and higher digits beyond n are not shown.
void DrawDigits(PanelCanvas& canvas, int x, int y, int value, int n);

// Bar height of a level 0 to 32768: 0 to 40 pixels, any sound at least one.
int MeterHeight(int level);

// The picture of a port's mode lamp: 1 GM, 2 GS, 3 XG, 4 GM2, 0 anything else.
int PortLampPicture(int mode);
// What a port's lamp shows: its mode while any of its 16 channels has notes in the song,
// else 0.
int PortLampState(int port, ChannelMask notedChannels, int mode);

// The numbers of the counters. With an empty play list all of them are 0.
struct PanelCounters {
  int song, count, positionMinutes, positionSeconds, lengthMinutes, lengthSeconds;
};
PanelCounters CountersOf(int listCount, int currentIndex, int positionSeconds, int songSeconds);

// Everything one refresh shows, read from the engine.
struct PanelValues {
  int listCount, currentIndex, positionSeconds, songSeconds;
  int output[2];
  int channels[kChannels];
  int soundingVoices, peakVoices;
  ChannelMask drumChannels, notedChannels;
  int portModes[kPorts];
};
PanelValues ReadPanelValues();

// The cached state of the picture, so that a refresh draws only what changed.
class PanelDisplay {
 public:
  struct Meter {
    int height = -1, peak = -1;
  };
  PanelDisplay() { Invalidate(); }
  // Forgets what was drawn: the next refresh draws every element.
  void Invalidate();
  // Draws what changed on a picture whose bottom is at `bottom`; true when the counters
  // were drawn (the seek slider follows them then).
  bool Update(const PanelValues& values, PanelCanvas& canvas, int bottom);
  // One meter column: the bar when its height changed, then the peak mark, which falls by
  // one pixel per refresh.
  static void DrawMeter(PanelCanvas& canvas, Meter& meter, int level, int x, int bottom,
                        PanelCanvas::Sheet picture, uint32_t peakColor,
                        uint32_t background = panel::kMeterBackground);

  const Meter& OutputMeter(int side) const { return output_[side]; }
  const Meter& ChannelMeter(int channel) const { return channels_[channel]; }

 private:
  int position_ = -1;
  Meter output_[2];
  Meter channels_[kChannels];
  int lamps_[kPorts];
  int voices_ = -1, peakVoices_ = -1;
};

// Text of the volume percentage beside the slider.
std::string VolumeText(int volume);
// The engine's half of the volume control: a running player is told through its mailbox,
// else the amplification is set at once. Whether a player thread exists.
bool ApplyAmplification(int volume);
// The engine's half of the seek slider: the position is set and a running player is told
// to seek there.
void ApplySeekPosition(int second);

/*
 * Turns a snapshot of engine values into few drawing calls on the panel picture. ReadPanelValues
 * takes the snapshot; PanelDisplay::Update compares it with the cached state and sends the
 * differences through the small conversion functions to the canvas. The cache matches the picture
 * only while nothing else paints over it, so Invalidate must run before the next Update when the
 * picture was replaced. The last two functions work the other way, from the sliders to the engine,
 * and post to the player only when its thread exists.
 */
#include "programs/common/panel_display.h"

#include <algorithm>
#include <cstdio>

#include "engine/output/play_mode.h"
#include "engine/play/player.h"

using namespace panel;

void DrawDigits(PanelCanvas& canvas, int x, int y, int value, int n) {
  // A negative value never reaches the panel from a sound engine; show it as zeros rather
  // than copy from outside the glyph sheet.
  unsigned v = value < 0 ? 0 : unsigned(value);
  // Runs n times whatever the value, so old digits are always overwritten: 42 with n = 4 draws 2,
  // 4, 0, 0 from the right.
  for (int i = n - 1; i >= 0; --i, v /= 10)
    canvas.Copy(x + i * kGlyphSize, y, kGlyphSize, kGlyphSize, PanelCanvas::Glyphs,
                int(v % 10) * kGlyphPitch + kGlyphX, kGlyphY);
}

int MeterHeight(int level) {
  level = std::clamp(level, 0, 32768);
  // Rounds up: level 1 gives 32807 / 32768 = 1 row, level 820 gives 2 and level 32768 exactly 40.
  return (level * kMeterRows + 32767) / 32768;
}

int PortLampPicture(int mode) {
  switch (mode) {
    case Gm:
      return 1;
    case Gs:
      return 2;
    case Xg:
      return 3;
    case Gm2:
      return 4;
    default:
      return 0;
  }
}

int PortLampState(int port, ChannelMask notedChannels, int mode) {
  // Widened to ChannelMask before the shift, as a plain int could lose the high bits; port 1
  // covers bits 16 to 31.
  const ChannelMask portChannels = ChannelMask(ChannelMask(0xFFFF) << (16 * port));
  return (notedChannels & portChannels) ? mode : 0;
}

PanelCounters CountersOf(int listCount, int currentIndex, int positionSeconds, int songSeconds) {
  if (listCount <= 0) return {0, 0, 0, 0, 0, 0};
  // The player renders the sound's tail after the last event; the time shown stays within
  // the song.
  if (songSeconds > 0) positionSeconds = std::min(positionSeconds, songSeconds);
  // The index counts from 0 but the display from 1; a position of 125 seconds becomes 2 and 5.
  return {currentIndex + 1,     listCount,        positionSeconds / 60,
          positionSeconds % 60, songSeconds / 60, songSeconds % 60};
}

PanelValues ReadPanelValues() {
  PanelValues v{};
  v.listCount = Engine.PlayList.list.count;
  v.currentIndex = Engine.PlayList.current;
  v.positionSeconds = Engine.PositionSeconds;
  v.songSeconds = Engine.SongSeconds;
  // Without a play mode both output levels keep the zeros set above.
  if (CurrentPlayMode) CurrentPlayMode->GetLevel(v.output);
  v.soundingVoices = Engine.State.GetChannelLevels(v.channels);
  v.peakVoices = Engine.State.PeakVoices;
  v.drumChannels = DrumChannelMask;
  v.notedChannels = NotedChannelMask;
  for (int p = 0; p < kPorts; ++p) v.portModes[p] = Engine.State.Ports[p].Mode;
  return v;
}

// Uses -1 because no position, voice count or bar height shown takes that value, so each
// comparison in Update finds a difference.
void PanelDisplay::Invalidate() {
  position_ = -1;
  output_[0] = output_[1] = Meter{};
  std::fill(std::begin(channels_), std::end(channels_), Meter{});
  std::fill(std::begin(lamps_), std::end(lamps_), -1);
  voices_ = peakVoices_ = -1;
}

void PanelDisplay::DrawMeter(PanelCanvas& canvas, Meter& meter, int level, int x, int bottom,
                             PanelCanvas::Sheet picture, uint32_t peakColor, uint32_t background) {
  const int base = bottom - kMeterBase;  // the row under the bar
  const int h = MeterHeight(level);
  if (h != meter.height) {
    // Copies the lowest h rows of the sheet, so each colour stays at its height: h = 10 takes rows
    // 30 to 39. The fill then clears the 30 rows above, with any old peak mark.
    if (h > 0) canvas.Copy(x, base - h, kMeterWidth, h, picture, 0, kMeterRows - h);
    if (h < kMeterRows) canvas.Fill(x, base - kMeterRows, kMeterWidth, kMeterRows - h, background);
    meter.height = h;
  }
  if (h >= meter.peak)
    meter.peak = h;
  else if (meter.peak > 0)
    --meter.peak;
  const int p = meter.peak;
  if (p != 0 && p != h) canvas.Fill(x, base - p, kMeterWidth, 1, peakColor);
  // The mark of the last refresh sat one row higher.
  if (p < kMeterRows - 1) canvas.Fill(x, base - p - 1, kMeterWidth, 1, background);
}

bool PanelDisplay::Update(const PanelValues& v, PanelCanvas& canvas, int bottom) {
  const int top = bottom - kCounterRise;
  bool counters = false;
  // The position alone triggers all six counters; a new index or count appears with the next
  // position change or after Invalidate.
  if (v.positionSeconds != position_) {
    position_ = v.positionSeconds;
    const PanelCounters c = CountersOf(v.listCount, v.currentIndex, v.positionSeconds, v.songSeconds);
    DrawDigits(canvas, kSongX, top, c.song, 4);
    DrawDigits(canvas, kCountX, top, c.count, 4);
    DrawDigits(canvas, kPositionMinutesX, top, c.positionMinutes, 2);
    DrawDigits(canvas, kPositionSecondsX, top, c.positionSeconds, 2);
    DrawDigits(canvas, kLengthMinutesX, top, c.lengthMinutes, 2);
    DrawDigits(canvas, kLengthSecondsX, top, c.lengthSeconds, 2);
    counters = true;
  }

  for (int s = 0; s < 2; ++s)
    DrawMeter(canvas, output_[s], v.output[s], OutputMeterX(s), bottom, PanelCanvas::OutputMeter,
              kOutputPeak);

  for (int i = 0; i < kChannels; ++i) {
    const bool drum = (v.drumChannels >> i) & 1;
    DrawMeter(canvas, channels_[i], v.channels[i], ChannelMeterX(i), bottom,
              drum ? PanelCanvas::DrumMeter : PanelCanvas::ToneMeter, drum ? kDrumPeak : kTonePeak);
  }

  if (v.soundingVoices != voices_) {
    DrawDigits(canvas, kVoicesX, top, v.soundingVoices, 3);
    voices_ = v.soundingVoices;
    // Looked at only when the sounding count changed, and only a higher peak is drawn; a lower one
    // needs Invalidate first.
    if (v.peakVoices > peakVoices_) {
      DrawDigits(canvas, kPeakVoicesX, top, v.peakVoices, 3);
      peakVoices_ = v.peakVoices;
    }
  }

  for (int p = 0; p < kPorts; ++p) {
    const int state = PortLampState(p, v.notedChannels, v.portModes[p]);
    if (state == lamps_[p]) continue;
    canvas.Copy(kLampX + kLampPitch * p, kLampY, kLampWidth, kLampHeight, PanelCanvas::PortLamps,
                PortLampPicture(state) * kLampWidth, 0);
    lamps_[p] = state;
  }
  return counters;
}

std::string VolumeText(int volume) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", volume);
  return text;
}

bool ApplyAmplification(int volume) {
  const bool playing = Engine.PlayerThread.load() != nullptr;
  // An unchanged volume posts nothing, yet the result still tells whether a player exists.
  if (volume != Engine.State.Amplification) {
    if (playing)
      PostPlayCommand(CmdSetAmplification, volume);
    else
      Engine.State.Amplification = volume;
  }
  return playing;
}

void ApplySeekPosition(int second) {
  // Set even without a player, so the panel shows the chosen second.
  Engine.PositionSeconds = second;
  if (Engine.PlayerThread.load() != nullptr) PostPlayCommand(CmdSeekTo, second);
}

// The display panel's drawing from cached values, probed on a plain picture: counters,
// meters with their falling peaks, voice counts and port lamps; and the engine side of the
// volume and seek controls.
#include "programs/common/panel_display.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/threads.h"
#include "programs/common/tests/helpers/panel_image_canvas.h"

using namespace panel;

namespace {

// The tests pass the picture's own height as the panel's bottom edge, and the rows below are
// measured upwards from it.
constexpr int kBottom = kPictureHeight;
constexpr int kBase = kBottom - kMeterBase;  // the row under every bar
// The top row of the counters' digits.
constexpr int kTop = kBottom - kCounterRise;

PanelValues Silence() {
  // The empty braces zero the fields, so a test sets only the values it is about.
  PanelValues v{};
  return v;
}

// Reads back n digits at x, y by matching each cell against the glyph sheet.
std::string DigitsAt(const PanelImageCanvas& canvas, int x, int y, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    // Stays '?' when no glyph matches, so the text has n characters in any case and a bad cell
    // shows in the failure message at its own place.
    char found = '?';
    for (int d = 0; d < 10 && found == '?'; ++d) {
      bool same = true;
      for (int j = 0; j < kGlyphSize && same; ++j)
        for (int k = 0; k < kGlyphSize && same; ++k)
          same = canvas.Pixel(x + i * kGlyphSize + k, y + j) ==
                 canvas.SheetPixel(PanelCanvas::Glyphs, kGlyphX + d * kGlyphPitch + k, kGlyphY + j);
      if (same) found = char('0' + d);
    }
    text += found;
  }
  return text;
}

// What the column of a meter shows, row by row from its top: 'b' a bar row of the given
// meter picture, '.' background, 'p' the peak colour, '?' anything else.
std::string Column(const PanelImageCanvas& canvas, int x, PanelCanvas::Sheet picture, uint32_t peak) {
  std::string rows;
  for (int r = 0; r < kMeterRows; ++r) {
    // Row 0 is the top of the column, and the last row lies directly above kBase.
    const int y = kBase - kMeterRows + r;
    // Each flag survives only if every pixel across the meter's width agrees, so a row that is
    // partly drawn reads as '?'.
    bool bar = true, back = true, mark = true;
    for (int i = 0; i < kMeterWidth; ++i) {
      const uint32_t c = canvas.Pixel(x + i, y);
      bar &= c == canvas.SheetPixel(picture, i, r);
      back &= c == kMeterBackground;
      mark &= c == peak;
    }
    // The bar is tested first, so a row that fits both the bar picture and the background counts
    // as bar.
    rows += bar ? 'b' : back ? '.' : mark ? 'p' : '?';
  }
  return rows;
}

// Builds the text Column should give for a bar and a peak height. Heights count from the bottom
// while the text runs from the top, so Expected(1, 0) has its only 'b' in the last place. A peak
// that is not above the bar has no mark of its own.
std::string Expected(int bar, int peak) {
  std::string rows(kMeterRows, '.');
  for (int h = 1; h <= bar; ++h) rows[size_t(kMeterRows - h)] = 'b';
  if (peak > bar) rows[size_t(kMeterRows - peak)] = 'p';
  return rows;
}

TEST(PanelMeters, HeightsOfLevels) {
  // The heights are level * 40 / 32768 rounded up and kept within 0 to 40: 819 gives 0.9998 and so
  // 1 row, 820 gives 1.001 and so 2, and 16385 just passes 20 and gives 21.
  struct {
    int level, height;
  } cases[] = {{0, 0},      {1, 1},      {819, 1},    {820, 2}, {16384, 20},
               {16385, 21}, {32767, 40}, {32768, 40}, {-5, 0},  {40000, 40}};
  for (const auto& c : cases) EXPECT_EQ(MeterHeight(c.level), c.height) << c.level;
}

TEST(PanelMeters, FullScaleFillsTheColumnAndTheSmallestSoundShowsOneRow) {
  PanelImageCanvas canvas;
  PanelDisplay::Meter meter;
  const int x = ChannelMeterX(0);
  PanelDisplay::DrawMeter(canvas, meter, 32768, x, kBottom, PanelCanvas::ToneMeter, kTonePeak);
  // The peak is at 40 as well, but it does not stand above the bar, so no mark is expected.
  EXPECT_EQ(Column(canvas, x, PanelCanvas::ToneMeter, kTonePeak), Expected(40, 0));
  EXPECT_EQ(meter.height, 40);
  EXPECT_EQ(meter.peak, 40);

  // A new canvas and a new meter, since the full-scale peak above would otherwise still be falling
  // through the column.
  PanelImageCanvas fresh;
  PanelDisplay::Meter small;
  PanelDisplay::DrawMeter(fresh, small, 1, x, kBottom, PanelCanvas::ToneMeter, kTonePeak);
  EXPECT_EQ(Column(fresh, x, PanelCanvas::ToneMeter, kTonePeak), Expected(1, 0));
  // Nothing outside the column was touched.
  EXPECT_EQ(fresh.Pixel(x - 1, kBase - 1), kMeterBackground);
  EXPECT_EQ(fresh.Pixel(x + kMeterWidth, kBase - 1), kMeterBackground);
}

TEST(PanelMeters, PeakFallsOnePixelPerRefreshAndIsGoneAfterForty) {
  PanelImageCanvas canvas;
  PanelDisplay::Meter meter;
  const int x = OutputMeterX(1);
  // Full scale sets bar and peak to 40; the silent refreshes that follow make the peak alone
  // visible.
  PanelDisplay::DrawMeter(canvas, meter, 32768, x, kBottom, PanelCanvas::OutputMeter, kOutputPeak);
  for (int refresh = 1; refresh <= 40; ++refresh) {
    PanelDisplay::DrawMeter(canvas, meter, 0, x, kBottom, PanelCanvas::OutputMeter, kOutputPeak);
    // After refresh 1 the peak is at 39, after refresh 40 at 0. A fatal check stops at the first
    // wrong step instead of repeating the failure for the rest.
    ASSERT_EQ(meter.peak, 40 - refresh);
    ASSERT_EQ(Column(canvas, x, PanelCanvas::OutputMeter, kOutputPeak), Expected(0, 40 - refresh))
        << "refresh " << refresh;
  }
  // One refresh more than the peak needs: it must rest at 0 and leave the column empty.
  PanelDisplay::DrawMeter(canvas, meter, 0, x, kBottom, PanelCanvas::OutputMeter, kOutputPeak);
  EXPECT_EQ(Column(canvas, x, PanelCanvas::OutputMeter, kOutputPeak), Expected(0, 0));
}

TEST(PanelMeters, PeakMarkStaysAboveAFallingBarAndARisingBarTakesItOver) {
  PanelImageCanvas canvas;
  PanelDisplay::Meter meter;
  const int x = ChannelMeterX(40);
  // Multiples of 819 give just that many rows, 30 * 819 being 29.99 rounded up. The peak falls
  // from 30 by one a step until it meets the bar at 27, is lifted to 35 by the higher bar, and
  // falls to 34 when the level drops to 0.
  const struct {
    int level, bar, peak;
  } steps[] = {
      {30 * 819, 30, 30}, {10 * 819, 10, 29}, {20 * 819, 20, 28},
      {27 * 819, 27, 27}, {35 * 819, 35, 35}, {0, 0, 34},
  };
  for (const auto& s : steps) {
    PanelDisplay::DrawMeter(canvas, meter, s.level, x, kBottom, PanelCanvas::ToneMeter, kTonePeak);
    EXPECT_EQ(Column(canvas, x, PanelCanvas::ToneMeter, kTonePeak), Expected(s.bar, s.peak))
        << "bar " << s.bar << " peak " << s.peak;
  }
}

TEST(PanelCounters, EmptyListShowsZerosAndLongSongsLoseTheirHundreds) {
  // The index counts from 0 and is shown from 1. Counters keep their last digits: 12345 shows as
  // 2345, 6005 seconds are 100 minutes and 5 seconds and show as 00 and 05, and 7199 seconds show
  // as 19 and 59. With an empty list the other values are ignored.
  struct {
    int listCount, current, position, length;
    const char *song, *count, *posMin, *posSec, *lenMin, *lenSec;
  } cases[] = {
      {0, 5, 75, 300, "0000", "0000", "00", "00", "00", "00"},
      {3, 1, 75, 301, "0002", "0003", "01", "15", "05", "01"},
      {12345, 12344, 6005, 7199, "2345", "2345", "00", "05", "19", "59"},
      // The sound's tail after the last event: the time stops at the length.
      {1, 0, 123, 122, "0001", "0001", "02", "02", "02", "02"},
      {1, 0, 3, 0, "0001", "0001", "00", "03", "00", "00"},  // no length known (yet)
  };
  for (const auto& c : cases) {
    PanelImageCanvas canvas;
    // A new display for each case, so nothing remembered from the case before can suppress a
    // drawing.
    PanelDisplay display;
    PanelValues v = Silence();
    v.listCount = c.listCount;
    v.currentIndex = c.current;
    v.positionSeconds = c.position;
    v.songSeconds = c.length;
    EXPECT_TRUE(display.Update(v, canvas, kBottom));
    EXPECT_EQ(DigitsAt(canvas, kSongX, kTop, 4), c.song);
    EXPECT_EQ(DigitsAt(canvas, kCountX, kTop, 4), c.count);
    EXPECT_EQ(DigitsAt(canvas, kPositionMinutesX, kTop, 2), c.posMin);
    EXPECT_EQ(DigitsAt(canvas, kPositionSecondsX, kTop, 2), c.posSec);
    EXPECT_EQ(DigitsAt(canvas, kLengthMinutesX, kTop, 2), c.lenMin);
    EXPECT_EQ(DigitsAt(canvas, kLengthSecondsX, kTop, 2), c.lenSec);
  }
}

TEST(PanelDisplay, ARefreshDrawsOnlyWhatChangedUntilEverythingIsForgotten) {
  PanelImageCanvas canvas;
  PanelDisplay display;
  PanelValues v = Silence();
  v.listCount = 2;
  v.positionSeconds = 7;
  v.songSeconds = 90;
  v.channels[3] = 20000;
  v.output[0] = 12000;
  v.soundingVoices = 12;
  v.peakVoices = 30;
  // Bit 0 stands for the first channel, so port 0 alone has notes and lights its lamp.
  v.notedChannels = 1;
  v.portModes[0] = Gs;
  EXPECT_TRUE(display.Update(v, canvas, kBottom));
  EXPECT_EQ(DigitsAt(canvas, kVoicesX, kTop, 3), "012");
  EXPECT_EQ(DigitsAt(canvas, kPeakVoicesX, kTop, 3), "030");

  // Cleared so that only the copies of the second refresh are counted.
  canvas.copies = 0;
  // The levels are the same as before, so each bar meets its peak at the same height and no mark
  // begins to fall.
  EXPECT_FALSE(display.Update(v, canvas, kBottom));
  EXPECT_EQ(canvas.copies, 0) << "nothing changed, nothing is copied";

  // The list grew, but the counters follow the position only.
  v.listCount = 9;
  // The position is still 7 seconds, so the new list count is not drawn until the redraw further
  // down, which shows 0009.
  EXPECT_FALSE(display.Update(v, canvas, kBottom));
  EXPECT_EQ(DigitsAt(canvas, kCountX, kTop, 4), "0002");

  // Fewer voices: the count follows, the peak shown never falls.
  v.soundingVoices = 4;
  v.peakVoices = 20;
  display.Update(v, canvas, kBottom);
  EXPECT_EQ(DigitsAt(canvas, kVoicesX, kTop, 3), "004");
  EXPECT_EQ(DigitsAt(canvas, kPeakVoicesX, kTop, 3), "030");

  // Covering the panel wipes it; a full redraw brings back every element.
  PanelImageCanvas wiped;
  // Makes the display forget what it drew; without this it would draw only the differences and
  // leave the new canvas mostly empty.
  display.Invalidate();
  EXPECT_TRUE(display.Update(v, wiped, kBottom));
  EXPECT_EQ(DigitsAt(wiped, kCountX, kTop, 4), "0009");
  // The highest count shown is forgotten too, so the display takes up the current 20 in place of
  // the earlier 30.
  EXPECT_EQ(DigitsAt(wiped, kPeakVoicesX, kTop, 3), "020");
  EXPECT_EQ(Column(wiped, ChannelMeterX(3), PanelCanvas::ToneMeter, kTonePeak),
            Column(canvas, ChannelMeterX(3), PanelCanvas::ToneMeter, kTonePeak));
  // One pixel inside each lamp is compared with its sheet: picture 2 for port 0, which has notes
  // and is in Gs mode, and picture 0, off, for the others.
  for (int p = 0; p < kPorts; ++p)
    EXPECT_EQ(wiped.Pixel(kLampX + kLampPitch * p + 3, kLampY + 3),
              wiped.SheetPixel(PanelCanvas::PortLamps, (p == 0 ? 2 : 0) * kLampWidth + 3, 3))
        << "port " << p;
}

TEST(PanelDisplay, DrumChannelsUseTheirOwnBarAndPeakColour) {
  PanelImageCanvas canvas;
  PanelDisplay display;
  PanelValues v = Silence();
  // Two neighbours get the same level, but only channel 9 is marked as a drum channel, so the
  // pictures differ by that mark alone.
  v.channels[9] = v.channels[10] = 32768;
  v.drumChannels = ChannelMask(1) << 9;
  display.Update(v, canvas, kBottom);
  // At full scale the peaks are hidden at the top of the bars. Silence brings them out at 39,
  // where their colours can be told apart.
  v.channels[9] = v.channels[10] = 0;
  display.Update(v, canvas, kBottom);
  EXPECT_EQ(Column(canvas, ChannelMeterX(9), PanelCanvas::DrumMeter, kDrumPeak), Expected(0, 39));
  EXPECT_EQ(Column(canvas, ChannelMeterX(10), PanelCanvas::ToneMeter, kTonePeak), Expected(0, 39));
}

TEST(PanelLamps, ModesMapToPicturesAndPortsWithoutNotesAreOff) {
  struct {
    // A mode without a lamp picture of its own, such as 0x42 or 2, gives picture 0, the same as
    // off.
    int mode, picture;
  } pictures[] = {{Gm, 1}, {Gs, 2}, {Xg, 3}, {Gm2, 4}, {0, 0}, {0x42, 0}, {2, 0}};
  for (const auto& c : pictures) EXPECT_EQ(PortLampPicture(c.mode), c.picture) << c.mode;

  // Each port has 16 channels, so bit 37 is 2 * 16 + 5.
  const ChannelMask noted = ChannelMask(1) << 37;  // port 2, its sixth channel
  EXPECT_EQ(PortLampState(0, noted, Xg), 0);
  EXPECT_EQ(PortLampState(1, noted, Xg), 0);
  EXPECT_EQ(PortLampState(2, noted, Xg), Xg);
  EXPECT_EQ(PortLampState(3, noted, Xg), 0);
  // Bit 63 is the last channel of the last port, the upper end of the mask.
  EXPECT_EQ(PortLampState(3, ChannelMask(1) << 63, Gm2), Gm2);
}

TEST(PanelLayout, EveryElementLiesInThePictureAndNoneCoversAnother) {
  struct Box {
    const char* name;
    int x, y, cx, cy;
  };
  // The widths are digits times 8 pixels: 32 for four digits, 24 for three and 16 for two. The
  // glyph sheet is listed because it is part of the panel picture and must not be drawn over.
  std::vector<Box> boxes = {
      {"song", kSongX, kTop, 32, 8},
      {"count", kCountX, kTop, 32, 8},
      {"position minutes", kPositionMinutesX, kTop, 16, 8},
      {"position seconds", kPositionSecondsX, kTop, 16, 8},
      {"length minutes", kLengthMinutesX, kTop, 16, 8},
      {"length seconds", kLengthSecondsX, kTop, 16, 8},
      {"voices", kVoicesX, kTop, 24, 8},
      {"peak voices", kPeakVoicesX, kTop, 24, 8},
      {"glyph sheet", kGlyphX, kGlyphY, 10 * kGlyphPitch, kGlyphSize},
  };
  for (int p = 0; p < kPorts; ++p)
    boxes.push_back({"lamp", kLampX + kLampPitch * p, kLampY, kLampWidth, kLampHeight});
  for (int s = 0; s < 2; ++s)
    boxes.push_back({"output meter", OutputMeterX(s), kBase - kMeterRows, kMeterWidth, kMeterRows});
  for (int c = 0; c < kChannels; ++c)
    boxes.push_back({"channel meter", ChannelMeterX(c), kBase - kMeterRows, kMeterWidth, kMeterRows});
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& a = boxes[i];
    EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.cx <= kPictureWidth && a.y + a.cy <= kPictureHeight)
        << a.name;
    // Starting behind i checks each pair once and does not compare a box with itself.
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const Box& b = boxes[j];
      // Boxes are apart when one ends where the other begins or earlier, so boxes that touch are
      // accepted.
      const bool apart = a.x + a.cx <= b.x || b.x + b.cx <= a.x || a.y + a.cy <= b.y || b.y + b.cy <= a.y;
      EXPECT_TRUE(apart) << a.name << " " << i << " and " << b.name << " " << j;
    }
  }
  // The ports' groups of meters stand 3 pixels further apart than their channels.
  EXPECT_EQ(ChannelMeterX(16) - ChannelMeterX(15), 12);
  EXPECT_EQ(ChannelMeterX(15) - ChannelMeterX(14), 9);
}

// Ends at once; the tests need the thread's handle, not any work from it.
uint32_t Idle(void*) { return 0; }

// Stands in for a running player: the panel only asks whether a player thread exists.
class PlayerThreadPresent {
 public:
  // The handle remains valid after the thread has ended, until it is closed, so
  // Engine.PlayerThread stays set for the object's whole life.
  PlayerThreadPresent() : thread_(CreateThreadHandle(&Idle, nullptr, 0)) { Engine.PlayerThread = thread_; }
  ~PlayerThreadPresent() {
    // Taken out of the engine before the handle is closed, so the engine is not left with a closed
    // handle.
    Engine.PlayerThread = nullptr;
    WaitForThread(thread_, INFINITE);
    CloseThreadHandle(thread_);
  }

 private:
  ThreadHandle thread_;
};

TEST(PanelVolume, TextHasThreeDigits) {
  struct {
    int volume;
    const char* text;
  } cases[] = {{0, "000"}, {5, "005"}, {75, "075"}, {100, "100"}, {500, "500"}};
  // Zeros fill the text up to three digits, and values above 100 are shown as they are.
  for (const auto& c : cases) EXPECT_EQ(VolumeText(c.volume), c.text);
}

TEST(PanelVolume, StoppedSetsTheAmplificationAndPlayingPostsIt) {
  // The engine is global, so thread, mailbox and amplification are set to known values and not
  // taken over from an earlier test.
  Engine.PlayerThread = nullptr;
  Engine.Mailbox = 0;
  Engine.State.Amplification = 100;
  // The result says whether a player is running, not whether a message was posted: false here, and
  // true below even when the value is unchanged.
  EXPECT_FALSE(ApplyAmplification(500));
  EXPECT_EQ(Engine.State.Amplification, 500);
  EXPECT_EQ(Engine.Mailbox.load(), 0);

  PlayerThreadPresent player;
  EXPECT_TRUE(ApplyAmplification(500)) << "the same value posts nothing";
  EXPECT_EQ(Engine.Mailbox.load(), 0);
  EXPECT_TRUE(ApplyAmplification(75));
  // The message holds the value from bit 8 up and the command in the low byte, so 75 contributes
  // 19200.
  EXPECT_EQ(Engine.Mailbox.load(), (75 << 8) | CmdSetAmplification);
  EXPECT_EQ(Engine.State.Amplification, 500) << "the player adopts it";
  // No real player takes the message, so it is removed here.
  Engine.Mailbox = 0;
}

TEST(PanelSeek, SetsThePositionAndTellsARunningPlayer) {
  Engine.PlayerThread = nullptr;
  Engine.Mailbox = 0;
  ApplySeekPosition(42);
  EXPECT_EQ(Engine.PositionSeconds.load(), 42);
  EXPECT_EQ(Engine.Mailbox.load(), 0);

  PlayerThreadPresent player;
  ApplySeekPosition(125);
  // Unlike the amplification, the position changes at once even while a player runs, and the
  // message is posted in addition.
  EXPECT_EQ(Engine.PositionSeconds.load(), 125);
  EXPECT_EQ(Engine.Mailbox.load(), (125 << 8) | CmdSeekTo);
  Engine.Mailbox = 0;
}

}  // namespace

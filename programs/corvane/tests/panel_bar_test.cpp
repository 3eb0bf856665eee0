// The panel bar in the running player: its picture drawn from the panel's pictures, the
// full redraw after the picture is painted, the volume and seek sliders, the context menu,
// and the display following a song played on the null wave device.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QWidget>
#include <cstdlib>
#include <set>

#include "engine/core/synth_engine.h"
#include "engine/play/player.h"
#include "programs/common/panel_display.h"
#include "programs/common/resources/panel_bitmaps.h"
#include "programs/corvane/resources/corvane_ids.h"
#include "programs/corvane/tests/helpers/corvane_harness.h"

using namespace corvane;
using namespace panel;

namespace {

bool Playing() { return Engine.PlayerThread.load() != nullptr; }

// The panel picture as the panel's surface holds it, read back against the glyph sheet.
class PictureReader {
 public:
  explicit PictureReader(const QImage& picture) : picture_(picture), sheet_(MakePanelPicture()) {}
  std::string Digits(int x, int n) const {
    const int y = picture_.height() - kCounterRise;
    std::string text;
    for (int i = 0; i < n; ++i) {
      char found = '?';
      for (int d = 0; d < 10 && found == '?'; ++d)
        if (Same(x + i * kGlyphSize, y, kGlyphX + d * kGlyphPitch, kGlyphY)) found = char('0' + d);
      text += found;
    }
    return text;
  }
  // Rows of a meter column that are not the meter background.
  int BarRows(int x) const {
    const int base = picture_.height() - kMeterBase;
    int rows = 0;
    for (int r = 1; r <= kMeterRows; ++r) rows += Colour(x + 3, base - r) != kMeterBackground;
    return rows;
  }
  // Which lamp picture a port shows.
  int Lamp(int port) const {
    const QImage lamps = MakePortLampPicture();
    for (int i = 0; i < kLampPictures; ++i) {
      bool same = true;
      for (int y = 0; y < kLampHeight && same; ++y)
        for (int x = 0; x < kLampWidth && same; ++x)
          same = picture_.pixel(kLampX + kLampPitch * port + x, kLampY + y) ==
                 lamps.pixel(i * kLampWidth + x, y);
      if (same) return i;
    }
    return -1;
  }
  uint32_t Colour(int x, int y) const { return ArgbToColorRef(picture_.pixel(x, y)); }

 private:
  bool Same(int x, int y, int sx, int sy) const {
    for (int j = 0; j < kGlyphSize; ++j)
      for (int i = 0; i < kGlyphSize; ++i)
        if (picture_.pixel(x + i, y + j) != sheet_.pixel(sx + i, sy + j)) return false;
    return true;
  }
  QImage picture_;
  QImage sheet_;
};

class PanelBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.SetIni("Movement", "PlayAuto", "0");
    harness.SetIni("Movement", "Repeat", "0");
    harness.SetIni("Movement", "Random", "0");
  }
  CPanelBar& Panel() { return harness.Frame()->m_wndPanelBar; }
  CSliderCtrl& Slider(UINT id) { return *static_cast<CSliderCtrl*>(Panel().GetDlgItem(id)); }
  PictureReader Picture() {
    CorvaneHarness::PumpFor(20);
    return PictureReader(*Panel().m_wndPicture.Surface());
  }
  CorvaneHarness harness;
};

TEST_F(PanelBarTest, EmptyListShowsZerosAndCoveringThePictureBringsEverythingBack) {
  ASSERT_TRUE(harness.Start());
  Panel().RedrawAll();
  PictureReader shown = Picture();
  EXPECT_EQ(shown.Digits(kSongX, 4), "0000");
  EXPECT_EQ(shown.Digits(kCountX, 4), "0000");
  EXPECT_EQ(shown.Digits(kPositionMinutesX, 2) + shown.Digits(kPositionSecondsX, 2), "0000");
  EXPECT_EQ(shown.Digits(kLengthMinutesX, 2) + shown.Digits(kLengthSecondsX, 2), "0000");
  EXPECT_EQ(shown.Digits(kVoicesX, 3), "000");
  for (int p = 0; p < kPorts; ++p) EXPECT_EQ(shown.Lamp(p), 0) << p;

  // Something painted over the picture; its next paint draws every element again, even
  // though none of the shown values changed.
  {
    CClientDC dc(&Panel().m_wndPicture);
    dc.FillSolidRect(CRect(0, 0, kPictureWidth, kPictureHeight), RGB(0, 0, 0));
  }
  EXPECT_EQ(Picture().Digits(kSongX, 4), "????");
  Panel().m_wndPicture.Invalidate();
  PictureReader back = Picture();
  EXPECT_EQ(back.Digits(kSongX, 4), "0000");
  EXPECT_EQ(back.Digits(kLengthSecondsX, 2), "00");
  EXPECT_EQ(back.Lamp(3), 0);
  EXPECT_EQ(back.Colour(ChannelMeterX(20) + 3, kPictureHeight - kMeterBase - 10), kMeterBackground);
}

TEST_F(PanelBarTest, PlayingASongMovesTimeLevelsAndChannelMeters) {
  const std::string demo = std::string(VELMO_SOURCE_DIR) + "/examples/demo.mid";
  ASSERT_TRUE(harness.Start({demo, harness.WriteSong("second.mid", 10)}));
  harness.Command(ID_PLAY);
  ASSERT_TRUE(Playing());

  std::set<std::string> times;
  std::set<int> heights;
  int outputSeen = 0;
  int channelsSeen = 0;
  for (int refresh = 0; refresh < 60; ++refresh) {
    CorvaneHarness::PumpFor(50);
    PictureReader shown = Picture();
    times.insert(shown.Digits(kPositionMinutesX, 2) + ":" + shown.Digits(kPositionSecondsX, 2));
    EXPECT_EQ(shown.Digits(kSongX, 4), "0001");
    EXPECT_EQ(shown.Digits(kCountX, 4), "0002");
    outputSeen = std::max({outputSeen, shown.BarRows(OutputMeterX(0)), shown.BarRows(OutputMeterX(1))});
    int sounding = 0;
    for (int c = 0; c < kChannels; ++c) {
      const int rows = shown.BarRows(ChannelMeterX(c));
      sounding += rows > 0;
      if (c < 16) heights.insert(rows);
    }
    channelsSeen = std::max(channelsSeen, sounding);
  }
  EXPECT_GE(times.size(), 2u) << "the position counter moves";
  EXPECT_GT(outputSeen, 0) << "the output meters show the sound";
  EXPECT_GT(channelsSeen, 0);
  EXPECT_GE(heights.size(), 3u) << "the channel meters rise and fall";

  // The lamps show the modes of the ports that have notes, the seek slider the song.
  PictureReader shown = Picture();
  for (int p = 0; p < kPorts; ++p)
    EXPECT_EQ(shown.Lamp(p), PortLampPicture(PortLampState(p, NotedChannelMask, Engine.State.Ports[p].Mode)));
  EXPECT_EQ(Slider(IDC_SEEK_SLIDER).GetRangeMax(), Engine.SongSeconds.load());
  EXPECT_NEAR(Slider(IDC_SEEK_SLIDER).GetPos(), Engine.PositionSeconds.load(), 1);

  harness.Command(ID_STOP);
}

// The playing window at a moment that is the same on every run. A song's time counts from
// its first note, so the 30 s before the note are not played: the song is 1 s long, and at
// 2 s, paused there, its note has ended, nothing sounds and no meter moves, the seek
// slider's handle stands at its end, and the counters, the port lamps and the title show
// the song.
TEST_F(PanelBarTest, PictureOfThePlayingWindow) {
  std::string track = std::string("\x00\xFF\x03\x09", 4) + "Late song";
  track += std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7);  // 960 ticks a second
  track += std::string("\x00\xC0\x00", 3);
  track += std::string("\x81\xE1\x00\x90\x3C\x5A", 6);  // 28800 ticks: the note at 30 s
  track += std::string("\x87\x40\x80\x3C\x00\x00\xFF\x2F\x00", 9);
  std::string song = std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xE0MTrk", 18);
  for (int shift = 24; shift >= 0; shift -= 8) song.push_back(char((track.size() >> shift) & 0xFF));
  const std::string path = harness.folder().Write("late.mid", song + track);

  ASSERT_TRUE(harness.Start({path}));
  harness.Command(ID_PLAY);
  ASSERT_TRUE(Playing());
  ASSERT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.PositionSeconds.load() == 2; }));
  harness.Command(ID_PAUSE);
  // The title timer has run and every falling peak mark has reached the bottom.
  CorvaneHarness::PumpFor(1500);
  ASSERT_EQ(Engine.PositionSeconds.load(), 2);
  harness.Frame()->m_wndStatusBar.SetPaneText(0, "レディ");
  Panel().RedrawAll();
  CorvaneHarness::PumpFor(100);
  ExpectMatchesReference(harness.Frame()->GetWidget()->grab().toImage(), "corvane_playing",
                         "corvane_panel_bar_test");
  harness.Command(ID_STOP);
}

TEST_F(PanelBarTest, VolumeSliderSetsTheAmplificationOrPostsItWhilePlaying) {
  const std::string song = harness.WriteSong("long.mid", 60);
  ASSERT_TRUE(harness.Start({song}));
  CSliderCtrl& volume = Slider(IDC_VOLUME_SLIDER);
  EXPECT_EQ(volume.GetPos(), 400);

  // The slider at its top is 500 %.
  volume.SetPos(0);
  Panel().SendMessage(WM_VSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 0),
                      reinterpret_cast<LPARAM>(volume.GetSafeHwnd()));
  EXPECT_EQ(Engine.State.Amplification, 500);
  EXPECT_EQ(Panel().GetDlgItemText(IDC_VOLUME_TEXT), "500");

  harness.Command(ID_VOLUME_75);
  EXPECT_EQ(volume.GetPos(), 425);
  EXPECT_EQ(Panel().GetDlgItemText(IDC_VOLUME_TEXT), "075");
  EXPECT_EQ(Engine.State.Amplification, 75);
  EXPECT_TRUE(harness.Query(ID_VOLUME_75).checked);

  harness.Command(ID_PLAY);
  ASSERT_TRUE(Playing());
  EXPECT_TRUE(Panel().SetVolume(200));
  EXPECT_EQ(Panel().GetDlgItemText(IDC_VOLUME_TEXT), "200");
  EXPECT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.State.Amplification == 200; }))
      << "the player adopts the posted value";
  harness.Command(ID_STOP);
}

TEST_F(PanelBarTest, SeekSliderMovesThePlayer) {
  const std::string song = harness.WriteSong("long.mid", 60);
  ASSERT_TRUE(harness.Start({song}));
  CSliderCtrl& seek = Slider(IDC_SEEK_SLIDER);
  // Stopped: only the position is set.
  seek.SetRange(0, 60);
  seek.SetPos(12);
  Panel().SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 12),
                      reinterpret_cast<LPARAM>(seek.GetSafeHwnd()));
  EXPECT_EQ(Engine.PositionSeconds.load(), 12);
  EXPECT_EQ(Engine.Mailbox.load(), 0);

  harness.Command(ID_PLAY);
  ASSERT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.SongSeconds > 0; }));
  seek.SetPos(40);
  Panel().SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 40),
                      reinterpret_cast<LPARAM>(seek.GetSafeHwnd()));
  EXPECT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.PositionSeconds >= 40; }));
  EXPECT_TRUE(CorvaneHarness::PumpUntil([&] { return Picture().Digits(kPositionSecondsX, 2) >= "40"; }));
  harness.Command(ID_STOP);
}

TEST_F(PanelBarTest, ContextMenuLosesTheAdvancedItemsAndItsCommandsReachTheFrame) {
  ASSERT_TRUE(harness.Start());
  struct {
    int advanced;
    bool soundTest, drumPower;
  } cases[] = {{0, false, false}, {1, true, true}};
  for (const auto& c : cases) {
    theApp.AdvancedMenu = c.advanced;
    std::vector<UINT> ids;
    int topItems = 0;
    SetPopupMenuHook([&](CMenu& menu) -> UINT {
      topItems = menu.GetMenuItemCount();
      for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        ids.push_back(menu.GetMenuItemID(i));
        if (CMenu* sub = menu.GetSubMenu(i))
          for (int j = 0; j < sub->GetMenuItemCount(); ++j) ids.push_back(sub->GetMenuItemID(j));
      }
      return ID_VOLUME_50;
    });
    Panel().SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Panel().GetSafeHwnd()), MAKELPARAM(-1, -1));
    SetPopupMenuHook(nullptr);
    auto has = [&](UINT id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    EXPECT_EQ(has(ID_SOUND_TEST), c.soundTest);
    EXPECT_EQ(has(ID_DRUM_POWER), c.drumPower);
    EXPECT_TRUE(has(ID_CURRENT_TONE) && has(ID_FILE_INFORMATION) && has(ID_REVERB));
    EXPECT_EQ(topItems, c.advanced ? 20 : 18);

    Engine.State.Amplification = 100;
    EXPECT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.State.Amplification == 50; }))
        << "the chosen command reaches the frame";
    EXPECT_EQ(Panel().GetDlgItemText(IDC_VOLUME_TEXT), "050");
  }
}

// The item of a popup or of one of its submenus.
QAction* PopupItem(QMenu* menu, UINT id) {
  for (QAction* a : menu->actions()) {
    if (QMenu* sub = a->menu()) {
      if (QAction* found = PopupItem(sub, id)) return found;
    } else if (!a->isSeparator() && a->data().toUInt() == id) {
      return a;
    }
  }
  return nullptr;
}

TEST_F(PanelBarTest, ContextMenuSubmenusShowTheirStatesAndTheirItemsWork) {
  ASSERT_TRUE(harness.Start());
  Engine.State.Amplification = 75;
  struct Seen {
    bool volume75 = false, volume100 = false, pause = false;
    bool reverbEnabled = true, chorusEnabled = true, stopEnabled = false;
  } seen;
  auto open = [&](UINT choose) {
    SetPopupMenuHook([&](CMenu& menu) -> UINT {
      QMenu* m = menu.Menu();
      seen.volume75 = PopupItem(m, ID_VOLUME_75)->isChecked();
      seen.volume100 = PopupItem(m, ID_VOLUME_100)->isChecked();
      seen.pause = PopupItem(m, ID_PAUSE)->isChecked();
      seen.reverbEnabled = PopupItem(m, ID_REVERB)->isEnabled();
      seen.chorusEnabled = PopupItem(m, ID_CHORUS)->isEnabled();
      // The user's click: the real item of the submenu, not a command number.
      if (choose) PopupItem(m, choose)->trigger();
      return 0;
    });
    Panel().SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Panel().GetSafeHwnd()), MAKELPARAM(-1, -1));
    SetPopupMenuHook(nullptr);
  };
  open(ID_VOLUME_200);
  EXPECT_TRUE(seen.volume75);
  EXPECT_FALSE(seen.volume100);
  EXPECT_FALSE(seen.pause);
  // The effect switches have their handlers in the command document.
  EXPECT_TRUE(seen.reverbEnabled);
  EXPECT_TRUE(seen.chorusEnabled);
  EXPECT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.State.Amplification == 200; }))
      << "the item clicked in the Volume submenu reaches the frame";

  open(ID_PAUSE);
  EXPECT_TRUE(CorvaneHarness::PumpUntil([&] { return harness.Query(ID_PAUSE).checked; }));
  open(0);
  EXPECT_TRUE(seen.pause) << "the Play submenu shows the pause check";
  EXPECT_FALSE(seen.volume75);
}

}  // namespace

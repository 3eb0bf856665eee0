// Quillon's main window and panel on the real engine and the null wave device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

#include "engine/output/play_mode.h"
#include "programs/quillon/tests/quillon_harness.h"

namespace {

using namespace quillon;

// Each test gets a fresh harness, whose destructor ends the program even when a failed ASSERT
// leaves the test early. Songs and ini entries that the start must see are written before Start.
class MainWindow : public ::testing::Test {
 protected:
  QuillonHarness harness;
  static bool Running() { return Engine.Command(1); }
  // Valid only after a successful Start, which creates the window behind the handle. The cast is
  // unchecked.
  static CFrameWnd* Frame() { return static_cast<CFrameWnd*>(CWnd::FromHandle(Ui.mainWindow)); }
  // The action of a menu-bar item, found by its command.
  static QAction* Find(QMenu* menu, UINT id, QMenu** owner) {
    // Searches depth first. An action that opens a submenu is only descended into, and its own
    // data is never compared. An action without data reads as 0, so it can match only an id of 0.
    for (QAction* a : menu->actions()) {
      if (a->menu()) {
        if (QAction* found = Find(a->menu(), id, owner)) return found;
      } else if (a->data().toUInt() == id) {
        // The innermost menu holding the item is reported, because its aboutToShow signal is the
        // one the tests emit for that item.
        if (owner) *owner = menu;
        return a;
      }
    }
    return nullptr;
  }
  // Null means either that there is no such item or that there is no menu bar at all, so a test
  // for a missing item should also look for one that is present.
  static QAction* MenuAction(UINT id, QMenu** owner = nullptr) {
    QMenuBar* bar = Frame()->GetWidget()->findChild<QMenuBar*>();
    if (!bar) return nullptr;
    for (QAction* top : bar->actions())
      if (top->menu())
        if (QAction* found = Find(top->menu(), id, owner)) return found;
    return nullptr;
  }
  // Chooses the item of the real menu bar as a click does: the item's own action fires.
  static void Choose(UINT id) {
    // A failed ASSERT returns from this helper only. The calling test carries on after it.
    QAction* item = MenuAction(id);
    ASSERT_TRUE(item) << "no menu item " << id;
    item->trigger();
  }
  // Renders the meter control into an image at the moment of the call. The fixed pixel format lets
  // the tests compare colours exactly.
  static QImage Meters() {
    CWnd* meters = GetDlgItemWindow(Ui.panel, IDC_METERS);
    return meters->GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // Rows count from 1 at the bottom edge: 1 reads y = height - 1, while 0 would fall outside the
  // image.
  static COLORREF At(const QImage& image, int x, int yFromBottom) {
    return ArgbToColorRef(image.pixel(x, image.height() - yFromBottom));
  }
};

TEST_F(MainWindow, PlayStopAndTheIdleTransport) {
  const std::string a = WriteSong(harness.folder(), "a.mid", 20),
                    b = WriteSong(harness.folder(), "b.mid", 20);
  ASSERT_TRUE(harness.Start());
  // Play with an empty list does nothing.
  harness.Command(ID_PLAY);
  EXPECT_FALSE(Running());

  // The list is filled directly, so the next three commands act on a player that is still idle.
  Engine.PlayList.Reset(2);
  Engine.PlayList.list.SetAt(0, a.c_str());
  Engine.PlayList.list.SetAt(1, b.c_str());
  Engine.PlayList.current = 0;
  harness.Command(ID_PREVIOUS);
  EXPECT_EQ(Engine.PlayList.current, 0) << "previous on the first entry while idle";
  harness.Command(ID_NEXT);
  EXPECT_EQ(Engine.PlayList.current, 1);
  // Goes back to entry 0, so that playing begins with the first song.
  harness.Command(ID_PREVIOUS);

  harness.Command(ID_PLAY);
  EXPECT_TRUE(Running());
  // Waiting for the position to move shows that the song really advances, not just that the
  // running state is set.
  ASSERT_TRUE(QuillonHarness::PumpUntil([] { return Engine.PositionSeconds.load() >= 1; }));
  EXPECT_TRUE(Ui.playShowsPause) << "the play button shows the pause picture while running";

  // Pause holds the position; Play resumes.
  harness.Command(ID_PAUSE);
  // The first 300 ms let the position settle before it is sampled. The 1200 ms that follow exceed
  // one second, so a counter of whole seconds that still ran would show a change.
  QuillonHarness::PumpFor(300);
  const int held = Engine.PositionSeconds;
  QuillonHarness::PumpFor(1200);
  EXPECT_EQ(Engine.PositionSeconds.load(), held);
  harness.Command(ID_PLAY);
  EXPECT_EQ(Ui.pauseFlag, 0);
  ASSERT_TRUE(QuillonHarness::PumpUntil([held] { return Engine.PositionSeconds.load() > held; }));

  harness.Command(ID_STOP);
  EXPECT_FALSE(Running());
  EXPECT_FALSE(Ui.playShowsPause);
  EXPECT_TRUE(Ui.toolbar->IsButtonEnabled(ID_STOP));
  // The running state must be false as soon as the stop command returns, but the timer is given
  // 120 ms of message handling to end.
  QuillonHarness::PumpFor(120);
  EXPECT_FALSE(Ui.timerRunning) << "the timer stops once idle";
}

TEST_F(MainWindow, FilesOnTheCommandLinePlayAtOnce) {
  const std::string a = WriteSong(harness.folder(), "a.mid", 10);
  ASSERT_TRUE(harness.Start({a}));
  // Checked without pumping first: both the player and the timer must already be on when Start
  // returns.
  EXPECT_TRUE(Running());
  EXPECT_TRUE(Ui.timerRunning);
}

TEST_F(MainWindow, APlayListOnTheCommandLineStandsForItsSongs) {
  const std::string a = WriteSong(harness.folder(), "a.mid", 10);
  const std::string b = WriteSong(harness.folder(), "b.mid", 1);
  // The entries carry no folder, yet the expected items are full paths in the scratch folder,
  // where the list itself lies.
  const std::string list = harness.folder().Write("list.txt", "a.mid\nb.mid\n");
  ASSERT_TRUE(harness.Start({list}));
  // An ASSERT, because the next lines index the items and must not run on a shorter list.
  ASSERT_EQ(Engine.PlayList.list.count, 2);
  EXPECT_STREQ(Engine.PlayList.list.items[0], a.c_str());
  EXPECT_STREQ(Engine.PlayList.list.items[1], b.c_str());
  EXPECT_TRUE(Running());
}

TEST_F(MainWindow, RelativeFileNamesAreTakenFromTheFolderOfTheStart) {
  // The program folder holds another, five times longer song of the same name.
  harness.folder().MakeFolder("sub");
  // The lengths asked for, 20 here and 4 below, fall on either side of the limit of 5 checked at
  // the end, so the length tells which file was read.
  WriteSong(harness.folder(), "sub/rel.mid", 20);
  harness.folder().MakeFolder("start/sub");
  WriteSong(harness.folder(), "start/sub/rel.mid", 4);
  const std::string before = CurrentDirectory();
  ASSERT_EQ(chdir((harness.folder() / "start").c_str()), 0);
  const std::string full = CurrentDirectory() + "/sub/rel.mid";
  // The result is kept rather than asserted at once. The current folder belongs to the whole
  // process, and an early return here would leave later tests running in the scratch folder.
  const bool started = harness.Start({"sub/rel.mid"});
  ASSERT_EQ(chdir(before.c_str()), 0);
  ASSERT_TRUE(started);
  EXPECT_STREQ(Engine.PlayList.list.items[0], full.c_str());
  // Without this wait a length still at 0 would pass the check below before any song was read.
  ASSERT_TRUE(QuillonHarness::PumpUntil([] { return Engine.SongSeconds.load() != 0; }));
  EXPECT_LT(Engine.SongSeconds.load(), 5) << "the program folder's song was read";
}

TEST_F(MainWindow, MetersShowTheSongWhilePlaying) {
  const std::string a = WriteSong(harness.folder(), "a.mid", 20);
  ASSERT_TRUE(harness.Start({a}));
  ASSERT_TRUE(QuillonHarness::PumpUntil([] { return Engine.PositionSeconds.load() >= 2; }));
  // Column x of channel 1 and 10 and of the left output; rows counted from the bottom:
  // the bars stand on bottom - 14 and the column is 40 rows high.
  bool toneLit = false, drumLit = false, outputLit = false, quietColumn = false;
  // Probes for up to 40 x 50 ms, because a single picture may fall between notes. The flags
  // collect over the probes, so the three bars need not be lit in the same one.
  for (int probe = 0; probe < 40 && !(toneLit && drumLit && outputLit); ++probe) {
    QuillonHarness::PumpFor(50);
    const QImage m = Meters();
    // Channel columns are 9 pixels apart from x = 17, and the extra 2 lands inside the bar:
    // channel 1 is read at 19, channel 10 at 17 + 81 + 2 = 100. Row 15 is the lowest row of a bar,
    // so even a low level lights it. Colours are in COLORREF order, blue-green-red, which makes
    // 0x00E0E0 yellow.
    const COLORREF tone = At(m, 17 + 2, 15), drum = At(m, 17 + 9 * 9 + 2, 15), out = At(m, 164 + 2, 15);
    toneLit |= tone == 0x00E0E0;
    drumLit |= drum == 0x00C0E0;
    outputLit |= out == 0x00E000;
    // Channel 6, at x = 64, has no notes in the song.
    quietColumn |= At(m, 17 + 9 * 5 + 2, 15) == 0x008080;
  }
  EXPECT_TRUE(toneLit) << "channel 1 bar in the tone colour";
  EXPECT_TRUE(drumLit) << "channel 10 bar in the drum colour";
  EXPECT_TRUE(outputLit) << "left output bar";
  EXPECT_TRUE(quietColumn) << "a silent channel shows the empty column";
}

TEST_F(MainWindow, MeterHeightsAndTheOverloadMark) {
  ASSERT_TRUE(harness.Start());
  // A full output level: the whole column with the red mark on its top 3 rows; a level of
  // 1 lights one row.
  class Full : public CPlayMode {
   public:
    Full() : CPlayMode("full", nullptr) {}
    int Open(const PlayParams*) override { return 0; }
    void Close() override {}
    void Write(const int32_t*, int) override {}
    void GetLevel(int out[2]) override { out[0] = 32768, out[1] = 1; }
  } full;
  // The substitute lives on this test's stack, while the harness shuts the program down after the
  // test body. The saved mode must therefore be back in place before the function ends.
  CPlayMode* saved = CurrentPlayMode;
  CurrentPlayMode = &full;
  RedrawPanel();
  QuillonHarness::PumpFor(30);
  const QImage m = Meters();
  CurrentPlayMode = saved;
  // The column covers rows 15 to 54. The three marked rows are 52 to 54, so 14 + 38 = 52 is the
  // lowest red row and 51 the first green one.
  EXPECT_EQ(At(m, 166, 14 + 40), 0x0000FFu) << "top row of a full bar";
  EXPECT_EQ(At(m, 166, 14 + 38), 0x0000FFu);
  EXPECT_EQ(At(m, 166, 14 + 37), 0x00E000u) << "below the mark";
  // x = 175 is the right output, 9 pixels from the left one at 166. Plain scaling would give 1 *
  // 40 / 32768 = 0 rows, so this holds the rule that a level above zero stays visible.
  EXPECT_EQ(At(m, 175, 15), 0x00E000u) << "a level of 1 lights one row";
  EXPECT_EQ(At(m, 175, 16), 0x008080u);
}

TEST_F(MainWindow, VolumeKeysSliderAndMenu) {
  ASSERT_TRUE(harness.Start());
  auto* slider = static_cast<CSliderCtrl*>(GetDlgItemWindow(Ui.panel, IDC_VOLUME));
  harness.Command(ID_VOLUME_200);
  EXPECT_EQ(Engine.State.Amplification, 200);
  // The slider counts from the top, so its position is 500 minus the volume: 500 - 200 = 300.
  EXPECT_EQ(slider->GetPos(), 300);
  EXPECT_EQ(GetDlgItemWindow(Ui.panel, IDC_VOLUME_TEXT)->GetWindowText(), "200");
  SetVolume(500);
  ::SendMessage(Ui.mainWindow, WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(Engine.State.Amplification, 500) << "500 and Up: unchanged";
  ::SendMessage(Ui.mainWindow, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(Engine.State.Amplification, 499);
  // The slider at its top means 500 %.
  slider->SetPos(0);
  ::SendMessage(Ui.panel, WM_VSCROLL, TB_THUMBPOSITION, LPARAM(slider->GetSafeHwnd()));
  EXPECT_EQ(Engine.State.Amplification, 500);
  EXPECT_EQ(GetDlgItemWindow(Ui.panel, IDC_VOLUME_TEXT)->GetWindowText(), "500");
}

TEST_F(MainWindow, MenuItemsToggleAndShowTheirMarks) {
  // Must precede Start: the advanced items are expected in the menu as soon as the program is up.
  harness.SetIni("Quillon", "AdvancedMenu", "1");
  ASSERT_TRUE(harness.Start());
  QMenu* menu = nullptr;
  QAction* reverb = MenuAction(ID_REVERB, &menu);
  ASSERT_TRUE(reverb);
  const int before = Engine.Params.Reverb;
  Choose(ID_REVERB);
  // The negation yields 0 or 1, so an effect that was on with any nonzero value must now be
  // exactly 0.
  EXPECT_EQ(Engine.Params.Reverb, !before);
  // Emitting the signal stands for opening the menu, which is when the marks are brought up to
  // date. No popup appears.
  emit menu->aboutToShow();
  EXPECT_EQ(reverb->isChecked(), Engine.Params.Reverb != 0);
  Choose(ID_INTRO);
  Choose(ID_REPEAT);
  SetVolume(75);
  emit menu->aboutToShow();
  QMenu* volumes = nullptr;
  MenuAction(ID_VOLUME_75, &volumes);
  // The volume items sit in a menu of their own, which needs its own signal before their marks are
  // read.
  emit volumes->aboutToShow();
  EXPECT_TRUE(MenuAction(ID_INTRO)->isChecked());
  EXPECT_TRUE(MenuAction(ID_REPEAT)->isChecked());
  EXPECT_TRUE(MenuAction(ID_VOLUME_75)->isChecked());
  EXPECT_FALSE(MenuAction(ID_VOLUME_100)->isChecked());
  EXPECT_TRUE(MenuAction(ID_SOUND_TEST) && MenuAction(ID_DRUM_POWER)) << "advanced items present";
}

TEST_F(MainWindow, WithoutTheAdvancedMenuItsItemsAreGone) {
  ASSERT_TRUE(harness.Start());
  EXPECT_EQ(MenuAction(ID_SOUND_TEST), nullptr);
  EXPECT_EQ(MenuAction(ID_TONES), nullptr);
  EXPECT_EQ(MenuAction(ID_DRUM_POWER), nullptr);
  // Guards the three checks above, which would also pass if there were no menu bar.
  EXPECT_NE(MenuAction(ID_REVERB), nullptr);
}

TEST_F(MainWindow, HoldingForwardSeeksEveryTick) {
  const std::string a = WriteSong(harness.folder(), "a.mid", 60);
  ASSERT_TRUE(harness.Start({a}));
  ASSERT_TRUE(QuillonHarness::PumpUntil([] { return Engine.PositionSeconds.load() >= 1; }));
  CRect r;
  Ui.toolbar->GetItemRect(7, &r);
  CPoint p((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  Ui.toolbar->ClientToScreen(&p);
  SetCursorPosForTesting(p);
  ::SendMessage(Ui.toolbarWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
  EXPECT_TRUE(Ui.hold);
  // One second of playing alone would bring the position to about 2. With a seek on each tick it
  // comes to about 21, and the limit of 10 leaves room for a slow machine.
  QuillonHarness::PumpFor(1000);
  ::SendMessage(Ui.toolbarWindow, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  // About 20 ticks of one second each in one second of playing.
  EXPECT_GE(Engine.PositionSeconds.load(), 10);
}

TEST_F(MainWindow, IntroModePlaysEachSongAFewSeconds) {
  const std::string a = WriteSong(harness.folder(), "a.mid", 30),
                    b = WriteSong(harness.folder(), "b.mid", 30);
  // The key must keep this exact spelling, which is also the one read back after exit in the
  // settings test below.
  harness.SetIni("Movement", "Intoro", "1");
  ASSERT_TRUE(harness.Start({a, b}));
  ASSERT_EQ(Ui.intro, 1);
  // The song is far from over within 9 seconds, so reaching entry 1 can only come from intro mode.
  ASSERT_TRUE(QuillonHarness::PumpUntil([] { return Engine.PlayList.current.load() == 1; }, 9000));
  EXPECT_TRUE(Running());
}

TEST_F(MainWindow, DroppedFilesBecomeThePlayList) {
  const std::string a = WriteSong(harness.folder(), "a.mid", 30), b = WriteSong(harness.folder(), "b.mid", 5);
  ASSERT_TRUE(harness.Start({a}));
  ::SendMessage(Ui.mainWindow, WM_DROPFILES, WPARAM(CreateDropFiles({b, a})), 0);
  EXPECT_FALSE(Running()) << "a drop stops the player";
  // Two entries, not three, and b first: the drop replaced the old list instead of adding to it,
  // and kept the order of the dropped files.
  ASSERT_EQ(Engine.PlayList.list.count, 2);
  EXPECT_STREQ(Engine.PlayList.list.items[0], b.c_str());
}

TEST_F(MainWindow, WebPagesOpenThroughTheShellAndFailuresAreShown) {
  ASSERT_TRUE(harness.Start());
  // The program's own pages unless the ini names others.
  harness.Command(ID_HELP);
  harness.Command(ID_ADDONS);
  ASSERT_EQ(harness.shellCalls.size(), 2u);
  EXPECT_EQ(harness.shellCalls[0].file, Ui.programFolder + "/helpquillon/index.htm");
  EXPECT_EQ(harness.shellCalls[1].file, Ui.programFolder + "/helpquillon/addons.htm");
  harness.shellCalls.clear();
  // Written while the program runs: the page address is looked up when the command is given, not
  // at the start.
  harness.SetIni("Quillon", "HelpPage", "https://example.org/help");
  harness.Command(ID_HELP);
  ASSERT_EQ(harness.shellCalls.size(), 1u);
  EXPECT_EQ(harness.shellCalls[0].file, "https://example.org/help");
  harness.shellResult = SE_ERR_NOASSOC;
  harness.Command(ID_ADDONS);
  ASSERT_EQ(harness.boxes.size(), 1u);
  EXPECT_EQ(harness.boxes[0].text, "ブラウザの表示に失敗しました");
  EXPECT_EQ(harness.boxes[0].caption, "Quillon");
}

TEST_F(MainWindow, SettingsOfTheEnvironmentAreSavedOnExit) {
  ASSERT_TRUE(harness.Start());
  Ui.intro = 1;
  Ui.highPriority = 0;
  // Finishing here writes the ini before it is read back. The destructor's own call then does
  // nothing.
  harness.Finish();
  EXPECT_EQ(harness.Ini("Movement", "Intoro"), "1");
  EXPECT_EQ(harness.Ini("Movement", "HighPriority"), "0");
  EXPECT_EQ(harness.Ini("Environment", "SaveMovement"), "1");
}

TEST_F(MainWindow, TheWindowStartsInTheMiddleOfTheScreen) {
  ASSERT_TRUE(harness.Start());
  CRect window;
  Frame()->GetWindowRect(&window);
  // The free area of the screen is used, without task bars. Halves are cut off: an area 1920 wide
  // gives (1920 - 291) / 2 = 814.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Placed for its first size, 291 x 159, before it takes the panel's size.
  EXPECT_EQ(window.left, screen.left() + (screen.width() - 291) / 2);
  EXPECT_EQ(window.top, screen.top() + (screen.height() - 159) / 2);
}

TEST_F(MainWindow, PictureOfTheWindow) {
  ASSERT_TRUE(harness.Start());
  // Gives the window time to paint before it is grabbed.
  QuillonHarness::PumpFor(100);
  ExpectMatchesReference(Frame()->GetWidget()->grab().toImage(), "quillon_main_window");
}

}  // namespace

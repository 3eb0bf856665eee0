// The main frame: its size fitted to the bars, the settings it keeps, the menus without the
// advanced items, its timers, dropped files, the tray icon and the picture of the window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <fstream>
#include <sstream>

#include "engine/core/synth_engine.h"
#include "engine/play/player.h"
#include "programs/common/tests/helpers/reference_picture.h"
#include "programs/corvane/resources/corvane_ids.h"
#include "programs/corvane/tests/helpers/corvane_harness.h"

using namespace corvane;

namespace {

// True while the engine has a player thread. The pointer is atomic because it is read here while
// the player may be running.
bool Playing() { return Engine.PlayerThread.load() != nullptr; }

// Goes through screen coordinates, so the result is relative to the frame's client area, whose top
// lies below the menu bar.
CRect RectIn(CWnd& child, CWnd& frame) {
  CRect r;
  child.GetWindowRect(&r);
  frame.ScreenToClient(&r);
  return r;
}

// Gives the items in menu order: a submenu as UINT(-1), a separator as 0, any other item as its
// command. The submenu is tested first, as it has no command to show.
std::vector<UINT> MenuIds(QMenu* menu) {
  std::vector<UINT> ids;
  for (QAction* a : menu->actions())
    ids.push_back(a->menu() ? UINT(-1) : a->isSeparator() ? 0 : a->data().toUInt());
  return ids;
}

// Separators come out as 0, so the expected lists below can state where the groups divide.
std::vector<UINT> ButtonIds(const CToolBar& bar) {
  std::vector<UINT> ids;
  for (int i = 0; i < bar.GetCount(); ++i) ids.push_back(bar.GetItemID(i));
  return ids;
}

// Writes the settings but does not start the program, because the ini file has to be ready first
// and each test brings its own arguments. A test may still overwrite a key before Start. A
// CorvaneHarness made inside a test has its own folder and gets none of these keys.
class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.SetIni("Movement", "PlayAuto", "0");
    harness.SetIni("Movement", "Repeat", "0");
    harness.SetIni("Movement", "Random", "0");
  }
  CorvaneHarness harness;
};

// Derives the window's size from what the bars ask for, then checks that showing or hiding a bar
// changes the height by exactly that bar's.
TEST_F(MainFrameTest, WindowIsAsHighAsItsBarsAndTwoPixels) {
  ASSERT_TRUE(harness.Start());
  CMainFrame& f = *harness.Frame();
  const CSize tool = f.m_wndToolBar.CalcFixedLayout(false, true);
  const CSize panel = f.m_wndPanelBar.CalcFixedLayout(false, true);
  const CSize command = f.m_wndCommandBar.CalcFixedLayout(false, true);
  const CSize status = f.m_wndStatusBar.CalcFixedLayout(false, true);
  EXPECT_EQ(tool.cy, 23 + 2 * CToolBar::kBorder + 1);
  EXPECT_EQ(command.cy, 14 + 2 * CToolBar::kBorder + 1);
  // The panel is laid out in dialog units, converted here with the constant kBarBaseUnits.
  EXPECT_EQ(panel, DialogUnitsToPixels(0, 0, 407, 61, kBarBaseUnits).Size());

  CRect client;
  f.GetClientRect(&client);
  // The widest of three bars sets the width. The status bar is left out because it is stretched to
  // the client width, as checked below.
  EXPECT_EQ(client.Width(), std::max({tool.cx, panel.cx, command.cx}));
  EXPECT_EQ(client.Height(), tool.cy + panel.cy + command.cy + status.cy + 2);
  CRect window;
  f.GetWindowRect(&window);
  // Only the menu bar is added to the client height; the window rectangle counts no border or
  // caption.
  EXPECT_EQ(window.Height(), client.Height() + f.MenuBarHeight());

  // The bars stack from the top, the status bar at the bottom, two pixels between.
  EXPECT_EQ(RectIn(f.m_wndToolBar, f), CRect(0, 0, client.Width(), tool.cy));
  EXPECT_EQ(RectIn(f.m_wndPanelBar, f), CRect(0, tool.cy, client.Width(), tool.cy + panel.cy));
  EXPECT_EQ(RectIn(f.m_wndCommandBar, f).top, tool.cy + panel.cy);
  EXPECT_EQ(RectIn(f.m_wndStatusBar, f),
            CRect(0, client.Height() - status.cy, client.Width(), client.Height()));
  EXPECT_EQ(f.m_rectBelowBars.Height(), 2);

  // The docked play list makes the window taller by its height, just above the status bar.
  const int list = f.m_wndPlayListBar.CalcDynamicLayout(-1, LM_HORZ | LM_HORZDOCK).cy;
  // The command is a toggle: this call shows the list, and the same command further down has to
  // bring back the first height exactly.
  harness.Command(ID_VIEW_PLAYLIST);
  EXPECT_TRUE(harness.Query(ID_VIEW_PLAYLIST).checked);
  CRect taller;
  f.GetClientRect(&taller);
  EXPECT_EQ(taller.Height(), client.Height() + list);
  EXPECT_EQ(RectIn(f.m_wndPlayListBar, f).bottom, taller.Height() - status.cy);
  EXPECT_EQ(f.m_rectBelowBars.Height(), 2);
  harness.Command(ID_VIEW_PLAYLIST);
  f.GetClientRect(&taller);
  EXPECT_EQ(taller.Height(), client.Height());

  // Hiding a bar shrinks the window by it; its menu item loses the check mark.
  harness.Command(ID_VIEW_COMMANDBAR);
  EXPECT_FALSE(harness.Query(ID_VIEW_COMMANDBAR).checked);
  f.GetClientRect(&taller);
  EXPECT_EQ(taller.Height(), client.Height() - command.cy);
}

// Tries all four pairs of the two switches, because each must govern its own group of keys without
// touching the other's.
TEST_F(MainFrameTest, SettingsAreWrittenAsSaveWindowAndSaveMovementSay) {
  struct {
    const char* saveWindow;
    const char* saveMovement;
  } cases[] = {{"1", "1"}, {"0", "1"}, {"1", "0"}, {"0", "0"}};
  for (const auto& c : cases) {
    // A new harness for each pair, so that no key written by the pair before is left in the ini
    // file. The fixture's harness stays unstarted, as there is only one application object.
    CorvaneHarness h;
    h.SetIni("Environment", "SaveWindow", c.saveWindow);
    h.SetIni("Environment", "SaveMovement", c.saveMovement);
    h.SetIni("Window Size", "WindowLeft", "40");
    h.SetIni("Window Size", "WindowTop", "50");
    ASSERT_TRUE(h.Start());
    CRect window;
    h.Frame()->GetWindowRect(&window);
    // The saved position is used at start even where SaveWindow is 0: the switch governs writing,
    // not reading.
    EXPECT_EQ(window.TopLeft(), CPoint(40, 50));
    // Changed while the program runs, so a 1 in the ini file can only come from the shut-down.
    h.Frame()->Intoro = 1;
    Engine.Repeat = 1;
    h.Finish();
    const bool saveWindow = c.saveWindow[0] == '1', saveMovement = c.saveMovement[0] == '1';
    SCOPED_TRACE(std::string("SaveWindow ") + c.saveWindow + " SaveMovement " + c.saveMovement);
    EXPECT_EQ(h.Ini("Environment", "SaveWindow"), c.saveWindow);
    EXPECT_EQ(h.Ini("Environment", "SaveMovement"), c.saveMovement);
    // Right and bottom were not in the ini file before, so finding them proves a write. Left and
    // top were put there by the test and would prove nothing.
    EXPECT_EQ(h.Ini("Window Size", "WindowRight") != "<missing>", saveWindow);
    EXPECT_EQ(h.Ini("Window Size", "WindowBottom") != "<missing>", saveWindow);
    if (saveWindow) {
      EXPECT_EQ(h.Ini("Window Size", "WindowRight"), std::to_string(window.right));
      EXPECT_EQ(h.Ini("Window Size", "WindowBottom"), std::to_string(window.bottom));
    }
    EXPECT_EQ(h.Ini("Dialog Size", "DialogPlayListShow") != "<missing>", saveWindow);
    for (const char* key :
         {"Intoro", "PlayAuto", "HighPriority", "TaskbarIcon", "Instrument", "FileDirectory"})
      EXPECT_EQ(h.Ini("Movement", key) != "<missing>", saveMovement) << key;
    // A missing Intoro reads as "0" through the third argument, while a missing Repeat reads as
    // "<missing>"; hence the two different expectations.
    EXPECT_EQ(h.Ini("Movement", "Intoro", "0"), saveMovement ? "1" : "0");
    EXPECT_EQ(h.Ini("Movement", "Repeat"), saveMovement ? "1" : "<missing>");
  }
}

// Starts the program once without and once with the advanced items and compares the whole menu and
// the whole button row, so a stray or doubled separator fails too.
TEST_F(MainFrameTest, WithoutTheAdvancedMenuThereIsNoSoundTestNorDrumPower) {
  for (int advanced : {0, 1}) {
    CorvaneHarness h;
    h.SetIni("Sonvel", "AdvancedMenu", advanced ? "1" : "0");
    ASSERT_TRUE(h.Start());
    CMainFrame& f = *h.Frame();
    std::vector<UINT> view = {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_VIEW_PANELBAR, ID_VIEW_COMMANDBAR,
                              ID_VIEW_PLAYLIST};
    // The separator comes and goes with the sound test; left behind, it would stand next to the
    // one that follows.
    if (advanced) view.insert(view.end(), {0, ID_SOUND_TEST});
    view.insert(view.end(), {0, ID_CURRENT_TONE, ID_FILE_INFORMATION});
    // Submenus are counted from 0, so this is the third popup of the menu bar.
    EXPECT_EQ(MenuIds(f.GetMenu()->GetSubMenu(2)->Menu()), view) << advanced;
    // Searching by command looks through the submenus as well, so an empty string means that the
    // item is nowhere in the menu.
    EXPECT_EQ(f.GetMenu()->GetMenuString(ID_DRUM_POWER, MF_BYCOMMAND).empty(), !advanced);
    std::vector<UINT> buttons = {ID_SETTINGS, ID_MIDI_CHANNEL, 0, ID_REVERB, ID_CHORUS};
    if (advanced) buttons.push_back(ID_DRUM_POWER);
    buttons.insert(buttons.end(), {0, ID_REPEAT, ID_RANDOM, ID_INTRO, 0});
    // The button brings the separator after it. Without the pair, a single 0 stands between
    // ID_INTRO and ID_CURRENT_TONE.
    if (advanced) buttons.insert(buttons.end(), {ID_SOUND_TEST, 0});
    buttons.insert(buttons.end(), {ID_CURRENT_TONE, ID_FILE_INFORMATION});
    EXPECT_EQ(ButtonIds(f.m_wndCommandBar), buttons) << advanced;
    // The play list keeps its item; its bar floats with that caption.
    EXPECT_EQ(f.m_wndPlayListBar.GetWindowText(), "演奏リスト");
    // The main toolbar lent the Play button its playing picture and dropped that button.
    EXPECT_EQ(f.m_wndToolBar.CommandToIndex(ID_PLAYING_PICTURE), -1);
    EXPECT_NE(f.m_playImage, f.m_playingImage);
  }
}

// Follows both timers through play, next and stop. The player works on its own thread, so its
// effects are waited for, while timer messages are sent directly where their result is wanted at
// once.
TEST_F(MainFrameTest, TimersFollowThePlayerAndTheSongTitle) {
  const std::string a = harness.WriteSong("a.mid", 30, "First song"), b = harness.WriteSong("b.mid", 30);
  ASSERT_TRUE(harness.Start({a, b}));
  CMainFrame& f = *harness.Frame();
  // One timer runs from the start, even with nothing playing; the other is started by Play and
  // ends after Stop.
  EXPECT_TRUE(f.m_timer1001Running);
  EXPECT_FALSE(f.m_timer1000Running);
  harness.Command(ID_PLAY);
  EXPECT_TRUE(f.m_timer1000Running);
  // The 50 ms tick gives Play its playing picture; the 1 s tick shows the song's title and
  // selects the player's entry in the play list.
  EXPECT_TRUE(CorvaneHarness::PumpUntil([&] { return f.PlayButtonShowsPlaying(); }));
  // Sent by hand instead of waiting a second for the timer. SendMessage returns after the handler,
  // so the pane and the row can be checked on the next lines.
  SendMessage(harness.FrameHandle(), WM_TIMER, kTitleTimer, 0);
  EXPECT_EQ(f.m_wndStatusBar.GetPaneText(1), "First song");
  EXPECT_EQ(f.m_wndPlayListBar.SelectedRow(), 0);
  harness.Command(ID_NEXT);
  // The command returns before the player has changed songs. The wait is an ASSERT because the
  // selected row means nothing until then.
  ASSERT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.PlayList.current == 1; }));
  SendMessage(harness.FrameHandle(), WM_TIMER, kTitleTimer, 0);
  EXPECT_EQ(f.m_wndPlayListBar.SelectedRow(), 1);
  harness.Command(ID_STOP);
  // Stop returns once the picture is back; the next tick ends the timer.
  EXPECT_FALSE(f.PlayButtonShowsPlaying());
  EXPECT_TRUE(f.m_wndToolBar.IsButtonEnabled(ID_STOP));
  EXPECT_TRUE(CorvaneHarness::PumpUntil([&] { return !f.m_timer1000Running; }));
}

// Presses the mouse on Forward without releasing it, first with the cursor over the button, then
// away from it. The song is long enough for the skips not to reach its end.
TEST_F(MainFrameTest, HeldForwardRepeatsWhileTheCursorIsOverIt) {
  ASSERT_TRUE(harness.Start({harness.WriteSong("long.mid", 120)}));
  CMainFrame& f = *harness.Frame();
  CRect button;
  // The rectangle is in the toolbar's own coordinates, which suits the mouse messages. The cursor
  // is set in screen coordinates, hence the conversions below.
  f.m_wndToolBar.GetItemRect(f.m_wndToolBar.CommandToIndex(ID_FORWARD), &button);
  CPoint centre((button.left + button.right) / 2, (button.top + button.bottom) / 2);
  harness.Command(ID_PLAY);
  // Waits for the player to have its events, so that the first skip already has a song to act on.
  ASSERT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.Events.load() != nullptr; }));
  SendMessage(f.m_wndToolBar.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(centre.x, centre.y));
  EXPECT_EQ(f.m_held, 1);
  CPoint screen = centre;
  f.m_wndToolBar.ClientToScreen(&screen);
  // A mouse message does not move the cursor, and the repeat depends on where the cursor is, so it
  // has to be placed separately.
  SetCursorPosForTesting(screen);
  // Every 50 ms tick moves a second on, far faster than the song plays.
  EXPECT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.PositionSeconds >= 8; }, 3000));
  // Slid off the button, the flag stays but nothing more is posted.
  CPoint off(centre.x, centre.y + 200);
  f.m_wndToolBar.ClientToScreen(&off);
  SetCursorPosForTesting(off);
  // Four ticks' time for commands already posted to be carried out before the position is noted.
  CorvaneHarness::PumpFor(200);
  const int at = Engine.PositionSeconds;
  CorvaneHarness::PumpFor(1000);
  EXPECT_EQ(f.m_held, 1);
  // One second of ordinary play adds about one; two leaves a margin. Still repeating, 20 ticks of
  // 50 ms would have added about 20.
  EXPECT_LE(Engine.PositionSeconds, at + 2);
  // The release comes at the corner of the bar, not on the button, and must still end the hold.
  SendMessage(f.m_wndToolBar.GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(0, 0));
  EXPECT_EQ(f.m_held, 0);
}

// Plays three one-minute songs in intro mode. Played whole they would take three minutes, so
// ending within the 20-second limit already shows that they are cut short.
TEST_F(MainFrameTest, IntroModePlaysFiveSecondsOfEachSong) {
  std::vector<std::string> songs;
  for (int i = 0; i < 3; ++i) songs.push_back(harness.WriteSong("s" + std::to_string(i) + ".mid", 60));
  ASSERT_TRUE(harness.Start(songs));
  harness.Frame()->Intoro = 1;
  harness.Command(ID_PLAY);
  ASSERT_TRUE(Playing());
  // Each song starts a little before its fifth second, to keep the test short.
  std::vector<int> visited;
  const bool ended = CorvaneHarness::PumpUntil(
      [&] {
        const int current = Engine.PlayList.current;
        // True once for each song: the entry is new, its events are there, and the position is
        // still below 3. Without the check for a new entry the seek could be repeated and hold the
        // song back from its fifth second.
        if ((visited.empty() || visited.back() != current) && Engine.Events.load() &&
            Engine.PositionSeconds < 3) {
          visited.push_back(current);
          // Skips to the third second, leaving about two to play, so three songs take some 6
          // seconds instead of 15.
          PostPlayCommand(CmdSeekTo, 3);
        }
        return !Playing();
      },
      20000);
  EXPECT_TRUE(ended);
  // Every song once and in list order, which relies on the fixture having turned Repeat and Random
  // off.
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2}));
}

// Closes the window in the middle of a song, with a second close already waiting.
TEST_F(MainFrameTest, ClosingWhilePlayingStopsAndGoesOnce) {
  ASSERT_TRUE(harness.Start({harness.WriteSong("a.mid", 60)}));
  CMainFrame& f = *harness.Frame();
  harness.Command(ID_PLAY);
  ASSERT_TRUE(CorvaneHarness::PumpUntil([&] { return f.PlayButtonShowsPlaying(); }));
  // The destruction stops the player and runs the loop until the Play picture is back;
  // the second close waiting in the queue must not start a second destruction.
  const HWND h = harness.FrameHandle();
  // Posted, not sent, so that both messages are in the queue before the first is handled.
  PostMessage(h, WM_CLOSE);
  PostMessage(h, WM_CLOSE);
  // The handle is captured by value, as the frame and the reference `f` are no longer usable once
  // the window has gone.
  EXPECT_TRUE(CorvaneHarness::PumpUntil([h] { return !IsWindow(h); }));
  EXPECT_FALSE(Playing());
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
  // The settings are already in the ini file although Finish has not been called: closing the
  // window writes them.
  EXPECT_NE(harness.Ini("Window Size", "WindowLeft"), "<missing>");
}

// Drops two files on a frame that is already playing another. PlayAuto is set to 1 here, over the
// fixture's 0, since the drop is expected to start playing.
TEST_F(MainFrameTest, DroppedFilesReplaceTheListAndPlay) {
  harness.SetIni("Movement", "PlayAuto", "1");
  const std::string a = harness.WriteSong("a.mid", 30), b = harness.WriteSong("b.mid", 30),
                    c = harness.WriteSong("c.mid", 30);
  ASSERT_TRUE(harness.Start({a}));
  ASSERT_TRUE(Playing());
  // SendMessage returns after the drop has been handled, so the new list can be examined without
  // pumping.
  SendMessage(harness.FrameHandle(), WM_DROPFILES, reinterpret_cast<WPARAM>(CreateDropFiles({b, c})), 0);
  // An ASSERT, because the next lines read items 0 and 1 and would go past the end of a shorter
  // list.
  ASSERT_EQ(Engine.PlayList.list.count, 2);
  EXPECT_STREQ(Engine.PlayList.list.items[0], b.c_str());
  EXPECT_STREQ(Engine.PlayList.list.items[1], c.c_str());
  EXPECT_EQ(Engine.PlayList.current, 0);
  EXPECT_TRUE(Playing());
  EXPECT_EQ(harness.Frame()->m_wndPlayListBar.ItemCount(), 2);
  // The latest file stands first in the recent list, so c, dropped after b, is at index 0.
  EXPECT_EQ((*theApp.m_pRecentFileList)[0], c);
}

// Sends the icon's mouse messages by hand and checks which commands reach the harness's shell
// hook; no outside program is started.
TEST_F(MainFrameTest, TrayIconClicksOpenTheMixerOrTheVolumeControl) {
  ASSERT_TRUE(harness.Start());
  const HWND frame = harness.FrameHandle();
  std::string tip;
  ASSERT_TRUE(FindTrayIcon(frame, kTrayIconId, &tip));
  EXPECT_EQ(tip, "Corvane");
  // A double click, in the shell's order of messages: only the mixer's main window.
  PostMessage(frame, WM_TRAYICON, kTrayIconId, WM_LBUTTONUP);
  PostMessage(frame, WM_TRAYICON, kTrayIconId, WM_LBUTTONDBLCLK);
  PostMessage(frame, WM_TRAYICON, kTrayIconId, WM_LBUTTONUP);
  // Waits past the double-click time, so a volume control wrongly started by either button release
  // would show up as a second shell call.
  CorvaneHarness::PumpFor(QApplication::doubleClickInterval() + 200);
  ASSERT_EQ(harness.shellCalls.size(), 1u);
  EXPECT_EQ(harness.shellCalls[0].file, "sndvol.exe");
  EXPECT_EQ(harness.shellCalls[0].parameters, "-m 77530622");
  // A single click: the small volume control, once the double-click time is over.
  PostMessage(frame, WM_TRAYICON, kTrayIconId, WM_LBUTTONUP);
  CorvaneHarness::PumpFor(QApplication::doubleClickInterval() + 200);
  ASSERT_EQ(harness.shellCalls.size(), 2u);
  EXPECT_EQ(harness.shellCalls[1].parameters, "-f 77530623");
  harness.Finish();
  // The handle now only serves as a key for the look-up, since Finish has closed its window.
  EXPECT_FALSE(FindTrayIcon(frame, kTrayIconId));

  // Started only after the first one has finished, because both use the same application object.
  CorvaneHarness without;
  without.SetIni("Movement", "TaskbarIcon", "0");
  ASSERT_TRUE(without.Start());
  EXPECT_FALSE(FindTrayIcon(without.FrameHandle(), kTrayIconId));
}

// One command has to reach four places: the engine's value, the panel's text, its slider and the
// menu's check marks.
TEST_F(MainFrameTest, VolumeItemsSetTheAmplificationAndShowWhichIsSet) {
  ASSERT_TRUE(harness.Start());
  CMainFrame& f = *harness.Frame();
  harness.Command(ID_VOLUME_200);
  EXPECT_EQ(Engine.State.Amplification, 200);
  EXPECT_EQ(f.m_wndPanelBar.GetDlgItemText(IDC_VOLUME_TEXT), "200");
  // The slider's position is not the amplification itself: at 200 it stands at 300.
  EXPECT_EQ(static_cast<CSliderCtrl*>(f.m_wndPanelBar.GetDlgItem(IDC_VOLUME_SLIDER))->GetPos(), 300);
  // Going through all five items shows that exactly one is checked, not merely that the chosen one
  // is.
  for (UINT id : {ID_VOLUME_200, ID_VOLUME_100, ID_VOLUME_75, ID_VOLUME_50, ID_VOLUME_25})
    EXPECT_EQ(harness.Query(id).checked, id == ID_VOLUME_200) << id;
  harness.Command(ID_VOLUME_25);
  // The text is always three digits wide, so 25 appears with a leading zero.
  EXPECT_EQ(f.m_wndPanelBar.GetDlgItemText(IDC_VOLUME_TEXT), "025");
  EXPECT_TRUE(harness.Query(ID_VOLUME_25).checked);
}

// Triggers the real menu items instead of sending command messages, so the link from item to
// command is tested as well.
TEST_F(MainFrameTest, MenuBarItemsRunTheirCommandsShowChecksAndPrompts) {
  harness.SetIni("Movement", "PlayAuto", "1");
  ASSERT_TRUE(harness.Start({harness.WriteSong("a.mid", 30)}));
  CMainFrame& f = *harness.Frame();
  ASSERT_TRUE(Playing());

  QMenu* play = nullptr;
  // Also fills `play` with the popup that holds the item, which is needed to open it again below.
  QAction* stop = MenuBarItem(f, "再生", ID_STOP, &play);
  ASSERT_TRUE(stop);
  // The items' states are brought up to date when the popup opens; without this the enabled state
  // could be an old one.
  OpenAndClose(play);
  ASSERT_TRUE(stop->isEnabled());
  stop->trigger();
  // The player ends on its own thread, so the result is waited for.
  EXPECT_TRUE(CorvaneHarness::PumpUntil([] { return !Playing(); })) << "再生→停止 stops";
  MenuBarItem(f, "再生", ID_PLAY)->trigger();
  EXPECT_TRUE(CorvaneHarness::PumpUntil([] { return Playing(); })) << "再生→再生 plays";

  // The pause item's check follows the transport's pause flag.
  QAction* pause = MenuBarItem(f, "再生", ID_PAUSE);
  OpenAndClose(play);
  EXPECT_FALSE(pause->isChecked());
  // Triggering does not settle the check mark by itself. The popup is opened again after each
  // trigger to ask for the new state.
  pause->trigger();
  OpenAndClose(play);
  EXPECT_TRUE(pause->isChecked());
  pause->trigger();
  OpenAndClose(play);
  EXPECT_FALSE(pause->isChecked());

  QMenu* view = nullptr;
  QAction* status = MenuBarItem(f, "表示", ID_VIEW_STATUS_BAR, &view);
  ASSERT_TRUE(status);
  OpenAndClose(view);
  EXPECT_TRUE(status->isChecked());
  status->trigger();
  // The bar changes at once, while its check mark is only right after the popup has been opened
  // again.
  EXPECT_FALSE(f.m_wndStatusBar.IsVisible());
  OpenAndClose(view);
  EXPECT_FALSE(status->isChecked()) << "the check follows the hidden bar";
  status->trigger();
  EXPECT_TRUE(f.m_wndStatusBar.IsVisible());
  OpenAndClose(view);
  EXPECT_TRUE(status->isChecked());

  // The item under the pointer puts its prompt in the status bar.
  stop->hover();
  EXPECT_EQ(f.m_wndStatusBar.GetPaneText(0), "再生を停止します");
  harness.Command(ID_STOP);
}

// Writes the window's size, the menu bar's height and each bar's left, top, width and height as
// lines of text. A difference then names the bar that moved, which a picture alone would not.
std::string Layout(CMainFrame& f) {
  std::ostringstream out;
  CRect window;
  f.GetWindowRect(&window);
  out << "window " << window.Width() << " " << window.Height() << "\n";
  out << "menu " << f.MenuBarHeight() << "\n";
  struct {
    const char* name;
    CWnd* bar;
  } bars[] = {{"toolbar", &f.m_wndToolBar},
              {"panel", &f.m_wndPanelBar},
              {"commandbar", &f.m_wndCommandBar},
              {"statusbar", &f.m_wndStatusBar}};
  for (const auto& b : bars) {
    const CRect r = RectIn(*b.bar, f);
    out << b.name << " " << r.left << " " << r.top << " " << r.Width() << " " << r.Height() << "\n";
  }
  return out.str();
}

// Compares the layout as text and then the picture within its tolerance, so a moved bar and a
// changed drawing are told apart.
TEST_F(MainFrameTest, PictureOfTheWindowKeepsTheReferenceStructure) {
  ASSERT_TRUE(harness.Start());
  CMainFrame& f = *harness.Frame();
  // A fixed text in the first pane, so the picture does not depend on which prompt happened to be
  // there.
  f.m_wndStatusBar.SetPaneText(0, "レディ");
  // Gives the window time to lay out and paint before it is measured and grabbed.
  CorvaneHarness::PumpFor(100);
  EXPECT_TRUE(MatchesReferenceText(Layout(f), "programs/corvane/tests/corvane_main_window.txt"));
  ExpectMatchesReference(f.GetWidget()->grab().toImage(), "corvane_main_window", "corvane_main_frame_test");
}

// The About box as the help menu opens it: the program's icon, every line whole, the version.
TEST_F(MainFrameTest, AboutBoxShowsTheIconTheVersionAndWholeLines) {
  ASSERT_TRUE(harness.Start());
  QAction* about = MenuBarItem(*harness.Frame(), "ヘルプ", ID_APP_ABOUT);
  ASSERT_TRUE(about);
  int shown = 0;
  // The hook stands in for the user: it examines the box and returns IDOK as its answer. It holds
  // local variables by reference, so it must be removed before they go.
  SetModalDialogHook([&](CDialog& dialog) {
    ++shown;
    QWidget* box = dialog.GetWidget();
    bool icon = false;
    std::vector<std::string> lines;
    for (QLabel* label : box->findChildren<QLabel*>()) {
      // A label with a picture is the icon; its size says nothing about cut text, so it skips the
      // checks below.
      if (!label->pixmap().isNull()) {
        icon = true;
        continue;
      }
      lines.push_back(label->text().toStdString());
      EXPECT_FALSE(label->text().startsWith('#')) << "a resource name shown as text";
      // The size hint is the room the whole text needs, so a smaller label would show it cut off.
      EXPECT_GE(label->height(), label->sizeHint().height()) << "cut at the bottom: " << lines.back();
      EXPECT_GE(label->width(), label->sizeHint().width()) << "cut at the side: " << lines.back();
      EXPECT_LE(label->geometry().bottom(), box->height()) << lines.back();
    }
    EXPECT_TRUE(icon) << "the program's icon";
    // The version joins the literal when compiled, and the whole line must match, not just a part
    // of it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Corvane Version " VELMO_VERSION), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Sonvel"), lines.end());
    ExpectMatchesReference(box->grab().toImage(), "corvane_about", "corvane_main_frame_test");
    return int(IDOK);
  });
  about->trigger();
  // Taken out before the test ends, as a later dialog would otherwise run it with variables that
  // no longer exist.
  SetModalDialogHook(nullptr);
  // Also proves that the checks in the hook ran at all: had no box opened, none of them could have
  // failed.
  EXPECT_EQ(shown, 1);
}

}  // namespace

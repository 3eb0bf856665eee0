// The transport against the real engine on the null wave device: the four play states,
// stepping through the list, the mailbox commands, filling the list from the folder and the
// open dialog, the recent-file rule, command states, and a Stop whose wait meets the
// player's own messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QMenu>
#include <atomic>

#include "engine/core/synth_engine.h"
#include "engine/output/play_mode.h"
#include "engine/play/player.h"
#include "programs/common/CSelectFileDialog.h"
#include "programs/corvane/resources/corvane_ids.h"
#include "programs/corvane/tests/helpers/corvane_harness.h"

using namespace corvane;

namespace {

bool Playing() { return Engine.PlayerThread.load() != nullptr; }

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.SetIni("Movement", "PlayAuto", "0");
    harness.SetIni("Movement", "Random", "0");
    harness.SetIni("Movement", "Repeat", "0");
  }
  // Starts with songs of the given lengths, named s0.mid, s1.mid ...
  std::vector<std::string> StartWithSongs(const std::vector<double>& seconds) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < seconds.size(); ++i)
      paths.push_back(
          harness.WriteSong("s" + std::to_string(i) + ".mid", seconds[i], "Song " + std::to_string(i)));
    EXPECT_TRUE(harness.Start(paths));
    return paths;
  }
  // The play position advances while the player plays.
  static bool Advances() {
    const int before = Engine.PositionSeconds;
    return CorvaneHarness::PumpUntil([before] { return Engine.PositionSeconds > before; }, 2500);
  }
  std::vector<std::string> Recent() const {
    std::vector<std::string> r;
    for (int i = 0; i < theApp.m_pRecentFileList->GetSize(); ++i) r.push_back((*theApp.m_pRecentFileList)[i]);
    return r;
  }
  CorvaneHarness harness;
};

TEST_F(TransportTest, PlayPauseAndStopWalkTheFourStates) {
  StartWithSongs({30});
  enum Expect { Idle, Playing_, Paused, IdlePausePending };
  struct Step {
    UINT command;
    Expect state;
  } steps[] = {
      {ID_PAUSE, IdlePausePending},  // pause while idle only sets the flag
      {ID_PLAY, Paused},             // and the next Play starts paused
      {ID_PAUSE, Playing_},
      {ID_PAUSE, Paused},
      {ID_STOP, IdlePausePending},  // Stop while paused keeps the flag
      {ID_PAUSE, Idle},
      {ID_PLAY, Playing_},
      {ID_PLAY, Playing_},  // Play while playing changes nothing
      {ID_STOP, Idle},
  };
  for (const Step& s : steps) {
    harness.Command(s.command);
    const bool thread = s.state == Playing_ || s.state == Paused;
    const bool pausedFlag = s.state == Paused || s.state == IdlePausePending;
    ASSERT_EQ(Playing(), thread) << "after " << s.command;
    EXPECT_EQ(PauseFlag != 0, pausedFlag) << "after " << s.command;
    EXPECT_EQ(harness.Query(ID_PAUSE).checked, pausedFlag) << "after " << s.command;
    if (s.state == Playing_) {
      EXPECT_TRUE(Advances()) << "after " << s.command;
    }
    if (s.state == Paused) {
      CorvaneHarness::PumpFor(200);
      const int at = Engine.PositionSeconds;
      CorvaneHarness::PumpFor(1300);
      EXPECT_EQ(Engine.PositionSeconds, at) << "after " << s.command;
    }
  }
}

TEST_F(TransportTest, StepsWhileIdleStayInsideTheList) {
  StartWithSongs({1, 1, 1});
  harness.Command(ID_PREVIOUS);
  EXPECT_EQ(Engine.PlayList.current, 0);
  for (int i = 0; i < 4; ++i) harness.Command(ID_NEXT);
  EXPECT_EQ(Engine.PlayList.current, 2);
  EXPECT_EQ(harness.Frame()->GetWindowText(), "s2.mid - Corvane");
  harness.Command(ID_PREVIOUS);
  EXPECT_EQ(Engine.PlayList.current, 1);
  // Rewind and forward do nothing without a player.
  harness.Command(ID_REWIND);
  harness.Command(ID_FORWARD);
  EXPECT_FALSE(Playing());
  EXPECT_EQ(Engine.Mailbox & 0xFF, 0);
}

TEST_F(TransportTest, StepsWhilePlayingGoThroughTheMailbox) {
  StartWithSongs({20, 20, 20});
  harness.Command(ID_PLAY);
  ASSERT_TRUE(Playing());
  ASSERT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.PositionSeconds >= 1; }));
  // Each command waits until the player took the one before: a new one replaces an untaken one.
  auto taken = [] { return CorvaneHarness::PumpUntil([] { return (Engine.Mailbox & 0xFF) == 0; }); };
  const int before = Engine.PositionSeconds;
  for (int i = 0; i < 4; ++i) {
    harness.Command(ID_FORWARD);
    ASSERT_TRUE(taken());
  }
  EXPECT_GE(Engine.PositionSeconds, before + 4);
  const int ahead = Engine.PositionSeconds;
  for (int i = 0; i < 3; ++i) {
    harness.Command(ID_REWIND);
    ASSERT_TRUE(taken());
  }
  EXPECT_LE(Engine.PositionSeconds, ahead - 2);

  harness.Command(ID_NEXT);
  EXPECT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.PlayList.current == 1; }));
  harness.Command(ID_NEXT);
  EXPECT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.PlayList.current == 2; }));
  harness.Command(ID_PREVIOUS);
  EXPECT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.PlayList.current == 1; }));
  EXPECT_TRUE(Playing());
  // Next on the last entry ends the walk (Repeat is off).
  harness.Command(ID_NEXT);
  ASSERT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.PlayList.current == 2; }));
  harness.Command(ID_NEXT);
  EXPECT_TRUE(CorvaneHarness::PumpUntil([] { return !Playing(); }));
}

TEST_F(TransportTest, PlayWithAnEmptyListTakesTheFolderSortedOrNothing) {
  ASSERT_TRUE(harness.Start());
  const std::string empty = harness.folder().MakeFolder("empty");
  ASSERT_EQ(chdir(empty.c_str()), 0);
  harness.Command(ID_PLAY);
  EXPECT_FALSE(Playing());
  EXPECT_EQ(Engine.PlayList.list.count, 0);
  EXPECT_FALSE(harness.Frame()->m_timer1000Running);

  const std::string songs = harness.folder().MakeFolder("songs");
  for (const char* name : {"c.mid", "A.MID", "b.mid"}) harness.WriteSong(std::string("songs/") + name, 30);
  harness.folder().Write("songs/notes.txt", "not a song");
  harness.folder().MakeFolder("songs/folder.mid");
  ASSERT_EQ(chdir(songs.c_str()), 0);
  harness.Command(ID_PLAY);
  ASSERT_EQ(Engine.PlayList.list.count, 3);
  EXPECT_EQ(std::string(Engine.PlayList.list.items[0]), songs + "/A.MID");
  EXPECT_EQ(std::string(Engine.PlayList.list.items[1]), songs + "/b.mid");
  EXPECT_EQ(std::string(Engine.PlayList.list.items[2]), songs + "/c.mid");
  EXPECT_TRUE(Playing());
  EXPECT_EQ(harness.Frame()->m_wndPlayListBar.ItemCount(), 3);
  EXPECT_EQ(Recent(), (std::vector<std::string>{songs + "/c.mid", songs + "/b.mid", songs + "/A.MID"}));
}

TEST_F(TransportTest, FillingAListPutsItsLastNineIntoTheRecentFiles) {
  ASSERT_TRUE(harness.Start());
  // A longer recent list than the program's shows which entries were offered to it.
  theApp.m_pRecentFileList = std::make_unique<CRecentFileList>(0, "Recent File List", "File%d", 16, 30);
  Engine.PlayList.Reset(12);
  for (int i = 0; i < 12; ++i)
    EXPECT_TRUE(theApp.SetPlayListEntry(i, ("/songs/" + std::to_string(i)).c_str()));
  std::vector<std::string> expected;
  for (int i = 11; i >= 3; --i) expected.push_back("/songs/" + std::to_string(i));
  EXPECT_EQ(Recent(), expected);
  // A slot outside the list takes nothing.
  EXPECT_FALSE(theApp.SetPlayListEntry(12, "/songs/x"));
  EXPECT_EQ(Recent().size(), expected.size());
}

TEST_F(TransportTest, RecentFileCommandMakesAOneEntryListAndPlays) {
  harness.SetIni("Movement", "PlayAuto", "1");
  const std::string a = harness.WriteSong("a.mid", 30), b = harness.WriteSong("b.mid", 30);
  harness.SetIni("Recent File List", "File1", b.c_str());
  ASSERT_TRUE(harness.Start({a}));
  ASSERT_TRUE(Playing());
  harness.Command(ID_FILE_MRU_FILE1 + 1);  // b, behind a, which the command line added
  ASSERT_EQ(Engine.PlayList.list.count, 1);
  EXPECT_STREQ(Engine.PlayList.list.items[0], b.c_str());
  EXPECT_TRUE(Playing());
  EXPECT_EQ(Recent().front(), b);
}

TEST_F(TransportTest, OpenDialogTakesChosenFilesOrThePaneWithItsRow) {
  harness.SetIni("Movement", "PlayAuto", "1");
  harness.SetIni("Movement", "Random", "1");
  const std::vector<std::string> songs = StartWithSongs({30, 30, 30});
  // Several files, in the order the dialog gives them.
  harness.fileDialog = [&](FileDialogCall& call) {
    EXPECT_TRUE(call.flags & OFN_ALLOWMULTISELECT);
    EXPECT_EQ(call.filter, "MIDI ファイル (*.mid)|*.mid|すべてのファイル (*.*)|*.*||");
    call.chosen = {songs[2], songs[0]};
    return true;
  };
  harness.Command(ID_FILE_OPEN);
  ASSERT_EQ(Engine.PlayList.list.count, 2);
  EXPECT_STREQ(Engine.PlayList.list.items[0], songs[2].c_str());
  EXPECT_TRUE(Playing());

  // The pane's list with a chosen row: that row plays from its start, and Random is back on
  // once it plays.
  harness.fileDialog = [&](FileDialogCall& call) {
    auto* dialog = static_cast<CSelectFileDialog*>(call.dialog);
    EXPECT_EQ(dialog->m_paneList.count, 2);
    dialog->m_paneList.Clear();
    for (const std::string& s : songs) dialog->m_paneList.Add(s.c_str());
    dialog->m_playRow = 1;
    dialog->m_closedByPlay = true;
    return false;
  };
  harness.Command(ID_FILE_OPEN);
  ASSERT_EQ(Engine.PlayList.list.count, 3);
  EXPECT_EQ(Engine.PlayList.current, 1);
  EXPECT_TRUE(Playing());
  EXPECT_LE(Engine.PositionSeconds, 1);
  EXPECT_EQ(Engine.Random, 1);
  EXPECT_EQ(theApp.m_resumeRequest, 0);

  // Cancelled: the list stays.
  harness.fileDialog = [](FileDialogCall&) { return false; };
  harness.Command(ID_FILE_OPEN);
  EXPECT_EQ(Engine.PlayList.list.count, 3);
}

TEST_F(TransportTest, CommandStatesForMenusAndToolbars) {
  ASSERT_TRUE(harness.Start());
  // Save as WAVE needs entries.
  EXPECT_FALSE(harness.Query(ID_SAVE_AS_WAVE).enabled);
  Engine.PlayList.Reset(1);
  Engine.PlayList.list.SetAt(0, "x.mid");
  EXPECT_TRUE(harness.Query(ID_SAVE_AS_WAVE).enabled);
  EXPECT_TRUE(harness.Query(ID_PLAY).enabled);
  EXPECT_FALSE(harness.Query(ID_PAUSE).checked);
  PauseFlag = 1;
  EXPECT_TRUE(harness.Query(ID_PAUSE).checked);
  PauseFlag = 0;

  // A menu asks every item before it opens; the recent-file item stands in while the list
  // is empty.
  CMenu* file = harness.Frame()->GetMenu()->GetSubMenu(0);
  ASSERT_NE(file, nullptr);
  Engine.PlayList.Clear();
  theApp.m_pRecentFileList->ReadList();
  UpdateMenuCommandStates(file->Menu(), harness.Frame());
  for (QAction* a : file->Menu()->actions()) {
    const UINT id = a->data().toUInt();
    if (id == ID_SAVE_AS_WAVE || id == ID_FILE_OPEN) {
      EXPECT_EQ(a->isEnabled(), id == ID_FILE_OPEN);
    }
  }
  // Toolbar buttons follow at idle time.
  theApp.OnIdle(0);
  EXPECT_FALSE(harness.Frame()->m_wndToolBar.IsButtonEnabled(ID_SAVE_AS_WAVE));
  EXPECT_TRUE(harness.Frame()->m_wndToolBar.IsButtonEnabled(ID_STOP));
}

// An output mode that plays slowly and, when Stop reaches it, posts the frame a Pause and
// sends it a second Stop, a close and a Play, as other threads may while the interface waits.
class InterferingMode : public CPlayMode {
 public:
  InterferingMode() : CPlayMode("interfering", nullptr) {}
  int Open(const PlayParams*) override { return 0; }
  void Close() override {}
  void Write(const int32_t*, int) override { Sleep(20); }
  void Reset() override {
    if (!armed.exchange(false)) return;
    PostMessage(frame, WM_COMMAND, MAKEWPARAM(ID_PAUSE, 0), 0);
    SendMessage(frame, WM_COMMAND, MAKEWPARAM(ID_STOP, 0), 0);
    frameAfterStop = IsWindow(frame);
    SendMessage(frame, WM_CLOSE, 0, 0);
    frameAfterClose = IsWindow(frame);
    SendMessage(frame, WM_COMMAND, MAKEWPARAM(ID_PLAY, 0), 0);
    Sleep(200);
    pauseDuringWait = PauseFlag;
  }
  HWND frame = nullptr;
  std::atomic<bool> armed{false};
  std::atomic<bool> frameAfterStop{false}, frameAfterClose{false};
  std::atomic<int> pauseDuringWait{-1};
};

TEST_F(TransportTest, StopWaitServesOnlyThePlayersSentMessages) {
  StartWithSongs({60});
  InterferingMode mode;
  mode.frame = harness.FrameHandle();
  CurrentPlayMode = &mode;
  harness.Command(ID_PLAY);
  ASSERT_TRUE(Playing());
  ASSERT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.Events.load() != nullptr; }));
  mode.armed = true;
  harness.Command(ID_STOP);
  // Stop came back: the second Stop did not wait for itself, the close did not pull the
  // frame away under the wait, the Play was refused and the posted Pause waited its turn.
  EXPECT_FALSE(Playing());
  EXPECT_TRUE(mode.frameAfterStop);
  EXPECT_TRUE(mode.frameAfterClose);
  EXPECT_TRUE(IsWindow(mode.frame));
  EXPECT_EQ(mode.pauseDuringWait, 0);
  EXPECT_EQ(PauseFlag, 0);
  // Afterwards the queued messages run: the Pause, and the close the other thread asked for.
  EXPECT_TRUE(CorvaneHarness::PumpUntil([&] { return !IsWindow(mode.frame); }));
  EXPECT_EQ(PauseFlag, 1);
  EXPECT_FALSE(Playing());
  CurrentPlayMode = OutputModeTable[0];
}

TEST_F(TransportTest, PlayerMessagesReachBoxesAndTitle) {
  const std::vector<std::string> songs = StartWithSongs({30});
  harness.folder().Write("broken.mid", "MThd");
  Engine.PlayList.Clear();
  Engine.PlayList.Reset(2);
  Engine.PlayList.list.SetAt(0, songs[0].c_str());
  Engine.PlayList.list.SetAt(1, (harness.folder() / "broken.mid").c_str());
  harness.Command(ID_PLAY);
  ASSERT_TRUE(Playing());
  // The player thread names the song in the window title.
  EXPECT_TRUE(
      CorvaneHarness::PumpUntil([&] { return harness.Frame()->GetWindowText() == "s0.mid - Corvane"; }));
  // A file that cannot be read ends the walk with the reader's box, owned by the frame.
  harness.Command(ID_NEXT);
  ASSERT_TRUE(CorvaneHarness::PumpUntil([] { return !Playing(); }));
  ASSERT_FALSE(harness.boxes.empty());
  EXPECT_EQ(harness.boxes.back().owner, harness.FrameHandle());
  EXPECT_EQ(harness.boxes.back().caption, "Sonvel");
}

}  // namespace

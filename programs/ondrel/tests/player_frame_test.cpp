// The studio's player in the whole program: the real frame, its menu bar, its panel's file
// counter and dropped files, with the MIDI page being the file list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTreeWidget>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>

#include "engine/core/synth_engine.h"
#include "engine/tests/helpers/midi_builder.h"
#include "programs/common/CExFileDialog.h"
#include "programs/common/resources/shell_ids.h"
#include "programs/ondrel/CFileListView.h"
#include "programs/ondrel/CTreeListView.h"
#include "programs/ondrel/resources/ondrel_ids.h"
#include "programs/ondrel/tests/helpers/ondrel_harness.h"

namespace fs = std::filesystem;

namespace {

using smf::OneNoteSong;

// Each test runs against a freshly started program. The list pointer belongs to the frame's tab
// view and dies with the windows, so a test that calls Finish() itself must take what it needs
// from list beforehand. TearDown calls Finish() again in that case, so a second call has to return
// true as well.
class OndrelPlayerFrameTest : public ::testing::Test {
 protected:
  // The ini values are written before Start(), so that the program comes up with them. The two
  // ASSERTs end the set-up on failure, and GoogleTest then skips the test body, which would
  // otherwise use a null list.
  void SetUp() override {
    SetActiveCodePageForTesting(CodePage::Utf8);
    harness.SetIni("Sonvel", "CfgFileName", VELMO_SOURCE_DIR "/examples/Sonvel.cfg");
    harness.SetIni("Movement", "PlayAuto", "0");
    harness.SetIni("Movement", "WaveDirectory", (harness.folder() / "Wave").c_str());
    ASSERT_TRUE(harness.Start());
    // Not saved, but the one application object outlives each test's start.
    theApp.WaveFileOutput = 0;
    list = dynamic_cast<CTreeListView*>(harness.Frame()->m_wndTabView.Page(0));
    ASSERT_NE(list, nullptr) << "the MIDI page is the file list";
  }
  void TearDown() override { EXPECT_TRUE(harness.Finish()); }
  // Joins the panel's two number fields as position/count: with two songs and the first selected
  // it gives "0001/0002".
  std::string Counter() const {
    const COndrelPanelBar& panel = harness.Frame()->m_wndPanelBar;
    return panel.GetDlgItemText(ondrel::IDC_FILE_POSITION) + "/" +
           panel.GetDlgItemText(ondrel::IDC_FILE_COUNT);
  }
  // Sends a real mouse click to the middle of the item's text, so the selection goes through the
  // widget's own event path. The event goes to the viewport because that is the part of a Qt item
  // view which receives the mouse. The short pump lets the selection handlers update the counter
  // before the caller reads it.
  void Click(HTREEITEM item) {
    CTreeCtrl& tree = list->GetTreeCtrl();
    CRect r;
    tree.GetItemRect(item, &r, true);
    auto* widget = static_cast<QTreeWidget*>(tree.GetWidget());
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, {},
                      QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    harness.PumpFor(10);
  }

  OndrelHarness harness;
  CTreeListView* list = nullptr;
};

TEST_F(OndrelPlayerFrameTest, DroppedSongsRenderThroughTheMenusAndTheCounterFollows) {
  const std::vector<std::string> songs = {harness.folder().Write("songs/one.mid", OneNoteSong(2)),
                                          harness.folder().Write("songs/two.mid", OneNoteSong(1))};
  // SendMessage returns only after the frame has handled the drop, so the list can be checked
  // without pumping.
  SendMessage(harness.FrameHandle(), WM_DROPFILES, reinterpret_cast<WPARAM>(CreateDropFiles(songs)), 0);
  EXPECT_EQ(list->FilePaths(), songs);
  EXPECT_EQ(Counter(), "0002/0002") << "the last dropped is selected";
  // The root item is no song, so the position falls to 0000 while the count stays at 2.
  Click(list->GetTreeCtrl().GetRootItem());
  EXPECT_EQ(Counter(), "0000/0002");
  // HasFiles() hands back the first song's item, which makes it usable as a click target.
  Click(list->HasFiles());
  EXPECT_EQ(Counter(), "0001/0002");

  harness.Command(COndrelApp::ID_WAVE_OUTPUT);
  EXPECT_EQ(theApp.WaveFileOutput, 1);
  harness.Command(shell::ID_PLAY);
  // A null PlayerThread is the sign that the whole list is done. The wait relies on the play
  // command having set the thread before it returns; otherwise it would end at once.
  ASSERT_TRUE(harness.PumpUntil([] { return Engine.PlayerThread.load() == nullptr; }, 30000));
  EXPECT_TRUE(fs::exists(harness.folder() / "Wave/one.wav"));
  EXPECT_TRUE(fs::exists(harness.folder() / "Wave/two.wav"));
  EXPECT_EQ(Counter(), "0002/0002") << "the player moved the selection";

  // Without NextPlay one song renders and the next is selected.
  harness.Command(COndrelApp::ID_NEXT_PLAY);
  EXPECT_EQ(theApp.NextPlay, 0);
  // The first run's files are removed, so one.wav can only come from the new render and a missing
  // two.wav proves that the second song was left alone. The player has to make the folder again
  // itself.
  fs::remove_all(harness.folder() / "Wave");
  Click(list->HasFiles());
  harness.Command(shell::ID_PLAY);
  ASSERT_TRUE(harness.PumpUntil([] { return Engine.PlayerThread.load() == nullptr; }, 30000));
  EXPECT_TRUE(fs::exists(harness.folder() / "Wave/one.wav"));
  EXPECT_FALSE(fs::exists(harness.folder() / "Wave/two.wav"));
  EXPECT_EQ(Counter(), "0002/0002");
}

TEST_F(OndrelPlayerFrameTest, ClosingWhileASongPlaysStopsItAndKeepsTheSettings) {
  // The 60 second song is far longer than the test needs, so the close surely falls in the middle
  // of it.
  const std::string song = harness.folder().Write("songs/long.mid", OneNoteSong(60));
  SendMessage(harness.FrameHandle(), WM_DROPFILES, reinterpret_cast<WPARAM>(CreateDropFiles({song})), 0);
  harness.Command(COndrelDoc::ID_REPEAT);
  CMainFrame& frame = *harness.Frame();
  // The width of 280 is set only to be found again under WindowSplitter after the close.
  frame.m_wndSplitter.SetColumnInfo(0, 280, 0);
  frame.m_wndSplitter.RecalcLayout();
  harness.Command(shell::ID_PLAY);
  // Waiting for the position to pass one second shows that the song is really running, not just
  // that its thread exists.
  ASSERT_TRUE(harness.PumpUntil([] { return Engine.PlayerThread.load() && Engine.PositionSeconds >= 1; }));
  // The handles are taken now because the window objects are gone after Finish(); a bare HWND can
  // still be given to IsWindow.
  const HWND page = list->GetSafeHwnd();
  const HWND tones = frame.ToneList()->GetSafeHwnd();
  EXPECT_TRUE(harness.Finish());
  EXPECT_EQ(Engine.PlayerThread.load(), nullptr);
  EXPECT_FALSE(IsWindow(page));
  EXPECT_FALSE(IsWindow(tones));
  EXPECT_EQ(harness.Ini("Movement", "Repeat"), "1");
  EXPECT_EQ(harness.Ini("Movement", "PlayAuto"), "0");
  EXPECT_EQ(harness.Ini("Movement", "WaveDirectory"), harness.folder() / "Wave");
  EXPECT_EQ(harness.Ini("Window Size", "WindowSplitter"), "280");
  EXPECT_NE(harness.Ini("Window Size", "WindowRight"), "<missing>");
}

TEST_F(OndrelPlayerFrameTest, TheChosenWaveFolderTakesTheNextRenderAndIsKept) {
  const std::string song = harness.folder().Write("songs/one.mid", OneNoteSong(1));
  SendMessage(harness.FrameHandle(), WM_DROPFILES, reinterpret_cast<WPARAM>(CreateDropFiles({song})), 0);
  const std::string chosen = harness.folder() / "chosen";
  fs::create_directories(chosen);
  std::string shownFirst;
  // Plays the user at the chooser: it notes the folder the dialog opened with, then answers with
  // the new one. Returning true stands for OK.
  harness.fileDialog = [&](FileDialogCall& call) {
    if (auto* folderDialog = dynamic_cast<CDirectoryDialog*>(call.dialog)) shownFirst = folderDialog->m_path;
    call.chosen = {chosen};
    return true;
  };
  harness.Command(COndrelApp::ID_WAVE_DIRECTORY);
  // The hook refers to locals of this test, and without a hook the harness answers a file dialog
  // with a cancel, which the last step below needs.
  harness.fileDialog = nullptr;
  EXPECT_EQ(shownFirst, harness.folder() / "Wave") << "the chooser starts at the folder in use";
  harness.Command(COndrelApp::ID_WAVE_OUTPUT);
  harness.Command(shell::ID_PLAY);
  ASSERT_TRUE(harness.PumpUntil([] { return Engine.PlayerThread.load() == nullptr; }, 30000));
  EXPECT_TRUE(fs::exists(chosen + "/one.wav"));
  EXPECT_FALSE(fs::exists(harness.folder() / "Wave/one.wav"));
  // A cancel keeps the folder.
  harness.Command(COndrelApp::ID_WAVE_DIRECTORY);
  EXPECT_EQ(theApp.WaveDirectory, chosen);
  EXPECT_TRUE(harness.Finish());
  EXPECT_EQ(harness.Ini("Movement", "WaveDirectory"), chosen);
}

// The MIDI page with three dropped songs, the second selected: the window's picture.
TEST_F(OndrelPlayerFrameTest, TheMidiPageWithThreeSongsKeepsItsPicture) {
  CMainFrame& frame = *harness.Frame();
  // The picture is compared with a stored one, so the window gets a fixed size.
  frame.MoveWindow(CRect(0, 0, 900, 600));
  // The items show whole paths: the songs lie in a folder of a fixed name, so the picture
  // does not show a scratch folder's random one.
  const fs::path fixed = "/tmp/velmo-ondrel-midi-page";
  std::error_code ignored;
  // Clears what an interrupted run may have left. The error_code form keeps a failure here from
  // throwing.
  fs::remove_all(fixed, ignored);
  fs::create_directories(fixed);
  std::vector<std::string> songs;
  // Only the first element spells out std::pair; it fixes the element type that the two plain
  // braces after it are converted to.
  for (const auto& [name, seconds] : {std::pair{"one.mid", 2}, {"two.mid", 3}, {"three.mid", 1}}) {
    songs.push_back((fixed / name).string());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the drop reads it.
    std::ofstream(songs.back(), std::ios::binary) << OneNoteSong(seconds);
  }
  // A destructor does the clean-up because a failing ASSERT returns from the middle of the test.
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      std::error_code e;
      fs::remove_all(folder, e);
    }
  } cleanup{fixed};
  SendMessage(harness.FrameHandle(), WM_DROPFILES, reinterpret_cast<WPARAM>(CreateDropFiles(songs)), 0);
  CTreeCtrl& tree = list->GetTreeCtrl();
  const HTREEITEM second = tree.GetNextSiblingItem(list->HasFiles());
  ASSERT_NE(second, nullptr);
  Click(second);
  EXPECT_EQ(tree.GetSelectedItem(), second);
  // The status bar is in the picture too, so its text is set to a known one.
  frame.m_wndStatusBar.SetPaneText(0, "レディ");
  harness.PumpFor(50);
  ExpectMatchesReference(frame.GetWidget()->grab().toImage(), "ondrel_midi_page", "ondrel_player_frame_test");
}

TEST_F(OndrelPlayerFrameTest, RepeatedRendersOfTheSameSongsAreNoNameClash) {
  const std::vector<std::string> songs = {harness.folder().Write("songs/one.mid", OneNoteSong(1)),
                                          harness.folder().Write("songs/two.mid", OneNoteSong(1))};
  SendMessage(harness.FrameHandle(), WM_DROPFILES, reinterpret_cast<WPARAM>(CreateDropFiles(songs)), 0);
  Click(list->HasFiles());
  harness.Command(COndrelDoc::ID_REPEAT);
  harness.Command(COndrelApp::ID_WAVE_OUTPUT);
  harness.Command(shell::ID_PLAY);
  // Two rounds at least: the list wraps to the first song again.
  // Each render is a new file renamed into place: round two gives one.wav a new inode.
  const auto inode = [&] {
    // An inode of 0 stands for a missing file, which the check of firstRound at the end would
    // report.
    struct stat st {};
    return stat((harness.folder() / "Wave/one.wav").c_str(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  int wraps = 0;
  ino_t firstRound = 0;
  HTREEITEM last = list->GetTreeCtrl().GetSelectedItem();
  EXPECT_TRUE(harness.PumpUntil(
      [&] {
        const HTREEITEM now = list->GetTreeCtrl().GetSelectedItem();
        // A wrap is counted only when the selection comes back to the first song from another one.
        // As last starts on the first song, the start itself does not count. The inode is noted at
        // wrap 1, and wrap 2 means that round two is over. A player that ends early also ends the
        // wait, and the next check reports it.
        if (now != last && now == list->HasFiles() && ++wraps == 1) firstRound = inode();
        last = now;
        return wraps >= 2 || !Engine.PlayerThread.load();
      },
      30000));
  EXPECT_NE(Engine.PlayerThread.load(), nullptr) << "Repeat goes on until Stop";
  // Stop is muted while the player moves the selection (it may be doing so right now, as
  // the list wraps): press it again until the walk has ended, as a user would.
  bool stopped = false;
  for (int press = 0; press < 20 && !stopped; ++press) {
    harness.Command(shell::ID_STOP);
    stopped = harness.PumpUntil([] { return !Engine.PlayerThread.load(); }, 500);
  }
  EXPECT_TRUE(stopped);
  // A name clash would show up as a message box. The text after << is evaluated only on failure,
  // so front() is not called on an empty list.
  EXPECT_TRUE(harness.boxes.empty()) << harness.boxes.front().text;
  EXPECT_NE(firstRound, ino_t(0));
  EXPECT_NE(inode(), firstRound) << "the second round rendered the song again";
  EXPECT_TRUE(fs::exists(harness.folder() / "Wave/two.wav"));
}

}  // namespace

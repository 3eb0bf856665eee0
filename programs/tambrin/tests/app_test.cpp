// Tambrin's application in the test process: its window, the first driver call made off
// the interface thread, the driver's status record behind the panel and its commands,
// songs played to a recording MIDI device, the empty-list Play of a folder's files, help
// and the server reference given back at exit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "driver/mirello/share_name_block.h"
#include "engine/tests/helpers/midi_builder.h"
#include "engine/tests/helpers/scratch_files.h"
#include "platform/kernel/named_objects.h"
#include "platform/shell/shell.h"
#include "programs/common/tests/helpers/app_driving.h"
#include "programs/common/tests/helpers/reference_picture.h"
#include "programs/tambrin/CMainFrame.h"
#include "programs/tambrin/CTambrinApp.h"
#include "programs/tambrin/resources/tambrin_ids.h"
#include "programs/tambrin/tests/helpers/recording_midi_out.h"

using namespace tambrin;

namespace {

// The note lasts the whole `seconds`, so `Song(20, 7)` puts its note-off at 20,000 ms. The program
// number marks the song: the recording device shows this one as "C0 07", which is how the tests
// tell which file was played.
std::string Song(double seconds, int program) {
  smf::MidiBuilder midi(0, 480);
  midi.AddTrack()
      .ProgramChange(0, 0, program)
      .NoteOn(0, 0, 60, 90)
      .NoteOff(smf::TicksForMs(uint32_t(seconds * 1000)), 0, 60);
  const std::vector<uint8_t> bytes = midi.Build();
  return std::string(bytes.begin(), bytes.end());
}

// Each test gets its own scratch folder, recording device and call lists, but `theApp` is one
// global object that outlives them. Whatever a test changes there or in the process (hooks,
// environment, current folder) has to be undone before the next one. `SetUp` only prepares; a test
// writes the files it needs and then calls `Start`.
class TambrinApp : public testing::Test {
 protected:
  void SetUp() override {
    static char name[] = "tambrin_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
    // Driver objects of this run only.
    setenv("VELMO_DRIVER_OBJECT_SUFFIX", ("_tambrin_test_" + std::to_string(getpid())).c_str(), 1);
    SetMessageBoxHook([this](const MessageBoxCall& call) {
      boxes.push_back(call);
      return int(IDOK);
    });
    SetShellExecuteHook([this](const ShellCall& call) {
      shellCalls.push_back(call);
      return shellResult;
    });
    theApp.m_backend = &device;
    // The program takes its own location from this name, so its ini, its Release64 driver folder
    // and its help pages are all looked for in the scratch folder.
    theApp.m_moduleFileName = folder / "Tambrin";
    savedDirectory_ = std::filesystem::current_path();
  }
  void TearDown() override {
    // Closing comes first, while the hooks are still set, so a message box raised on the way out
    // is recorded instead of shown. The hooks capture this fixture and must be gone before it is
    // destroyed.
    Finish();
    SetMessageBoxHook(nullptr);
    SetShellExecuteHook(nullptr);
    std::filesystem::current_path(savedDirectory_);
    PauseFlag = 0;
    unsetenv("VELMO_DRIVER_OBJECT_SUFFIX");
  }
  // The stand-in driver library where the program looks for it.
  void InstallDriver() {
    folder.MakeFolder("Release64");
    std::filesystem::copy_file(VELMO_FAKE_MIRELLO, folder / "Release64/libMirello.so");
  }
  // Loading the path again yields the library already in the process, so this reads the same log
  // the program's calls were written to. The text is copied before `FreeLibrary`, since the
  // pointer belongs to the library. Without an installed driver the result is empty.
  std::string DriverLog() {
    HMODULE m = LoadLibraryA((folder / "Release64/libMirello.so").c_str());
    auto log = m ? reinterpret_cast<const char* (*)()>(GetProcAddress(m, "FakeMirelloLog")) : nullptr;
    std::string text = log ? log() : "";
    if (m) FreeLibrary(m);
    return text;
  }
  bool Start(const std::vector<std::string>& args = {}) {
    theApp.m_args = args;
    started_ = theApp.InitInstance();
    return started_;
  }
  // Does nothing unless `Start` succeeded, and clears the flag first, so a test may call it early
  // and `TearDown` may call it again. The order matters: the window closes and is waited for by
  // its handle, which can still be asked about once the frame is gone, and only then does
  // `ExitInstance` run. The play list is emptied because `theApp` carries over to the next test.
  void Finish() {
    if (!started_) return;
    started_ = false;
    if (CWnd* frame = theApp.m_pMainWnd) {
      const HWND h = frame->GetSafeHwnd();
      SendMessage(h, WM_CLOSE);
      PumpUntil([h] { return !IsWindow(h); });
    }
    theApp.ExitInstance();
    theApp.m_pMainWnd = nullptr;
    theApp.player.playList.Clear();
  }
  CMainFrame* Frame() { return theApp.MainFrame(); }
  // Triggers the menu bar's item of the command, as a click on it does.
  void Choose(UINT id) { ASSERT_TRUE(ChooseMenuItem(Frame()->GetWidget(), id)) << "no menu item " << id; }
  std::string PanelText(UINT id) { return Frame()->m_wndPanelBar.GetDlgItemText(id); }

  ScratchFolder folder;
  RecordingMidiOut device;
  std::vector<MessageBoxCall> boxes;
  std::vector<ShellCall> shellCalls;
  // ShellExecute reports success with values above 32, so 42 means the page opened; a test sets a
  // small value to make the opening fail.
  intptr_t shellResult = 42;

 private:
  bool started_ = false;
  std::filesystem::path savedDirectory_;
};

TEST_F(TambrinApp, MainWindowPicture) {
  ASSERT_TRUE(Start());
  // The condition is never true, so this pumps messages for the full 300 ms and lets the window
  // finish painting before it is grabbed.
  PumpUntil([] { return false; }, 300);
  const QImage picture = Frame()->GetWidget()->grab().toImage();
  EXPECT_TRUE(MatchesReference(picture, "programs/common/tests/references/tambrin_main_window.png", 24,
                               "tambrin_app_test"));
}

TEST_F(TambrinApp, FirstDriverCallRunsOffTheInterfaceThreadAndThePanelFollowsTheDriver) {
  InstallDriver();
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(Start());
  // The stand-in takes 1.5 s to attach: the window is there long before.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
  ASSERT_TRUE(PumpUntil([this] { return PanelText(IDC_VOLUME_TEXT) == "150"; })) << DriverLog();
  const std::string uiThread = " thread " + std::to_string(syscall(SYS_gettid));
  const std::string log = DriverLog();
  // The log's first line is the first call made. Its thread number is compared with that of this
  // test, which runs the interface.
  const std::string attach = log.substr(0, log.find('\n'));
  EXPECT_EQ(attach.rfind("command 2 thread ", 0), 0u) << log;
  EXPECT_EQ(attach.find(uiThread), std::string::npos) << "attached on the interface thread";
  EXPECT_NE(log.find("set 150 1 0"), std::string::npos) << log;  // the volume written back

  Choose(ID_VOLUME_75);
  EXPECT_EQ(PanelText(IDC_VOLUME_TEXT), "075");
  Choose(ID_CHORUS);
  EXPECT_EQ(Frame()->m_status.Chorus, 1);
  Choose(ID_DRIVER_CONFIGURE);
  const std::string after = DriverLog();
  EXPECT_NE(after.find("set 75 1 0"), std::string::npos) << after;
  EXPECT_NE(after.find("set 75 1 1"), std::string::npos) << after;
  EXPECT_NE(after.find("proc 7"), std::string::npos) << after;
}

TEST_F(TambrinApp, CommandLineSongPlaysToTheDeviceAndStops) {
  const std::string song = folder.Write("first.mid", Song(20, 7));
  ASSERT_TRUE(Start({song}));
  ASSERT_TRUE(PumpUntil([this] { return !device.TextsFrom("C0 07").empty(); }));
  EXPECT_EQ(device.Texts().front(), "open 1");  // the device the mapper prefers
  EXPECT_NE(Frame()->GetWidget()->windowTitle().toStdString().find("first.mid"), std::string::npos);
  EXPECT_EQ(theApp.player.songSeconds, 20);
  Choose(ID_STOP);
  EXPECT_FALSE(theApp.Playing());
  EXPECT_EQ(device.Texts().back(), "close");
}

TEST_F(TambrinApp, RelativeSongNamesAreTakenFromTheFolderOfTheStart) {
  // FileDirectory, which becomes the current folder, holds another song of the same name.
  const std::string songs = folder.MakeFolder("songs");
  // The two songs differ only in program, 3 here and 7 under the starting folder, so the device's
  // record shows which one was opened.
  folder.Write("songs/sub/rel.mid", Song(20, 3));
  WritePrivateProfileStringA("Movement", "FileDirectory", songs.c_str(), (folder / "Tambrin.ini").c_str());
  const std::string start = folder.MakeFolder("start");
  folder.Write("start/sub/rel.mid", Song(20, 7));
  std::filesystem::current_path(start);
  // Built from the current folder rather than from `start`, because the system reports that path
  // with symbolic links resolved, and the play list is compared letter for letter.
  const std::string full = std::filesystem::current_path().string() + "/sub/rel.mid";

  ASSERT_TRUE(Start({"sub/rel.mid"}));
  ASSERT_EQ(theApp.player.playList.list.count, 1);
  EXPECT_STREQ(theApp.player.playList.list.items[0], full.c_str());
  // The current folder has already moved by now, so the song's name must have been made absolute
  // before that.
  EXPECT_EQ(std::filesystem::current_path().string(), songs);
  ASSERT_TRUE(PumpUntil([this] { return !device.TextsFrom("C0 07").empty(); }));
  EXPECT_TRUE(device.TextsFrom("C0 03").empty());
  Choose(ID_STOP);
}

// A disk that fills up during the save (the file size limit holds even for root): the list
// already on disk stays as it was and no temporary file is left.
TEST_F(TambrinApp, AFailedPlayListSaveKeepsTheOldList) {
  const std::string song = folder.Write("first.mid", Song(20, 7));
  const std::string old = folder.Write("old.txt", "#\n# kept\n#\n\nkept.mid\n");
  // The song on the command line gives the play list an entry to save.
  ASSERT_TRUE(Start({song}));
  Choose(ID_STOP);
  SetFileDialogHook([&](FileDialogCall& call) {
    call.chosen = {old};
    return true;
  });
  WithFileSizeLimit(16, [&] { Choose(ID_SAVE_PLAYLIST); });  // less than the header
  SetFileDialogHook(nullptr);

  ASSERT_EQ(boxes.size(), 1u) << "the failed save is reported";
  EXPECT_NE(boxes[0].text.find(old), std::string::npos);
  EXPECT_EQ(ReadWholeFile(old), "#\n# kept\n#\n\nkept.mid\n");
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".playlist-", 0), std::string::npos) << entry.path();

  // With room on the disk the same command replaces the list.
  SetFileDialogHook([&](FileDialogCall& call) {
    call.chosen = {old};
    return true;
  });
  Choose(ID_SAVE_PLAYLIST);
  SetFileDialogHook(nullptr);
  EXPECT_NE(ReadWholeFile(old).find(song), std::string::npos);
}

TEST_F(TambrinApp, PlayWithAnEmptyListPlaysTheFolderInNameOrder) {
  // Written out of name order, so that neither creation order nor chance is likely to give the
  // expected a, b, c. The programs 1, 2, 3 follow the names.
  folder.Write("b.mid", Song(0.1, 2));
  folder.Write("c.mid", Song(0.1, 3));
  folder.Write("a.mid", Song(0.1, 1));
  folder.Write("notes.txt", "not a song");
  ASSERT_TRUE(Start());
  // Set after `Start`, which may itself change the current folder.
  std::filesystem::current_path(folder.path());
  Choose(ID_PLAY);
  // Playing has to stay true from one song to the next, or this wait would end after the first and
  // the list below would be short.
  ASSERT_TRUE(PumpUntil([] { return !theApp.Playing(); }, 10000));
  std::vector<std::string> programs;
  for (const std::string& t : device.Texts())
    if (t.rfind("C0", 0) == 0) programs.push_back(t);
  EXPECT_EQ(programs, (std::vector<std::string>{"C0 01", "C0 02", "C0 03"}));
}

TEST_F(TambrinApp, HelpOpensTheDriversHelpPagesOrSaysWhereTheyAre) {
  ASSERT_TRUE(Start());
  Choose(ID_HELP_FINDER);
  ASSERT_EQ(shellCalls.size(), 1u);
  EXPECT_EQ(shellCalls[0].file, folder / "helpmirello/index.htm");
  EXPECT_TRUE(boxes.empty());
  shellResult = 2;
  Choose(ID_HELP_FINDER);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("helpmirello ディレクトリにある index.htm"), std::string::npos);
}

TEST_F(TambrinApp, ReferenceTakenOnAServerThatStartedForUsIsGivenBack) {
  InstallDriver();
  ASSERT_TRUE(Start());
  // The driver is attached on another thread, so a started program does not yet mean a bound
  // driver.
  ASSERT_TRUE(PumpUntil([] { return theApp.driver.Ready(); }));
  // The server's presence record, as the server host makes it, with our reference in it.
  HANDLE mapping = CreateFileMappingA(sizeof(ShareNameBlock), DriverObjectName(kShareNameBlockName).c_str());
  ASSERT_NE(mapping, nullptr);
  auto* block = static_cast<ShareNameBlock*>(MapViewOfFile(mapping, sizeof(ShareNameBlock)));
  ASSERT_NE(block, nullptr);
  // Two references, ours and one other: giving back exactly one leaves 1. A count of 2 afterwards
  // would mean none was returned, 0 that too many were.
  block->count = 2;
  // Called here rather than left to `TearDown`, because the count must be read while the test
  // still holds its view of the record.
  Finish();
  EXPECT_EQ(block->count, 1);
  UnmapViewOfFile(block);
  CloseHandle(mapping);
}

// The panel's menu carries the device choice only where no tray icon can carry it.
TEST_F(TambrinApp, WithoutANotificationAreaThePanelsMenuChoosesTheDevice) {
  ASSERT_TRUE(Start());
  for (const bool tray : {true, false}) {
    // Changed while the program is running, so the choice has to be made when the menu opens, not
    // at the start.
    setenv("VELMO_SYSTEM_TRAY", tray ? "1" : "0", 1);
    // Device 0 is a starting value distinct from the mapper's -1, so a change can be seen.
    theApp.player.deviceId = 0;
    bool listed = false;
    SetPopupMenuHook([&](CMenu& menu) -> UINT {
      // The device list sits one level down, so the submenus are searched. Triggering the action
      // picks the device; the 0 returned below reports no choice from the popup itself.
      for (int i = 0; i < menu.GetMenuItemCount(); ++i)
        if (CMenu* sub = menu.GetSubMenu(i))
          for (QAction* a : sub->Menu()->actions())
            if (a->data().toUInt() == ID_MIDI_MAPPER) {
              listed = true;
              a->trigger();
            }
      return 0;
    });
    CWnd& panel = Frame()->m_wndPanelBar;
    // The position -1, -1 is how Windows marks a context menu asked for by keyboard.
    panel.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(panel.GetSafeHwnd()), MAKELPARAM(-1, -1));
    SetPopupMenuHook(nullptr);
    // The result is left unchecked because with a tray the device must not change: the wait then
    // runs its full 500 ms, and the check below finds 0 still in place.
    PumpUntil([] { return theApp.player.deviceId == -1; }, 500);
    EXPECT_EQ(listed, !tray) << "tray " << tray;
    EXPECT_EQ(theApp.player.deviceId, tray ? 0 : -1) << "tray " << tray;
  }
  unsetenv("VELMO_SYSTEM_TRAY");
}

}  // namespace

// The studio as it starts: the configuration it shows, the window's picture, the bars, the
// close with unsaved changes, and the placement that a restart keeps.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cstdio>
#include <fstream>

#include "engine/core/synth_engine.h"
#include "programs/ondrel/CFileListView.h"
#include "programs/ondrel/CTreeBankView.h"
#include "programs/ondrel/COndrelPanelBar.h"
#include "programs/ondrel/resources/ondrel_ids.h"
#include "programs/ondrel/tests/helpers/ondrel_harness.h"

namespace {

const std::string kExample = VELMO_SOURCE_DIR "/examples/Sonvel.cfg";

// The ini entry is written in SetUp(), while each test calls Start() itself, so a test can still
// change settings or arguments before the program reads them.
class OndrelFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetActiveCodePageForTesting(CodePage::Utf8);
    harness.SetIni("Sonvel", "CfgFileName", kExample.c_str());
  }
  OndrelHarness harness;
};

TEST_F(OndrelFrameTest, ShowsTheConfiguredBanksAndItsPicture) {
  ASSERT_TRUE(harness.Start());
  CMainFrame& frame = *harness.Frame();
  // The reference picture has one fixed size, so the window is placed before anything is compared.
  frame.MoveWindow(CRect(0, 0, 900, 600));
  // Only the two sets that the example fills carry a count.
  for (int kind = 0; kind < 2; ++kind) {
    const std::vector<std::string> labels = harness.BankLabels(kind);
    ASSERT_EQ(labels.size(), 128u);
    for (int b = 0; b < 128; ++b) {
      const std::string plain = (kind == 0 ? "ﾊﾞﾝｸ " : "ﾌﾟﾛｸﾞﾗﾑ ") + std::to_string(b);
      // Bank 0 carries the count of its set, 128 tones or 63 drum sounds; banks 1 to 127 must show
      // the bare label.
      const std::string expected = b == 0 ? plain + (kind == 0 ? " (128)" : " (63)") : plain;
      EXPECT_EQ(labels[size_t(b)], expected);
    }
  }
  harness.ClickTab(1);
  EXPECT_EQ(frame.m_wndTabView.PageShown(), 1);
  harness.ClickBank(0, 0);
  EXPECT_EQ(frame.BankTree()->SelectedKind(), 0);
  EXPECT_EQ(frame.ToneList()->GetListCtrl().GetItemCount(), 128);
  // Lets pending layout and paint work run before the window is grabbed.
  OndrelHarness::PumpFor(50);
  ExpectMatchesReference(frame.GetWidget()->grab().toImage(), "ondrel_main_window", "ondrel_frame_test");
  EXPECT_TRUE(harness.Finish());
}

}  // namespace

namespace {

// The ini names the example while the argument names small.cfg. The counts 2 and 1 match the two
// bank lines and the one drum line of the small file, so the argument has won over the ini.
TEST_F(OndrelFrameTest, AConfigurationOnTheCommandLineOutlivesTheEngineStart) {
  const std::string small = harness.folder().Write("small.cfg", "bank 0\n0 a.pat\n3 b.pat\ndrumset 0\n35 k.pat\n");
  ASSERT_TRUE(harness.Start({small}));
  EXPECT_EQ(harness.BankLabels(0)[0], "ﾊﾞﾝｸ 0 (2)");
  EXPECT_EQ(harness.BankLabels(1)[0], "ﾌﾟﾛｸﾞﾗﾑ 0 (1)");
  EXPECT_EQ(harness.Doc()->GetPathName(), small);
  EXPECT_EQ(harness.Doc()->ConfigPath, small);
  EXPECT_EQ(harness.Frame()->GetWindowText(), "small.cfg - Ondrel");
  EXPECT_TRUE(harness.Finish());
}

TEST_F(OndrelFrameTest, TheCommandBarGivesThePageItsHeightBack) {
  ASSERT_TRUE(harness.Start());
  CMainFrame& frame = *harness.Frame();
  CTabView& tabs = frame.m_wndTabView;
  // Looks up the page shown and measures it at the time of the call, so each use sees the layout
  // that the last command left.
  auto pageHeight = [&] {
    CRect r;
    tabs.Page(tabs.PageShown())->GetClientRect(&r);
    return r.Height();
  };
  ASSERT_TRUE(tabs.m_wndCommandBar.IsVisible());
  const int withBar = pageHeight();
  CRect bar;
  tabs.m_wndCommandBar.GetClientRect(&bar);
  harness.Command(ondrel::ID_VIEW_COMMANDBAR);
  EXPECT_FALSE(tabs.m_wndCommandBar.IsVisible());
  // The page gains three pixels less than the bar's client height: a bar of 30 would give it 27.
  EXPECT_EQ(pageHeight(), withBar + bar.Height() - 3);
  harness.Command(ondrel::ID_VIEW_COMMANDBAR);
  EXPECT_EQ(pageHeight(), withBar);
  // The panel bar goes and comes back through its item too.
  harness.Command(ondrel::ID_VIEW_PANELBAR);
  EXPECT_FALSE(frame.m_wndPanelBar.IsVisible());
  harness.Command(ondrel::ID_VIEW_PANELBAR);
  EXPECT_TRUE(frame.m_wndPanelBar.IsVisible());
  EXPECT_TRUE(harness.Finish());
}

// One command has to reach three places: the engine's amplification, the panel's text and the
// slider. The text is padded to three digits, so 75 reads "075".
TEST_F(OndrelFrameTest, VolumeItemsSetTheAmplificationAndThePanel) {
  ASSERT_TRUE(harness.Start());
  CMainFrame& frame = *harness.Frame();
  const struct {
    UINT id;
    int volume;
    const char* text;
  } items[] = {{40003, 200, "200"}, {40004, 100, "100"}, {40005, 75, "075"}, {40002, 50, "050"}, {40006, 25, "025"}};
  for (const auto& item : items) {
    harness.Command(item.id);
    EXPECT_EQ(Engine.State.Amplification, item.volume);
    EXPECT_EQ(frame.m_wndPanelBar.GetDlgItemText(ondrel::IDC_VOLUME_TEXT), item.text);
    EXPECT_EQ(static_cast<CSliderCtrl*>(frame.m_wndPanelBar.GetDlgItem(ondrel::IDC_VOLUME_SLIDER))->GetPos(),
              item.volume);
  }
  // The counters show four digits: 12345 keeps its last four, "2345", and 7 is padded to "0007".
  frame.m_wndPanelBar.SetFileCounter(12345, 7);
  EXPECT_EQ(frame.m_wndPanelBar.GetDlgItemText(ondrel::IDC_FILE_POSITION), "2345");
  EXPECT_EQ(frame.m_wndPanelBar.GetDlgItemText(ondrel::IDC_FILE_COUNT), "0007");
  EXPECT_TRUE(harness.Finish());
}

TEST_F(OndrelFrameTest, TheCloseAsksToSaveAndCancelKeepsTheWindow) {
  ASSERT_TRUE(harness.Start({kExample}));
  harness.Doc()->SetModifiedFlag(true);
  // This hook takes over the answering of message boxes, so it records the calls in harness.boxes
  // itself for the check below.
  SetMessageBoxHook([this](const MessageBoxCall& call) {
    harness.boxes.push_back(call);
    return int(IDCANCEL);
  });
  // The handle is kept because Frame() can't be asked once the window is gone, whereas IsWindow()
  // still works on it.
  const HWND frame = harness.FrameHandle();
  SendMessage(frame, WM_CLOSE);
  OndrelHarness::PumpFor(10);
  EXPECT_TRUE(IsWindow(frame)) << "Cancel keeps the window";
  EXPECT_FALSE(harness.boxes.empty());
  // Answering No lets the next close go through without saving; with Cancel still in place
  // Finish() would fail.
  SetMessageBoxHook([](const MessageBoxCall&) { return int(IDNO); });
  EXPECT_TRUE(harness.Finish());
  EXPECT_FALSE(IsWindow(frame));
}

TEST_F(OndrelFrameTest, WindowAndSplitterSurviveARestartOnlyWithSaveWindow) {
  const CRect placed(40, 30, 840, 630);
  for (const bool save : {true, false}) {
    harness.SetIni("Environment", "SaveWindow", save ? "1" : "0");
    // A null key deletes the whole section, so the values saved in the first pass can't satisfy or
    // spoil the second.
    WritePrivateProfileStringA("Window Size", nullptr, nullptr, harness.IniPath().c_str());
    ASSERT_TRUE(harness.Start());
    CMainFrame& frame = *harness.Frame();
    WINDOWPLACEMENT placement;
    frame.GetWindowPlacement(&placement);
    placement.rcNormalPosition = placed;
    frame.SetWindowPlacement(&placement);
    // Asks for a first column 300 wide with no minimum; RecalcLayout() then applies it to the
    // panes.
    frame.m_wndSplitter.SetColumnInfo(0, 300, 0);
    frame.m_wndSplitter.RecalcLayout();
    OndrelHarness::PumpFor(20);
    // The ini is read after the program has closed, so values written at any point of the shutdown
    // are there to be seen.
    EXPECT_TRUE(harness.Finish());
    if (!save) {
      // "<missing>" is what the harness returns for a key that is not in the ini file.
      EXPECT_EQ(harness.Ini("Window Size", "WindowLeft"), "<missing>");
      EXPECT_EQ(harness.Ini("Window Size", "WindowSplitter"), "<missing>");
      continue;
    }
    EXPECT_EQ(harness.Ini("Window Size", "WindowSplitter"), "300");
    // Starts the same application object a second time in this process, so the placement can come
    // back through the ini file written by the first run.
    ASSERT_TRUE(harness.Start());
    CMainFrame& again = *harness.Frame();
    again.GetWindowPlacement(&placement);
    EXPECT_EQ(placement.rcNormalPosition, placed);
    int current = 0, minimum = 0;
    again.m_wndSplitter.GetColumnInfo(0, current, minimum);
    EXPECT_EQ(current, 300);
    EXPECT_TRUE(harness.Finish());
  }
}

TEST_F(OndrelFrameTest, TheAboutBoxAndItsPicture) {
  ASSERT_TRUE(harness.Start());
  // The hook runs in place of the user while the dialog is up, and its return value ends the modal
  // call. The checks therefore have to be made inside it.
  SetModalDialogHook([](CDialog& d) {
    EXPECT_EQ(d.GetDlgItemText(ondrel::IDC_ABOUT_VERSION), "x64 Version 3.3 (001)");
    EXPECT_EQ(d.GetDlgItemText(ondrel::IDC_ABOUT_ENGINE), "Sonvel x64 Version 3.3 (001)");
    OndrelHarness::PumpFor(20);
    ExpectMatchesReference(d.GetWidget()->grab().toImage(), "ondrel_about", "ondrel_frame_test");
    return int(IDOK);
  });
  harness.Command(ID_APP_ABOUT);
  SetModalDialogHook(nullptr);
  EXPECT_TRUE(harness.Finish());
}

}  // namespace

namespace {

TEST_F(OndrelFrameTest, BarsTimersAndTheCurrentToneOfThirtyTwoChannels) {
  ASSERT_TRUE(harness.Start());
  CMainFrame& frame = *harness.Frame();
  // The playing picture's button went once its picture was taken.
  EXPECT_EQ(frame.m_wndToolBar.CommandToIndex(ondrel::ID_PLAYING_PICTURE), -1);
  EXPECT_GE(frame.m_wndToolBar.CommandToIndex(ondrel::ID_PLAY), 0);
  EXPECT_NE(frame.m_playImage, frame.m_playingImage);
  EXPECT_EQ(frame.m_wndToolBar.GetWindowText(), "ﾂｰﾙ ﾊﾞｰ");
  EXPECT_EQ(frame.m_wndPanelBar.GetWindowText(), "ｺﾝﾄﾛｰﾙ ﾊﾞｰ");
  // The title timer shows a new song title in the status bar's second pane.
  std::snprintf(SongTitle, sizeof SongTitle, "%s", "A test title");
  // No command is sent for the title; pumping messages gives the timer its chance to copy it into
  // the pane.
  EXPECT_TRUE(OndrelHarness::PumpUntil([&] { return frame.m_wndStatusBar.GetPaneText(1) == "A test title"; }));
  // SongTitle is global, so it is emptied again for the tests that follow.
  SongTitle[0] = 0;

  harness.Command(COndrelDoc::ID_CURRENT_TONE);
  CDialogCurrentTone& tones = harness.Doc()->m_dlgCurrentTone;
  ASSERT_TRUE(OndrelHarness::PumpUntil([&] { return !tones.Text().empty(); }));
  const std::string& text = tones.Text();
  EXPECT_NE(text.find("32:"), std::string::npos);
  EXPECT_EQ(text.find("33:"), std::string::npos) << "no more than 32 channels";
  OndrelHarness::PumpFor(20);
  ExpectMatchesReference(tones.GetWidget()->grab().toImage(), "ondrel_current_tone", "ondrel_frame_test");
  // The dialog object belongs to the document; this destroys its window alone, before the next
  // dialog is opened.
  tones.DestroyWindow();
  harness.Command(COndrelDoc::ID_FILE_INFORMATION);
  CDialogFileInformation& information = harness.Doc()->m_dlgFileInformation;
  ASSERT_TRUE(OndrelHarness::PumpUntil([&] { return information.IsWindowVisible(); }));
  OndrelHarness::PumpFor(20);
  ExpectMatchesReference(information.GetWidget()->grab().toImage(), "ondrel_file_information",
                         "ondrel_frame_test");
  information.DestroyWindow();
  EXPECT_TRUE(harness.Finish());
}

}  // namespace

namespace {

// Stands in the MIDI file list's page and records what the frame asks of it.
class RecordingMidiPage : public CView, public MidiListPage {
  // The frame creates the page from its runtime class, which needs this declaration and the
  // matching one below.
  DECLARE_DYNCREATE(RecordingMidiPage)

 public:
  void OnDraw(CDC*) override {}
  void ShowFilesInList() override { ++shown; }
  void AddDroppedFiles(const std::vector<std::string>& files) override { dropped = files; }
  void ReadSelectedSongAgain() override { ++reread; }
  // The test does not create the page itself, so the records are static and can be read without an
  // instance. They also outlast the page, which is why the test sets its counter back before
  // starting.
  static int shown, reread;
  static std::vector<std::string> dropped;
};
IMPLEMENT_DYNCREATE(RecordingMidiPage, CView)
int RecordingMidiPage::shown = 0, RecordingMidiPage::reread = 0;
std::vector<std::string> RecordingMidiPage::dropped;

TEST_F(OndrelFrameTest, TheTabsRefillTheToneListFromThePageShown) {
  // The class pointer is static and shared with the other tests. It is exchanged before Start(),
  // which builds the tabs, and put back at the end.
  const CRuntimeClass* placeholder = CMainFrame::MidiListClass;
  CMainFrame::MidiListClass = RUNTIME_CLASS(RecordingMidiPage);
  RecordingMidiPage::shown = 0;
  ASSERT_TRUE(harness.Start());
  CMainFrame& frame = *harness.Frame();
  EXPECT_NE(dynamic_cast<RecordingMidiPage*>(frame.m_wndTabView.Page(0)), nullptr);
  EXPECT_EQ(frame.GetActiveView(), frame.m_wndTabView.Page(0)) << "the MIDI file list is the active view";
  harness.ClickTab(1);
  harness.ClickBank(1, 0);
  EXPECT_EQ(frame.ToneList()->GetListCtrl().GetItemCount(), 128) << "drum set 0 shown";
  const int before = RecordingMidiPage::shown;
  harness.ClickTab(0);
  // Asks for more calls than before, not for an exact number, so extra refills are allowed.
  EXPECT_GT(RecordingMidiPage::shown, before) << "the MIDI page fills the tone list";
  harness.ClickTab(1);
  EXPECT_EQ(frame.m_wndTabView.PageShown(), 1);
  EXPECT_EQ(frame.BankTree()->SelectedKind(), 1);
  // The channel dialog's OK reads the selected song again.
  SetModalDialogHook([](CDialog&) { return int(IDOK); });
  harness.Command(COndrelDoc::ID_MIDI_CHANNELS);
  SetModalDialogHook(nullptr);
  EXPECT_EQ(RecordingMidiPage::reread, 1);
  // Dropped files go to the list whole and in drop order.
  const std::vector<std::string> files = {"/music/b c.mid", "/music/a.mid"};
  SendMessage(harness.FrameHandle(), WM_DROPFILES, reinterpret_cast<WPARAM>(CreateDropFiles(files)), 0);
  EXPECT_EQ(RecordingMidiPage::dropped, files);
  EXPECT_TRUE(harness.Finish());
  CMainFrame::MidiListClass = placeholder;
}

TEST_F(OndrelFrameTest, TheCloseWaitsForThePlayerWithoutSpinning) {
  ASSERT_TRUE(harness.Start());
  const HWND frame = harness.FrameHandle();
  // A player thread that does not end at once: the close is tried again from a timer.
  Engine.PlayerThread = reinterpret_cast<ThreadHandle>(uintptr_t(1));
  // The made-up thread handle is not null, which is enough for the frame to put off its close.
  SendMessage(frame, WM_CLOSE);
  OndrelHarness::PumpFor(120);
  EXPECT_TRUE(IsWindow(frame));
  Engine.PlayerThread = ThreadHandle();
  // No second WM_CLOSE is sent. Once the handle is cleared, the frame's own retry has to destroy
  // the window while messages are pumped.
  EXPECT_TRUE(OndrelHarness::PumpUntil([&] { return !IsWindow(frame); })) << "the close follows once it ended";
  EXPECT_TRUE(harness.Finish());
}

}  // namespace

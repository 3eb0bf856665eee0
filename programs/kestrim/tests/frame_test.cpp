// Kestrim's frame as a user meets it: a patch named on the command line, the panes and bars
// laid out, the tabs turned by F8, F9 and clicks, every key of the accelerator table, the
// commands routed on to the tree, the window's placement and the save question at close.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "programs/common/tests/helpers/app_driving.h"
#include "programs/common/tests/helpers/reference_picture.h"
#include "programs/kestrim/resources/kestrim_ids.h"
#include "programs/kestrim/tests/helpers/kestrim_harness.h"

using namespace kestrim;

namespace {

const std::string kPiano = std::string(VELMO_FREEPATS_DIR) + "/Tone_000/000_Acoustic_Grand_Piano.pat";

// Gives the child's rectangle relative to the frame's client area, so the result does not change
// with the window's place on the screen. With the client origin at (100, 150), a child at (100,
// 180) comes out at (0, 30).
CRect RectIn(CWnd& child, CWnd& frame) {
  CRect r, f;
  child.GetWindowRect(&r);
  frame.GetClientRect(&f);
  CPoint origin(0, 0);
  frame.ClientToScreen(&origin);
  r.OffsetRect(-origin.x, -origin.y);
  return r;
}

// Writes the layout as plain text, one item to a line, to be compared with a stored file. The
// order of the lines and their wording are part of that file, so a change here needs a new
// reference. Only the window's size is written, not its position.
std::string Layout(CMainFrame& f) {
  std::ostringstream out;
  CRect window;
  f.GetWindowRect(&window);
  out << "window " << window.Width() << " " << window.Height() << "\n";
  out << "menu " << f.MenuBarHeight() << "\n";
  int current = 0, minimum = 0;
  f.m_wndSplitter.GetColumnInfo(0, current, minimum);
  out << "splitter " << current << "\n";
  f.m_wndTabSplitter.GetRowInfo(0, current, minimum);
  out << "upper row " << current << "\n";
  struct {
    const char* name;
    CWnd* w;
  } parts[] = {{"toolbar", &f.m_wndToolBar},      {"tree", f.m_wndSplitter.GetPane(0, 0)},
               {"upper tabs", &f.m_wndUpperTabs}, {"lower tabs", &f.m_wndLowerTabs},
               {"wavebar", &f.m_wndWaveBar},      {"statusbar", &f.m_wndStatusBar}};
  for (const auto& p : parts) {
    const CRect r = RectIn(*p.w, f);
    out << p.name << " " << r.left << " " << r.top << " " << r.Width() << " " << r.Height() << "\n";
  }
  return out.str();
}

// The list of received commands is static and outlives a test, so it is emptied before each one.
// The harness is a member, and the framework builds a new fixture for every test, so no window is
// carried over.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { RecordingTreeView::received.clear(); }
  KestrimHarness harness;
};

TEST_F(FrameTest, NamedPatchOpensAndTheWindowKeepsItsReferencePictureAndLayout) {
  if (!std::filesystem::exists(kPiano)) GTEST_SKIP() << "freepats is not installed";
  ASSERT_TRUE(harness.Start({kPiano}));
  CMainFrame& f = *harness.Frame();
  CKestrimDoc& doc = *harness.Doc();
  ASSERT_NE(doc.Image().bytes, nullptr) << "the named patch is the document";
  EXPECT_EQ(doc.GetPathName(), kPiano);
  EXPECT_NE(dynamic_cast<CEditListView*>(f.m_wndUpperTabs.Page(0))->Text().find("Wavs:"), std::string::npos)
      << "the header pane shows the report";
  harness.SelectSample(0);
  // The status bar is part of the picture, so its text is put to a known value, and the pending
  // events are then run before anything is compared.
  f.m_wndStatusBar.SetPaneText(0, "レディ");
  KestrimHarness::PumpFor(50);
  EXPECT_TRUE(MatchesReferenceText(Layout(f), "programs/kestrim/tests/kestrim_main_window.txt"));
  ExpectMatchesReference(f.GetWidget()->grab().toImage(), "kestrim_main_window", "kestrim_frame_test");
}

TEST_F(FrameTest, F8F9AndTabClicksTurnThePages) {
  ASSERT_TRUE(harness.Start());
  CMainFrame& f = *harness.Frame();
  CWnd* header = f.m_wndUpperTabs.Page(0);
  CWnd* info = f.m_wndUpperTabs.Page(1);
  header->SetFocus();
  // The target is looked up once and kept, so the later keys go to the same widget even after its
  // page has been hidden.
  QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : f.GetWidget();
  QTest::keyClick(focus, Qt::Key_F8);
  EXPECT_EQ(f.m_wndUpperTabs.GetCurSel(), 1);
  EXPECT_TRUE(info->IsWindowVisible());
  EXPECT_FALSE(header->IsWindowVisible());
  QTest::keyClick(focus, Qt::Key_F8);
  EXPECT_EQ(f.m_wndUpperTabs.GetCurSel(), 0) << "F8 on the last tab wraps round";
  EXPECT_TRUE(header->IsWindowVisible());

  QTest::keyClick(focus, Qt::Key_F9);
  EXPECT_EQ(f.m_wndLowerTabs.GetCurSel(), 1);
  // The two lower tabs share one view: turning them switches what the view draws and must not hide
  // it. The upper tabs hold separate windows, one shown at a time.
  EXPECT_TRUE(f.m_pWaveView->ShowsSpectrum());
  EXPECT_TRUE(f.m_pWaveView->IsWindowVisible()) << "the wave view stays the page";
  QTest::keyClick(focus, Qt::Key_F9);
  EXPECT_EQ(f.m_wndLowerTabs.GetCurSel(), 0);
  EXPECT_FALSE(f.m_pWaveView->ShowsSpectrum());

  // A click on "周波数分布" does what F9 does, through the tab splitter's notification.
  QTabBar* lower = f.m_wndLowerTabs.TabBar();
  // Both tab controls are back on their first tab here, so the clicks on the second tabs make a
  // real change.
  QTest::mouseClick(lower, Qt::LeftButton, {}, lower->tabRect(1).center());
  EXPECT_EQ(f.m_wndLowerTabs.GetCurSel(), 1);
  EXPECT_TRUE(f.m_pWaveView->ShowsSpectrum());
  EXPECT_TRUE(f.m_pWaveView->IsWindowVisible());
  QTabBar* upper = f.m_wndUpperTabs.TabBar();
  QTest::mouseClick(upper, Qt::LeftButton, {}, upper->tabRect(1).center());
  EXPECT_TRUE(info->IsWindowVisible());
  EXPECT_FALSE(header->IsWindowVisible());
}

TEST_F(FrameTest, EveryKeyOfTheAcceleratorTableReachesItsCommand) {
  // The class must be set before Start, since the tree pane is created along with the frame; the
  // cast below confirms that the recording view is the one in use.
  CMainFrame::TreeViewClass = RUNTIME_CLASS(RecordingTreeView);
  RecordingTreeView::takeEverything = true;  // the document's commands are recorded too
  ASSERT_TRUE(harness.Start());
  CMainFrame& f = *harness.Frame();
  CWnd* tree = f.m_wndSplitter.GetPane(0, 0);
  ASSERT_NE(dynamic_cast<RecordingTreeView*>(tree), nullptr);
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    UINT id;
  } keys[] = {
      {Qt::Key_S, Qt::ControlModifier, ID_FILE_SAVE},
      {Qt::Key_Z, Qt::ControlModifier, ID_EDIT_UNDO},
      {Qt::Key_X, Qt::ControlModifier, ID_EDIT_CUT},
      {Qt::Key_Delete, Qt::ShiftModifier, ID_EDIT_CUT},
      {Qt::Key_C, Qt::ControlModifier, ID_EDIT_COPY},
      {Qt::Key_Insert, Qt::ControlModifier, ID_EDIT_COPY},
      {Qt::Key_V, Qt::ControlModifier, ID_EDIT_PASTE},
      {Qt::Key_Insert, Qt::ShiftModifier, ID_EDIT_PASTE},
      {Qt::Key_Delete, Qt::NoModifier, ID_EDIT_CLEAR},
      {Qt::Key_Return, Qt::AltModifier, ID_PROPERTIES},
      {Qt::Key_1, Qt::ControlModifier, ID_LOOP_CORRECTION},
      {Qt::Key_2, Qt::ControlModifier, ID_BASE_FREQUENCY},
      {Qt::Key_3, Qt::ControlModifier, ID_SWITCH_FREQUENCY},
      {Qt::Key_4, Qt::ControlModifier, ID_ENVELOPE_CORRECTION},
      {Qt::Key_5, Qt::ControlModifier, ID_TREMOLO_CORRECTION},
      {Qt::Key_6, Qt::ControlModifier, ID_VIBRATO_CORRECTION},
      {Qt::Key_F6, Qt::NoModifier, ID_PLAY},
      {Qt::Key_F6, Qt::ControlModifier, ID_PLAY},
      {Qt::Key_F6, Qt::ShiftModifier, ID_PLAY},
      {Qt::Key_F6, Qt::ControlModifier | Qt::ShiftModifier, ID_PLAY},
      {Qt::Key_F7, Qt::NoModifier, ID_TONE_PREVIEW},
      {Qt::Key_Return, Qt::ControlModifier, ID_CONVERT},
  };
  // The expected list holds exactly one id, so a key that reaches nothing and a key that sends its
  // command twice both fail. Several keys share a command: Ctrl+X and Shift+Delete both cut, and
  // F6 plays with or without Ctrl and Shift.
  for (const Case& c : keys) {
    RecordingTreeView::received.clear();
    // The focus is set again for each key, because the command before it may have moved it.
    tree->SetFocus();
    QTest::keyClick(tree->GetWidget(), c.key, c.modifiers);
    EXPECT_EQ(RecordingTreeView::received, std::vector<UINT>{c.id})
        << QKeySequence(c.key | c.modifiers).toString().toStdString();
  }
  // F8 and F9 turn the tabs and still reach the focused window; they are no commands.
  RecordingTreeView::received.clear();
  QTest::keyClick(tree->GetWidget(), Qt::Key_F8);
  QTest::keyClick(tree->GetWidget(), Qt::Key_F5);
  EXPECT_TRUE(RecordingTreeView::received.empty());
}

// A command goes to the active view first. The text pane is made active and does not take the
// menu's Delete, so the command must travel on to the tree and arrive there once.
TEST_F(FrameTest, DeleteWithATextPaneActiveReachesTheTreesPane) {
  CMainFrame::TreeViewClass = RUNTIME_CLASS(RecordingTreeView);
  ASSERT_TRUE(harness.Start());
  CMainFrame& f = *harness.Frame();
  CWnd* pane = f.m_wndUpperTabs.Page(0);
  pane->SendMessage(WM_SETFOCUS);  // as the pane getting the focus does: it becomes the active view
  ASSERT_EQ(f.GetActiveView(), pane);
  // The menu's Delete, which the pane does not take: the text control keeps its own Delete key.
  harness.Command(ID_EDIT_CLEAR);
  EXPECT_EQ(RecordingTreeView::received, std::vector<UINT>{ID_EDIT_CLEAR});
  // Typing into a pane changes nothing of the document.
  QTest::keyClicks(static_cast<CEditListView*>(pane)->GetEditCtrl().GetWidget(), "abc");
  // The letters are sent to the edit control inside the pane, so a control that accepted them and
  // marked the document would be caught here.
  EXPECT_FALSE(harness.Doc()->IsModified());
}

// No settings are stored before Start, so the window must take the computed first rectangle and
// the default pane sizes. They are read from the settings only after Finish, when the frame has
// written them.
TEST_F(FrameTest, FirstRunOpensCentredWithEveryPaneAndTheSettingsAreWrittenAtExit) {
  ASSERT_TRUE(harness.Start());
  CMainFrame& f = *harness.Frame();
  WINDOWPLACEMENT placement;
  f.GetWindowPlacement(&placement);
  const CRect expected = CMainFrame::FirstRunRectangle();
  EXPECT_EQ(placement.rcNormalPosition, expected);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // QRect::right() is the last column inside the rectangle, one less than the edge that CRect
  // uses. On a screen 1920 wide starting at 0 it gives 1919, and a window from 448 to 1472 has 448
  // on either side.
  EXPECT_EQ(expected.left - screen.left(), screen.right() + 1 - expected.right) << "centred";
  // A screen narrower than 1024 lowers the limit to its own width.
  EXPECT_GE(expected.Width(), std::min(1024, screen.width()));
  ASSERT_TRUE(harness.Finish());
  EXPECT_EQ(harness.Ini("Window Size", "WindowLeft"), std::to_string(expected.left));
  EXPECT_EQ(harness.Ini("Window Size", "WindowSplitter"), "256");
  EXPECT_EQ(harness.Ini("Window Size", "WindowSplitter2"), "192");
  EXPECT_EQ(harness.Ini("Environment", "SaveWindow"), "1");
  EXPECT_EQ(harness.Ini("Movement", "LoopStartEnd"), "0");
}

// The settings are put in place before Start, which has to read them while it builds the frame.
// SaveWindow off stops only the writing: the stored rectangle, the splitter position and the
// envelope display must still be applied.
TEST_F(FrameTest, WithSaveWindowOffTheStoredPlacementIsAppliedAndNotWritten) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const int left = screen.left() + 10, top = screen.top() + 20;
  harness.SetIni("Environment", "SaveWindow", "0");
  harness.SetIni("Window Size", "WindowLeft", std::to_string(left).c_str());
  harness.SetIni("Window Size", "WindowTop", std::to_string(top).c_str());
  harness.SetIni("Window Size", "WindowRight", std::to_string(left + 700).c_str());
  harness.SetIni("Window Size", "WindowBottom", std::to_string(top + 500).c_str());
  harness.SetIni("Window Size", "WindowSplitter", "200");
  harness.SetIni("Movement", "Envelope", "1");
  ASSERT_TRUE(harness.Start());
  CMainFrame& f = *harness.Frame();
  WINDOWPLACEMENT placement;
  f.GetWindowPlacement(&placement);
  EXPECT_EQ(placement.rcNormalPosition, CRect(left, top, left + 700, top + 500));
  int current = 0, minimum = 0;
  f.m_wndSplitter.GetColumnInfo(0, current, minimum);
  EXPECT_EQ(current, 200);
  EXPECT_TRUE(harness.Query(ID_ENVELOPE_DISPLAY).checked) << "the stored display is on";
  // The window is moved away from the stored place, so that a placement written by mistake at exit
  // would show as a left edge 50 greater.
  f.MoveWindow(CRect(left + 50, top + 50, left + 650, top + 450));
  ASSERT_TRUE(harness.Finish());
  EXPECT_EQ(harness.Ini("Window Size", "WindowLeft"), std::to_string(left)) << "nothing written";
  EXPECT_EQ(harness.Ini("Window Size", "WindowSplitter"), "200");
}

// The size must survive and only the position change. On a screen 1920 wide starting at 0, the
// stored 6919 to 7519 becomes 1320 to 1920. The top lies on the screen already and stays as it
// was.
TEST_F(FrameTest, ARectangleOffEveryScreenIsPulledBackOntoTheNearest) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const int left = screen.right() + 5000, top = screen.top() + 30;
  harness.SetIni("Window Size", "WindowLeft", std::to_string(left).c_str());
  harness.SetIni("Window Size", "WindowTop", std::to_string(top).c_str());
  harness.SetIni("Window Size", "WindowRight", std::to_string(left + 600).c_str());
  harness.SetIni("Window Size", "WindowBottom", std::to_string(top + 400).c_str());
  ASSERT_TRUE(harness.Start());
  WINDOWPLACEMENT placement;
  harness.Frame()->GetWindowPlacement(&placement);
  const CRect& r = placement.rcNormalPosition;
  EXPECT_EQ(r.Width(), 600);
  EXPECT_EQ(r.Height(), 400);
  EXPECT_EQ(r.right, screen.right() + 1) << "against the nearest screen's right edge";
  EXPECT_EQ(r.top, top);
}

TEST_F(FrameTest, ClosingAModifiedPatchAsksAndCancelKeepsTheWindow) {
  TestPatch patch;
  patch.samples.push_back(TestPatchSample().Values16(TestTone(1000, 10000)));
  ASSERT_TRUE(harness.Start({harness.WritePatch("one.pat", patch)}));
  // The flag is set directly, so the question at close depends on it alone and no edit is needed.
  harness.Doc()->SetModifiedFlag(true);
  int asked = 0;
  SetMessageBoxHook([&](const MessageBoxCall& call) {
    ++asked;
    // The mask leaves out the icon and default button bits, so only the choice of buttons is
    // tested.
    EXPECT_EQ(call.type & MB_YESNOCANCEL, MB_YESNOCANCEL) << call.text;
    return int(IDCANCEL);
  });
  EXPECT_FALSE(harness.Finish()) << "Cancel keeps the window";
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(IsWindow(harness.FrameHandle()));
  // The second attempt answers No, which must close the window without saving. It also shows that
  // the cancelled close left the frame able to close later.
  SetMessageBoxHook([](const MessageBoxCall&) { return int(IDNO); });
  EXPECT_TRUE(harness.Finish());
}

// The one command works as a switch, so it is sent twice, and each time the bar's visibility and
// the menu's check must change together.
TEST_F(FrameTest, ZoomBarCommandHidesAndShowsTheBarWithItsCheck) {
  ASSERT_TRUE(harness.Start());
  CMainFrame& f = *harness.Frame();
  EXPECT_TRUE(harness.Query(ID_VIEW_WAVE_BAR).checked);
  harness.Command(ID_VIEW_WAVE_BAR);
  EXPECT_FALSE(f.m_wndWaveBar.IsWindowVisible());
  EXPECT_FALSE(harness.Query(ID_VIEW_WAVE_BAR).checked);
  harness.Command(ID_VIEW_WAVE_BAR);
  EXPECT_TRUE(f.m_wndWaveBar.IsWindowVisible());
  EXPECT_EQ(f.m_wndWaveBar.GetWindowText(), "ｽﾞｰﾑ ﾊﾞｰ");
  EXPECT_EQ(f.m_wndToolBar.GetWindowText(), "ﾂｰﾙ ﾊﾞｰ");
  EXPECT_EQ(f.RealizeFramePalette(false), 0) << "true colour: no palette to realise";
}

TEST_F(FrameTest, HelpOpensTheHelpPageOrWarnsAndAboutShowsTheVersion) {
  ASSERT_TRUE(harness.Start());
  harness.Command(ID_HELP_FINDER);
  ASSERT_EQ(harness.shellCalls.size(), 1u);
  EXPECT_EQ(harness.shellCalls[0].file, harness.folder() / "helpkestrim/index.htm");
  EXPECT_EQ(harness.shellCalls[0].directory, harness.folder() / "helpkestrim");
  // The harness answers the next request to open a file with this result, as if the page were not
  // found. The recorded boxes are emptied first, so the single box counted afterwards is the
  // warning, which must name the page.
  harness.shellResult = SE_ERR_FNF;
  harness.boxes.clear();
  harness.Command(ID_HELP_FINDER);
  ASSERT_EQ(harness.boxes.size(), 1u);
  EXPECT_NE(harness.boxes[0].text.find("index.htm"), std::string::npos);

  std::string version, caption;
  // The texts are copied while the dialog is open, because its controls cannot be read after it
  // has closed. The hook writes into local variables and is therefore removed as soon as the
  // command returns.
  SetModalDialogHook([&](CDialog& dialog) {
    version = dialog.GetDlgItemText(IDC_ABOUT_VERSION);
    caption = dialog.GetWindowText();
    return int(IDOK);
  });
  harness.Command(ID_APP_ABOUT);
  SetModalDialogHook(nullptr);
  EXPECT_EQ(caption, "ﾊﾞｰｼﾞｮﾝ情報(Kestrim)");
  // rfind with position 0 can match only at the very start, so this tests the prefix and leaves
  // the number after it free to change.
  EXPECT_EQ(version.rfind("x64 Version ", 0), 0u) << version;
}

}  // namespace

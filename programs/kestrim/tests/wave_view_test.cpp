// Kestrim's wave view as a user works with it: what it draws of a looped sample, selection
// with the mouse, the edit commands of its menu, and the zoom bar's held button.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>

#include "platform/ui/clipboard.h"
#include "programs/common/tests/helpers/app_driving.h"
#include "programs/kestrim/resources/kestrim_ids.h"
#include "programs/kestrim/tests/helpers/kestrim_harness.h"

using namespace kestrim;

namespace {

// The level is positive, so the wave stays clear of the centre line and the rows below it, where
// the tests look for other lines.
constexpr int kValues = 400, kLoopStart = 100, kLoopEnd = 300, kLevel = 16000;

// A flat 16-bit sample above the centre line, looped from value 100 to 300.
TestPatch LoopedPatch() {
  TestPatchSample s;
  s.Values16(std::vector<int16_t>(kValues, kLevel));
  s.modes = PatchSampleModes::Sixteen | PatchSampleModes::Looped;
  // The patch stores loop points in bytes. At two bytes a value, the loop from 100 to 300 is
  // written as 200 to 600.
  s.loopStart = 2 * kLoopStart;
  s.loopEnd = 2 * kLoopEnd;
  TestPatch patch;
  patch.samples.push_back(s);
  return patch;
}

// A COLORREF keeps red in its low byte, so in the expected colours 0x0000FF is red, 0xFF0000 blue
// and 0xFFFF00 cyan.
COLORREF PixelAt(const QImage& image, int x, int y) { return ArgbToColorRef(image.pixel(x, y)); }

// Runs each test against the started editor with the looped sample selected. The recording tree
// view shows which commands left the wave view, and message boxes are collected and answered
// without anyone at the screen.
class WaveViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is static and outlives a test, so commands recorded by an earlier test would
    // otherwise be counted in this one.
    RecordingTreeView::received.clear();
    // This has to precede Start, which brings up the frame and its views; a later change would
    // leave the ordinary tree in place.
    CMainFrame::TreeViewClass = RUNTIME_CLASS(RecordingTreeView);
    ASSERT_TRUE(harness.Start({harness.WritePatch("looped.pat", LoopedPatch())}));
    harness.SelectSample(0);
    view = harness.View();
    ASSERT_NE(view, nullptr);
    // The hook reads `answer` when a box appears, so a test can change its reply between two
    // commands.
    SetMessageBoxHook([this](const MessageBoxCall& call) {
      harness.boxes.push_back(call);
      return answer;
    });
  }
  QImage Picture() {
    // Invalidate only marks the view; UpdateWindow makes it paint at once. The copy returned below
    // keeps its pixels when the view paints again.
    view->Invalidate(true);
    view->UpdateWindow();
    KestrimHarness::PumpFor(10);
    return view->Surface()->copy();
  }
  QWidget* Client() { return view->GetClientWidget(); }
  // The client x of a value at the current zoom and scroll position.
  int XOf(int value) { return view->Geometry().XOf(value) - view->Geometry().pos; }
  void Click(int value, Qt::KeyboardModifiers modifiers = {}) {
    // One pixel right of the value's own column keeps the click off the boundary with the value
    // before it.
    QTest::mouseClick(Client(), Qt::LeftButton, modifiers, QPoint(XOf(value) + 1, 20));
  }
  // Chooses the command from the view's own popup, as the right button opens it.
  void ChooseFromViewMenu(UINT id) {
    bool found = false;
    // The hook stands in for the popup's modal loop and returns the id as the user's choice,
    // whether or not the menu holds it; the check at the end catches a missing item. It captures a
    // local by reference, so it must be removed before this method returns.
    SetPopupMenuHook([&](CMenu& menu) -> UINT {
      for (int i = 0; i < menu.GetMenuItemCount(); ++i) found = found || menu.GetMenuItemID(i) == id;
      return id;
    });
    // Coordinates of -1, -1 are the Windows convention for a context menu asked for from the
    // keyboard.
    view->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(view->GetSafeHwnd()), MAKELPARAM(-1, -1));
    SetPopupMenuHook(nullptr);
    KestrimHarness::PumpFor(10);
    EXPECT_TRUE(found) << "the view's menu has command " << id;
  }
  int Values() const {
    // The division by 2 holds only for 16-bit samples. A missing sample counts as 0 values.
    return int(harness.Doc()->Image().SampleHeader(0)
                   ? PatchSampleHeader::dataBytes.Get(harness.Doc()->Image().SampleHeader(0)) / 2
                   : 0);
  }
  KestrimHarness harness;
  CKestrimView* view = nullptr;
  int answer = IDYES;
};

TEST_F(WaveViewTest, LoopedSampleShowsCentreLineLoopLinesAndTheLoopInGreen) {
  const QImage picture = Picture();
  const int h = picture.height();
  const int fh = h;  // Y zoom 1 on a view without a vertical scroll range
  const int centre = fh - fh / 2 - 1;
  const int waveY = SampleY(fh, kLevel, true, false);
  // Value 50 lies before the loop, so neither loop line nor loop colour can touch this pixel.
  EXPECT_EQ(PixelAt(picture, XOf(kValues / 8), centre), 0x808080u) << "the centre line";
  // Ten rows below the centre there is neither wave nor centre line, which leaves the vertical
  // loop line alone to be found.
  EXPECT_EQ(PixelAt(picture, XOf(kLoopStart), centre + 10), 0xFF0000u) << "the loop start's blue line";
  EXPECT_EQ(PixelAt(picture, XOf(kLoopEnd), centre + 10), 0xFF0000u) << "the loop end's blue line";
  EXPECT_EQ(PixelAt(picture, XOf(kLoopStart / 2) + 1, waveY), 0x0000FFu) << "red before the loop";
  EXPECT_EQ(PixelAt(picture, XOf((kLoopStart + kLoopEnd) / 2) + 1, waveY), 0x00FF00u) << "green inside";
  EXPECT_EQ(PixelAt(picture, XOf((kLoopEnd + kValues) / 2) + 1, waveY), 0x0000FFu) << "red after it";
  EXPECT_EQ(PixelAt(picture, XOf(kValues / 8), 3), 0u) << "black background";
}

TEST_F(WaveViewTest, AnEmptySampleDrawsOnlyTheCentreLine) {
  TestPatch patch;
  patch.samples.push_back(TestPatchSample().Values16({}));
  // The running frame takes the new document, so the sample has to be selected again before the
  // view is painted.
  ASSERT_TRUE(harness.Doc()->OnOpenDocument(harness.WritePatch("empty.pat", patch).c_str()));
  harness.SelectSample(0);
  const QImage picture = Picture();
  const int centre = picture.height() - picture.height() / 2 - 1;
  // ASSERT stops at the first wrong pixel; EXPECT would report each one.
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); x += 7)
      ASSERT_EQ(PixelAt(picture, x, y), y == centre ? 0x808080u : 0u) << x << "," << y;
}

TEST_F(WaveViewTest, ClicksDragsAndShiftClicksSelect) {
  Click(50);
  EXPECT_EQ(view->Selection().start, 50) << "the first click selects one value";
  EXPECT_EQ(view->Selection().end, 50);
  Click(80);
  EXPECT_EQ(view->Selection().start, -1) << "a later plain click clears it";
  // The press sets the anchor at 120. The last move ends at 140 and the release at 160, so the end
  // of the selection must come from the release.
  QTest::mousePress(Client(), Qt::LeftButton, {}, QPoint(XOf(120) + 1, 20));
  QTest::mouseMove(Client(), QPoint(XOf(140) + 1, 20));
  QTest::mouseRelease(Client(), Qt::LeftButton, {}, QPoint(XOf(160) + 1, 20));
  EXPECT_EQ(view->Selection().start, 120);
  EXPECT_EQ(view->Selection().end, 160) << "a drag selects the range";
  EXPECT_EQ(GetCapture(), nullptr) << "the capture ends with the button";
  Click(200, Qt::ShiftModifier);
  EXPECT_EQ(view->Selection().start, 120);
  EXPECT_EQ(view->Selection().end, 200) << "Shift extends from the anchor";
  // The highlight is the selection's columns inverted with blue.
  const QImage picture = Picture();
  // Row 3 is black background, and black inverted with blue is pure blue.
  EXPECT_EQ(PixelAt(picture, XOf(150), 3), 0xFF0000u);
  // Two pixels left of value 100 avoids the loop start's line, which is blue as well and would
  // look like a highlight.
  EXPECT_EQ(PixelAt(picture, XOf(100) - 2, 3), 0u);
}

TEST_F(WaveViewTest, CuttingOneValueRemovesIt) {
  Click(10);
  ChooseFromViewMenu(ID_EDIT_CUT);
  EXPECT_EQ(Values(), kValues - 1);
  EXPECT_EQ(view->Selection().start, -1);
  EXPECT_TRUE(harness.Doc()->HasUndo());
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_WAVE));
  // An empty list shows that the view carried out this partial cut itself and did not pass it on.
  EXPECT_TRUE(RecordingTreeView::received.empty());
}

TEST_F(WaveViewTest, WithEveryValueSelectedCutAndDeleteGoToTheTree) {
  // The end is inclusive, so 399 covers all 400 values.
  view->SetSelection({1, 0, kValues - 1, 0});
  ChooseFromViewMenu(ID_EDIT_CUT);
  ChooseFromViewMenu(ID_EDIT_CLEAR);
  EXPECT_EQ(RecordingTreeView::received, (std::vector<UINT>{ID_EDIT_CUT, ID_EDIT_CLEAR}));
  EXPECT_EQ(Values(), kValues) << "the view itself changed nothing";
}

TEST_F(WaveViewTest, PasteWithAnEmptyClipboardWarnsChangesNothingAndDropsTheSnapshot) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  Click(10);
  // The bytes are copied because the comparison below needs the old contents, which a pointer into
  // the live image could not give.
  const std::vector<uint8_t> before(harness.Doc()->Image().bytes,
                                    harness.Doc()->Image().bytes + harness.Doc()->Image().size);
  // The command is offered only with wave data on the clipboard; the key still reaches it.
  EXPECT_FALSE(harness.Query(ID_EDIT_PASTE).enabled);
  view->SendMessage(WM_COMMAND, MAKEWPARAM(ID_EDIT_PASTE, 0), 0);
  ASSERT_EQ(harness.boxes.size(), 1u);
  EXPECT_EQ(harness.boxes[0].text, "クリップボードからデータを取得出来ません");
  EXPECT_EQ(std::vector<uint8_t>(harness.Doc()->Image().bytes,
                                 harness.Doc()->Image().bytes + harness.Doc()->Image().size),
            before);
  EXPECT_FALSE(harness.Doc()->HasUndo());
}

TEST_F(WaveViewTest, DeleteAsksAndNoKeepsTheValues) {
  Click(10);
  // Both ends count, so 10 to 30 is 21 values and 379 remain once the delete is confirmed.
  Click(30, Qt::ShiftModifier);
  answer = IDNO;
  ChooseFromViewMenu(ID_EDIT_CLEAR);
  ASSERT_EQ(harness.boxes.size(), 1u);
  EXPECT_EQ(harness.boxes[0].text, "範囲のデータを削除します。よろしいですか？");
  EXPECT_EQ(harness.boxes[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(Values(), kValues);
  // The refused delete must have kept the selection, since this second command is given without
  // selecting again.
  answer = IDYES;
  ChooseFromViewMenu(ID_EDIT_CLEAR);
  EXPECT_EQ(Values(), kValues - 21);
}

TEST_F(WaveViewTest, HoldingTheXButtonRepeatsAfter400msThenEvery100msUpToTheMaximum) {
  CWaveDialogBar& bar = harness.Frame()->m_wndWaveBar;
  QWidget* more = bar.xMore.GetWidget();
  ASSERT_NE(more, nullptr);
  // The button's timer, wherever the framework runs it.
  HWND button = nullptr;
  // Returns the repeat timer's interval, or -1 when none is armed, and notes the window that owns
  // it. The firing calls below use that window, so interval() has to run first.
  auto interval = [&]() -> int {
    for (const ArmedTimer& t : ArmedTimersForTesting())
      if (t.id == kRepeatTimer && (t.hwnd == bar.GetSafeHwnd() || t.hwnd == bar.xMore.GetSafeHwnd())) {
        button = t.hwnd;
        return int(t.milliseconds);
      }
    return -1;
  };
  QTest::mousePress(more, Qt::LeftButton, {}, more->rect().center());
  EXPECT_EQ(interval(), 400);
  EXPECT_EQ(view->xZoom, 1) << "nothing before the first repeat";
  // Firing the timer by hand stands for the elapsed time, so the test does not wait for real
  // intervals.
  ASSERT_TRUE(FireTimerForTesting(button, kRepeatTimer));
  EXPECT_EQ(view->xZoom, 2);
  EXPECT_EQ(interval(), 100);
  const int max = view->MaxZoomX();
  // The zoom is already 2, so max + 3 further ticks go past the maximum and only a clamp can hold
  // it there.
  for (int i = 0; i < max + 3; ++i) FireTimerForTesting(button, kRepeatTimer);
  EXPECT_EQ(view->xZoom, max) << "clamped at the maximum";
  EXPECT_EQ(bar.xSlider.GetPos(), max);
  QTest::mouseRelease(more, Qt::LeftButton, {}, more->rect().center());
  EXPECT_EQ(interval(), -1) << "the release stops the repetition";
}

}  // namespace

namespace {

TEST_F(WaveViewTest, TwoSecondsPerViewDrawASecondLineHalfWayAcross) {
  CWaveDialogBar& bar = harness.Frame()->m_wndWaveBar;
  bar.seconds.SetCurSel(bar.seconds.FindString(-1, "2"));
  // SetCurSel does not notify the parent, so the selection message a user's choice would cause is
  // sent by hand.
  bar.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SECONDS, CBN_SELCHANGE),
                  reinterpret_cast<LPARAM>(bar.seconds.GetSafeHwnd()));
  EXPECT_EQ(view->secondsPerView, 2);
  const QImage picture = Picture();
  EXPECT_TRUE(view->timeMode);
  // Value 44100 lies far beyond the sample's 400 values: in time mode the map covers the seconds
  // shown, not just the data.
  const int x = XOf(44100);
  EXPECT_NEAR(x, picture.width() / 2, 1) << "one second of two lies half way";
  EXPECT_EQ(PixelAt(picture, x, 3), 0x808080u) << "the grey second line";
  EXPECT_EQ(PixelAt(picture, x - 3, 3), 0u);
}

TEST_F(WaveViewTest, InTheLoopJunctionDisplayTheMouseDoesNotSelectAndEditsAreOff) {
  harness.Command(ID_LOOP_DISPLAY);
  ASSERT_TRUE(view->LoopDisplay());
  Click(50);
  EXPECT_EQ(view->Selection().start, -1);
  // The mouse cannot select here, so the selection is set directly. Otherwise cut, copy and clear
  // might be off merely for want of one.
  view->SetSelection({1, 10, 20, 10});
  for (UINT id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_EDIT_CLEAR, ID_ZOOM_SELECTION})
    EXPECT_FALSE(harness.Query(id).enabled) << id;
  EXPECT_FALSE(harness.Query(ID_ENVELOPE_DISPLAY).enabled);
  // The junction: both runs drawn onto the middle, with its blue line.
  const QImage picture = Picture();
  const int centre = picture.height() - picture.height() / 2 - 1;
  EXPECT_EQ(PixelAt(picture, XOf(kValues / 2), centre + 10), 0xFF0000u);
  harness.Command(ID_LOOP_DISPLAY);
  EXPECT_FALSE(view->LoopDisplay());
}

}  // namespace

namespace {

TEST_F(WaveViewTest, ZoomButtonsLeaveAnEmptySampleAndAHiddenViewAlone) {
  CWaveDialogBar& bar = harness.Frame()->m_wndWaveBar;
  // A failed ASSERT leaves only this lambda, so the test is marked as failed but the later presses
  // still run.
  auto press = [&](UINT id) {
    CWnd* button = bar.GetDlgItem(id);
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button->GetWidget(), Qt::LeftButton);
  };
  // One value a pixel works on the looped sample: 400 values fill the view at zoom 1.
  press(IDC_X_LAST);
  EXPECT_EQ(view->xZoom, view->MaxZoomX());
  press(IDC_ONE_VALUE);
  EXPECT_EQ(view->xZoom, 1);

  // A view without width has no pixels to fit values to.
  view->MoveWindow(CRect(0, 0, 0, 100));
  press(IDC_ONE_VALUE);
  press(IDC_ONE_TO_ONE);
  EXPECT_EQ(view->xZoom, 1);
  harness.Frame()->m_wndLowerTabs.ShowPage();  // back into the page area

  // An empty sample: the loop-point zooms find no bytes to centre on.
  TestPatch patch;
  patch.samples.push_back(TestPatchSample().Values16({}));
  ASSERT_TRUE(harness.Doc()->OnOpenDocument(harness.WritePatch("empty.pat", patch).c_str()));
  harness.SelectSample(0);
  for (UINT id : {IDC_LOOP_START, IDC_LOOP_END, IDC_ONE_VALUE, IDC_ONE_TO_ONE, IDC_X_MORE}) press(id);
  EXPECT_EQ(view->GetScrollPosition().x, 0);
  const QImage picture = Picture();
  // Drawing the centre line after all these presses shows that the view can still paint with the
  // geometry they left.
  EXPECT_EQ(PixelAt(picture, 5, picture.height() - picture.height() / 2 - 1), 0x808080u);
}

}  // namespace

namespace {

TEST_F(WaveViewTest, TheEnvelopeDisplayDrawsTheSustainLineAndThePath) {
  TestPatch patch = LoopedPatch();
  patch.samples[0].modes |= PatchSampleModes::Envelope;
  // Only the third envelope point is changed; its 128 is the level the sustain line is checked
  // against.
  patch.samples[0].envelopeOffset[2] = 128;
  ASSERT_TRUE(harness.Doc()->OnOpenDocument(harness.WritePatch("envelope.pat", patch).c_str()));
  harness.SelectSample(0);
  harness.Command(ID_ENVELOPE_DISPLAY);
  ASSERT_TRUE(view->EnvelopeDisplay());
  const QImage picture = Picture();
  const int fh = picture.height(), half = fh / 2;
  // Envelope levels use the upper half, with 0 on the centre line. 128 is half of that: with 200
  // rows, 200 - 50 - 100 - 1 = 49.
  const int sustain = fh - 128 * half / 256 - half - 1;
  EXPECT_EQ(PixelAt(picture, XOf(kValues / 2) + 1, sustain), 0xFFFF00u) << "the sustain line";
  int magenta = 0;
  for (int y = 0; y < fh; ++y)
    for (int x = 0; x < picture.width(); ++x) magenta += PixelAt(picture, x, y) == 0xFF00FFu;
  // The path's exact course is not checked, only that more than a few stray pixels carry its
  // colour.
  EXPECT_GT(magenta, 10) << "the envelope's path";
}

}  // namespace

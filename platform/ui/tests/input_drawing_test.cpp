// Pointer capture, the key table's queries, fonts and text metrics, XOR pattern blits and
// polylines, the clipboard's wave format, and the timer hook.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QWindow>
#include <cstring>

#include "platform/ui/ui.h"
#include "programs/common/tests/helpers/app_driving.h"

namespace {

// Drives two real windows, a 300 by 200 popup and a child placed at 20,20 inside it, and checks
// what input, drawing, clipboard and timer calls do to them. One recording class serves as both
// windows, so a test can show that one heard a message and the other did not. The windows are made
// anew for each test, while capture, key states and the clipboard lie outside them and must be
// reset or cleared by the tests.
struct Seen {
  UINT message;
  int x, y;
};

class Recorder : public CWnd {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_LBUTTONDOWN:
        // Captured on the press, so that the moves and the release that follow come here even
        // outside the window.
        if (captureOnPress) SetCapture();
        [[fallthrough]];
      case WM_MOUSEMOVE:
      case WM_LBUTTONUP:
        seen.push_back({message, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // Released only after the button-up is recorded, which keeps the whole drag with this
        // window.
        if (message == WM_LBUTTONUP && captureOnPress) ReleaseCapture();
        return 0;
      case WM_TIMER:
        timers.push_back(UINT(wParam));
        return 0;
      case WM_SETFONT:
        fontRedraw.push_back(lParam != 0);
        // Only noted here; the base class still has to receive the message to set the font.
        break;
      case WM_IDLEUPDATECMDUI:
        ++stateRounds;
        return 0;
      default:
        break;
    }
    return CWnd::HandleMessage(message, wParam, lParam);
  }
  // Looks for an exact match anywhere in the record; order and repeats do not matter.
  bool Saw(UINT message, int x, int y) const {
    for (const Seen& s : seen)
      if (s.message == message && s.x == x && s.y == y) return true;
    return false;
  }
  bool captureOnPress = true;
  std::vector<Seen> seen;
  std::vector<UINT> timers;
  std::vector<bool> fontRedraw;
  int stateRounds = 0;
};

class InputDrawingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char name[] = "input_drawing_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
  }
  // The child covers 100 by 80 pixels. The condition never holds, so the pump runs for its full
  // time and lets both windows appear before input is sent.
  void SetUp() override {
    ASSERT_TRUE(top.CreateEx(0, "Top", "top", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 200), nullptr, 0));
    ASSERT_TRUE(child.CreateEx(0, "Child", nullptr, WS_CHILD | WS_VISIBLE, CRect(20, 20, 120, 100), &top, 7));
    PumpUntil([] { return false; }, 30);
  }
  // Capture is dropped first, so a test that stopped halfway does not leave it for the next. The
  // child goes with its parent.
  void TearDown() override {
    ReleaseCapture();
    top.DestroyWindow();
  }
  QWindow* Window() { return top.GetWidget()->windowHandle(); }
  Recorder top, child;
};

TEST_F(InputDrawingTest, CapturedWindowHearsMovesAndTheReleaseOutsideIt) {
  ASSERT_NE(Window(), nullptr);
  // Window coordinates: the child's client area starts at 20,20.
  QTest::mousePress(Window(), Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_EQ(GetCapture(), child.GetSafeHwnd());
  QTest::mouseMove(Window(), QPoint(250, 150));
  QTest::mouseRelease(Window(), Qt::LeftButton, {}, QPoint(280, 180));
  EXPECT_TRUE(child.Saw(WM_LBUTTONDOWN, 10, 10));
  // 250,150 in the window less the child's origin 20,20 gives 230,130, well outside its 100 by 80
  // area: captured positions are not cut to the window.
  EXPECT_TRUE(child.Saw(WM_MOUSEMOVE, 230, 130));
  EXPECT_TRUE(child.Saw(WM_LBUTTONUP, 260, 160));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(top.seen.empty()) << "the window under the pointer heard nothing";

  // Captured without a button: moves over another window still come here.
  child.seen.clear();
  // The returned handle is the previous holder of the capture, here none.
  EXPECT_EQ(SetCapture(child.GetSafeHwnd()), nullptr);
  QTest::mouseMove(Window(), QPoint(200, 150));
  EXPECT_TRUE(child.Saw(WM_MOUSEMOVE, 180, 130));
  EXPECT_TRUE(top.seen.empty());
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(InputDrawingTest, KeyStateFollowsRealKeysAndTheTestSetting) {
  child.SetFocus();
  QTest::keyPress(child.GetWidget(), Qt::Key_Control);
  EXPECT_NE(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);
  // The down state is the top bit of a signed 16-bit value, so a held key reads as negative.
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  QTest::keyRelease(child.GetWidget(), Qt::Key_Control);
  EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0);
  SetKeyStateForTesting(VK_SHIFT, true);
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  BYTE table[256];
  ASSERT_TRUE(GetKeyboardState(table));
  EXPECT_EQ(table[VK_SHIFT] & 0x80, 0x80);
  // The setting is not tied to a window, so Shift has to be let go again for the tests that
  // follow.
  SetKeyStateForTesting(VK_SHIFT, false);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  // Codes outside the table of 256 keys read as not pressed.
  EXPECT_EQ(GetKeyState(-1), 0);
  EXPECT_EQ(GetKeyState(300), 0);
}

TEST_F(InputDrawingTest, FontsGiveTheirHeightsToWindowsAndDrawingContexts) {
  CFont large, small;
  LOGFONT log;
  // A negative height asks for the character size without the cell's extra leading, so -20 becomes
  // a pixel size of 20 and the cell height below may be larger.
  log.lfHeight = -20;
  log.lfWeight = FW_BOLD;
  std::strcpy(log.lfFaceName, "Noto Sans CJK JP");
  ASSERT_TRUE(large.CreateFontIndirect(&log));
  log.lfHeight = -10;
  log.lfWeight = FW_NORMAL;
  ASSERT_TRUE(small.CreateFontIndirect(&log));
  LOGFONT back;
  ASSERT_EQ(large.GetLogFont(&back), int(sizeof(LOGFONT)));
  EXPECT_EQ(back.lfHeight, -20);
  EXPECT_EQ(back.lfWeight, FW_BOLD);
  EXPECT_STREQ(back.lfFaceName, "Noto Sans CJK JP");

  EXPECT_NE(child.GetFont(), nullptr) << "a window without a font of its own has the dialog font";
  child.SetFont(&large, false);
  child.SetFont(&large);
  // The second call leaves out the redraw argument, which shows that it defaults to true.
  EXPECT_EQ(child.fontRedraw, (std::vector<bool>{false, true}));
  EXPECT_EQ(child.GetFont(), &large);
  EXPECT_EQ(child.GetWidget()->font().pixelSize(), 20);

  CClientDC dc(&child);
  TEXTMETRIC bigMetrics, smallMetrics;
  dc.SelectObject(&large);
  ASSERT_TRUE(dc.GetTextMetrics(&bigMetrics));
  const CSize bigText = dc.GetTextExtent("音色");
  dc.SelectObject(&small);
  ASSERT_TRUE(dc.GetTextMetrics(&smallMetrics));
  const CSize smallText = dc.GetTextExtent("音色");
  EXPECT_GE(bigMetrics.tmHeight, 20);
  EXPECT_EQ(bigMetrics.tmAscent + bigMetrics.tmDescent, bigMetrics.tmHeight);
  EXPECT_LT(smallMetrics.tmHeight, bigMetrics.tmHeight);
  EXPECT_GT(bigText.cx, smallText.cx);
  EXPECT_EQ(bigMetrics.tmWeight, FW_BOLD);
}

TEST_F(InputDrawingTest, PatternInvertTwiceRestoresThePictureAndPolylinesDraw) {
  CClientDC dc(&child);
  dc.FillSolidRect(CRect(0, 0, 100, 80), RGB(10, 200, 30));
  dc.FillSolidRect(CRect(30, 20, 60, 50), RGB(250, 5, 128));
  // A copy of the pixels, since the drawing below changes the target itself.
  const QImage before = dc.Target()->copy();
  CBrush brush(RGB(0x12, 0x34, 0x56));
  dc.SelectObject(&brush);
  dc.SetViewportOrg(5, 5);  // logical 20,10 lies at device 25,15
  ASSERT_TRUE(dc.PatBlt(20, 10, 40, 30, PATINVERT));
  // Logical 20,10 is device 25,15, on the first fill. For red, 10 ^ 0x12 is 24. Logical 40,30 is
  // device 45,35, inside the second fill, so both backgrounds are checked.
  EXPECT_EQ(dc.GetPixel(20, 10), RGB(10 ^ 0x12, 200 ^ 0x34, 30 ^ 0x56));
  EXPECT_EQ(dc.GetPixel(40, 30), RGB(250 ^ 0x12, 5 ^ 0x34, 128 ^ 0x56));
  EXPECT_EQ(dc.GetPixel(19, 10), RGB(10, 200, 30)) << "nothing outside the rectangle";
  EXPECT_NE(dc.Target()->copy(), before);
  ASSERT_TRUE(dc.PatBlt(20, 10, 40, 30, PATINVERT));
  EXPECT_EQ(dc.Target()->copy(), before);
  // Rectangles past the picture's edge are cut to it.
  ASSERT_TRUE(dc.PatBlt(-50, -50, 1000, 1000, PATINVERT));
  // XOR undoes itself only if both passes touch the same pixels, so the two calls must be cut to
  // the picture alike.
  ASSERT_TRUE(dc.PatBlt(-50, -50, 1000, 1000, PATINVERT));
  EXPECT_EQ(dc.Target()->copy(), before);

  // Back to the origin, so that the points of the path are device pixels again.
  dc.SetViewportOrg(0, 0);
  CPen pen(PS_SOLID, 1, RGB(255, 0, 255));
  dc.SelectObject(&pen);
  const POINT path[] = {{0, 70}, {50, 70}, {50, 75}};
  ASSERT_TRUE(dc.Polyline(path, 3));
  EXPECT_EQ(dc.GetPixel(25, 70), RGB(255, 0, 255));
  EXPECT_EQ(dc.GetPixel(50, 73), RGB(255, 0, 255));
  // A closing edge from 50,75 back to 0,70 would pass x 25 at about y 72.5, so this pixel also
  // shows that the line stays open.
  EXPECT_EQ(dc.GetPixel(25, 72), RGB(10, 200, 30));
  // One point makes no segment, so the call reports failure.
  EXPECT_FALSE(dc.Polyline(path, 1));
}

TEST_F(InputDrawingTest, WaveGoesThroughTheClipboardAsAudioWav) {
  std::string wave = "RIFF";
  // Appends the lowest byte first, as RIFF requires: 16 becomes 10 00 00 00 in hexadecimal.
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) wave += char((v >> (8 * i)) & 0xFF);
  };
  // The RIFF size leaves out its own 8-byte header: 48 bytes in all, less 8, is 40.
  u32(36 + 4);
  wave += "WAVEfmt ";
  u32(16);
  // PCM with one channel. The explicit length keeps the zero bytes, at which a plain literal would
  // end.
  wave += std::string("\x01\x00\x01\x00", 4);
  u32(22050);
  // Bytes per second: 22050 samples of 2 bytes each. The next four bytes repeat this as a block of
  // 2 bytes and 16 bits a sample.
  u32(44100);
  wave += std::string("\x02\x00\x10\x00", 4);
  wave += "data";
  u32(4);
  wave += std::string("\x01\x02\x03\x04", 4);
  ASSERT_EQ(wave.size(), 48u);

  QGuiApplication::clipboard()->clear();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_WAVE));
  EXPECT_EQ(GetClipboardData(CF_WAVE), nullptr) << "not open";
  // Taken before the clipboard changes, so that a later rise can be put down to the change.
  const int rounds = top.stateRounds;

  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, wave.size());
  ASSERT_NE(block, nullptr);
  std::memcpy(GlobalLock(block), wave.data(), wave.size());
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(top.GetSafeHwnd()));
  EXPECT_FALSE(OpenClipboard(top.GetSafeHwnd())) << "one opener at a time";
  ASSERT_TRUE(EmptyClipboard());
  // Once accepted, the block belongs to the clipboard, so the test does not free it.
  EXPECT_EQ(SetClipboardData(CF_WAVE, block), block);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_FALSE(EmptyClipboard()) << "closed";

  EXPECT_TRUE(IsClipboardFormatAvailable(CF_WAVE));
  // Other programs find the same bytes as "audio/wav".
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->data("audio/wav").toStdString(), wave);
  // The update reaches the window through the message loop, so it has to be pumped for, up to the
  // limit.
  PumpUntil([&] { return top.stateRounds > rounds; }, 500);
  EXPECT_GT(top.stateRounds, rounds) << "a clipboard change has the command states asked again";

  ASSERT_TRUE(OpenClipboard(top.GetSafeHwnd()));
  HGLOBAL got = GetClipboardData(CF_WAVE);
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(GlobalSize(got), wave.size());
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(got)), wave.size()), wave);
  GlobalUnlock(got);
  EXPECT_EQ(GetClipboardData(999), nullptr);
  ASSERT_TRUE(CloseClipboard());

  // Emptied by another program: the format is gone.
  QGuiApplication::clipboard()->setText("text");
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_WAVE));
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(GetClipboardData(CF_WAVE), nullptr);
  CloseClipboard();
}

TEST_F(InputDrawingTest, TimerHookListsArmedTimersAndFiresThemOnDemand) {
  ASSERT_EQ(child.SetTimer(1100, 200), 1100u);
  ASSERT_EQ(child.SetTimer(5, 50), 5u);
  // Arming an id again replaces its timer: 5 is listed once, with 75. The expected list is in
  // order of id, not of arming.
  ASSERT_EQ(child.SetTimer(5, 75), 5u);  // armed again with another interval
  std::vector<std::pair<UINT, UINT>> mine;
  // Timers of other windows may be listed too, so only the child's are compared.
  for (const ArmedTimer& t : ArmedTimersForTesting())
    if (t.hwnd == child.GetSafeHwnd()) mine.emplace_back(t.id, t.milliseconds);
  EXPECT_EQ(mine, (std::vector<std::pair<UINT, UINT>>{{5, 75}, {1100, 200}}));
  // Delivered at once, without waiting for the 200 milliseconds, so the record can be checked on
  // the next line.
  EXPECT_TRUE(FireTimerForTesting(child.GetSafeHwnd(), 1100));
  EXPECT_EQ(child.timers, std::vector<UINT>{1100});
  EXPECT_TRUE(child.KillTimer(1100));
  EXPECT_FALSE(FireTimerForTesting(child.GetSafeHwnd(), 1100));
  EXPECT_FALSE(FireTimerForTesting(nullptr, 5));
  // Id 5 is still armed at this point, so its absence afterwards comes from destroying the window
  // and not from KillTimer.
  child.DestroyWindow();
  for (const ArmedTimer& t : ArmedTimersForTesting()) EXPECT_NE(t.id, 5u) << "a destroyed window's timers go";
}

}  // namespace

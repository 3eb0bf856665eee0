// The player on a real X server (the xcb platform, under tools/with_xvfb): the pointer is
// moved and clicked by the X server itself (xdotool), so the menu bar and the boxes are
// reached as a user reaches them, through the window system and its event queue.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include "engine/core/synth_engine.h"
#include "programs/corvane/resources/corvane_ids.h"
#include "programs/corvane/tests/helpers/corvane_harness.h"

using namespace corvane;

namespace {

// Every wait on the X server: long enough for a machine loaded by other builds; a wait
// ends as soon as its condition holds.
constexpr int kXWaitMs = 30000;

bool Playing() { return Engine.PlayerThread.load() != nullptr; }

// Whether the window is mapped and drawn on the X server, so that a click there reaches it.
bool Exposed(QWidget* w) { return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); }

// A click of the first button at a point of the screen, sent through the X server.
void ClickAt(QPoint global) {
  const int status = QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(global.x()),
                                                   QString::number(global.y()), "click", "1"});
  ASSERT_EQ(status, 0) << "xdotool failed";
}
void ClickOn(QWidget* widget, QRect local) { ClickAt(widget->mapToGlobal(local.center())); }

QMenuBar* Bar(CMainFrame& f) { return f.GetWidget()->findChild<QMenuBar*>(); }

// Clicks the menu bar's title and waits for its popup to open.
QMenu* OpenMenu(CMainFrame& f, const QString& title) {
  QMenuBar* bar = Bar(f);
  for (QAction* top : bar->actions())
    if (top->menu() && top->text().startsWith(title)) {
      ClickOn(bar, bar->actionGeometry(top));
      if (CorvaneHarness::PumpUntil([&] { return Exposed(top->menu()); }, kXWaitMs)) return top->menu();
      return nullptr;
    }
  return nullptr;
}

void ChooseItem(QMenu* menu, QAction* item) {
  ClickOn(menu, menu->actionGeometry(item));
  EXPECT_TRUE(CorvaneHarness::PumpUntil([&] { return !menu->isVisible(); }, kXWaitMs));
}

QMessageBox* ShownBox() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

class XcbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QProcess::execute("xdotool", {"version"}) != 0) GTEST_SKIP() << "xdotool is not installed";
    harness.SetIni("Movement", "PlayAuto", "1");
    harness.SetIni("Movement", "TaskbarIcon", "0");
  }
  // Waits until the frame is mapped and drawn on the X server.
  bool Shown() {
    return CorvaneHarness::PumpUntil([&] { return Exposed(harness.Frame()->GetWidget()); }, kXWaitMs);
  }
  CorvaneHarness harness;
};

// A song named on the command line that needs a program the configuration lacks: its box
// stays until the user answers it. First of the tests: a later start in the same process
// finds the engine's instrument tables of the earlier one and raises no box.
TEST_F(XcbTest, MissingInstrumentBoxStaysUntilAnswered) {
  harness.folder().Write("Sonvel.cfg",
                         "dir " VELMO_FREEPATS_DIR "\nbank 0\n0 Tone_000/000_Acoustic_Grand_Piano.pat\n");
  std::string song = SongBytes(30);
  const size_t program = song.find(std::string("\xC0\x00", 2));
  ASSERT_NE(program, std::string::npos);
  song[program + 1] = 5;  // a program the configuration has no patch for
  const std::string path = harness.folder().Write("needs5.mid", song);
  SetMessageBoxHook(nullptr);  // the real box

  QElapsedTimer clock;
  qint64 firstSeen = -1, open = 0;
  bool answered = false;
  // The box runs its own loop; this timer looks at it from inside that loop.
  QTimer watch;
  watch.setInterval(100);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QMessageBox* box = ShownBox();
    if (!box || !Exposed(box) || answered) return;
    if (firstSeen < 0) firstSeen = clock.elapsed();
    open = clock.elapsed() - firstSeen;
    if (open < 2000) return;
    EXPECT_NE(box->text().toStdString().find("音色がありません"), std::string::npos)
        << box->text().toStdString();
    answered = true;
    QPushButton* ok = box->findChild<QPushButton*>();
    ASSERT_TRUE(ok);
    ClickOn(ok, ok->rect());
  });
  clock.start();
  watch.start();
  ASSERT_TRUE(harness.Start({path}));
  ASSERT_TRUE(Shown());
  EXPECT_TRUE(CorvaneHarness::PumpUntil([&] { return answered && !ShownBox(); }, kXWaitMs + 2000));
  watch.stop();
  EXPECT_GE(firstSeen, 0) << "a box was shown";
  EXPECT_GE(open, 2000) << "the box stayed open until it was answered";
  harness.Command(ID_STOP);
}

TEST_F(XcbTest, MenuBarStopsPlaybackAndTheStatusBarItemShowsItsCheck) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  ASSERT_TRUE(harness.Start({harness.WriteSong("long.mid", 60)}));
  CMainFrame& f = *harness.Frame();
  ASSERT_TRUE(Shown());
  ASSERT_TRUE(Playing()) << "PlayAuto plays the named song";

  QMenu* play = OpenMenu(f, "再生");
  ASSERT_TRUE(play);
  ChooseItem(play, MenuBarItem(f, "再生", ID_STOP));
  EXPECT_TRUE(CorvaneHarness::PumpUntil([] { return !Playing(); }, kXWaitMs)) << "再生→停止 stops";

  QAction* status = MenuBarItem(f, "表示", ID_VIEW_STATUS_BAR);
  QMenu* view = OpenMenu(f, "表示");
  ASSERT_TRUE(view);
  EXPECT_TRUE(status->isChecked()) << "the open menu shows the visible bar checked";
  ChooseItem(view, status);
  EXPECT_TRUE(CorvaneHarness::PumpUntil([&] { return !f.m_wndStatusBar.IsWindowVisible(); }, kXWaitMs));
  view = OpenMenu(f, "表示");
  ASSERT_TRUE(view);
  EXPECT_FALSE(status->isChecked()) << "the check follows the hidden bar";
  ChooseItem(view, status);
  EXPECT_TRUE(CorvaneHarness::PumpUntil([&] { return f.m_wndStatusBar.IsWindowVisible(); }, kXWaitMs));
}

// The frame has no sizing border: what it tells the window manager keeps its size fixed
// and offers no maximize button (checked on the X server by fixed_window_hints.sh).
TEST_F(XcbTest, MainWindowTellsTheWindowManagerItsSizeIsFixed) {
  ASSERT_TRUE(harness.Start());
  ASSERT_TRUE(Shown());
  QProcess check;
  check.setProcessChannelMode(QProcess::MergedChannels);
  check.start(VELMO_SOURCE_DIR "/programs/common/tests/fixed_window_hints.sh",
              {QString::number(harness.Frame()->GetWidget()->winId())});
  ASSERT_TRUE(check.waitForFinished(kXWaitMs));
  EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
}

}  // namespace

// The studio on a real X server (the xcb platform, under tools/with_xvfb): it starts with
// the example configuration, shows its window, and ends through its File menu, clicked by
// the X server itself.
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QWindow>

#include "programs/ondrel/tests/helpers/ondrel_harness.h"

namespace {

// Every wait on the X server: long enough for a machine loaded by other builds; a wait
// ends as soon as its condition holds.
constexpr int kXWaitMs = 30000;

// Whether the window is mapped and drawn on the X server, so that a click there reaches it.
bool Exposed(QWidget* w) { return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); }

void ClickOn(QWidget* widget, QRect local) {
  const QPoint global = widget->mapToGlobal(local.center());
  const int status = QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(global.x()),
                                                   QString::number(global.y()), "click", "1"});
  ASSERT_EQ(status, 0) << "xdotool failed";
}

TEST(OndrelXcbTest, StartsWithTheExampleAndEndsByItsMenu) {
  if (QProcess::execute("xdotool", {"version"}) != 0) GTEST_SKIP() << "xdotool is not installed";
  OndrelHarness harness;
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  const std::string example = VELMO_SOURCE_DIR "/examples/Sonvel.cfg";
  harness.SetIni("Sonvel", "CfgFileName", example.c_str());
  ASSERT_TRUE(harness.Start({example}));
  QWidget* window = harness.Frame()->GetWidget();
  ASSERT_TRUE(OndrelHarness::PumpUntil([&] { return Exposed(window); }, kXWaitMs));
  EXPECT_EQ(harness.Doc()->GetPathName(), example);
  EXPECT_EQ(harness.BankLabels(0)[0], "ﾊﾞﾝｸ 0 (128)");

  auto* bar = window->findChild<QMenuBar*>();
  ASSERT_TRUE(bar);
  QAction* file = nullptr;
  for (QAction* top : bar->actions())
    if (top->menu() && top->text().startsWith("ﾌｧｲﾙ")) file = top;
  ASSERT_TRUE(file);
  ClickOn(bar, bar->actionGeometry(file));
  // The item is clicked once its popup is on the screen; a click before that lands on the
  // window under it and closes the popup.
  ASSERT_TRUE(OndrelHarness::PumpUntil([&] { return Exposed(file->menu()); }, kXWaitMs));
  QAction* exit = nullptr;
  for (QAction* a : file->menu()->actions())
    if (a->data().toUInt() == ID_APP_EXIT) exit = a;
  ASSERT_TRUE(exit);
  const HWND frame = harness.FrameHandle();
  ClickOn(file->menu(), file->menu()->actionGeometry(exit));
  EXPECT_TRUE(OndrelHarness::PumpUntil([&] { return !IsWindow(frame); }, kXWaitMs))
      << "the exit item closes the window";
  harness.Finish();
}

}  // namespace

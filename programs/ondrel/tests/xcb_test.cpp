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
  ASSERT_TRUE(OndrelHarness::PumpUntil(
      [&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
  EXPECT_EQ(harness.Doc()->GetPathName(), example);
  EXPECT_EQ(harness.BankLabels(0)[0], "ﾊﾞﾝｸ 0 (128)");

  auto* bar = window->findChild<QMenuBar*>();
  ASSERT_TRUE(bar);
  QAction* file = nullptr;
  for (QAction* top : bar->actions())
    if (top->menu() && top->text().startsWith("ﾌｧｲﾙ")) file = top;
  ASSERT_TRUE(file);
  ClickOn(bar, bar->actionGeometry(file));
  ASSERT_TRUE(OndrelHarness::PumpUntil([&] { return file->menu()->isVisible(); }));
  QAction* exit = nullptr;
  for (QAction* a : file->menu()->actions())
    if (a->data().toUInt() == ID_APP_EXIT) exit = a;
  ASSERT_TRUE(exit);
  const HWND frame = harness.FrameHandle();
  ClickOn(file->menu(), file->menu()->actionGeometry(exit));
  EXPECT_TRUE(OndrelHarness::PumpUntil([&] { return !IsWindow(frame); })) << "the exit item closes the window";
  harness.Finish();
}

}  // namespace

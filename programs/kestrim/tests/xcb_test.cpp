// The editor on a real X server (the xcb platform, under tools/with_xvfb): it starts with a
// patch, shows its window, and ends through its File menu, clicked by the X server itself.
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QWindow>
#include <filesystem>

#include "programs/kestrim/resources/kestrim_ids.h"
#include "programs/kestrim/tests/helpers/kestrim_harness.h"

namespace {

void ClickOn(QWidget* widget, QRect local) {
  const QPoint global = widget->mapToGlobal(local.center());
  const int status = QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(global.x()),
                                                   QString::number(global.y()), "click", "1"});
  ASSERT_EQ(status, 0) << "xdotool failed";
}

TEST(KestrimXcbTest, StartsWithAPatchAndEndsByItsMenu) {
  if (QProcess::execute("xdotool", {"version"}) != 0) GTEST_SKIP() << "xdotool is not installed";
  KestrimHarness harness;
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  TestPatch patch;
  patch.samples.push_back(TestPatchSample().Values16(TestTone(2000, 12000)));
  ASSERT_TRUE(harness.Start({harness.WritePatch("tone.pat", patch)}));
  QWidget* window = harness.Frame()->GetWidget();
  ASSERT_TRUE(KestrimHarness::PumpUntil(
      [&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
  ASSERT_NE(harness.Doc()->Image().bytes, nullptr);

  auto* bar = window->findChild<QMenuBar*>();
  ASSERT_TRUE(bar);
  QAction* file = nullptr;
  for (QAction* top : bar->actions())
    if (top->menu() && top->text().startsWith("ファイル")) file = top;
  ASSERT_TRUE(file);
  ClickOn(bar, bar->actionGeometry(file));
  ASSERT_TRUE(KestrimHarness::PumpUntil([&] { return file->menu()->isVisible(); }));
  QAction* exit = nullptr;
  for (QAction* a : file->menu()->actions())
    if (a->data().toUInt() == ID_APP_EXIT) exit = a;
  ASSERT_TRUE(exit);
  const HWND frame = harness.FrameHandle();
  ClickOn(file->menu(), file->menu()->actionGeometry(exit));
  EXPECT_TRUE(KestrimHarness::PumpUntil([&] { return !IsWindow(frame); }))
      << "the exit item closes the window";
  harness.Finish();
}

}  // namespace

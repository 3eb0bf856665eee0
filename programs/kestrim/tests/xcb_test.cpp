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

TEST(KestrimXcbTest, StartsWithAPatchAndEndsByItsMenu) {
  if (QProcess::execute("xdotool", {"version"}) != 0) GTEST_SKIP() << "xdotool is not installed";
  KestrimHarness harness;
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  TestPatch patch;
  patch.samples.push_back(TestPatchSample().Values16(TestTone(2000, 12000)));
  ASSERT_TRUE(harness.Start({harness.WritePatch("tone.pat", patch)}));
  QWidget* window = harness.Frame()->GetWidget();
  ASSERT_TRUE(KestrimHarness::PumpUntil([&] { return Exposed(window); }, kXWaitMs));
  ASSERT_NE(harness.Doc()->Image().bytes, nullptr);

  auto* bar = window->findChild<QMenuBar*>();
  ASSERT_TRUE(bar);
  QAction* file = nullptr;
  for (QAction* top : bar->actions())
    if (top->menu() && top->text().startsWith("ファイル")) file = top;
  ASSERT_TRUE(file);
  ClickOn(bar, bar->actionGeometry(file));
  // The item is clicked once its popup is on the screen; a click before that lands on the
  // window under it and closes the popup.
  ASSERT_TRUE(KestrimHarness::PumpUntil([&] { return Exposed(file->menu()); }, kXWaitMs));
  QAction* exit = nullptr;
  for (QAction* a : file->menu()->actions())
    if (a->data().toUInt() == ID_APP_EXIT) exit = a;
  ASSERT_TRUE(exit);
  const HWND frame = harness.FrameHandle();
  ClickOn(file->menu(), file->menu()->actionGeometry(exit));
  EXPECT_TRUE(KestrimHarness::PumpUntil([&] { return !IsWindow(frame); }, kXWaitMs))
      << "the exit item closes the window";
  harness.Finish();
}

}  // namespace

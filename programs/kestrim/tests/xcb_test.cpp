// The editor on a real X server (the xcb platform, under tools/with_xvfb): it starts with a
// patch, shows its window, and ends through its File menu, clicked by the X server itself.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <filesystem>

#include "programs/common/tests/helpers/x_server_clicks.h"
#include "programs/kestrim/resources/kestrim_ids.h"
#include "programs/kestrim/tests/helpers/kestrim_harness.h"

namespace {

TEST(KestrimXcbTest, StartsWithAPatchAndEndsByItsMenu) {
  if (!XClicksAvailable()) GTEST_SKIP() << "xdotool is not installed";
  KestrimHarness harness;
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  TestPatch patch;
  patch.samples.push_back(TestPatchSample().Values16(TestTone(2000, 12000)));
  ASSERT_TRUE(harness.Start({harness.WritePatch("tone.pat", patch)}));
  QWidget* window = harness.Frame()->GetWidget();
  ASSERT_TRUE(KestrimHarness::PumpUntil([&] { return Exposed(window); }, kXWaitMs));
  ASSERT_NE(harness.Doc()->Image().bytes, nullptr);

  const HWND frame = harness.FrameHandle();
  ASSERT_NO_FATAL_FAILURE(ClickMenuItemOnX(window, "ファイル", ID_APP_EXIT));
  EXPECT_TRUE(KestrimHarness::PumpUntil([&] { return !IsWindow(frame); }, kXWaitMs))
      << "the exit item closes the window";
  harness.Finish();
}

}  // namespace

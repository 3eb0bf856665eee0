// The studio on a real X server (the xcb platform, under tools/with_xvfb): it starts with
// the example configuration, shows its window, and ends through its File menu, clicked by
// the X server itself.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "programs/common/tests/helpers/x_server_clicks.h"
#include "programs/ondrel/tests/helpers/ondrel_harness.h"

namespace {

TEST(OndrelXcbTest, StartsWithTheExampleAndEndsByItsMenu) {
  if (!XClicksAvailable()) GTEST_SKIP() << "xdotool is not installed";
  OndrelHarness harness;
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  const std::string example = VELMO_SOURCE_DIR "/examples/Sonvel.cfg";
  harness.SetIni("Sonvel", "CfgFileName", example.c_str());
  ASSERT_TRUE(harness.Start({example}));
  QWidget* window = harness.Frame()->GetWidget();
  ASSERT_TRUE(OndrelHarness::PumpUntil([&] { return Exposed(window); }, kXWaitMs));
  EXPECT_EQ(harness.Doc()->GetPathName(), example);
  EXPECT_EQ(harness.BankLabels(0)[0], "ﾊﾞﾝｸ 0 (128)");

  const HWND frame = harness.FrameHandle();
  ASSERT_NO_FATAL_FAILURE(ClickMenuItemOnX(window, "ﾌｧｲﾙ", ID_APP_EXIT));
  EXPECT_TRUE(OndrelHarness::PumpUntil([&] { return !IsWindow(frame); }, kXWaitMs))
      << "the exit item closes the window";
  harness.Finish();
}

}  // namespace

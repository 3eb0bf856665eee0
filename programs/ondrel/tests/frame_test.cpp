// The studio as it starts: the configuration it shows, the window's picture, the bars, the
// close with unsaved changes, and the placement that a restart keeps.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <fstream>

#include "engine/core/synth_engine.h"
#include "programs/ondrel/CFileListView.h"
#include "programs/ondrel/CTreeBankView.h"
#include "programs/ondrel/resources/ondrel_ids.h"
#include "programs/ondrel/tests/helpers/ondrel_harness.h"

namespace {

const std::string kExample = VELMO_SOURCE_DIR "/examples/Sonvel.cfg";

class OndrelFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetActiveCodePageForTesting(CodePage::Utf8);
    harness.SetIni("Sonvel", "CfgFileName", kExample.c_str());
  }
  OndrelHarness harness;
};

TEST_F(OndrelFrameTest, ShowsTheConfiguredBanksAndItsPicture) {
  ASSERT_TRUE(harness.Start());
  CMainFrame& frame = *harness.Frame();
  frame.MoveWindow(CRect(0, 0, 900, 600));
  // Only the two sets that the example fills carry a count.
  for (int kind = 0; kind < 2; ++kind) {
    const std::vector<std::string> labels = harness.BankLabels(kind);
    ASSERT_EQ(labels.size(), 128u);
    for (int b = 0; b < 128; ++b) {
      const std::string plain = (kind == 0 ? "ﾊﾞﾝｸ " : "ﾌﾟﾛｸﾞﾗﾑ ") + std::to_string(b);
      const std::string expected = b == 0 ? plain + (kind == 0 ? " (128)" : " (63)") : plain;
      EXPECT_EQ(labels[size_t(b)], expected);
    }
  }
  harness.ClickTab(1);
  EXPECT_EQ(frame.m_wndTabView.PageShown(), 1);
  harness.ClickBank(0, 0);
  EXPECT_EQ(frame.BankTree()->SelectedKind(), 0);
  EXPECT_EQ(frame.ToneList()->GetListCtrl().GetItemCount(), 128);
  OndrelHarness::PumpFor(50);
  ExpectMatchesReference(frame.GetWidget()->grab().toImage(), "ondrel_main_window", "ondrel_frame_test");
  EXPECT_TRUE(harness.Finish());
}

}  // namespace

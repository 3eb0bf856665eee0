// The studio's settings sheet and channel dialog driven as a user drives them: the pages in
// their studio forms, the channel defaults of the 32-channel build, and a reload that fails.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "engine/core/synth_engine.h"
#include "programs/common/CDialogMidiChannel.h"
#include "programs/common/settings_pages.h"
#include "programs/common/tests/helpers/page_controls.h"
#include "programs/ondrel/resources/ondrel_ids.h"
#include "programs/ondrel/tests/helpers/ondrel_harness.h"

namespace {

using namespace settings_ids;
const std::string kExample = VELMO_SOURCE_DIR "/examples/Sonvel.cfg";

// The program starts with the example file as its argument, so the document already carries that
// name when a test begins. TearDown clears the dialog hook because it is set by a free function
// and is not part of the harness.
class OndrelSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetActiveCodePageForTesting(CodePage::Utf8);
    harness.SetIni("Sonvel", "CfgFileName", kExample.c_str());
    ASSERT_TRUE(harness.Start({kExample}));
  }
  void TearDown() override { SetModalDialogHook(nullptr); }
  // Opens the settings sheet; the user's actions run in it, then the answer.
  void Settings(const std::function<int(CPropertySheet&)>& user) {
    SetModalDialogHook([&](CDialog& dialog) { return user(dynamic_cast<CPropertySheet&>(dialog)); });
    harness.Command(ondrel::ID_SETTINGS);
    SetModalDialogHook(nullptr);
  }
  // Presses OK after the user's action, so what was clicked is committed by the time this returns.
  void Channels(const std::function<void(CDialog&)>& user) {
    SetModalDialogHook([&](CDialog& dialog) {
      user(dialog);
      Click(&dialog, IDOK);
      return int(IDOK);
    });
    harness.Command(ondrel::ID_MIDI_CHANNELS);
    SetModalDialogHook(nullptr);
  }
  OndrelHarness harness;
};

TEST_F(OndrelSettingsTest, PagesInTheStudioFormsAndTheirPictures) {
  const char* const pictures[] = {"ondrel_settings_general", "ondrel_settings_output",
                                  "ondrel_settings_synthesis", "ondrel_settings_environment"};
  for (int i = 0; i < 4; ++i)
    Settings([&](CPropertySheet& sheet) {
      // Each page gets a sheet of its own that ends in a cancel, so the path swapped in for the
      // picture of page 0 is not applied.
      CPropertyPageZem* page = ShowPage(sheet, i);
      OndrelHarness::PumpFor(30);
      // The comparison can fail only on page 0; for the other pages i == 0 already makes the left
      // side false.
      EXPECT_EQ(page->GetDlgItem(IDC_FREE_INST) != nullptr && i == 0, false) << "no memory option";
      if (i == 1) {
        EXPECT_EQ(page->GetDlgItem(IDC_OUTPUT_KIND), nullptr);
        EXPECT_EQ(page->GetDlgItem(IDC_OUTPUT_BROWSE), nullptr);
        EXPECT_EQ(page->GetDlgItem(ondrel::kStudio24Bit)->GetWindowText(), "24 bit");
        EXPECT_TRUE(page->GetDlgItem(ondrel::kStudio24Bit)->IsWindowEnabled());
      }
      if (i == 3) {
        EXPECT_EQ(page->GetDlgItem(IDC_TASKBAR_ICON), nullptr);
      }
      // The picture must not depend on where the sources were checked out.
      if (i == 0) {
        EXPECT_EQ(page->GetDlgItem(IDC_CFG_FILE)->GetWindowText(), kExample);
        page->GetDlgItem(IDC_CFG_FILE)->SetWindowText("/usr/share/velmo/Sonvel.cfg");
        OndrelHarness::PumpFor(10);
      }
      ExpectMatchesReference(sheet.GetWidget()->grab().toImage(), pictures[i], "ondrel_settings_test");
      return int(IDCANCEL);
    });
}

TEST_F(OndrelSettingsTest, TwentyFourBitChosenOnTheOutputPage) {
  Settings([](CPropertySheet& sheet) {
    CPropertyPageZem* output = ShowPage(sheet, 1);
    // The choices are made on the page, but they reach Engine.Params only through the sheet's OK.
    Click(output, ondrel::kStudio24Bit);
    Click(output, IDC_STEREO);
    Click(&sheet, IDOK);
    return int(IDOK);
  });
  EXPECT_EQ(EncodingWidthCode(Engine.Params.Encoding), 2);
  EXPECT_EQ(Engine.Params.Encoding & EncodingStereo, EncodingStereo);
}

TEST_F(OndrelSettingsTest, ChannelDefaultsMakeChannelsTenAndTwentySixDrums) {
  Channels([](CDialog& d) {
    // Two rows per group: the third port's boxes are not there.
    EXPECT_EQ(d.GetDlgItem(CDialogMidiChannel::DrumId(32)), nullptr);
    Click(&d, 1008);  // clear the first drum row
    Click(&d, 1016);  // and the second
  });
  // Both masks start from a cleared state, so the values after the defaults button can only come
  // from that button.
  EXPECT_EQ(DrumChannelMask, ChannelMask(0));
  EXPECT_EQ(DefaultDrumsFlag, 0);
  Channels([](CDialog& d) {
    Click(&d, CDialogMidiChannel::IDC_DEFAULTS);
    OndrelHarness::PumpFor(30);
    ExpectMatchesReference(d.GetWidget()->grab().toImage(), "ondrel_midi_channel", "ondrel_settings_test");
  });
  // Bit n stands for channel n + 1: 0x200 is bit 9, channel 10, and 0x2000000 is bit 25, channel
  // 26.
  EXPECT_EQ(DrumChannelMask, ChannelMask(0x2000200));
  EXPECT_EQ(DefaultDrumMask, ChannelMask(0x2000200));
  EXPECT_EQ(DefaultDrumsFlag, 1);
  EXPECT_EQ(MutedChannelMask, ChannelMask(0));
}

TEST_F(OndrelSettingsTest, AFailedReloadLeavesTheDocumentNamingNoFile) {
  COndrelDoc& doc = *harness.Doc();
  ASSERT_EQ(doc.GetPathName(), kExample);
  const std::string missing = harness.folder() / "missing.cfg";
  Settings([&](CPropertySheet& sheet) {
    Type(ShowPage(sheet, 0), IDC_CFG_FILE, missing.c_str());
    Click(&sheet, IDOK);
    return int(IDOK);
  });
  bool told = false;
  // Looks through all recorded boxes, so other messages before or after this one do not matter.
  for (const MessageBoxCall& box : harness.boxes) told |= box.text == "コンフィグファイルを読み込むことが出来ません";
  EXPECT_TRUE(told);
  // The engine keeps the name that was typed, although the document gives up its own.
  EXPECT_EQ(std::string(Engine.CfgFileName), missing);
  EXPECT_EQ(doc.GetPathName(), "") << "the banks hold a failed parse";
  EXPECT_EQ(doc.ConfigPath, "");
  // Saving now asks for a name instead of writing over the example.
  bool asked = false;
  // Returning false cancels the dialog, so the test learns that a name was asked for without a
  // file being written.
  harness.fileDialog = [&](FileDialogCall&) {
    asked = true;
    return false;
  };
  doc.SetModifiedFlag(true);
  harness.Command(ID_FILE_SAVE);
  EXPECT_TRUE(asked);
  // Takes the mark back so that closing the document has no change to ask about.
  doc.SetModifiedFlag(false);
}

TEST_F(OndrelSettingsTest, ANewConfigurationFileIsLoadedAndNamed) {
  // One bank with one tone is enough to tell this file from the example: the label's count becomes
  // 1. No a.pat is written, so loading must get by with the name alone.
  const std::string small = harness.folder().Write("small.cfg", "bank 0\n0 a.pat\n");
  Settings([&](CPropertySheet& sheet) {
    Type(ShowPage(sheet, 0), IDC_CFG_FILE, small.c_str());
    Click(&sheet, IDOK);
    return int(IDOK);
  });
  EXPECT_EQ(harness.Doc()->GetPathName(), small);
  EXPECT_EQ(harness.Doc()->ConfigPath, small);
  EXPECT_EQ(harness.BankLabels(0)[0], "ﾊﾞﾝｸ 0 (1)");
}

}  // namespace

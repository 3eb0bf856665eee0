// The settings sheet in the running editor: the environment page shows what the frame read
// from the ini file at start, and what OK stores there goes back into the file at exit.
#include "programs/common/tests/helpers/page_controls.h"
#include "programs/kestrim/tests/helpers/kestrim_harness.h"

namespace {

using Env = CPropertyEnvironment;

TEST(SettingsRestart, TheEnvironmentPageComesFromTheIniAndGoesBackAtExit) {
  KestrimHarness harness;
  harness.SetIni("Environment", "SaveMovement", "0");
  harness.SetIni("Environment", "CompareInstrument", "/patches/compare.pat");
  ASSERT_TRUE(harness.Start());
  EXPECT_EQ(harness.Doc()->options.LowPass, 0) << "the options start from their defaults";
  SetModalDialogHook([](CDialog& dialog) {
    auto& sheet = static_cast<CPropertySheet&>(dialog);
    Click(ShowPage(sheet, 2), CPropertyFilter::IDC_LOW_PASS);
    CPropertyPageZem* env = ShowPage(sheet, 4);
    EXPECT_TRUE(Checked(env, Env::IDC_SAVE_WINDOW));
    EXPECT_FALSE(Checked(env, Env::IDC_SAVE_MOVEMENT));
    EXPECT_EQ(env->GetDlgItemText(Env::IDC_COMPARE), "/patches/compare.pat");
    Click(env, Env::IDC_SAVE_MOVEMENT);
    Type(env, Env::IDC_COMPARE, "/patches/other.pat");
    Click(&sheet, IDOK);
    return int(IDCANCEL);
  });
  harness.Command(CKestrimDoc::ID_SETTINGS);
  SetModalDialogHook(nullptr);
  EXPECT_EQ(harness.Doc()->options.LowPass, 1);
  EXPECT_EQ(harness.Frame()->SaveMovement, 1);
  EXPECT_EQ(theApp.m_compareInstrument, "/patches/other.pat");
  ASSERT_TRUE(harness.Finish());
  EXPECT_EQ(harness.Ini("Environment", "SaveMovement"), "1");
  EXPECT_EQ(harness.Ini("Environment", "CompareInstrument"), "/patches/other.pat");
}

}  // namespace

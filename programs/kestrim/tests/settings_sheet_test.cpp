// The settings sheet through its real controls: the pages' order, the combos their check
// boxes enable, the rate and number texts cleaned as they are typed, the comment's limit,
// OK storing every page and Cancel keeping every value, and the environment page's values
// going to their holder.
#include <QLineEdit>

#include "platform/ui/ui.h"
#include "programs/common/tests/helpers/page_controls.h"
#include "programs/kestrim/CKestrimDoc.h"
#include "programs/kestrim/tests/helpers/test_document.h"

namespace {

using Conv = CPropertyConfiguration;
using Filter = CPropertyFilter;
using All = CPropertyConfigurationAll;
using Env = CPropertyEnvironment;

// Holds the environment settings in memory and counts the stores, so a test can tell that Cancel
// stored nothing, which equal values alone wouldn't show. The two flags start at 1 and 0, so a
// page that mixed them up would fail.
class MemoryEnvironment : public EnvironmentSettingsHolder {
 public:
  EnvironmentSettings Environment() const override { return settings; }
  void SetEnvironment(const EnvironmentSettings& s) override { settings = s, ++stores; }
  EnvironmentSettings settings{1, 0, "/patches/compare.pat"};
  int stores = 0;
};

class SettingsSheetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static, because a Qt application object needs its argument array for as long as it lives,
    // longer than this function runs.
    static char name[] = "kestrim_settings_sheet_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
  }
  void SetUp() override { doc.SetEnvironmentHolder(&environment); }
  // The hooks outlast a single test, so each one clears them; a hook left behind would act on the
  // next test's dialogs with captures that are gone.
  void TearDown() override {
    SetModalDialogHook(nullptr);
    SetFileDialogHook(nullptr);
  }
  // The settings command with the user acting on the sheet.
  void Settings(const std::function<void(CPropertySheet&)>& user) {
    // The lambda holds user by reference, so the sheet has to run inside HandleMessage below,
    // before Settings returns. A test that wants its values stored clicks IDOK on the sheet
    // itself; the IDCANCEL returned afterwards must not undo that.
    SetModalDialogHook([&](CDialog& dialog) {
      user(static_cast<CPropertySheet&>(dialog));
      return int(IDCANCEL);
    });
    doc.HandleMessage(WM_COMMAND, CKestrimDoc::ID_SETTINGS, 0);
  }
  static std::string ComboText(CWnd* page, UINT id) { return Combo(page, id)->currentText().toStdString(); }
  // Typing over the whole text, as a user does who selects it first: the first key replaces
  // it, so the text is never empty on the way (an empty rate would show 1 at once).
  static void TypeOver(CWnd* page, UINT id, const char* text) {
    QLineEdit* edit = Combo(page, id)->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromUtf8(text));
  }

  CKestrimDoc doc;
  MemoryEnvironment environment;
};

TEST_F(SettingsSheetTest, TheControlsCleanTheirTextsAndOkStoresEveryPage) {
  Settings([&](CPropertySheet& sheet) {
    ASSERT_EQ(sheet.GetPageCount(), 5);
    const char* titles[] = {"データ変換(全体)", "データ変換", "フィルタ", "読み込み/保存", "環境"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sheet.TabBar()->tabText(i).toStdString(), titles[i]);
    CPropertyPageZem* all = sheet.GetActivePage();
    EXPECT_EQ(all->GetDlgItemText(All::IDC_COMMENT), ConversionOptions::DefaultCommentText());
    Type(all, All::IDC_COMMENT, std::string(61, 'c').c_str());
    EXPECT_EQ(all->GetDlgItemText(All::IDC_COMMENT), std::string(60, 'c')) << "the 61st character is refused";
    Click(all, All::IDC_SORT_BY_PITCH);

    CPropertyPageZem* conversion = ShowPage(sheet, 1);
    EXPECT_TRUE(conversion->GetDlgItem(Conv::IDC_FIND_NOISE)->GetWidget()->isHidden());
    EXPECT_EQ(ComboText(conversion, Conv::IDC_FIXED_RATE_HZ), "44100");
    EXPECT_FALSE(conversion->GetDlgItem(Conv::IDC_FIXED_RATE_HZ)->IsWindowEnabled());
    Click(conversion, Conv::IDC_FIXED_RATE);
    EXPECT_TRUE(conversion->GetDlgItem(Conv::IDC_FIXED_RATE_HZ)->IsWindowEnabled());
    // Deleting the whole text at one stroke leaves an empty rate, which is replaced by 1. Nothing
    // is typed afterwards, so 1 is also the value OK stores in FixedRateHz.
    QLineEdit* fixed = Combo(conversion, Conv::IDC_FIXED_RATE_HZ)->lineEdit();
    fixed->selectAll();
    fixed->del();
    EXPECT_EQ(ComboText(conversion, Conv::IDC_FIXED_RATE_HZ), "1") << "an empty rate shows 1";
    Click(conversion, Conv::IDC_DOUBLE_RATE);
    // Keys arrive one at a time and the text is cleaned on the way: 9, 96, 960 and 9600 pass,
    // 96000 is over the limit and becomes 65535.
    TypeOver(conversion, Conv::IDC_DOUBLE_RATE_HZ, "96000");
    EXPECT_EQ(ComboText(conversion, Conv::IDC_DOUBLE_RATE_HZ), "65535");
    Click(conversion, Conv::IDC_HALF_RATE);
    Choose(conversion, Conv::IDC_HALF_RATE_HZ, "16000");

    CPropertyPageZem* filter = ShowPage(sheet, 2);
    EXPECT_FALSE(filter->GetDlgItem(Filter::IDC_SEMITONES)->IsWindowEnabled());
    Click(filter, Filter::IDC_PITCH_SHIFT);
    // A minus sign alone must survive as the first key, or no negative number could be typed. In
    // -99 below, -9 passes and the second 9 brings the value to -60.
    TypeOver(filter, Filter::IDC_SEMITONES, "-24");
    EXPECT_EQ(ComboText(filter, Filter::IDC_SEMITONES), "-24");
    TypeOver(filter, Filter::IDC_SEMITONES, "-99");
    EXPECT_EQ(ComboText(filter, Filter::IDC_SEMITONES), "-60");
    Click(filter, Filter::IDC_LOW_PASS);
    TypeOver(filter, Filter::IDC_LOW_PASS_HZ, "8000x");
    EXPECT_EQ(ComboText(filter, Filter::IDC_LOW_PASS_HZ), "8000");

    Click(ShowPage(sheet, 3), CPropertyLoadSave::IDC_CONVERT_ENABLED);
    CPropertyPageZem* env = ShowPage(sheet, 4);
    EXPECT_TRUE(Checked(env, Env::IDC_SAVE_WINDOW));
    EXPECT_FALSE(Checked(env, Env::IDC_SAVE_MOVEMENT));
    EXPECT_EQ(env->GetDlgItemText(Env::IDC_COMPARE), "/patches/compare.pat");
    // The file dialog is answered here: the hook checks that Browse opens it on the path now in
    // the field, then supplies another one, and true stands for a confirmed choice.
    SetFileDialogHook([](FileDialogCall& call) {
      EXPECT_TRUE(call.open);
      EXPECT_EQ(call.fileName, "/patches/compare.pat");
      EXPECT_EQ(call.defaultExtension, "*.pat");
      call.chosen = {"/patches/other.pat"};
      return true;
    });
    Click(env, Env::IDC_BROWSE);
    EXPECT_EQ(env->GetDlgItemText(Env::IDC_COMPARE), "/patches/other.pat");
    Click(env, Env::IDC_SAVE_MOVEMENT);
    // Page 4 is the active one now; OK must store the changes on pages 0 to 3 as well.
    Click(&sheet, IDOK);
  });
  const ConversionOptions& o = doc.options;
  EXPECT_EQ(o.CommentText, std::string(60, 'c'));
  EXPECT_EQ(o.SortByPitch, 1);
  EXPECT_EQ(o.FixedRate, 1);
  EXPECT_EQ(o.FixedRateHz, 1);
  EXPECT_EQ(o.DoubleRate, 1);
  EXPECT_EQ(o.DoubleRateThreshold, 65535);
  EXPECT_EQ(o.HalfRateThreshold, 16000);
  EXPECT_EQ(o.PitchShift, 1);
  EXPECT_EQ(o.PitchShiftSemitones, -60);
  EXPECT_EQ(o.LowPassHz, 8000);
  EXPECT_EQ(o.ConvertEnabled, 1);
  EXPECT_EQ(environment.settings.compareInstrument, "/patches/other.pat");
  EXPECT_EQ(environment.settings.saveMovement, 1);
  EXPECT_EQ(environment.settings.saveWindow, 1);

  // The sheet opens on the values it stored.
  Settings([&](CPropertySheet& sheet) {
    CPropertyPageZem* conversion = ShowPage(sheet, 1);
    // The check box comes back on from the stored options, so its combo has to be enabled without
    // a click.
    EXPECT_TRUE(conversion->GetDlgItem(Conv::IDC_DOUBLE_RATE_HZ)->IsWindowEnabled());
    EXPECT_EQ(ComboText(conversion, Conv::IDC_DOUBLE_RATE_HZ), "65535");
    EXPECT_EQ(ComboText(ShowPage(sheet, 2), Filter::IDC_SEMITONES), "-60");
    Click(&sheet, IDCANCEL);
  });
}

TEST_F(SettingsSheetTest, CancelKeepsEveryValueAndANewDocumentStartsFromTheDefaults) {
  doc.options.LowPassHz = 12000;
  // Taken after LowPassHz was set, this copy is the reference for the option boxes clicked below;
  // the environment page is checked through its holder.
  const ConversionOptions before = doc.options;
  Settings([&](CPropertySheet& sheet) {
    Click(sheet.GetActivePage(), All::IDC_SET_COMMENT);
    CPropertyPageZem* filter = ShowPage(sheet, 2);
    EXPECT_EQ(ComboText(filter, Filter::IDC_LOW_PASS_HZ), "12000");
    Click(filter, Filter::IDC_LOW_PASS);
    Click(ShowPage(sheet, 4), Env::IDC_SAVE_WINDOW);
    Click(&sheet, IDCANCEL);
  });
  EXPECT_EQ(doc.options.SetComment, before.SetComment);
  EXPECT_EQ(doc.options.LowPass, before.LowPass);
  EXPECT_EQ(doc.options.LowPassHz, 12000);
  // The count proves that SetEnvironment wasn't called at all; saveWindow would also still be 1
  // after a store of the old value.
  EXPECT_EQ(environment.stores, 0);
  EXPECT_EQ(environment.settings.saveWindow, 1);

  // Nothing of the options is kept anywhere: the next start begins from the defaults.
  CKestrimDoc next;
  const ConversionOptions defaults;
  EXPECT_EQ(next.options.LowPassHz, defaults.LowPassHz);
  EXPECT_EQ(next.options.FixedRateHz, 44100);
  EXPECT_EQ(next.options.PitchShiftSemitones, 0);
  EXPECT_EQ(next.options.CommentText, defaults.CommentText);
}

TEST(SettingsTexts, RateAndNumberTextsAreCleaned) {
  // The rate text loses what isn't a digit, so -7 becomes 7, while the range 1 to 65535 reads the
  // minus sign and raises -7 to 1. An empty text or a lone minus becomes 1 in both, but stays as
  // it is for -60 to 60, where it can be the start of a number still being typed.
  struct {
    const char* text;
    const char* rate;
    const char* lowPass;    // 1 .. 65535
    const char* semitones;  // -60 .. 60
  } cases[] = {{"", "1", "1", ""},
               {"0", "1", "1", "0"},
               {"-", "1", "1", "-"},
               {"-7", "7", "1", "-7"},
               {"96000", "65535", "65535", "60"},
               {"22a05", "2205", "2205", "60"},
               {"-61", "61", "1", "-60"},
               {"44100", "44100", "44100", "60"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SanitizeRateText(c.text), c.rate);
    EXPECT_EQ(SanitizeNumberText(c.text, 1, 65535), c.lowPass);
    EXPECT_EQ(SanitizeNumberText(c.text, -60, 60), c.semitones);
  }
}

}  // namespace

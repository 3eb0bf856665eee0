/*
 * Builds the five pages of the settings sheet and carries the conversion options and the
 * environment settings through them. Each page's constructor registers the dialog templates and
 * hands CKestrimSettingsPage its pairs of check box and combo box and the cleaning rules for typed
 * numbers; the shared class then enables the combos and corrects what is typed. RunSettingsSheet
 * copies the options into the pages' members, runs the sheet, and copies them back only after OK.
 * Inside the pages rates and semitones stay texts, so a half-typed number can exist; they become
 * integers on the way back.
 */
#include "programs/kestrim/kestrim_settings_pages.h"

#include <cstdlib>

#include "platform/ui/dialog_shorthands.h"
#include "programs/common/CExFileDialog.h"
#include "programs/kestrim/header_exchange.h"

namespace {

using namespace dialog_shorthands;
using All = CPropertyConfigurationAll;
using Conv = CPropertyConfiguration;
using Filter = CPropertyFilter;
using LoadSave = CPropertyLoadSave;
using Env = CPropertyEnvironment;

// Suggestions only, since other rates can be typed; each text lies within 1..65535 and fits
// kComboLimit.
constexpr const char* kRateItems[] = {"11025", "12000", "16000", "22050", "24000", "32000", "44100", "48000"};
// CBS_DROPDOWN has an edit field that takes any text, which is why the pages need cleaning rules.
constexpr DWORD kRateCombo = CBS_DROPDOWN | WS_VSCROLL | kTab;
// Five characters hold "65535", the highest rate, and "-60", the lowest pitch shift.
constexpr int kComboLimit = 5;

// Frames and labels share id 0, as no code here looks them up.
DialogItemTemplate Group(const char* text, int x, int y, int cx, int cy) {
  return {0, "BUTTON", text, x, y, cx, cy, BS_GROUPBOX | kVisible};
}
DialogItemTemplate Check(UINT id, const char* text, int x, int y, int cx = 120) {
  return {id, "BUTTON", text, x, y, cx, 10, kCheck};
}
// A combo box's template height covers its dropped list too, hence 100 for a field of one line.
DialogItemTemplate Combo(UINT id, int x, int y) { return {id, "COMBOBOX", "", x, y, 44, 100, kRateCombo}; }
// The text sits 2 units below the given y, so a label made with its combo's y lines up with the
// check box of that row: 33 becomes 35.
DialogItemTemplate Label(const char* text, int x, int y) {
  return {0, "STATIC", text, x, y + 2, 40, 8, SS_LEFT | kVisible};
}

// Built at the first call and kept until the program ends, since Register hands out its address.
const ResourceTable& Table() {
  static const ResourceTable table = [] {
    ResourceTable t;
    // A new control needs its row here and also a line in the page's DoDataExchange and in
    // RunSettingsSheet, or its setting is never carried.
    t.dialogs[All::IDD] = {"データ変換(全体)",
                           0,
                           0,
                           220,
                           150,
                           kPage,
                           {Group("コメント", 7, 7, 206, 54),
                            Check(All::IDC_SET_COMMENT, "設定", 15, 19, 60),
                            Check(All::IDC_SET_IF_CHANGED, "変更があれば設定", 80, 19, 120),
                            {All::IDC_COMMENT, "EDIT", "", 15, 35, 190, 12, kEdit},
                            Group("音色ファイル", 7, 67, 206, 28),
                            Check(All::IDC_CRLF_TO_CR, "CRLF->CR 変換", 15, 79, 90),
                            Check(All::IDC_SORT_BY_PITCH, "音程順にソート", 110, 79, 90),
                            Group("サイズ縮小", 7, 101, 206, 28),
                            Check(All::IDC_SINGLE_TONE, "単一音(C4に近い音)", 15, 113, 150)}};
    // This page is 190 units high where the others have 150, because its second group reaches down
    // to 73 + 110 = 183.
    t.dialogs[Conv::IDD] = {"データ変換",
                            0,
                            0,
                            220,
                            190,
                            kPage,
                            {Group("変換", 7, 7, 206, 60),
                             Check(Conv::IDC_SIGNED, "Signed データ", 15, 19, 90),
                             Check(Conv::IDC_16BIT, "16Bit データ", 110, 19, 90),
                             Check(Conv::IDC_FIXED_RATE, "固定レート", 15, 35, 90),
                             Combo(Conv::IDC_FIXED_RATE_HZ, 110, 33),
                             Label("Hz", 158, 33),
                             Check(Conv::IDC_DOUBLE_RATE, "２倍のレート", 15, 51, 90),
                             Combo(Conv::IDC_DOUBLE_RATE_HZ, 110, 49),
                             Label("Hz 以上", 158, 49),
                             Group("サイズ縮小", 7, 73, 206, 110),
                             Check(Conv::IDC_REMOVE_EXTRA, "不要なデータを削除", 15, 85, 190),
                             Check(Conv::IDC_TRIM_QUIET, "先頭末尾の小音な連続データを削除", 15, 99, 190),
                             Check(Conv::IDC_SHORTEN_AFTER_LOOP, "ループの後のデータを短く", 15, 113, 190),
                             Check(Conv::IDC_REDUCE_RATE, "サンプリングレートを下げる", 15, 127, 190),
                             Check(Conv::IDC_HALF_RATE, "1/2倍のレート", 15, 143, 90),
                             Combo(Conv::IDC_HALF_RATE_HZ, 110, 141),
                             Label("Hz 以下", 158, 141),
                             Check(Conv::IDC_8BIT, "8Bit データ", 15, 159, 90),
                             // Kept in the template though nothing shows it or reads it.
                             {Conv::IDC_FIND_NOISE, "BUTTON", "ノイズを探す", 110, 159, 90, 10,
                              BS_AUTOCHECKBOX | WS_CHILD | WS_TABSTOP}}};
    // Standing side by side does not tie a check box to its combo; the pairs given to
    // CPropertyFilter's constructor do.
    t.dialogs[Filter::IDD] = {
        "フィルタ",
        0,
        0,
        220,
        150,
        kPage,
        {Group("変換", 7, 7, 206, 44), Check(Filter::IDC_LOW_PASS, "ローパス", 15, 19, 90),
         Combo(Filter::IDC_LOW_PASS_HZ, 110, 17), Label("Hz", 158, 17),
         Check(Filter::IDC_PITCH_SHIFT, "ピッチシフト", 15, 35, 90), Combo(Filter::IDC_SEMITONES, 110, 33),
         Label("半音", 158, 33)}};
    t.dialogs[LoadSave::IDD] = {
        "読み込み/保存",
        0,
        0,
        220,
        150,
        kPage,
        {Group("変換", 7, 7, 206, 54), Check(LoadSave::IDC_CONVERT_ENABLED, "読み込み時に変換", 15, 19, 190),
         Check(LoadSave::IDC_SAVE_AFTER_CONVERT, "変換後保存", 15, 33, 190),
         Check(LoadSave::IDC_RECURSIVE, "ディレクトリを再帰的に検索", 15, 47, 190),
         Group("補正", 7, 67, 206, 28),
         Check(LoadSave::IDC_REPAIR_MARKS_MODIFIED, "不正なデータの補正を修正", 15, 79, 190)}};
    t.dialogs[Env::IDD] = {"環境",
                           0,
                           0,
                           220,
                           150,
                           kPage,
                           {Group("終了時", 7, 7, 206, 40),
                            Check(Env::IDC_SAVE_WINDOW, "ウインドウ位置の保存", 15, 19, 190),
                            Check(Env::IDC_SAVE_MOVEMENT, "動作状態の保存", 15, 31, 190),
                            Group("比較音色ファイル", 7, 53, 206, 30),
                            {Env::IDC_COMPARE, "EDIT", "", 15, 65, 166, 12, kEdit},
                            {Env::IDC_BROWSE, "BUTTON", "...", 185, 65, 20, 12, BS_PUSHBUTTON | kTab}}};
    return t;
  }();
  return table;
}

// Called by every page's constructor. The static's initialiser runs once, so later pages register
// nothing more; the comma expression only supplies a bool to store.
void Register() {
  static const bool registered = (RegisterResources(&Table()), true);
  (void)registered;
}

// Items are appended, so a second call on the same combo would list each rate twice.
void FillRates(CWnd* page, UINT id) {
  if (auto* combo = static_cast<CComboBox*>(page->GetDlgItem(id)))
    for (const char* item : kRateItems) combo->AddString(item);
}

// Exchanged as text and not as a number, so an unfinished "-" passes here without a message.
void ComboText(CDataExchange* dx, UINT id, std::string& value) {
  DDX_CBString(dx, id, value);
  DDV_MaxChars(dx, id, value, kComboLimit);
}

std::string Number(int value) { return std::to_string(value); }
// Never refuses a text: "-12" gives -12, while "" and "-" give 0.
int Integer(const std::string& text) { return int(LeadingNumber(text, true)); }

// Works in long long so that an overlong typed number is compared with the bounds before anything
// narrows it.
long long Clamped(long long value, long long lowest, long long highest) {
  return value < lowest ? lowest : value > highest ? highest : value;
}

}  // namespace

// "44,100" gives "44100", "99999" gives "65535", and an empty text reads as 0 and so gives "1".
// The result is rebuilt from the number, so leading zeros vanish: "08000" gives "8000".
std::string SanitizeRateText(const std::string& text) {
  std::string digits;
  for (const char c : text)
    if (c >= '0' && c <= '9') digits += c;
  return std::to_string(Clamped(LeadingNumber(digits, false), 1, 65535));
}

// Unlike SanitizeRateText, this keeps a text in range as typed, leading zeros included. With
// -60..60, "-72" becomes "-60", and "1-2" becomes "12" because a minus counts only in the first
// place.
std::string SanitizeNumberText(const std::string& text, int lowest, int highest) {
  std::string kept;
  for (size_t i = 0; i < text.size(); ++i)
    if ((text[i] >= '0' && text[i] <= '9') || (i == 0 && text[i] == '-')) kept += text[i];
  const long long value = LeadingNumber(kept, true);
  // A text without digits has the value 0, so the range decides its fate: with -60..60 an empty
  // text or "-" stays, with 1..65535 it becomes "1".
  const bool digits = kept.find_first_of("0123456789") != std::string::npos;
  // A minus alone, or nothing yet, is the start of a number being typed.
  if (!digits && value >= lowest && value <= highest) return kept;
  if (value < lowest || value > highest) return std::to_string(Clamped(value, lowest, highest));
  return kept;
}

// ---- the pages' shared behaviour --------------------------------------------------------------------

BOOL CKestrimSettingsPage::OnInitDialog() {
  CPropertyPageZem::OnInitDialog();
  // Comes after the base class's initialisation because it reads the check boxes themselves.
  EnableCombos();
  return true;
}

// Looks at the controls and not at the members, so it needs no UpdateData first. A combo whose
// check box is not found is disabled.
void CKestrimSettingsPage::EnableCombos() {
  for (const Switched& s : switched_) {
    auto* box = static_cast<CButton*>(GetDlgItem(s.check));
    if (CWnd* combo = GetDlgItem(s.combo)) combo->EnableWindow(box && box->GetCheck());
  }
}

// Two events are dealt with here: a click on a check box that switches a combo, and typing in a
// combo with a cleaning rule. Returning 1 ends the message; everything else goes on to
// CPropertyPageZem.
LRESULT CKestrimSettingsPage::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && !CommandStateQuery(wParam, lParam)) {
    const UINT id = CommandId(wParam);
    for (const Switched& s : switched_)
      if (Clicked(wParam, s.check)) {
        // Saves all the page's exchanged fields into the members, not the clicked box alone.
        UpdateData(true);
        EnableCombos();
        return 1;
      }
    // The high word holds the notification code. Picking a list item sends CBN_SELCHANGE instead
    // and is not cleaned, so the lists themselves must hold only values in range.
    if (HIWORD(wParam) == CBN_EDITCHANGE)
      for (const Cleaned& c : cleaned_) {
        if (c.combo != id) continue;
        CWnd* combo = GetDlgItem(id);
        const std::string text = combo->GetWindowText();
        const std::string clean =
            c.rate ? SanitizeRateText(text) : SanitizeNumberText(text, c.lowest, c.highest);
        // Setting the text moves the caret, so a text that is already right is left alone and
        // typing goes on undisturbed. Cleaning a cleaned text changes nothing, so a further edit
        // notification would end here.
        if (clean != text) combo->SetWindowText(clean);
        return 1;
      }
  }
  return CPropertyPageZem::HandleMessage(message, wParam, lParam);
}

// ---- the pages ---------------------------------------------------------------------------------------

CPropertyConfigurationAll::CPropertyConfigurationAll() : CKestrimSettingsPage(IDD, {}, {}) { Register(); }

// The same calls serve loading and saving, with dx deciding the direction, as in the other pages'
// DoDataExchange.
void CPropertyConfigurationAll::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, IDC_SET_COMMENT, m_setComment);
  DDX_Check(dx, IDC_SET_IF_CHANGED, m_setCommentIfChanged);
  DDX_Text(dx, IDC_COMMENT, m_commentText);
  // RunSettingsSheet cuts the comment to the same 60, counted in bytes; the two limits belong
  // together.
  DDV_MaxChars(dx, IDC_COMMENT, m_commentText, 60);
  DDX_Check(dx, IDC_CRLF_TO_CR, m_crlfToCr);
  DDX_Check(dx, IDC_SORT_BY_PITCH, m_sortByPitch);
  DDX_Check(dx, IDC_SINGLE_TONE, m_singleTone);
}

// The first list pairs a check box with the combo it enables; the second gives each combo's
// cleaning rule. The true there selects SanitizeRateText, which has its own 1..65535, so the
// bounds written here take effect only with false.
CPropertyConfiguration::CPropertyConfiguration()
    : CKestrimSettingsPage(IDD,
                           {{IDC_FIXED_RATE, IDC_FIXED_RATE_HZ},
                            {IDC_DOUBLE_RATE, IDC_DOUBLE_RATE_HZ},
                            {IDC_HALF_RATE, IDC_HALF_RATE_HZ}},
                           {{IDC_FIXED_RATE_HZ, 1, 65535, true},
                            {IDC_DOUBLE_RATE_HZ, 1, 65535, true},
                            {IDC_HALF_RATE_HZ, 1, 65535, true}}) {
  Register();
}

BOOL CPropertyConfiguration::OnInitDialog() {
  // The lists are filled before the shared initialisation runs, so it finds the combos complete.
  for (const UINT id : {IDC_FIXED_RATE_HZ, IDC_DOUBLE_RATE_HZ, IDC_HALF_RATE_HZ}) FillRates(this, id);
  return CKestrimSettingsPage::OnInitDialog();
}

// The rate texts are exchanged whether or not their check box is on, so a disabled rate keeps its
// value for the next time it is enabled.
void CPropertyConfiguration::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, IDC_SIGNED, m_makeSigned);
  DDX_Check(dx, IDC_16BIT, m_make16Bit);
  DDX_Check(dx, IDC_REMOVE_EXTRA, m_removeExtraData);
  DDX_Check(dx, IDC_SHORTEN_AFTER_LOOP, m_shortenAfterLoop);
  DDX_Check(dx, IDC_TRIM_QUIET, m_trimQuietEnds);
  DDX_Check(dx, IDC_8BIT, m_make8Bit);
  DDX_Check(dx, IDC_REDUCE_RATE, m_reduceRate);
  DDX_Check(dx, IDC_FIXED_RATE, m_fixedRate);
  ComboText(dx, IDC_FIXED_RATE_HZ, m_fixedRateHz);
  DDX_Check(dx, IDC_DOUBLE_RATE, m_doubleRate);
  ComboText(dx, IDC_DOUBLE_RATE_HZ, m_doubleRateThreshold);
  DDX_Check(dx, IDC_HALF_RATE, m_halfRate);
  ComboText(dx, IDC_HALF_RATE_HZ, m_halfRateThreshold);
}

// The false selects SanitizeNumberText with the bounds given here. Semitones may be typed from -60
// to 60, a wider range than the -12 to 12 the list offers.
CPropertyFilter::CPropertyFilter()
    : CKestrimSettingsPage(IDD, {{IDC_LOW_PASS, IDC_LOW_PASS_HZ}, {IDC_PITCH_SHIFT, IDC_SEMITONES}},
                           {{IDC_LOW_PASS_HZ, 1, 65535, false}, {IDC_SEMITONES, -60, 60, false}}) {
  Register();
}

BOOL CPropertyFilter::OnInitDialog() {
  FillRates(this, IDC_LOW_PASS_HZ);
  if (auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_SEMITONES)))
    for (int n = -12; n <= 12; ++n) combo->AddString(Number(n));
  return CKestrimSettingsPage::OnInitDialog();
}

void CPropertyFilter::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, IDC_LOW_PASS, m_lowPass);
  ComboText(dx, IDC_LOW_PASS_HZ, m_lowPassHz);
  DDX_Check(dx, IDC_PITCH_SHIFT, m_pitchShift);
  ComboText(dx, IDC_SEMITONES, m_pitchShiftSemitones);
}

// Both lists are empty: the page has no combo to enable or clean, so the shared handler passes its
// messages on.
CPropertyLoadSave::CPropertyLoadSave() : CKestrimSettingsPage(IDD, {}, {}) { Register(); }

void CPropertyLoadSave::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, IDC_CONVERT_ENABLED, m_convertEnabled);
  DDX_Check(dx, IDC_SAVE_AFTER_CONVERT, m_saveAfterConvert);
  DDX_Check(dx, IDC_RECURSIVE, m_recursiveSearch);
  DDX_Check(dx, IDC_REPAIR_MARKS_MODIFIED, m_repairMarksModified);
}

CPropertyEnvironment::CPropertyEnvironment() : CKestrimSettingsPage(IDD, {}, {}) { Register(); }

// These members belong to the environment settings, not to ConversionOptions, so RunSettingsSheet
// copies them apart from its list of pairs.
void CPropertyEnvironment::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, IDC_SAVE_WINDOW, m_saveWindow);
  DDX_Check(dx, IDC_SAVE_MOVEMENT, m_saveMovement);
  DDX_Text(dx, IDC_COMPARE, m_compareInstrument);
}

void CPropertyEnvironment::OnBrowse() {
  // Takes in the path as typed so far, so the file dialog starts from it and not from the value
  // the page opened with.
  UpdateData(true);
  CExFileDialog dialog(true, "*.pat", m_compareInstrument.c_str(),
                       OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                       "音色 ﾌｧｲﾙ (*.pat)|*.pat|すべてのﾌｧｲﾙ (*.*)|*.*||", this);
  if (dialog.DoModal() != IDOK) return;
  m_compareInstrument = dialog.GetPathName();
  // The control must follow the member, or the next save from the controls would put the old path
  // back.
  SetDlgItemText(IDC_COMPARE, m_compareInstrument);
}

// The browse button is taken first; all other messages go to the shared handler.
LRESULT CPropertyEnvironment::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && !CommandStateQuery(wParam, lParam) && Clicked(wParam, IDC_BROWSE)) {
    OnBrowse();
    return 1;
  }
  return CKestrimSettingsPage::HandleMessage(message, wParam, lParam);
}

// ---- the sheet ---------------------------------------------------------------------------------------

bool RunSettingsSheet(ConversionOptions& o, EnvironmentSettingsHolder* environment, CWnd* parent) {
  // The pages are declared before the sheet, which is given pointers to them. Locals are destroyed
  // in reverse order, so the pages outlive it.
  CPropertyConfigurationAll all;
  CPropertyConfiguration conversion;
  CPropertyFilter filter;
  CPropertyLoadSave loadSave;
  CPropertyEnvironment env;
  // One list of the pairs serves both directions: into the pages, and back after OK.
  auto exchange = [&](bool intoPages) {
    auto flag = [intoPages](int& option, int& page) {
      intoPages ? void(page = option) : void(option = page);
    };
    // 44100 goes in as "44100" and comes back through Integer. The casts to void are needed
    // because the two assignments have different types, a string and an int, which a conditional
    // expression could not join.
    auto number = [intoPages](int& option, std::string& page) {
      intoPages ? void(page = Number(option)) : void(option = Integer(page));
    };
    // An option left out of these pairs would be neither shown nor stored.
    flag(o.SetComment, all.m_setComment);
    flag(o.SetCommentIfChanged, all.m_setCommentIfChanged);
    // Written out because only the way back cuts the text; flag and number have no place for a
    // limit.
    if (intoPages)
      all.m_commentText = o.CommentText;
    else
      o.CommentText = CutToBytes(all.m_commentText, 60);
    flag(o.CrlfToCr, all.m_crlfToCr);
    flag(o.SortByPitch, all.m_sortByPitch);
    flag(o.SingleTone, all.m_singleTone);
    flag(o.MakeSigned, conversion.m_makeSigned);
    flag(o.Make16Bit, conversion.m_make16Bit);
    flag(o.RemoveExtraData, conversion.m_removeExtraData);
    flag(o.ShortenAfterLoop, conversion.m_shortenAfterLoop);
    flag(o.TrimQuietEnds, conversion.m_trimQuietEnds);
    flag(o.Make8Bit, conversion.m_make8Bit);
    flag(o.ReduceRate, conversion.m_reduceRate);
    flag(o.FixedRate, conversion.m_fixedRate);
    number(o.FixedRateHz, conversion.m_fixedRateHz);
    flag(o.DoubleRate, conversion.m_doubleRate);
    number(o.DoubleRateThreshold, conversion.m_doubleRateThreshold);
    flag(o.HalfRate, conversion.m_halfRate);
    number(o.HalfRateThreshold, conversion.m_halfRateThreshold);
    flag(o.LowPass, filter.m_lowPass);
    number(o.LowPassHz, filter.m_lowPassHz);
    flag(o.PitchShift, filter.m_pitchShift);
    number(o.PitchShiftSemitones, filter.m_pitchShiftSemitones);
    flag(o.ConvertEnabled, loadSave.m_convertEnabled);
    flag(o.SaveAfterConvert, loadSave.m_saveAfterConvert);
    flag(o.RecursiveSearch, loadSave.m_recursiveSearch);
    flag(o.RepairMarksModified, loadSave.m_repairMarksModified);
  };
  // Has to precede DoModal, so that the pages open with the current options in their members.
  exchange(true);
  // With no environment given, the last page shows the defaults of EnvironmentSettings and its
  // values are dropped after OK.
  const EnvironmentSettings before = environment ? environment->Environment() : EnvironmentSettings();
  env.m_saveWindow = before.saveWindow;
  env.m_saveMovement = before.saveMovement;
  env.m_compareInstrument = before.compareInstrument;

  CPropertySheet sheet("設定", parent);
  // The casts give the braced list one element type, without which the loop could not deduce it.
  // The pages are added in the order written here.
  for (CPropertyPageZem* page :
       {static_cast<CPropertyPageZem*>(&all), static_cast<CPropertyPageZem*>(&conversion),
        static_cast<CPropertyPageZem*>(&filter), static_cast<CPropertyPageZem*>(&loadSave),
        static_cast<CPropertyPageZem*>(&env)})
    sheet.AddPage(page);
  // Up to here only the pages were written, so leaving without OK keeps o and the environment as
  // they were.
  if (sheet.DoModal() != IDOK) return false;

  // Texts become integers now; a semitone field left empty or at "-" is stored as 0.
  exchange(false);
  if (environment)
    environment->SetEnvironment({env.m_saveWindow, env.m_saveMovement, env.m_compareInstrument});
  return true;
}

/*
 * Lays out the pages of the settings sheet and moves values between their controls and plain
 * member fields. Constructors pass on a template number, OnInitDialog fills the lists, and
 * DoDataExchange copies in the direction its argument gives. Browse buttons, the volume spin and
 * the output list go through HandleMessage, which reads the controls into the fields, changes a
 * field and writes them back. Numbers stay as texts in the fields; ParseVolumePercent and
 * ParseListedValue turn such texts into bounded integers. The player's templates sit in one table,
 * built on first use.
 */
#include "programs/common/settings_pages.h"

#include <cstdlib>
#include <cstring>

#include "platform/ui/dialog_shorthands.h"
#include "programs/common/CExFileDialog.h"

using namespace settings_ids;

namespace {

using namespace dialog_shorthands;

// The longest entry has two characters, the limit that CDialogOutput::DoDataExchange sets for this
// field; a three-digit entry would need a higher limit there.
constexpr const char* kBufferItems[] = {"2", "3", "4", "6", "8", "12", "16"};

// The initialisers follow the field order of MidiConfigurationControls. They are all UINT, so a
// swapped pair would compile and silently tie a field to the wrong control.
constexpr MidiConfigurationControls kPlayerMidiControls{
    IDC_CTRL_RATE,     IDC_VOICES,       IDC_FAST_DECAY,    IDC_PROMPT_PANNING,
    IDC_ANTI_ALIASING, IDC_PRE_RESAMPLE, IDC_QUALITY_SAMPLE};

// Control numbers are unique only within a page: 101 is the configuration file on the general page
// and the rate on the output page. That works because a page looks numbers up in its own dialog.
ResourceTable MakeTable() {
  ResourceTable t;
  t.dialogs[IDD_GENERAL] = {
      "一般",
      0,
      0,
      220,
      150,
      kPage,
      {{0, "STATIC", "Corvane コンフィグファイル", 7, 7, 200, 8, SS_LEFT | kVisible},
       {IDC_CFG_FILE, "EDIT", "", 7, 18, 180, 12, kEdit},
       {IDC_CFG_BROWSE, "BUTTON", "...", 191, 18, 22, 12, BS_PUSHBUTTON | kTab},
       {IDC_FREE_INST, "BUTTON", "音色データを再生終了時に解放", 7, 66, 200, 10, kCheck},
       {0, "STATIC", "ボリューム", 7, 86, 40, 8, SS_LEFT | kVisible},
       {IDC_VOLUME, "COMBOBOX", "", 50, 84, 40, 60, CBS_DROPDOWN | WS_VSCROLL | kTab},
       {IDC_VOLUME_SPIN, "msctls_updown32", "", 91, 84, 10, 13, kVisible},
       {0, "STATIC", "%", 104, 86, 10, 8, SS_LEFT | kVisible},
       {0, "STATIC", "音色ファイルディレクトリ", 7, 36, 200, 8, SS_LEFT | kVisible},
       {IDC_INSTRUMENT_FOLDER, "EDIT", "", 7, 47, 180, 12, kEdit},
       {IDC_INSTRUMENT_BROWSE, "BUTTON", "...", 191, 47, 22, 12, BS_PUSHBUTTON | kTab},
       {0, "BUTTON", "エフェクト", 7, 104, 206, 28, BS_GROUPBOX | kVisible},
       {IDC_CHORUS, "BUTTON", "コーラス", 15, 116, 70, 10, kCheck},
       {IDC_REVERB, "BUTTON", "リバーブ", 95, 116, 70, 10, kCheck}}};
  // The order of the radio buttons is part of the data: DDX_Radio counts from the button with
  // WS_GROUP, so 8, 16 and 24 bit give 0, 1 and 2 although their control numbers are 107, 106 and
  // 110. Reordering these rows would change the meaning of m_width or m_channels.
  t.dialogs[IDD_OUTPUT] = {"出力",
                           0,
                           0,
                           220,
                           150,
                           kPage,
                           {{0, "STATIC", "出力先", 7, 9, 40, 8, SS_LEFT | kVisible},
                            {IDC_OUTPUT_KIND, "COMBOBOX", "", 50, 7, 120, 60, kList},
                            {0, "STATIC", "出力ファイル", 7, 27, 42, 8, SS_LEFT | kVisible},
                            {IDC_OUTPUT_FILE, "EDIT", "", 50, 25, 138, 12, kEdit},
                            {IDC_OUTPUT_BROWSE, "BUTTON", "...", 191, 25, 22, 12, BS_PUSHBUTTON | kTab},
                            {0, "STATIC", "再生レート", 7, 45, 42, 8, SS_LEFT | kVisible},
                            {IDC_RATE, "COMBOBOX", "", 50, 43, 60, 100, kList},
                            {0, "STATIC", "Hz", 113, 45, 20, 8, SS_LEFT | kVisible},
                            {0, "BUTTON", "再生方法", 7, 62, 100, 40, BS_GROUPBOX | kVisible},
                            {IDC_MONO, "BUTTON", "モノラル", 15, 74, 80, 10, kRadio | WS_GROUP},
                            {IDC_STEREO, "BUTTON", "ステレオ", 15, 86, 80, 10, kRadio},
                            {0, "BUTTON", "再生 bit 数", 113, 62, 100, 52, BS_GROUPBOX | kVisible},
                            {IDC_8BIT, "BUTTON", "8 bit", 121, 74, 80, 10, kRadio | WS_GROUP},
                            {IDC_16BIT, "BUTTON", "16 bit", 121, 86, 80, 10, kRadio},
                            {IDC_24BIT, "BUTTON", "24 bit", 121, 98, 80, 10, kRadio},
                            {0, "STATIC", "バッファ数", 7, 122, 42, 8, SS_LEFT | kVisible},
                            {IDC_BUFFERS, "COMBOBOX", "", 50, 120, 40, 100, kList},
                            {IDC_OVERSAMPLE, "BUTTON", "オーバーサンプリング", 113, 122, 100, 10, kCheck}}};
  t.dialogs[IDD_MIDI_CONFIGURATION] = {
      "MIDI 合成", 0, 0, 220, 150, kPage, MidiConfigurationItems(kPlayerMidiControls, kList, true)};
  t.dialogs[IDD_ENVIRONMENT] = {
      "環境",
      0,
      0,
      220,
      150,
      kPage,
      {{0, "BUTTON", "終了時", 7, 7, 206, 40, BS_GROUPBOX | kVisible},
       {IDC_SAVE_WINDOW, "BUTTON", "ウインドウ位置の保存", 15, 19, 190, 10, kCheck},
       {IDC_SAVE_MOVEMENT, "BUTTON", "動作状態の保存", 15, 31, 190, 10, kCheck},
       {0, "BUTTON", "再生", 7, 53, 206, 40, BS_GROUPBOX | kVisible},
       {IDC_PLAY_AUTO, "BUTTON", "自動再生", 15, 65, 190, 10, kCheck},
       {IDC_HIGH_PRIORITY, "BUTTON", "再生優先度を上げる", 15, 77, 190, 10, kCheck},
       {0, "BUTTON", "表示", 7, 99, 206, 28, BS_GROUPBOX | kVisible},
       {IDC_TASKBAR_ICON, "BUTTON", "タスクバーにアイコンを表示", 15, 111, 190, 10, kCheck}}};
  return t;
}

}  // namespace

// The volume box has an editable text, so these are suggestions and any other text can be typed;
// ParseVolumePercent deals with that. Entries longer than three characters would exceed the limit
// in CGeneralPage::DoDataExchange.
const char* const kVolumeItems[6] = {"10", "20", "50", "100", "200", "500"};
const char* const kRateItems[12] = {"11025", "12000", "16000", "22050", "24000",  "32000",
                                    "44100", "48000", "88200", "96000", "176400", "192000"};
const char* const kCtrlRateItems[4] = {"100", "200", "500", "1000"};
const char* const kVoiceItems[7] = {"16", "24", "32", "48", "64", "128", "256"};

// Tests the message against the two browse buttons and then the spin. A handled message sets
// *result and returns true; for any other, *result is untouched and the caller passes the message
// on to its base class.
bool HandleGeneralPageInput(CDialog* page, const GeneralPageInput& in, UINT message, WPARAM wParam,
                            LPARAM lParam, LRESULT* result) {
  // BN_CLICKED is 0, so the high word alone says little; state queries, which also arrive as
  // WM_COMMAND, have to be ruled out separately.
  const bool clicked =
      message == WM_COMMAND && !CommandStateQuery(wParam, lParam) && HIWORD(wParam) == BN_CLICKED;
  if (clicked && CommandId(wParam) == in.cfgBrowse) {
    // UpdateData(false) below rewrites every control from the fields, so text typed since the last
    // exchange must be read first or it would be lost. After a cancel, the fields keep what was
    // read here.
    page->UpdateData(true);
    CExFileDialog dialog(true, "*.cfg", in.cfgFileName->c_str(),
                         OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                         "ｺﾝﾌｨｸﾞ ﾌｧｲﾙ (*.cfg)|*.cfg|すべてのファイル (*.*)|*.*||", page);
    if (dialog.DoModal() == IDOK) {
      *in.cfgFileName = dialog.GetPathName();
      page->UpdateData(false);
    }
    *result = 1;
    return true;
  }
  if (clicked && CommandId(wParam) == in.folderBrowse) {
    page->UpdateData(true);
    CDirectoryDialog dialog(CutToBytes(*in.instrumentFolder, 260).c_str(), page);
    if (dialog.DoModal() == IDOK) {
      *in.instrumentFolder = dialog.GetPathName();
      page->UpdateData(false);
    }
    *result = 1;
    return true;
  }
  // lParam points to an NMHDR only for WM_NOTIFY; for other messages it must not be dereferenced,
  // hence the null header.
  auto* header = message == WM_NOTIFY ? reinterpret_cast<NMHDR*>(lParam) : nullptr;
  if (header && header->idFrom == in.volumeSpin && header->code == UDN_DELTAPOS) {
    // NMHDR is the first member of NMUPDOWN, so once the code is known to be UDN_DELTAPOS the same
    // pointer can be read as the larger struct.
    const auto* change = reinterpret_cast<NMUPDOWN*>(lParam);
    page->UpdateData(true);
    // The delta is subtracted: from "100", an iDelta of -1 gives 101 and 1 gives 99. "500" with -1
    // gives 501, which is cut to 500, and an empty text counts as 0 and cannot go below it.
    const int stepped = ParseVolumePercent(*in.volume) - change->iDelta;
    *in.volume = IntToString(stepped < 0 ? 0 : stepped > 500 ? 500 : stepped);
    page->UpdateData(false);
    *result = 0;
    // The answer 0 lets the spin control go on with its own position change; a nonzero one would
    // forbid it.
    return true;
  }
  return false;
}

// The page constructors call this each time, but only the first call registers. The table is
// static because its address is handed over and must stay valid after the return.
void RegisterSettingsPageResources() {
  static const ResourceTable table = MakeTable();
  static bool registered = false;
  if (registered) return;
  registered = true;
  RegisterResources(&table);
}

std::string IntToString(int value) { return std::to_string(value); }

// The loop runs on after the value has passed 500, so that a later non-digit still counts: "1000"
// gives 500, but "1000x" gives 100. The value never exceeds 5009, reached from 500 by a further 9.
int ParseVolumePercent(const std::string& text) {
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 100;
    // Past 500 the digits no longer matter, and the sum cannot overflow.
    if (value <= 500) value = value * 10 + (c - '0');
  }
  return int(value > 500 ? 500 : value);
}

int ParseListedValue(const std::string& text, int lowest, int highest, int fallback) {
  // Nine digits are at most 999999999, which fits an int, so atoi below cannot overflow.
  if (text.empty() || text.size() > 9) return fallback;
  for (const char c : text)
    if (c < '0' || c > '9') return fallback;
  const int value = std::atoi(text.c_str());
  // Zero gives the fallback even when lowest is 0 or less. With a range of 11025 to 192000,
  // "44100" gives 44100 and "8000" the fallback.
  return value >= lowest && value <= highest && value > 0 ? value : fallback;
}

// ---- general ------------------------------------------------------------------------------------
CGeneralPage::CGeneralPage(UINT templateId, const GeneralPageControls& controls)
    : CPropertyPageZem(templateId), controls_(controls) {}

// The list is filled before the base class runs, because in MFC that is where the fields are first
// written to the controls.
BOOL CGeneralPage::OnInitDialog() {
  FillCombo(this, controls_.volume, kVolumeItems);
  return CPropertyPageZem::OnInitDialog();
}

// Each DDV check stands right after the DDX of the same control, as MFC requires, since a failed
// check returns the focus to the control exchanged last. Three characters are enough for the
// highest volume, 500.
void CGeneralPage::DoDataExchange(CDataExchange* dx) {
  const GeneralPageControls& c = controls_;
  DDX_Text(dx, c.cfgFile, m_cfgFileName);
  DDV_MaxChars(dx, c.cfgFile, m_cfgFileName, 256);
  DDX_Text(dx, c.instrumentFolder, m_instrumentFolder);
  DDV_MaxChars(dx, c.instrumentFolder, m_instrumentFolder, 256);
  DDX_CBString(dx, c.volume, m_volume);
  DDV_MaxChars(dx, c.volume, m_volume, 3);
  DDX_Check(dx, c.reverb, m_reverb);
  DDX_Check(dx, c.chorus, m_chorus);
}

// Hands the shared handler this page's control numbers and pointers to its fields, so the handler
// edits the members in place. The pointers are used only during the call.
LRESULT CGeneralPage::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const GeneralPageInput in{controls_.cfgBrowse, controls_.instrumentBrowse, controls_.volumeSpin,
                            &m_cfgFileName,      &m_instrumentFolder,        &m_volume};
  LRESULT result = 0;
  if (HandleGeneralPageInput(this, in, message, wParam, lParam, &result)) return result;
  return CPropertyPageZem::HandleMessage(message, wParam, lParam);
}

// The control numbers follow the field order of GeneralPageControls. CGeneralPage itself registers
// no template, so a derived class has to see to that before its dialog is created.
CDialogGeneral::CDialogGeneral()
    : CGeneralPage(IDD_GENERAL, {IDC_CFG_FILE, IDC_CFG_BROWSE, IDC_INSTRUMENT_FOLDER, IDC_INSTRUMENT_BROWSE,
                                 IDC_VOLUME, IDC_VOLUME_SPIN, IDC_REVERB, IDC_CHORUS}) {
  RegisterSettingsPageResources();
}

void CDialogGeneral::DoDataExchange(CDataExchange* dx) {
  CGeneralPage::DoDataExchange(dx);
  DDX_Check(dx, IDC_FREE_INST, m_freeInst);
}

// ---- output -------------------------------------------------------------------------------------
CDialogOutput::CDialogOutput() : CPropertyPageZem(IDD_OUTPUT) { RegisterSettingsPageResources(); }

// With fileControls_ false, the page leaves the output kind and file out of its setup, data
// exchange and message handling, so the template need not contain those controls.
CDialogOutput::CDialogOutput(WithoutOutputFile form) : CPropertyPageZem(form.templateId), fileControls_(false) {
  RegisterSettingsPageResources();
}

BOOL CDialogOutput::OnInitDialog() {
  if (!fileControls_) {
    FillCombo(this, IDC_RATE, kRateItems);
    FillCombo(this, IDC_BUFFERS, kBufferItems);
    return CPropertyPageZem::OnInitDialog();
  }
  // The table ends with a null pointer. The entries go in by table order because HandleMessage
  // uses the selected index directly as an index into OutputModeTable; a sorted list would pick
  // the wrong mode.
  if (auto* kind = static_cast<CComboBox*>(GetDlgItem(IDC_OUTPUT_KIND)))
    for (CPlayMode** mode = OutputModeTable; *mode; ++mode) kind->AddString((*mode)->description);
  FillCombo(this, IDC_RATE, kRateItems);
  FillCombo(this, IDC_BUFFERS, kBufferItems);
  // The file name can be edited only for a mode that has one; with no current mode the controls
  // are disabled as well.
  if (!CurrentPlayMode || !CurrentPlayMode->fileName) EnableFileControls(false);
  return CPropertyPageZem::OnInitDialog();
}

void CDialogOutput::EnableFileControls(bool on) {
  if (CWnd* edit = GetDlgItem(IDC_OUTPUT_FILE)) edit->EnableWindow(on);
  if (CWnd* browse = GetDlgItem(IDC_OUTPUT_BROWSE)) browse->EnableWindow(on);
}

void CDialogOutput::DoDataExchange(CDataExchange* dx) {
  // An exchange with a control that the template lacks fails in MFC, so these lines depend on the
  // same flag as the rest of the output file handling.
  if (fileControls_) {
    DDX_CBString(dx, IDC_OUTPUT_KIND, m_outputKind);
    DDX_Text(dx, IDC_OUTPUT_FILE, m_outputFile);
    DDV_MaxChars(dx, IDC_OUTPUT_FILE, m_outputFile, 256);
  }
  DDX_CBString(dx, IDC_RATE, m_rate);
  DDX_Radio(dx, IDC_MONO, m_channels);
  DDX_Radio(dx, IDC_8BIT, m_width);
  DDX_CBString(dx, IDC_BUFFERS, m_buffers);
  DDV_MaxChars(dx, IDC_BUFFERS, m_buffers, 2);
  DDX_Check(dx, IDC_OVERSAMPLE, m_overSample);
}

LRESULT CDialogOutput::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (fileControls_ && message == WM_COMMAND && !CommandStateQuery(wParam, lParam)) {
    if (CommandId(wParam) == IDC_OUTPUT_KIND && HIWORD(wParam) == CBN_SELCHANGE) {
      // Reads the other controls first, so that the UpdateData(false) at the end does not undo
      // unsaved changes in them.
      UpdateData(true);
      const int index = static_cast<CComboBox*>(GetDlgItem(IDC_OUTPUT_KIND))->GetCurSel();
      int count = 0;
      while (OutputModeTable[count]) ++count;
      // GetCurSel gives -1 when nothing is selected; then the mode and file name stay as they were
      // and only the exchange takes place.
      if (index >= 0 && index < count) {
        m_mode = OutputModeTable[index];
        m_outputKind = m_mode->description;
        // A mode without a file name is stored as a null pointer, which a std::string cannot be
        // built from, so it becomes an empty text and the file controls are disabled.
        m_outputFile = m_mode->fileName ? m_mode->fileName : "";
        EnableFileControls(m_mode->fileName != nullptr);
      }
      UpdateData(false);
      return 1;
    }
    if (Clicked(wParam, IDC_OUTPUT_BROWSE)) {
      UpdateData(true);
      // OFN_FILEMUSTEXIST is left out here, unlike in the configuration file dialog, so the name
      // of a file that does not exist yet can be chosen; its folder must exist.
      CExFileDialog dialog(true, "*.wav", m_outputFile.c_str(), OFN_HIDEREADONLY | OFN_PATHMUSTEXIST,
                           "出力ファイル (*.wav)|*.wav|すべてのファイル (*.*)|*.*||", this);
      if (dialog.DoModal() == IDOK) {
        m_outputFile = dialog.GetPathName();
        UpdateData(false);
      }
      return 1;
    }
  }
  return CPropertyPageZem::HandleMessage(message, wParam, lParam);
}

// ---- MIDI synthesis and environment ---------------------------------------------------------------
std::vector<DialogItemTemplate> MidiConfigurationItems(const MidiConfigurationControls& c, DWORD listStyle,
                                                       bool groupBoxes) {
  // Positions do not depend on groupBoxes: without the boxes the list has 10 items instead of 12
  // and the switches stay where they are. The boxes span y 28 to 68 and 74 to 126, around switches
  // at 40 to 62 and 86 to 120, so moving a switch may mean resizing its box.
  std::vector<DialogItemTemplate> items = {{0, "STATIC", "単位時間", 7, 9, 40, 8, SS_LEFT | kVisible},
                                           {c.ctrlRate, "COMBOBOX", "", 50, 7, 50, 80, listStyle},
                                           {0, "STATIC", "/秒", 103, 9, 20, 8, SS_LEFT | kVisible},
                                           {0, "STATIC", "ボイス", 130, 9, 30, 8, SS_LEFT | kVisible},
                                           {c.voices, "COMBOBOX", "", 163, 7, 50, 100, listStyle}};
  if (groupBoxes) items.push_back({0, "BUTTON", "合成", 7, 28, 206, 40, BS_GROUPBOX | kVisible});
  items.push_back({c.fastDecay, "BUTTON", "エンベロープ効果を早める", 15, 40, 190, 10, kCheck});
  items.push_back({c.promptPanning, "BUTTON", "パンの即時処理", 15, 52, 190, 10, kCheck});
  if (groupBoxes) items.push_back({0, "BUTTON", "音色データ", 7, 74, 206, 52, BS_GROUPBOX | kVisible});
  items.push_back({c.antiAliasing, "BUTTON", "再生レートへの補間処理", 15, 86, 190, 10, kCheck});
  items.push_back({c.preResample, "BUTTON", "読み込み時の補間処理", 15, 98, 190, 10, kCheck});
  items.push_back({c.qualitySample, "BUTTON", "補間精度を上げる", 15, 110, 190, 10, kCheck});
  return items;
}

// Delegates to the constructor that takes a template and numbers, and adds the registration that
// the other one leaves to its caller.
CDialogMidiConfiguration::CDialogMidiConfiguration()
    : CDialogMidiConfiguration(IDD_MIDI_CONFIGURATION, kPlayerMidiControls) {
  RegisterSettingsPageResources();
}

CDialogMidiConfiguration::CDialogMidiConfiguration(UINT templateId, const MidiConfigurationControls& controls)
    : CPropertyPageZem(templateId), controls_(controls) {}

BOOL CDialogMidiConfiguration::OnInitDialog() {
  FillCombo(this, controls_.ctrlRate, kCtrlRateItems);
  FillCombo(this, controls_.voices, kVoiceItems);
  return CPropertyPageZem::OnInitDialog();
}

// The limits match the longest list entries, "1000" for the control rate and "256" for the voices;
// a longer entry needs a higher limit.
void CDialogMidiConfiguration::DoDataExchange(CDataExchange* dx) {
  const MidiConfigurationControls& c = controls_;
  DDX_CBString(dx, c.ctrlRate, m_ctrlPsec);
  DDV_MaxChars(dx, c.ctrlRate, m_ctrlPsec, 4);
  DDX_CBString(dx, c.voices, m_voices);
  DDV_MaxChars(dx, c.voices, m_voices, 3);
  DDX_Check(dx, c.fastDecay, m_fastDecay);
  DDX_Check(dx, c.promptPanning, m_promptPanning);
  DDX_Check(dx, c.antiAliasing, m_antiAliasing);
  DDX_Check(dx, c.preResample, m_preResample);
  DDX_Check(dx, c.qualitySample, m_qualitySample);
}

CDialogEnvironment::CDialogEnvironment() : CPropertyPageZem(IDD_ENVIRONMENT) {
  RegisterSettingsPageResources();
}

// The player's templates are registered here too, though the page uses another number; the program
// still has to register the template it names.
CDialogEnvironment::CDialogEnvironment(UINT templateId) : CPropertyPageZem(templateId) {
  RegisterSettingsPageResources();
}

// The same calls serve both directions: dx decides whether the check marks are set from the fields
// or read into them, 0 for clear and 1 for checked.
void CDialogEnvironment::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, IDC_SAVE_WINDOW, m_saveWindow);
  DDX_Check(dx, IDC_SAVE_MOVEMENT, m_saveMovement);
  DDX_Check(dx, IDC_PLAY_AUTO, m_playAuto);
  DDX_Check(dx, IDC_HIGH_PRIORITY, m_highPriority);
  DDX_Check(dx, IDC_TASKBAR_ICON, m_taskbarIcon);
}

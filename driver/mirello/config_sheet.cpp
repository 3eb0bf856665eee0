/*
 * Shows the driver's settings in a property sheet and carries them to and from the server through
 * the caller's RequestClient. MirelloConfigureDriver leads: it asks for the current
 * DriverConfigRecord, FillPages spreads it over the pages, and after OK RecordFromPages builds a
 * new record for kSetConfig. The state is then read back, and the logon tasks and the mapper
 * follow that answer, not the wish. Each exchange keeps one order: acquire the block, write the
 * payload, post, copy the reply out, release. The block is free while the sheet is open, because
 * the output page's measurement acquires it through the same client. The page templates are built
 * in code and registered by the page constructors.
 */
#include "driver/mirello/config_sheet.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/mirello/driver_install.h"
#include "driver/mirello/logon_task.h"
#include "driver/mirello/mapper_settings.h"
#include "driver/mirello/request_client.h"
#include "platform/multimedia/multimedia.h"
#include "platform/ui/dialog_shorthands.h"
#include "programs/common/help_folder.h"
#include "programs/common/settings_pages.h"

using namespace driver_sheet_ids;

namespace mirello {
namespace {

using namespace dialog_shorthands;

constexpr const char* kCaption = "Mirello コンフィグレーション";
// Compared byte for byte with szPname, so it has to stay equal to the name under which the driver
// lists itself.
constexpr const char* kOwnWaveDevice = "Sonvel WAVE Out";
// One minute, for kSetConfig alone; the kGetConfig requests around it wait kReplyTimeoutMs.
constexpr uint32_t kSetConfigWaitMs = 60000;

// Suggestions only: the combo box is a CBS_DROPDOWN, so a user can also type a number that is not
// listed. The page limits such an entry to two characters, not to a range.
constexpr const char* kFragmentItems[] = {"2",  "3",  "4",  "5",  "6",  "7",  "8", "9",
                                          "10", "11", "12", "13", "14", "15", "16"};

// SetCheck does not clear the other buttons of a group as a user's click does, so both halves of
// the pair are set here. A control that is not found is passed over.
void SetRadio(CWnd* page, UINT on, UINT off) {
  if (auto* b = static_cast<CButton*>(page->GetDlgItem(on))) b->SetCheck(1);
  if (auto* b = static_cast<CButton*>(page->GetDlgItem(off))) b->SetCheck(0);
}

// The names of every real wave-out device: our own would only play into itself.
std::vector<std::string> RealDeviceNames() {
  // Devices that refuse their caps are left out as well, so a position in this list is not a
  // device id. MeasureBuffer therefore looks the id up again by name.
  std::vector<std::string> names;
  for (uint32_t id = 0; id < waveOutGetNumDevs(); ++id) {
    WAVEOUTCAPS caps;
    if (waveOutGetDevCaps(id, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
    if (std::strcmp(caps.szPname, kOwnWaveDevice) != 0) names.push_back(caps.szPname);
  }
  return names;
}

// The configured device when it is listed, else the first; empty when there is none.
std::string ChosenDevice(const std::vector<std::string>& names, const std::string& configured) {
  // With the list {A, B}, a configured "B" gives B, while a "C" that has since been unplugged
  // gives A. Only an empty list gives an empty name, and MirelloConfigureDriver takes that as
  // having no device at all.
  for (const std::string& name : names)
    if (name == configured) return name;
  return names.empty() ? std::string() : names.front();
}

// A driver error as a box: the text with the thread's last error.
void ShowError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ShowError(const char* format, ...) {
  // Read before anything else, since the calls below could replace the thread's last error.
  const uint32_t code = GetLastError();
  char text[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text would have had, so n at or above 1024 means the
  // text was cut and has no room for the code. With n = 30 the code is written at offset 30 into
  // the remaining 994 bytes.
  if (n >= 0 && size_t(n) < sizeof text) std::snprintf(text + n, sizeof text - size_t(n), "(0x%08X)", code);
  MessageBox(nullptr, text, kCaption, MB_OK | MB_ICONWARNING);
}

// Each text of the server's reply in its own box.
void ShowServerMessages(const char* texts, uint32_t length) {
  // Both callers pass a pointer into the reply area of the block, so they release the block only
  // after the last box has been closed.
  ForEachServerMessage(texts, length, [](const std::string& text) {
    MessageBox(nullptr, text.c_str(), kCaption, MB_OK | MB_ICONWARNING);
  });
}

// Used for the template's items and again by the page's constructor, so that the page looks for
// the same ids the template creates.
constexpr MidiConfigurationControls kSheetMidiControls{
    IDC_CTRL_RATE,     IDC_VOICES,       IDC_FAST_DECAY,    IDC_PROMPT_PANNING,
    IDC_ANTI_ALIASING, IDC_PRE_RESAMPLE, IDC_QUALITY_SAMPLE};

// Positions and sizes are in dialog units. In each radio pair or triple the first button carries
// WS_GROUP, and DDX_Radio is given that button's id; it needs the style to know where the group
// starts.
ResourceTable MakeTable() {
  ResourceTable t;
  t.dialogs[IDD_CONFIGURATION] = {
      "一般",
      0,
      0,
      220,
      160,
      kPage,
      {{0, "STATIC", "コンフィグファイル", 7, 7, 200, 8, SS_LEFT | kVisible},
       {IDC_CFG_FILE, "EDIT", "", 7, 18, 180, 12, kEdit},
       {IDC_CFG_BROWSE, "BUTTON", "...", 191, 18, 22, 12, BS_PUSHBUTTON | kTab},
       {0, "STATIC", "音色ファイルディレクトリ", 7, 36, 200, 8, SS_LEFT | kVisible},
       {IDC_INSTRUMENT_FOLDER, "EDIT", "", 7, 47, 180, 12, kEdit},
       {IDC_INSTRUMENT_BROWSE, "BUTTON", "...", 191, 47, 22, 12, BS_PUSHBUTTON | kTab},
       {0, "STATIC", "ボリューム", 7, 68, 40, 8, SS_LEFT | kVisible},
       {IDC_VOLUME, "COMBOBOX", "", 50, 66, 40, 60, CBS_DROPDOWN | WS_VSCROLL | kTab},
       {IDC_VOLUME_SPIN, "msctls_updown32", "", 91, 66, 10, 13, kVisible},
       {0, "STATIC", "%", 104, 68, 10, 8, SS_LEFT | kVisible},
       {IDC_REVERB, "BUTTON", "リバーブ", 120, 66, 45, 10, kCheck},
       {IDC_CHORUS, "BUTTON", "コーラス", 168, 66, 45, 10, kCheck},
       {0, "BUTTON", "WAVE ﾃﾞﾊﾞｲｽ 出力", 7, 88, 100, 40, BS_GROUPBOX | kVisible},
       {IDC_OUTPUT_START, "BUTTON", "開始", 15, 100, 80, 10, kRadio | WS_GROUP},
       {IDC_OUTPUT_STOP, "BUTTON", "停止", 15, 112, 80, 10, kRadio},
       {0, "BUTTON", "MIDI ﾃﾞﾊﾞｲｽ", 113, 88, 100, 40, BS_GROUPBOX | kVisible},
       {IDC_DRIVER_REGISTER, "BUTTON", "登録", 121, 100, 80, 10, kRadio | WS_GROUP},
       {IDC_DRIVER_REMOVE, "BUTTON", "解除", 121, 112, 80, 10, kRadio}}};
  // The order of the radio buttons is part of the data: DDX_Radio counts from the first one, so
  // mono is 0 and stereo 1, and 8, 16 and 24 bit are 0, 1 and 2. The width number goes into the
  // record and the measuring request unchanged, so reordering the buttons would change what the
  // server receives.
  t.dialogs[IDD_OUTPUT] = {
      "出力",
      0,
      0,
      220,
      160,
      kPage,
      {{0, "STATIC", "再生レート", 7, 9, 42, 8, SS_LEFT | kVisible},
       {IDC_RATE, "COMBOBOX", "", 50, 7, 60, 100, kList},
       {IDC_OVERSAMPLE, "BUTTON", "オーバーサンプリング", 120, 9, 93, 10, kCheck},
       {0, "BUTTON", "再生方法", 7, 26, 100, 40, BS_GROUPBOX | kVisible},
       {IDC_MONO, "BUTTON", "モノラル", 15, 38, 80, 10, kRadio | WS_GROUP},
       {IDC_STEREO, "BUTTON", "ステレオ", 15, 50, 80, 10, kRadio},
       {0, "BUTTON", "再生 bit 数", 113, 26, 100, 52, BS_GROUPBOX | kVisible},
       {IDC_8BIT, "BUTTON", "8 bit", 121, 38, 80, 10, kRadio | WS_GROUP},
       {IDC_16BIT, "BUTTON", "16 bit", 121, 50, 80, 10, kRadio},
       {IDC_24BIT, "BUTTON", "24 bit", 121, 62, 80, 10, kRadio},
       {0, "STATIC", "バッファ数", 7, 86, 42, 8, SS_LEFT | kVisible},
       {IDC_FRAGMENTS, "COMBOBOX", "", 50, 84, 40, 100, CBS_DROPDOWN | WS_VSCROLL | kTab},
       {IDC_BUFFER_TIME, "msctls_trackbar32", "", 95, 84, 80, 14, kTab},
       {IDC_BUFFER_TIME_TEXT, "STATIC", "", 180, 86, 33, 8, SS_LEFT | kVisible},
       {0, "STATIC", "デバイス", 7, 108, 42, 8, SS_LEFT | kVisible},
       {IDC_DEVICE, "COMBOBOX", "", 50, 106, 163, 100, kList},
       {IDC_SWAP_DEVICE, "BUTTON", "ﾃﾞﾊﾞｲｽ０と入れ替え", 7, 126, 100, 10, kCheck},
       {IDC_MEASURE, "BUTTON", "バッファサイズ測定(参考)", 113, 124, 100, 14, BS_PUSHBUTTON | kTab}}};
  t.dialogs[IDD_MIDI_CONFIGURATION] = {
      "MIDI 合成",
      0,
      0,
      220,
      160,
      kPage,
      MidiConfigurationItems(kSheetMidiControls, CBS_DROPDOWN | WS_VSCROLL | kTab, false)};
  t.dialogs[IDD_ENVIRONMENT] = {
      "環境",
      0,
      0,
      220,
      160,
      kPage,
      {{0, "BUTTON", "バージョン", 7, 7, 206, 50, BS_GROUPBOX | kVisible},
       {IDC_VERSION, "STATIC", "", 15, 21, 190, 8, SS_LEFT | kVisible},
       {IDC_ENGINE_VERSION, "STATIC", "", 15, 35, 190, 8, SS_LEFT | kVisible},
       {IDC_TASKBAR_ICON, "BUTTON", "タスクバーにアイコンを表示", 15, 70, 190, 10, kCheck}}};
  // Has no button to close it: MirelloConfigureDriver creates it without a modal loop and destroys
  // it itself once the settings are done.
  t.dialogs[IDD_WAIT] = {"Mirello コンフィグレーション設定中",
                         0,
                         0,
                         160,
                         40,
                         WS_POPUP | WS_CAPTION | WS_VISIBLE,
                         {{0, "STATIC", "暫くお待ちください", 10, 15, 140, 10, SS_CENTER | kVisible}}};
  return t;
}

// Has to run before a dialog is created from one of these ids, hence the call in each page's
// constructor. The table is static because its address is handed over; the flag lets only the
// first call register it.
void RegisterSheetResources() {
  static const ResourceTable table = MakeTable();
  static bool registered = false;
  if (!registered) RegisterResources(&table);
  registered = true;
}

// Fills a fixed char field of the record. Cutting to N - 1 bytes after zeroing the whole field
// leaves at least one NUL at the end: a field of 8 bytes takes at most 7 bytes of text.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  const std::string cut = CutToBytes(text, N - 1);
  std::memset(field, 0, N);
  std::memcpy(field, cut.data(), cut.size());
}

}  // namespace

// ---- general --------------------------------------------------------------------------------
CDialogConfiguration::CDialogConfiguration()
    : CGeneralPage(IDD_CONFIGURATION,
                   {IDC_CFG_FILE, IDC_CFG_BROWSE, IDC_INSTRUMENT_FOLDER, IDC_INSTRUMENT_BROWSE, IDC_VOLUME,
                    IDC_VOLUME_SPIN, IDC_REVERB, IDC_CHORUS}) {
  RegisterSheetResources();
}

// The base exchanges the controls whose ids the constructor passed; the two radio pairs exist on
// this page alone. In both, 0 is the first button (start, register) and 1 the second, the reverse
// of the flags in the record.
void CDialogConfiguration::DoDataExchange(CDataExchange* dx) {
  CGeneralPage::DoDataExchange(dx);
  DDX_Radio(dx, IDC_OUTPUT_START, m_output);
  DDX_Radio(dx, IDC_DRIVER_REGISTER, m_driver);
}

// Keeps the two pairs consistent while the user clicks: output started with the driver removed
// cannot be chosen. Stopping the output or registering the driver leaves the other pair alone. The
// message still goes on to the base afterwards.
LRESULT CDialogConfiguration::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && !CommandStateQuery(wParam, lParam)) {
    // The output needs the registered driver; removing the driver stops the output.
    if (Clicked(wParam, IDC_OUTPUT_START)) SetRadio(this, IDC_DRIVER_REGISTER, IDC_DRIVER_REMOVE);
    if (Clicked(wParam, IDC_DRIVER_REMOVE)) SetRadio(this, IDC_OUTPUT_STOP, IDC_OUTPUT_START);
  }
  return CGeneralPage::HandleMessage(message, wParam, lParam);
}

// ---- output ---------------------------------------------------------------------------------
CDialogOutput::CDialogOutput() : CPropertyPageZem(IDD_OUTPUT) { RegisterSheetResources(); }

// The lists and the slider's range are set up before the base call, because the data exchange it
// starts can select only entries that exist and place the slider only within its range. The label
// is no part of that exchange and is written afterwards.
BOOL CDialogOutput::OnInitDialog() {
  FillCombo(this, IDC_RATE, kRateItems);
  FillCombo(this, IDC_FRAGMENTS, kFragmentItems);
  if (auto* slider = static_cast<CSliderCtrl*>(GetDlgItem(IDC_BUFFER_TIME))) slider->SetRange(1, 10);
  if (auto* devices = static_cast<CComboBox*>(GetDlgItem(IDC_DEVICE))) {
    const std::vector<std::string> names = RealDeviceNames();
    for (const std::string& name : names) devices->AddString(name);
    m_device = ChosenDevice(names, m_device);
  }
  const BOOL result = CPropertyPageZem::OnInitDialog();
  ShowBufferTime();
  return result;
}

// m_bufferTime counts steps of 10 ms: position 5 is shown as 50ms, and the slider's range of 1 to
// 10 stands for 10 to 100 ms.
void CDialogOutput::ShowBufferTime() {
  char text[16];
  std::snprintf(text, sizeof text, "%3dms", m_bufferTime * 10);
  if (CWnd* shown = GetDlgItem(IDC_BUFFER_TIME_TEXT)) shown->SetWindowText(text);
}

void CDialogOutput::DoDataExchange(CDataExchange* dx) {
  DDX_CBString(dx, IDC_RATE, m_rate);
  DDX_Check(dx, IDC_OVERSAMPLE, m_overSample);
  DDX_Radio(dx, IDC_MONO, m_stereo);
  DDX_Radio(dx, IDC_8BIT, m_width);
  DDX_CBString(dx, IDC_FRAGMENTS, m_fragments);
  // MFC wants a DDV call right behind the DDX call of the same control, so that a failed check
  // puts the focus back on that control.
  DDV_MaxChars(dx, IDC_FRAGMENTS, m_fragments, 2);
  // The slider's position is exchanged by hand: read when saving, set when loading.
  if (auto* slider = static_cast<CSliderCtrl*>(GetDlgItem(IDC_BUFFER_TIME))) {
    if (dx->m_bSaveAndValidate)
      m_bufferTime = slider->GetPos();
    else
      slider->SetPos(m_bufferTime);
  }
  DDX_CBString(dx, IDC_DEVICE, m_device);
  DDX_Check(dx, IDC_SWAP_DEVICE, m_swapDevice);
}

LRESULT CDialogOutput::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && !CommandStateQuery(wParam, lParam) && Clicked(wParam, IDC_MEASURE)) {
    MeasureBuffer();
    return 0;
  }
  // Follows the slider while it is dragged, without waiting for the next data exchange; the base
  // still gets the message.
  if (message == WM_HSCROLL) {
    if (auto* slider = static_cast<CSliderCtrl*>(GetDlgItem(IDC_BUFFER_TIME)))
      m_bufferTime = slider->GetPos();
    ShowBufferTime();
  }
  return CPropertyPageZem::HandleMessage(message, wParam, lParam);
}

// The server plays silence through the chosen device until the fragments keep ahead of
// it; the user decides whether to take what it found.
void CDialogOutput::MeasureBuffer() {
  CWaitCursor waiting;
  // Brings what the page shows now into the members, so the measurement uses the current choices
  // even though OK has not been pressed.
  UpdateData(true);
  uint32_t deviceId = 0;
  bool found = false;
  // Turns the chosen name back into a device id, which can have changed since the list was filled.
  // The search stops at the first match, so of two devices with the same name the lower id is
  // used.
  for (uint32_t id = 0; id < waveOutGetNumDevs() && !found; ++id) {
    WAVEOUTCAPS caps;
    if (waveOutGetDevCaps(id, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
    found = m_device == caps.szPname;
    if (found) deviceId = id;
  }
  if (!found) {
    ShowError("オーディオデバイスがありません");
    return;
  }
  // A page without a client is reported like a failed connection.
  CommandBlock* block = m_client ? m_client->AcquireCommandBlock(kBlockTimeoutMs) : nullptr;
  if (!block) {
    ShowError("Mirello の接続に失敗しました");
    return;
  }
  MeasureBufferRequest request{};
  request.recordSize = sizeof request;
  request.deviceId = deviceId;
  // atoi gives 0 for text that is no number, and a negative rate is raised to 0 before the
  // conversion to unsigned.
  request.sampleRate = uint32_t(std::max(0, std::atoi(m_rate.c_str())));
  request.widthCode = uint32_t(m_width);
  request.stereo = m_stereo == 1;
  m_client->WritePayload(&request, sizeof request);
  // Measuring plays for seconds per try: no time limit, a dead server still fails the wait.
  if (m_client->PostSyncRequest(kMeasureBuffer, sizeof request, INFINITE) != RequestResult::kDone) {
    ShowError("バッファサイズを取得できません");
    return;
  }
  // The reply is a record of the same layout as the request, with message texts behind it if the
  // server had something to report. Any byte past the record therefore means messages: they are
  // shown and the figures are not used.
  const uint32_t used = m_client->ReplyLength();
  MeasureBufferRequest measured{};
  if (used >= sizeof measured) std::memcpy(&measured, block->reply.data, sizeof measured);
  if (used > sizeof measured) {
    ShowServerMessages(reinterpret_cast<const char*>(block->reply.data) + sizeof measured,
                       used - uint32_t(sizeof measured));
    m_client->ReleaseCommandBlock();
    return;
  }
  // The figures are already copied, so the block is not held while the user thinks about the
  // question below.
  m_client->ReleaseCommandBlock();
  // A short reply or no fragments is no measurement (and no share to divide).
  const uint32_t n = measured.fragmentCount, d = measured.fragmentMs, spare = measured.smallestSpare;
  if (used < sizeof measured || n == 0 || spare > n) {
    ShowError("バッファサイズを取得できません");
    return;
  }
  // The spare share is in whole percent of the fragments: 8 fragments with a smallest spare of 6
  // give 75%(6). The check above keeps n from being 0 and the share from passing 100.
  char text[512];
  std::snprintf(text, sizeof text,
                "バッファ数   %d\nバッファサイズ %dms　　残率 %d%%(%d)\n  を参考に設定を行なってください\n"
                "　少し大きめの値を設定すると再生が安定します\nこれらの値を設定しますか？",
                int(n), int(d), int(spare * 100 / n), int(spare));
  if (MessageBox(GetSafeHwnd(), text, kCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  m_fragments = IntToString(int(n));
  // Whole steps of 10 ms within the slider's range: 45 ms becomes 4, 5 ms is raised from 0 to 1,
  // and 250 ms is held at 10.
  m_bufferTime = std::clamp(int(d / 10), 1, 10);
  UpdateData(false);
  ShowBufferTime();
}

// ---- MIDI synthesis and environment ---------------------------------------------------------
CDialogMidiConfiguration::CDialogMidiConfiguration()
    : ::CDialogMidiConfiguration(IDD_MIDI_CONFIGURATION, kSheetMidiControls) {
  RegisterSheetResources();
}

CDialogEnvironment::CDialogEnvironment() : CPropertyPageZem(IDD_ENVIRONMENT) { RegisterSheetResources(); }

BOOL CDialogEnvironment::OnInitDialog() {
  // Both version texts are fixed here; neither is asked from the server.
  if (CWnd* text = GetDlgItem(IDC_VERSION)) text->SetWindowText("x64 Version 3.3 (001)");
  if (CWnd* text = GetDlgItem(IDC_ENGINE_VERSION)) text->SetWindowText("Sonvel x64 Version 3.3 (001)");
  return CPropertyPageZem::OnInitDialog();
}

// This choice has no field in DriverConfigRecord. MirelloConfigureDriver loads it from the ini
// file and stores it there.
void CDialogEnvironment::DoDataExchange(CDataExchange* dx) { DDX_Check(dx, IDC_TASKBAR_ICON, m_taskbarIcon); }

// ---- the record ---------------------------------------------------------------------------
CDriverSheet::CDriverSheet(std::string moduleFolder)
    : CPropertySheet(kCaption), moduleFolder_(std::move(moduleFolder)) {
  EnableHelpButton();
}

LRESULT CDriverSheet::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The help button enabled in the constructor arrives here as a command; it is answered without
  // reaching the base, and the sheet stays open.
  if (message == WM_COMMAND && LOWORD(wParam) == ID_SHEET_HELP) {
    OpenDriverHelp(moduleFolder_);
    return 1;
  }
  return CPropertySheet::HandleMessage(message, wParam, lParam);
}

void OpenDriverHelp(const std::string& moduleFolder) {
  if (!OpenHelpIndex(FindHelpFolder(moduleFolder, "helpmirello")))
    MessageBox(nullptr,
               "ヘルプファイルの表示に失敗しました。helpmirello ディレクトリにある index.htm "
               "ファイルをブラウザで表示してください。",
               kCaption, MB_OK | MB_ICONWARNING);
}

// Counterpart of RecordFromPages; a field added to one belongs in the other. The char fields are
// read with strnlen, so one that is full to its last byte without a NUL is still read within
// bounds.
void FillPages(const DriverConfigRecord& r, CDialogConfiguration& general, CDialogOutput& output,
               CDialogMidiConfiguration& synthesis) {
  general.m_cfgFileName.assign(r.CfgFileName, strnlen(r.CfgFileName, sizeof r.CfgFileName));
  general.m_instrumentFolder.assign(r.Instrument, strnlen(r.Instrument, sizeof r.Instrument));
  general.m_volume = IntToString(r.Amplification);
  general.m_reverb = r.Reverb != 0;
  general.m_chorus = r.Chorus != 0;
  // Only exactly 1 counts as on, here and for installed; any other value selects the second
  // button.
  general.m_output = r.WaveOutput == 1 ? 0 : 1;
  general.m_driver = r.installed == 1 ? 0 : 1;
  output.m_rate = IntToString(r.PlayRate);
  output.m_overSample = r.OverSample != 0;
  output.m_stereo = r.Stereo ? 1 : 0;
  // A width code outside 0 to 2 would match no button, so it falls back to 1, 16 bit.
  output.m_width = r.widthCode >= 0 && r.widthCode <= 2 ? r.widthCode : 1;
  output.m_fragments = IntToString(r.FragmentNumber);
  // Milliseconds to slider steps, rounded down: 45 becomes 4, and RecordFromPages would send it
  // back as 40.
  output.m_bufferTime = r.BufferTime / 10;
  output.m_device.assign(r.OutputDevice, strnlen(r.OutputDevice, sizeof r.OutputDevice));
  output.m_swapDevice = r.SwapDevice != 0;
  synthesis.m_ctrlPsec = IntToString(r.CtrlPsec);
  synthesis.m_voices = IntToString(r.Voices);
  synthesis.m_fastDecay = r.FastDecay != 0;
  synthesis.m_promptPanning = r.PromptPanning != 0;
  synthesis.m_antiAliasing = r.AntiAliasing != 0;
  synthesis.m_preResample = r.PreResample != 0;
  synthesis.m_qualitySample = r.QualitySample != 0;
}

DriverConfigRecord RecordFromPages(const CDialogConfiguration& general, const CDialogOutput& output,
                                   const CDialogMidiConfiguration& synthesis) {
  DriverConfigRecord r;
  // Clears padding and any field not set below too, since the record is sent to the server as raw
  // bytes.
  std::memset(&r, 0, sizeof r);
  r.recordSize = int32_t(sizeof r);
  CopyText(r.CfgFileName, general.m_cfgFileName);
  CopyText(r.Instrument, general.m_instrumentFolder);
  r.Amplification = ParseVolumePercent(general.m_volume);
  r.Reverb = general.m_reverb;
  r.Chorus = general.m_chorus;
  // Asks for output only together with the driver, whatever the buttons say: output 0 (start) with
  // driver 1 (remove) gives 0.
  r.WaveOutput = general.m_output == 0 && general.m_driver == 0;
  r.installed = general.m_driver == 0;
  // Number fields taken with atoi become 0 when their text does not start with a number; no range
  // is checked here.
  r.PlayRate = std::atoi(output.m_rate.c_str());
  r.OverSample = output.m_overSample;
  r.FragmentNumber = std::atoi(output.m_fragments.c_str());
  r.BufferTime = output.m_bufferTime * 10;
  r.Stereo = output.m_stereo == 1;
  r.widthCode = output.m_width;
  CopyText(r.OutputDevice, output.m_device);
  r.SwapDevice = output.m_swapDevice;
  r.CtrlPsec = std::atoi(synthesis.m_ctrlPsec.c_str());
  r.Voices = std::atoi(synthesis.m_voices.c_str());
  r.FastDecay = synthesis.m_fastDecay;
  r.PromptPanning = synthesis.m_promptPanning;
  r.AntiAliasing = synthesis.m_antiAliasing;
  r.PreResample = synthesis.m_preResample;
  r.QualitySample = synthesis.m_qualitySample;
  return r;
}

}  // namespace mirello

// Returns 1 once the server has answered kSetConfig without messages, even if the read-back or the
// logon tasks fail afterwards. Cancelling, or any failure before that point, returns 0.
extern "C" __attribute__((visibility("default"))) intptr_t MirelloConfigureDriver(
    const ConfigureContext* context) {
  if (!context || !context->client) return 0;
  // This library's window layer serves the calling thread; a program that runs one of its
  // own keeps its application object, a process without one gets it here.
  AfxInitApplication(0, nullptr);
  RequestClient& client = *context->client;
  const char* ini = context->iniPath;
  // Acquired before the sheet is built, so that a missing server is reported before any page
  // appears.
  CommandBlock* block = client.AcquireCommandBlock(kBlockTimeoutMs);
  if (!block) {
    mirello::ShowError("Mirello の接続に失敗しました");
    return 0;
  }
  mirello::CDriverSheet sheet(context->moduleFolder ? context->moduleFolder : "");
  mirello::CDialogConfiguration general;
  mirello::CDialogOutput output;
  mirello::CDialogMidiConfiguration synthesis;
  mirello::CDialogEnvironment environment;
  output.m_client = &client;
  for (CPropertyPageZem* page :
       {static_cast<CPropertyPageZem*>(&general), static_cast<CPropertyPageZem*>(&output),
        static_cast<CPropertyPageZem*>(&synthesis), static_cast<CPropertyPageZem*>(&environment)})
    sheet.AddPage(page);
  if (client.PostSyncRequest(kGetConfig, 0, kReplyTimeoutMs) != RequestResult::kDone) {
    mirello::ShowError("コンフィグ情報を取得できません");
    return 0;
  }
  // A shorter reply is refused, because the copy below would take bytes that do not belong to it.
  if (client.ReplyLength() < sizeof(DriverConfigRecord)) {
    client.ReleaseCommandBlock();
    mirello::ShowError("コンフィグ情報を取得できません");
    return 0;
  }
  DriverConfigRecord current;
  std::memcpy(&current, block->reply.data, sizeof current);
  // One block serves all clients, and the sheet may stay open for long; MeasureBuffer also needs
  // to acquire it meanwhile.
  client.ReleaseCommandBlock();
  mirello::FillPages(current, general, output, synthesis);
  // What the device list will select, also when the output page is never opened.
  output.m_device = mirello::ChosenDevice(mirello::RealDeviceNames(), output.m_device);
  // A missing entry counts as 1, so the icon is on until the user turns it off.
  environment.m_taskbarIcon = GetPrivateProfileIntA("Movement", "TaskbarIcon", 1, ini) != 0;
  if (sheet.DoModal() != IDOK) return 0;

  // The mapper's choice from before the first installation is what is kept.
  if (!IsDriverInstalled()) SaveMapperSettings(ini);
  // Checked before the block is acquired again, so nothing is sent to the server without a real
  // device to play on.
  if (output.m_device.empty()) {
    mirello::ShowError("Mirello で使用するオーディオデバイスがありません");
    return 0;
  }
  block = client.AcquireCommandBlock(kBlockTimeoutMs);
  if (!block) {
    mirello::ShowError("Mirello の接続に失敗しました");
    return 0;
  }
  mirello::RegisterSheetResources();
  CDialog wait;
  // Create returns at once, unlike DoModal, so the window stands on the screen while the request
  // below blocks this thread.
  wait.Create(IDD_WAIT);
  intptr_t answer = 0;
  uint32_t restartNeeded = 0;
  const DriverConfigRecord wanted = mirello::RecordFromPages(general, output, synthesis);
  client.WritePayload(&wanted, sizeof wanted);
  bool confirmed = false;
  int32_t installed = 0, waveOutput = 0;
  if (client.PostSyncRequest(kSetConfig, sizeof wanted, mirello::kSetConfigWaitMs) == RequestResult::kDone) {
    const uint32_t used = client.ReplyLength();
    // The reply starts with 8 bytes of result words; message texts follow from offset 8. Texts
    // mean the settings were not accepted as they are: answer stays 0 and neither the tasks nor
    // the mapper is touched. The wait window is hidden so that it does not stand beside the boxes.
    if (used > 8) {
      wait.ShowWindow(SW_HIDE);
      mirello::ShowServerMessages(reinterpret_cast<const char*>(block->reply.data) + 8, used - 8);
      client.ReleaseCommandBlock();
    } else {
      // The second word, at offset 4, is the restart flag. A reply shorter than 8 bytes leaves it
      // 0 but still counts as accepted.
      if (used == 8) std::memcpy(&restartNeeded, block->reply.data + 4, sizeof restartNeeded);
      answer = 1;
      // Posted without releasing the block in between. It asks what state the server really
      // reached, which can differ from the record sent.
      if (client.PostSyncRequest(kGetConfig, 0, kReplyTimeoutMs) == RequestResult::kDone) {
        if (client.ReplyLength() >= sizeof(DriverConfigRecord)) {
          DriverConfigRecord after;
          std::memcpy(&after, block->reply.data, sizeof after);
          installed = after.installed;
          waveOutput = after.WaveOutput;
          confirmed = true;
        }
        client.ReleaseCommandBlock();
      }
    }
  }
  // Without a complete read-back the ini entry, the logon tasks and the mapper all stay as they
  // were, although answer is already 1.
  if (confirmed) {
    WritePrivateProfileStringA("Movement", "TaskbarIcon", environment.m_taskbarIcon ? "1" : "0", ini);
    const int32_t result =
        RegisterLogonTasks(installed == 1, context->harbelPath, environment.m_taskbarIcon ? '+' : '.');
    if (result < 0) {
      wait.ShowWindow(SW_HIDE);
      char text[256];
      std::snprintf(text, sizeof text,
                    "タスクスケジューラの操作に失敗しました(0x%08X)\nHarbel "
                    "で始まる名前のタスクを手動で削除してください",
                    uint32_t(result));
      // The finished text goes through "%s" because ShowError takes a format; it also appends the
      // thread's last error, which is separate from the result code in the text.
      mirello::ShowError("%s", text);
      wait.ShowWindow(SW_SHOW);
    }
    // Done even when the logon tasks failed, and according to the output state the server
    // reported.
    ApplyMapperSettings(waveOutput == 1, ini);
  }
  wait.DestroyWindow();
  // Nothing here restarts the machine: the devices of a new installation are listed by
  // programs started from now on, and running ones keep what they had.
  if (restartNeeded)
    MessageBox(nullptr,
               "設定を有効にするためには、Sonvel のデバイスを使うプログラムとサーバーを再起動してください。",
               mirello::kCaption, MB_OK | MB_ICONINFORMATION);
  return answer;
}
